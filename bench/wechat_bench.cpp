// Whole parse of one generated WeChat account: a seeded chat database (by default
// 200,000 messages over 500 chats, 20% of them deleted again with secure_delete off),
// its contacts, and a search index that holds a copy of every fifth message (its
// deletion list naming the deleted ones), some messages found only in the index, and
// one chat whose table was dropped and re-created (its local ids start again). Besides,
// ten chats the user cleared (every row deleted at once, their pages freed) and five
// chats dropped together with their friend (no contact record left), the index holding a
// copy of each of their messages, sent and received.
//
// Prints the time of the contacts, session and chat parsers together, the peak memory of
// the parse beside the size of the records delivered, and what a user would see: how
// many deleted messages came back out of those whose text still lies in a file (counted
// without the parser, by searching the raw bytes for each message's unique tag), wrong
// directions (split by what the direction rests on: a stored row, a stored sender name,
// nothing; and those among deleted messages whose chat row survives), duplicates, junk
// (deleted records matching no written message), messages in another peer's chat, and
// live messages also offered as deleted.
//
// Then the heavy lines ("heavy ..."): one peer with 200,000 live messages whose rows the
// search index also holds, a local store of 100,000 records for one peer, and the
// "same second" pair: a local store and a search index whose records (80,000 by default)
// all carry one second, every eighth a copy of the one before and every fiftieth in the
// store a link whose title begins an earlier text.
//
// Options: --messages N (size of the main account), --seed S, --growth (also parses
// 4x the messages and prints the time ratio), --no-heavy, --no-store (no local-store
// lines), --detail (a few records behind each figure), --no-main (no main account),
// --same-second N (records of the same-second lines), --same-second-series (the
// same-second lines at 10,000, 20,000, 40,000 and 80,000), --stores N (peak memory of one
// account with N local stores of 600,000 records each; one count per run, so that no
// earlier parse's memory stays in the figure), --scale N (the scale lines at N messages;
// repeatable), --scale-keep N DIR (writes the scale backup of N messages to DIR and
// stops), --scale-parse DIR (parses a kept scale backup: its time and peak memory only).
#include "chat/CWxAddressBook.h"
#include "chat/CWxChat.h"
#include "chat/CWxSession.h"
#include "core/backup/CMbdbFileParser.h"
#include "core/backup/WxAccountEntry.h"
#include "core/records/ScanLoss.h"
#include "core/records/WxContactRecord.h"
#include "core/records/WxMessageRecord.h"
#include "core/records/WxSessionRecord.h"
#include "core/util/MD5_CTX.h"
#include "scan/engine/CScanManager.h"
#include "tests/kit/BackupBuilder.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/ProtoWriter.h"
#include "tests/kit/WeChatAccountBuilder.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultMessages = 200000;
constexpr int kChats = 500;
constexpr double kDeletedShare = 0.20;
constexpr int kRecreatedChat = kChats - 1; // its table is dropped half way and made again
// Chats the user cleared, and chats dropped with their friend; the index holds all of both.
constexpr int kClearedChats = 10, kDroppedChats = 5;
bool isCleared(int chat) {
    return chat < kClearedChats;
}
bool isDropped(int chat) {
    return chat >= kClearedChats && chat < kClearedChats + kDroppedChats;
}
constexpr int64_t kTime0 = 1500000000;
const char kOwner[] = "wxid_benchowner";

const char kChatColumns[] =
    "(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER "
    "DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus "
    "INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)";

// The unique tag of message n inside its text: "#m" and 7 digits.
std::string tagOf(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "#m%07d", n);
    return b;
}

int tagIn(const std::string& text) {
    const size_t at = text.find("#m");
    if (at == std::string::npos || at + 9 > text.size()) return -1;
    for (size_t i = at + 2; i < at + 9; ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
    return std::atoi(text.c_str() + at + 2);
}

std::string peerOf(int chat) {
    char b[32];
    std::snprintf(b, sizeof b, "wxid_peer%05d", chat);
    return b;
}

size_t stringBytes(const std::string& s) {
    return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

size_t messageBytes(const WxMessageRecord& m) {
    size_t n = sizeof(WxMessageRecord);
    for (const std::string* s :
         {&m.senderUserName, &m.senderDisplayName, &m.senderHeadUrl, &m.text, &m.mediaPath, &m.title, &m.url,
          &m.description, &m.thumbUrl, &m.locationLabel, &m.cardUserName, &m.cardNickName, &m.cardHeadUrl,
          &m.emojiText})
        n += stringBytes(*s);
    return n;
}

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    return -1;
}

// Starts a new peak: the kernel's high-water mark of the resident set is reset to the
// current size (Linux; without it the peak of the whole process is reported).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

long peakKb() {
    const long hwm = statusKb("VmHWM:");
    if (hwm >= 0) return hwm;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Stmt {
    sqlite3_stmt* st = nullptr;
    Stmt(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    void step() {
        sqlite3_step(st);
        sqlite3_reset(st);
    }
};

// Search index tables as the parser reads them (the content table of message table 0,
// layout A, written as a plain table).
void createIndex(kit::FixtureDb& db) {
    db.exec("CREATE TABLE fts_username_id(usernameid INTEGER PRIMARY KEY, UsrName TEXT, validfalg INTEGER, "
            "preCursorMesId INTEGER, tableid INTEGER, nextCursorMesId INTEGER);"
            "CREATE TABLE fts_msg_delete_table(userNameId INTEGER, localId INTEGER);"
            "CREATE TABLE fts_message_table_0_content(docid INTEGER PRIMARY KEY, c0usernameid, c1MesLocalID, "
            "c2CreateTime, c3Message);");
}

// One parse of the chat parsers over a backup with one account.
struct Parse {
    std::unique_ptr<CMbdbFileParser> parser;
    std::unique_ptr<CScanManager> manager;
    double seconds = 0;
    long peakKb = 0, beforeKb = 0;
    bool ok = false;
};

void runParse(kit::BackupBuilder& backup, const fs::path& out, Parse& p) {
    p.parser = std::make_unique<CMbdbFileParser>();
    p.parser->SetWxAvatarPrefix("http://avatar.test/");
    if (!p.parser->Open(backup.ManifestPath().c_str(), backup.root().c_str(), backup.IosMajorVersion()) ||
        p.parser->ScanWeChatAccounts()->empty())
        return;
    const std::string rootDir = backup.root().string() + "/";
    p.manager = std::make_unique<CScanManager>(0x3000, out.c_str(), rootDir.c_str(), backup.IosMajorVersion(),
                                               nullptr, p.parser.get());
    CScanManager& m = *p.manager;
    m.wxAccounts = p.parser->GetWeChatAccounts();
    m.wxContactLists.resize(1);
    m.wxSessionLists.resize(1);
    resetPeak();
    p.beforeKb = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    CWxAddressBook(&m, 0).Scan();
    {
        CWxSession session(&m, 0);
        session.Scan();
        CWxChat(&m, &session, 0).Scan();
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    p.peakKb = peakKb();
    p.ok = true;
}

// What was written for message n.
struct Truth {
    int chat = 0;
    bool deleted = false;
    bool fromMe = false;
    int64_t time = 0;
};

struct MainFigures {
    double seconds = 0;
};

bool gDetail = false; // --detail: print a few records behind each figure

void detail(const char* what, const WxSessionRecord* s, const WxMessageRecord* m, int tag) {
    static std::unordered_map<std::string, int> printed;
    if (!gDetail || printed[what]++ >= 8) return;
    std::printf("  [%s] tag %d time %lld deleted %d fromMe %d type %d local id %u server id %lld peer %s "
                "(kind %d) text (%zu bytes) %s\n",
                what, tag, (long long)m->time, int(m->deleted), int(m->fromMe), m->type, m->localId,
                (long long)m->serverId, s->peer ? s->peer->userName.c_str() : "-",
                s->peer ? s->peer->kind : -1, m->text.size(), m->text.c_str());
}

// The stored path of the bench account's search index.
std::string ftsPath() {
    return "Documents/" + getMd5String(kOwner) + "/fts/fts_message.db";
}

MainFigures runMain(const fs::path& root, int messages, uint32_t seed) {
    MainFigures fig;
    std::mt19937 rng(seed);
    const int indexOnly = messages / 100; // tags messages .. messages + indexOnly - 1
    std::vector<Truth> truth(size_t(messages + indexOnly));
    std::vector<bool> indexed(truth.size(), false);
    std::vector<int64_t> localIds(truth.size(), 0);
    std::vector<std::string> texts(truth.size());

    const fs::path chatDb = root / "MM.sqlite";
    const fs::path ftsDb = root / "fts_message.db";
    {
        kit::FixtureDb db(chatDb);
        db.exec("BEGIN");
        db.exec("CREATE TABLE Friend(UsrName TEXT, NickName TEXT, Type INTEGER);");
        for (int c = 0; c < kChats; ++c)
            db.exec("CREATE TABLE " + kit::WeChatAccountBuilder::ChatTable(peerOf(c)) + kChatColumns);
        auto insertSql = [](int c) {
            return "INSERT INTO " + kit::WeChatAccountBuilder::ChatTable(peerOf(c)) +
                   "(MesLocalID,MesSvrID,CreateTime,Message,Status,ImgStatus,Type,Des) "
                   "VALUES(?1,?2,?3,?4,2,0,1,?5)";
        };
        std::vector<std::unique_ptr<Stmt>> inserts;
        for (int c = 0; c < kChats; ++c)
            inserts.push_back(std::make_unique<Stmt>(db.handle(), insertSql(c)));
        // The re-created chat: the first half of its messages go into the old table
        // (dropped afterwards), the second half into the new one, whose local ids
        // start again at 200.
        std::vector<int> recreatedLater;
        int64_t recreatedId = 200;
        for (int n = 0; n < messages; ++n) {
            const int c = n % kChats;
            Truth& t = truth[size_t(n)];
            t.chat = c;
            t.time = kTime0 + int64_t(n) * 7;
            t.fromMe = n % 3 == 0;
            texts[size_t(n)] = "Message " + tagOf(n) + " of chat " + std::to_string(c) +
                               std::string(100 + rng() % 60, char('a' + rng() % 26));
            t.deleted = (rng() % 1000) < unsigned(kDeletedShare * 1000);
            indexed[size_t(n)] = n % 5 == 0;
            if (c == kRecreatedChat && n >= messages / 2) {
                recreatedLater.push_back(n);
                continue;
            }
            localIds[size_t(n)] = c == kRecreatedChat ? recreatedId++ : 200 + n;
            if (c == kRecreatedChat || isCleared(c) || isDropped(c)) {
                t.deleted = true; // its table is dropped or cleared
                indexed[size_t(n)] = true;
            }
            Stmt& st = *inserts[size_t(c)];
            sqlite3_bind_int64(st.st, 1, localIds[size_t(n)]);
            sqlite3_bind_int64(st.st, 2, (int64_t(1) << 47) + n);
            sqlite3_bind_int64(st.st, 3, t.time);
            sqlite3_bind_text(st.st, 4, texts[size_t(n)].c_str(), int(texts[size_t(n)].size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(st.st, 5, t.fromMe ? 0 : 1);
            st.step();
        }
        for (int n = 0; n < messages; ++n) {
            const int c = truth[size_t(n)].chat;
            if (truth[size_t(n)].deleted && c != kRecreatedChat && !isCleared(c) && !isDropped(c))
                db.exec("DELETE FROM " + kit::WeChatAccountBuilder::ChatTable(peerOf(n % kChats)) +
                        " WHERE MesLocalID=" + std::to_string(200 + n));
        }
        inserts.clear();
        for (int c = 0; c < kClearedChats + kDroppedChats; ++c)
            db.exec((isCleared(c) ? "DELETE FROM " : "DROP TABLE ") +
                    kit::WeChatAccountBuilder::ChatTable(peerOf(c)));
        const std::string recreated = kit::WeChatAccountBuilder::ChatTable(peerOf(kRecreatedChat));
        db.exec("DROP TABLE " + recreated);
        db.exec("CREATE TABLE " + recreated + kChatColumns);
        {
            Stmt st(db.handle(), insertSql(kRecreatedChat));
            recreatedId = 200;
            for (int n : recreatedLater) {
                Truth& t = truth[size_t(n)];
                t.deleted = false;
                indexed[size_t(n)] = true;
                localIds[size_t(n)] = recreatedId++;
                sqlite3_bind_int64(st.st, 1, localIds[size_t(n)]);
                sqlite3_bind_int64(st.st, 2, (int64_t(1) << 47) + n);
                sqlite3_bind_int64(st.st, 3, t.time);
                sqlite3_bind_text(st.st, 4, texts[size_t(n)].c_str(), int(texts[size_t(n)].size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_int64(st.st, 5, t.fromMe ? 0 : 1);
                st.step();
            }
        }
        db.exec("COMMIT");
        db.close();
    }
    // Messages found only in the index (their chat rows are long overwritten), at their
    // own seconds between the others.
    for (int k = 0; k < indexOnly; ++k) {
        const int n = messages + k;
        Truth& t = truth[size_t(n)];
        t.chat = kClearedChats + kDroppedChats + int(rng() % (kChats - 1 - kClearedChats - kDroppedChats));
        t.time = kTime0 + int64_t(rng() % unsigned(messages)) * 7 + 3;
        t.fromMe = false;
        t.deleted = true;
        indexed[size_t(n)] = true;
        localIds[size_t(n)] = 100000000 + n;
        texts[size_t(n)] = "Indexed " + tagOf(n) + " of chat " + std::to_string(t.chat);
    }
    {
        kit::FixtureDb db(ftsDb);
        db.exec("BEGIN");
        createIndex(db);
        for (int c = 0; c < kChats; ++c)
            db.run("INSERT INTO fts_username_id VALUES(?1,?2,1,0,0,0)", {int64_t(c + 1), peerOf(c)});
        Stmt row(db.handle(),
                 "INSERT INTO fts_message_table_0_content(c0usernameid,c1MesLocalID,c2CreateTime,"
                 "c3Message) VALUES(?1,?2,?3,?4)");
        Stmt gone(db.handle(), "INSERT INTO fts_msg_delete_table VALUES(?1,?2)");
        for (size_t n = 0; n < truth.size(); ++n) {
            if (!indexed[n]) continue;
            const Truth& t = truth[n];
            sqlite3_bind_int64(row.st, 1, t.chat + 1);
            sqlite3_bind_int64(row.st, 2, localIds[n]);
            sqlite3_bind_int64(row.st, 3, t.time);
            sqlite3_bind_text(row.st, 4, texts[n].c_str(), int(texts[n].size()), SQLITE_TRANSIENT);
            row.step();
            if (t.deleted) {
                sqlite3_bind_int64(gone.st, 1, t.chat + 1);
                sqlite3_bind_int64(gone.st, 2, localIds[n]);
                gone.step();
            }
        }
        db.exec("COMMIT");
        db.close();
    }
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    for (int c = 0; c < kChats; ++c)
        if (!isDropped(c)) account.AddFriend(peerOf(c), "Friend " + std::to_string(c));
    account.SetChatDbSource(chatDb);
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    backup.AddFileFrom(kit::WeChatAccountBuilder::Domain(), ftsPath(), ftsDb);
    backup.Finish();

    Parse p;
    runParse(backup, root / "out", p);
    if (!p.ok) {
        std::fprintf(stderr, "the backup did not open\n");
        return fig;
    }
    fig.seconds = p.seconds;

    // Deleted messages whose chat row still lies in the chat database.
    std::unordered_set<int> rowSurvives;
    {
        const std::string bytes = readBytes(chatDb);
        for (size_t at = bytes.find("#m"); at != std::string::npos; at = bytes.find("#m", at + 2)) {
            const int n = tagIn(bytes.substr(at, 9));
            if (n >= 0 && size_t(n) < truth.size() && truth[size_t(n)].deleted) rowSurvives.insert(n);
        }
    }
    using From = WxMessageRecord::DirectionFrom;
    size_t wrongFrom[3] = {0, 0, 0}, wrongWithRow = 0;
    size_t recordBytes = 0, shown = 0, shownDeleted = 0, wrongDirection = 0, duplicates = 0, junk = 0;
    size_t wrongChat = 0, unnamedChat = 0, liveAsDeleted = 0, recoveredRecords = 0;
    std::vector<int> seen(truth.size(), 0);
    std::unordered_set<int> recoveredTags;
    for (const WxSessionRecord* s = p.manager->wxSessionLists[0].first; s; s = s->next) {
        recordBytes += sizeof(WxSessionRecord);
        for (const WxMessageRecord* msg = s->messages.first; msg; msg = msg->next) {
            ++shown;
            recordBytes += messageBytes(*msg);
            shownDeleted += msg->deleted;
            const int n = tagIn(msg->text);
            // A record is known by its tag and the time written with it.
            if (n < 0 || size_t(n) >= truth.size() || truth[size_t(n)].time != msg->time) {
                if (msg->deleted) detail("junk", s, msg, n);
                junk += msg->deleted;
                continue;
            }
            const Truth& t = truth[size_t(n)];
            if (++seen[size_t(n)] > 1) ++duplicates, detail("duplicate", s, msg, n);
            if (!s->peer || s->peer->kind == 4)
                ++unnamedChat, detail("unnamed chat", s, msg, n);
            else if (s->peer->userName != peerOf(t.chat))
                ++wrongChat, detail("wrong chat", s, msg, n);
            if (!msg->deleted) continue;
            if (!t.deleted) {
                ++liveAsDeleted;
                continue;
            }
            ++recoveredRecords;
            if (msg->fromMe != t.fromMe) {
                ++wrongDirection, detail("wrong direction", s, msg, n);
                ++wrongFrom[size_t(msg->directionFrom)];
                if (rowSurvives.count(n)) ++wrongWithRow;
            }
            recoveredTags.insert(n);
        }
    }

    // Deleted messages whose tag still lies in a file.
    std::unordered_set<int> surviving;
    for (const fs::path& file : {chatDb, ftsDb}) {
        const std::string bytes = readBytes(file);
        for (size_t at = bytes.find("#m"); at != std::string::npos; at = bytes.find("#m", at + 2)) {
            const int n = tagIn(bytes.substr(at, 9));
            if (n >= 0 && size_t(n) < truth.size() && truth[size_t(n)].deleted) surviving.insert(n);
        }
    }
    size_t deletedCount = 0;
    for (const Truth& t : truth)
        deletedCount += t.deleted;
    auto share = [](size_t a, size_t b) { return b ? 100.0 * double(a) / double(b) : 0.0; };

    std::printf("wechat_parse_seconds %.3f\n", p.seconds);
    std::printf("wechat_messages %zu shown, %zu of them deleted (of %zu written, %zu deleted, %d only in the "
                "search index)\n",
                shown, shownDeleted, truth.size(), deletedCount, indexOnly);
    std::printf("wechat_peak_rss_kb %ld during the parse (%ld before it), %.2fx the records\n", p.peakKb,
                p.beforeKb, recordBytes ? double(p.peakKb - p.beforeKb) * 1024.0 / double(recordBytes) : 0.0);
    std::printf("wechat_record_kb %zu\n", recordBytes / 1024);
    std::printf("wechat_deleted_recovered %zu of %zu whose bytes survive\n", recoveredTags.size(),
                surviving.size());
    std::printf("wechat_wrong_direction %zu of %zu recovered records (%.2f%%): from a stored row %zu, from a "
                "sender name %zu, from nothing (index copy) %zu\n",
                wrongDirection, recoveredRecords, share(wrongDirection, recoveredRecords),
                wrongFrom[size_t(From::StoredRow)], wrongFrom[size_t(From::SenderName)],
                wrongFrom[size_t(From::None)]);
    std::printf("wechat_wrong_direction_row_survives %zu of %zu deleted messages whose chat row survives\n",
                wrongWithRow, rowSurvives.size());
    std::printf("wechat_duplicates %zu\n", duplicates);
    std::printf("wechat_junk %zu of %zu deleted records (%.2f%%)\n", junk, shownDeleted,
                share(junk, shownDeleted));
    std::printf("wechat_wrong_chat %zu (in an unnamed chat %zu)\n", wrongChat, unnamedChat);
    std::printf("wechat_live_shown_deleted %zu\n", liveAsDeleted);
    return fig;
}

// A search index whose message table holds `count` rows of one peer, row n at the time
// and with the text `row(n)` gives, local ids from 200.
void writeIndexOfOnePeer(const fs::path& path, const std::string& peer, int count,
                         const std::function<std::pair<int64_t, std::string>(int)>& row) {
    kit::FixtureDb db(path);
    db.exec("BEGIN");
    createIndex(db);
    db.run("INSERT INTO fts_username_id VALUES(1,?1,1,0,0,0)", {peer});
    Stmt st(db.handle(), "INSERT INTO fts_message_table_0_content(c0usernameid,c1MesLocalID,c2CreateTime,"
                         "c3Message) VALUES(1,?1,?2,?3)");
    for (int n = 0; n < count; ++n) {
        const auto [time, text] = row(n);
        sqlite3_bind_int64(st.st, 1, 200 + n);
        sqlite3_bind_int64(st.st, 2, time);
        sqlite3_bind_text(st.st, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        st.step();
    }
    db.exec("COMMIT");
    db.close();
}

// One peer with `count` live messages, every one also held by the search index.
void heavyIndexedChat(const fs::path& root, int count) {
    const std::string peer = peerOf(0);
    const fs::path chatDb = root / "MM.sqlite";
    const fs::path ftsDb = root / "fts_message.db";
    {
        kit::FixtureDb db(chatDb);
        db.exec("BEGIN");
        db.exec("CREATE TABLE Friend(UsrName TEXT, NickName TEXT, Type INTEGER);");
        db.exec("CREATE TABLE " + kit::WeChatAccountBuilder::ChatTable(peer) + kChatColumns);
        Stmt st(db.handle(), "INSERT INTO " + kit::WeChatAccountBuilder::ChatTable(peer) +
                                 "(MesLocalID,MesSvrID,CreateTime,Message,Status,ImgStatus,Type,Des) "
                                 "VALUES(?1,?2,?3,?4,2,0,1,?5)");
        for (int n = 0; n < count; ++n) {
            const std::string text = "Heavy " + tagOf(n) + " " + std::string(40 + n % 50, 'h');
            sqlite3_bind_int64(st.st, 1, 200 + n);
            sqlite3_bind_int64(st.st, 2, (int64_t(1) << 47) + n);
            sqlite3_bind_int64(st.st, 3, kTime0 + n * 3);
            sqlite3_bind_text(st.st, 4, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st.st, 5, n % 2);
            st.step();
        }
        db.exec("COMMIT");
        db.close();
    }
    writeIndexOfOnePeer(ftsDb, peer, count, [](int n) {
        return std::pair{kTime0 + n * 3, "Heavy " + tagOf(n) + " " + std::string(40 + n % 50, 'h')};
    });
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    account.AddFriend(peer, "Heavy friend");
    account.SetChatDbSource(chatDb);
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    backup.AddFileFrom(kit::WeChatAccountBuilder::Domain(), ftsPath(), ftsDb);
    backup.Finish();
    Parse p;
    runParse(backup, root / "out", p);
    size_t shown = 0, asDeleted = 0;
    if (p.ok)
        for (const WxSessionRecord* s = p.manager->wxSessionLists[0].first; s; s = s->next)
            for (const WxMessageRecord* m = s->messages.first; m; m = m->next)
                ++shown, asDeleted += m->deleted;
    std::printf("heavy indexed_chat %d live messages, all in the search index: %.3f s (%zu shown, %zu as "
                "deleted)%s\n",
                count, p.seconds, shown, asDeleted, p.ok ? "" : " [did not open]");
}

// A friend of the account with a row in an extra message database: the local stores are
// read for accounts that have one.
void addStoreFriend(kit::WeChatAccountBuilder& account, const std::string& peer) {
    account.AddFriend(peer, "Store friend");
    account.AddMessage(kit::WeChatAccountBuilder::MessageDb1,
                       {peer, kTime0 - 10, 1, false, "extra database row"});
}

// The stored path of the bench account's local store number `n`.
std::string storePath(int n) {
    return "Documents/" + getMd5String(kOwner) + "/session/lsm_data/store" + std::to_string(n);
}

// The messages a parse shows for the first account.
size_t shownOf(const Parse& p) {
    size_t shown = 0;
    if (p.ok)
        for (const WxSessionRecord* s = p.manager->wxSessionLists[0].first; s; s = s->next)
            shown += size_t(s->messages.count);
    return shown;
}

// A local store of `count` records for one peer (read for accounts with an extra
// message database).
void heavyLocalStore(const fs::path& root, int count) {
    const std::string peer = peerOf(1);
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    addStoreFriend(account, peer);
    for (int n = 0; n < count; ++n)
        account.AddLocalStore({peer, kTime0 + n * 5, 1, n % 2 == 0, "Store " + tagOf(n) + " text"});
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    backup.Finish();
    Parse p;
    runParse(backup, root / "out", p);
    std::printf("heavy local_store %d records for one peer: %.3f s (%zu shown)%s\n", count, p.seconds,
                shownOf(p), p.ok ? "" : " [did not open]");
}

// One local-store record (the layout the store reader looks for).
void appendStoreRecord(kit::ProtoWriter& out, int64_t time, int32_t type, const std::string& from,
                       const std::string& to, const std::string& text) {
    out.VarintWidth(uint64_t(time), 5);
    out.Bytes(11, text).VarintField(5, 1).VarintField(1, 1).VarintField(2, 1).VarintField(3, uint64_t(type));
    out.VarintField(4, 0).VarintField(6, 0);
    out.Bytes(8, from).Bytes(9, to).Bytes(10, "");
    out.Raw(std::string(8, '\0'));
}

// Text n of a same-second line: distinct from every other within the leading third that
// the duplicate test compares.
std::string sameSecondText(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%010d", n);
    return std::string(b) + std::string(20, char('a' + n % 26));
}

// A local store of `count` records for one peer, all of one second.
void heavySameSecondStore(const fs::path& root, int count) {
    const std::string peer = peerOf(2);
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    addStoreFriend(account, peer);
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    kit::ProtoWriter out;
    out.Raw(std::string(32, '\0'));
    for (int n = 0; n < count; ++n) {
        const bool fromMe = n % 2 == 0;
        std::string text = sameSecondText(n);
        int32_t type = 1;
        if (n % 8 == 7) {
            text = sameSecondText(n - 1); // a copy
        } else if (n % 50 == 49) {
            type = 49; // a link whose title begins an earlier text
            text = "<msg><appmsg><title>" + sameSecondText(n - 3).substr(0, 10) +
                   "</title><url>http://link.test/</url></appmsg></msg>";
        }
        appendStoreRecord(out, kTime0, type, fromMe ? kOwner : peer, fromMe ? peer : kOwner, text);
    }
    backup.AddFile(kit::WeChatAccountBuilder::Domain(), storePath(0), out.str());
    backup.Finish();
    Parse p;
    runParse(backup, root / "out", p);
    std::printf("heavy same_second local_store %d records of one second: %.3f s (%zu shown)%s\n", count,
                p.seconds, shownOf(p), p.ok ? "" : " [did not open]");
}

// A search index of `count` rows of one second for a peer without a chat (every row is
// filed, each looked up among those filed before it).
void heavySameSecondIndex(const fs::path& root, int count) {
    const std::string peer = peerOf(3);
    const fs::path ftsDb = root / "fts_message.db";
    writeIndexOfOnePeer(ftsDb, peer, count, [](int n) {
        return std::pair{kTime0, sameSecondText(n % 8 == 7 ? n - 1 : n)};
    });
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    account.AddFriend(peerOf(4), "Other friend");
    account.AddMessage(kit::WeChatAccountBuilder::MainDb, {peerOf(4), kTime0 - 10, 1, false, "a live row"});
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    backup.AddFileFrom(kit::WeChatAccountBuilder::Domain(), ftsPath(), ftsDb);
    backup.Finish();
    Parse p;
    runParse(backup, root / "out", p);
    std::printf("heavy same_second search_index %d rows of one second: %.3f s (%zu shown)%s\n", count,
                p.seconds, shownOf(p), p.ok ? "" : " [did not open]");
}

// One account with `stores` local stores of `perStore` records each (every record its
// own second): the peak memory of the parse.
void storesMemory(const fs::path& root, int stores, int perStore) {
    const std::string peer = peerOf(5);
    kit::WeChatAccountBuilder account(kOwner, "Bench Owner");
    addStoreFriend(account, peer);
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    account.Write(backup, root / "work");
    for (int f = 0; f < stores; ++f) {
        kit::ProtoWriter out;
        out.Raw(std::string(32, '\0'));
        for (int n = 0; n < perStore; ++n) {
            const int64_t k = int64_t(f) * perStore + n;
            const bool fromMe = n % 2 == 0;
            appendStoreRecord(out, kTime0 + k * 3, 1, fromMe ? kOwner : peer, fromMe ? peer : kOwner,
                              "Store " + std::to_string(f) + " record " + std::to_string(n) + " text");
        }
        backup.AddFile(kit::WeChatAccountBuilder::Domain(), storePath(f), out.str());
    }
    backup.Finish();
    Parse p;
    runParse(backup, root / "out", p);
    int64_t leftOut = 0;
    if (p.ok)
        for (const ScanLoss& loss : p.manager->losses)
            if (loss.kind == ScanLoss::Kind::LeftOut) leftOut += loss.count;
    std::printf("stores %d of %d records: peak %ld MB during the parse (%ld MB before), %.3f s, %zu shown, "
                "%lld left out%s\n",
                stores, perStore, p.peakKb / 1024, p.beforeKb / 1024, p.seconds, shownOf(p),
                (long long)leftOut, p.ok ? "" : " [did not open]");
}

// ---------------------------------------------------------------------------------------
// The scale lines ("scale ..."): two accounts of about `messages` messages together (six
// tenths and four tenths), each with its main chat database and two extra ones, an
// official-account database, a local store and a search index; friends, strangers (known
// but not friends, with an alias), official accounts and deleted friends; a fifth of the
// messages deleted again, chats the user cleared and chats dropped with their friend
// (their rows, local-store and index copies surviving), chats moved from the main
// database into an extra one (a stale copy of each row left behind), short videos, and
// every 250th message a short stock text sent at the same second in two chats. Each
// shown message is scored against what was written (by its second, its kind and its
// text), each contact against the written contacts.

// What was written for one message of a scale account.
struct ScaleMessage {
    std::string peer;
    int64_t time = 0;
    int32_t type = 1;
    std::string text; // as stored (a deleted row's text padded)
    bool deleted = false;
    int64_t svrId = 0;
    bool copyNamesChat = false; // a search-index or local-store copy names its chat
};

struct ScaleAccount {
    std::string owner;
    std::vector<ScaleMessage> messages;
    std::unordered_map<int64_t, std::vector<size_t>> byTime;
    std::unordered_set<std::string> liveContacts, knownNames;
};

using Builder = kit::WeChatAccountBuilder;

void generateScaleAccount(Builder& b, ScaleAccount& truth, int account, int messages, std::mt19937& rng) {
    const std::string a = std::to_string(account);
    const int friends = std::max(40, messages / 300);
    const int strangers = std::max(4, friends / 25);
    const int officials = 6;
    const int goneFriends = std::max(2, friends / 50);
    const int droppedChats = std::max(3, friends / 100);
    constexpr int kDroppedMessages = 30;
    char name[64];
    auto friendName = [&](int i) {
        std::snprintf(name, sizeof name, "wxid_a%sfr%05d", a.c_str(), i);
        return std::string(name);
    };
    auto strangerName = [&](int i) {
        std::snprintf(name, sizeof name, "a%sstranger%04d", a.c_str(), i);
        return std::string(name);
    };
    truth.knownNames.insert(truth.owner);
    for (int i = 0; i < friends; ++i) {
        b.AddFriend(friendName(i), "Friend " + a + "-" + std::to_string(i));
        truth.liveContacts.insert(friendName(i));
    }
    for (int i = 0; i < strangers; ++i) {
        std::snprintf(name, sizeof name, "alias_a%s_%04d", a.c_str(), i);
        b.AddStranger(strangerName(i), "Stranger " + a + "-" + std::to_string(i), name);
        truth.liveContacts.insert(strangerName(i));
    }
    std::vector<std::string> officialNames;
    for (int i = 0; i < officials; ++i) {
        std::snprintf(name, sizeof name, "gh_a%soffice%02d", a.c_str(), i);
        officialNames.push_back(name);
        b.AddFriend(name, "Official " + a + "-" + std::to_string(i));
        truth.liveContacts.insert(name);
    }
    for (int i = 0; i < goneFriends; ++i) {
        std::snprintf(name, sizeof name, "wxid_a%sgone%04d", a.c_str(), i);
        b.AddDeletedFriend(name, "Gone " + a + "-" + std::to_string(i));
        truth.knownNames.insert(name);
    }
    truth.knownNames.insert(truth.liveContacts.begin(), truth.liveContacts.end());

    const int64_t t0 = 1600000000 + int64_t(account) * 50000000;
    int64_t clock = t0;
    int serial = 0;
    auto record = [&](const std::string& peer, const Builder::Message& m, bool deleted) {
        ScaleMessage s{peer, m.time, m.type, m.text, deleted, m.svrId};
        truth.byTime[m.time].push_back(truth.messages.size());
        truth.messages.push_back(std::move(s));
    };
    auto textOf = [&](int n) {
        return "Msg a" + a + " " + tagOf(n) + " " + std::string(20 + rng() % 60, char('a' + rng() % 26));
    };
    // Dropped chats, their friend gone with them; the search index holds their messages.
    int written = 0;
    for (int d = 0; d < droppedChats; ++d) {
        std::snprintf(name, sizeof name, "wxid_a%sdrop%03d", a.c_str(), d);
        const std::string peer = name;
        truth.knownNames.insert(peer);
        const Builder::Store store = d % 3 == 0   ? Builder::MainDb
                                     : d % 3 == 1 ? Builder::MessageDb1
                                                  : Builder::MessageDb2;
        std::vector<Builder::Message> list;
        for (int k = 0; k < kDroppedMessages; ++k, ++written) {
            Builder::Message m{peer, clock += 5, 1, rng() % 2 == 0, textOf(serial++)};
            m.text = Builder::LongText(m.text);
            list.push_back(m);
            record(peer, m, true);
            truth.messages.back().copyNamesChat = true;
        }
        b.AddDroppedChat(peer, list, true, store);
    }
    auto storeOf = [](int chat) {
        const int r = chat % 10;
        return r < 6 ? Builder::MainDb : r < 8 ? Builder::MessageDb1 : Builder::MessageDb2;
    };
    auto isCleared = [](int chat) { return chat % 50 == 3; };
    const int officialMessages = messages / 50;
    const int chatMessages = messages - written - officialMessages;
    for (int n = 0; n < chatMessages; ++n) {
        // Friends and strangers; strangers' chats live in the main database.
        const int pick = int(rng() % unsigned(friends + strangers));
        const bool stranger = pick >= friends;
        const std::string peer = stranger ? strangerName(pick - friends) : friendName(pick);
        const Builder::Store store = stranger ? Builder::MainDb : storeOf(pick);
        const bool cleared = !stranger && isCleared(pick);
        Builder::Message m{peer, clock += 5, 1, rng() % 2 == 0, textOf(serial++)};
        const bool video = n % 100 == 37;
        const bool stock = n % 250 == 11;
        if (video) {
            m.type = 62;
            m.text =
                "<msg><videomsg aeskey=\"v" + tagOf(serial) + "\" length=\"4096\" playlength=\"7\" /></msg>";
        } else if (stock) {
            m.text = "收到";
        }
        const bool deleted = cleared || rng() % 5 == 0;
        const bool indexed = !video && (cleared || n % 5 == 0);
        const Builder::Message stored =
            indexed ? b.AddIndexedMessage(m, deleted, store) : b.AddMessage(store, m, deleted);
        record(peer, stored, deleted);
        truth.messages.back().copyNamesChat = indexed;
        if (store != Builder::MainDb) {
            // A chat moved out of the main database leaves its rows there, deleted.
            if (n % 3 == 0) b.AddStaleCopy(Builder::MainDb, stored);
            if (deleted && rng() % 2 == 0) {
                b.AddLocalStore(stored, true);
                truth.messages.back().copyNamesChat = true;
            }
        } else if (video && !deleted) {
            b.AddStaleCopy(Builder::MainDb, stored); // the row rewritten once its file came
        }
        if (stock) {
            // The same short text at the same second in another friend's chat of the main
            // database (a cleared one every other time).
            int other = int(rng() % unsigned(friends));
            while (other == pick || storeOf(other) != Builder::MainDb || (n % 500 == 11) != isCleared(other))
                other = int(rng() % unsigned(friends));
            Builder::Message twin{friendName(other), m.time, 1, rng() % 2 == 0, "收到"};
            const bool twinDeleted = isCleared(other) || rng() % 3 == 0;
            const Builder::Message twinStored = isCleared(other)
                                                    ? b.AddIndexedMessage(twin, true)
                                                    : b.AddMessage(Builder::MainDb, twin, twinDeleted);
            record(twin.peer, twinStored, twinDeleted);
            truth.messages.back().copyNamesChat = isCleared(other);
        }
    }
    for (int n = 0; n < officialMessages; ++n) {
        const std::string& peer = officialNames[size_t(n) % officialNames.size()];
        Builder::Message m{peer, clock += 5, 1, false, textOf(serial++)};
        const bool deleted = rng() % 5 == 0;
        record(peer, b.AddMessage(Builder::BrandDb, m, deleted), deleted);
    }
}

struct ScaleCounts {
    size_t shown = 0, shownDeleted = 0, deletedWritten = 0, deletedRecovered = 0, liveMissing = 0;
    size_t duplicates = 0, liveAsDeleted = 0, wrongChat = 0, unnamedChat = 0, unnamedCopyNames = 0, junk = 0;
    size_t liveContactOnlyDeleted = 0, junkContacts = 0;
};

bool sameText(const std::string& shown, const std::string& written) {
    if (shown == written) return true;
    return shown.size() >= 8 && written.size() > shown.size() && written.compare(0, shown.size(), shown) == 0;
}

void scoreScaleAccount(const CScanManager& m, size_t index, const ScaleAccount& truth, ScaleCounts& c) {
    std::vector<int> seenDeleted(truth.messages.size(), 0), seenLive(truth.messages.size(), 0);
    // Messages shown in the chat of a written one first, then the others (a stock text
    // shown elsewhere is matched to a copy not yet seen).
    for (int pass = 0; pass < 2; ++pass)
        for (const WxSessionRecord* s = m.wxSessionLists[index].first; s; s = s->next) {
            const bool unnamed = !s->peer || s->peer->kind == 4 || s->peer->userName.empty();
            for (const WxMessageRecord* msg = s->messages.first; msg; msg = msg->next) {
                const auto at = truth.byTime.find(msg->time);
                size_t chosen = SIZE_MAX;
                bool peerOk = false;
                if (at != truth.byTime.end())
                    for (size_t k : at->second) {
                        const ScaleMessage& w = truth.messages[k];
                        const bool video = w.type == 62 && (msg->type == 62 || msg->type == 43);
                        if (!video && (w.type != msg->type || !sameText(msg->text, w.text))) continue;
                        // The written message of this chat, else one not shown yet.
                        const bool here = !unnamed && s->peer->userName == w.peer;
                        const bool unseen = seenDeleted[k] + seenLive[k] == 0;
                        if (chosen == SIZE_MAX || (here && !peerOk) ||
                            (!peerOk && unseen && seenDeleted[chosen] + seenLive[chosen] > 0))
                            chosen = k, peerOk = here;
                    }
                if (peerOk != (pass == 0)) continue;
                ++c.shown;
                c.shownDeleted += msg->deleted;
                if (chosen == SIZE_MAX) {
                    if (msg->deleted) ++c.junk, detail("scale junk", s, msg, -1);
                    if (msg->deleted && gDetail && c.junk <= 8)
                        for (const ScaleMessage& w : truth.messages)
                            if ((msg->text.size() >= 16 && w.text.compare(0, 16, msg->text, 0, 16) == 0) ||
                                w.svrId == msg->serverId)
                                std::printf("    written to %s at %lld, type %d, deleted %d: %s\n",
                                            w.peer.c_str(), (long long)w.time, w.type, int(w.deleted),
                                            w.text.c_str());
                    continue;
                }
                const ScaleMessage& w = truth.messages[chosen];
                if (unnamed) {
                    ++c.unnamedChat, detail("scale unnamed chat", s, msg, int(chosen));
                    c.unnamedCopyNames += w.copyNamesChat;
                    if (gDetail) std::printf("    written to %s\n", w.peer.c_str());
                } else if (!peerOk) {
                    ++c.wrongChat, detail("scale wrong chat", s, msg, int(chosen));
                    if (gDetail) std::printf("    written to %s\n", w.peer.c_str());
                }
                if (msg->deleted && !w.deleted) {
                    ++c.liveAsDeleted, detail("scale live as deleted", s, msg, int(chosen));
                    if (gDetail)
                        std::printf("    written to %s, type %d, dir %d: %s\n", w.peer.c_str(), w.type,
                                    int(msg->directionFrom), w.text.c_str());
                }
                ++(msg->deleted ? seenDeleted : seenLive)[chosen];
                if (w.deleted && seenDeleted[chosen] + seenLive[chosen] > 1) {
                    ++c.duplicates, detail("scale duplicate", s, msg, int(chosen));
                    if (gDetail && c.duplicates <= 8)
                        for (const WxSessionRecord* o = m.wxSessionLists[index].first; o; o = o->next)
                            for (const WxMessageRecord* x = o->messages.first; x; x = x->next)
                                if (x != msg && x->time == msg->time)
                                    std::printf("    also in %s (kind %d): server id %lld, dir %d, %zu/%zu "
                                                "bytes, %s\n",
                                                o->peer ? o->peer->userName.c_str() : "-",
                                                o->peer ? o->peer->kind : -1, (long long)x->serverId,
                                                int(x->directionFrom), x->text.size(), msg->text.size(),
                                                x->text.c_str());
                }
            }
        }
    for (size_t k = 0; k < truth.messages.size(); ++k) {
        if (truth.messages[k].deleted) {
            ++c.deletedWritten;
            c.deletedRecovered += seenDeleted[k] > 0;
        } else {
            c.liveMissing += seenLive[k] == 0;
            if (seenLive[k] == 0 && gDetail)
                std::printf("    live missing: %s time %lld type %d deleted copies %d: %.60s\n",
                            truth.messages[k].peer.c_str(), (long long)truth.messages[k].time,
                            truth.messages[k].type, seenDeleted[k], truth.messages[k].text.c_str());
        }
    }
    std::unordered_map<std::string, int> liveSeen; // 1 deleted only, 2 live
    for (const WxContactRecord* r = m.wxContactLists[index].first; r; r = r->next) {
        if (truth.liveContacts.count(r->userName)) {
            int& v = liveSeen[r->userName];
            v = std::max(v, r->deleted ? 1 : 2);
        } else if (r->deleted && !r->userName.empty() && !truth.knownNames.count(r->userName)) {
            ++c.junkContacts;
            if (gDetail) std::printf("  [scale junk contact] %s kind %d\n", r->userName.c_str(), r->kind);
        }
    }
    for (const auto& [name, v] : liveSeen)
        if (v == 1) {
            ++c.liveContactOnlyDeleted;
            if (gDetail) std::printf("  [scale live contact only deleted] %s\n", name.c_str());
        }
}

// Parses every WeChat account of a backup; false when it does not open.
bool parseAll(const fs::path& backupRoot, const fs::path& out, Parse& p) {
    constexpr int kIosVersion = 14; // the kit's Manifest.db backups
    p.parser = std::make_unique<CMbdbFileParser>();
    p.parser->SetWxAvatarPrefix("http://avatar.test/");
    const fs::path manifest =
        fs::exists(backupRoot / "Manifest.db") ? backupRoot / "Manifest.db" : backupRoot / "Manifest.mbdb";
    if (!p.parser->Open(manifest.c_str(), backupRoot.c_str(), kIosVersion) ||
        p.parser->ScanWeChatAccounts()->empty())
        return false;
    const std::string rootDir = backupRoot.string() + "/";
    p.manager = std::make_unique<CScanManager>(0x3000, out.c_str(), rootDir.c_str(), kIosVersion, nullptr,
                                               p.parser.get());
    CScanManager& m = *p.manager;
    m.wxAccounts = p.parser->GetWeChatAccounts();
    const size_t n = m.wxAccounts->size();
    m.wxContactLists.resize(n);
    m.wxSessionLists.resize(n);
    resetPeak();
    p.beforeKb = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i) {
        CWxAddressBook(&m, int(i)).Scan();
        CWxSession session(&m, int(i));
        session.Scan();
        CWxChat(&m, &session, int(i)).Scan();
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    p.peakKb = peakKb();
    p.ok = true;
    return true;
}

// Writes the two scale accounts of about `messages` messages into a backup under `root`.
void writeScaleBackup(const fs::path& root, int messages, uint32_t seed, std::vector<ScaleAccount>& truth,
                      kit::BackupBuilder& backup) {
    std::mt19937 rng(seed);
    const int sizes[2] = {messages * 6 / 10, messages - messages * 6 / 10};
    truth.resize(2);
    for (int a = 0; a < 2; ++a) {
        truth[size_t(a)].owner = "wxid_scaleowner" + std::to_string(a);
        Builder b(truth[size_t(a)].owner, "Scale Owner " + std::to_string(a));
        b.SetNoteSurvivors(false);
        generateScaleAccount(b, truth[size_t(a)], a, sizes[a], rng);
        b.Write(backup, root / ("work" + std::to_string(a)));
    }
    backup.Finish();
}

void runScale(const fs::path& root, int messages, uint32_t seed) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<ScaleAccount> truth;
    kit::BackupBuilder backup(root / "backup", kit::BackupBuilder::Generation::ManifestDb);
    writeScaleBackup(root, messages, seed, truth, backup);
    const double built = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Parse p;
    if (!parseAll(backup.root(), root / "out", p)) {
        std::printf("scale %d: the backup did not open\n", messages);
        return;
    }
    ScaleCounts c;
    size_t written = 0;
    for (size_t i = 0; i < p.manager->wxAccounts->size(); ++i) {
        const std::string& user = (*p.manager->wxAccounts)[i]->userName;
        for (const ScaleAccount& t : truth)
            if (t.owner == user) scoreScaleAccount(*p.manager, i, t, c), written += t.messages.size();
    }
    std::printf(
        "scale %d messages written (%zu with the stock twins), built in %.1f s; parse %.3f s, peak %ld MB "
        "(%ld MB before)\n",
        messages, written, built, p.seconds, p.peakKb / 1024, p.beforeKb / 1024);
    std::printf(
        "scale %d shown %zu (%zu deleted); deleted recovered %zu of %zu; live not shown as written %zu\n",
        messages, c.shown, c.shownDeleted, c.deletedRecovered, c.deletedWritten, c.liveMissing);
    std::printf(
        "scale %d live_shown_deleted %zu duplicates %zu wrong_chat %zu unnamed_chat %zu (a copy names "
        "the chat %zu) junk %zu live_contact_only_deleted %zu junk_contacts %zu\n",
        messages, c.liveAsDeleted, c.duplicates, c.wrongChat, c.unnamedChat, c.unnamedCopyNames, c.junk,
        c.liveContactOnlyDeleted, c.junkContacts);
}

// Parses a backup kept by --scale-keep: the parse's time and peak memory only.
void parseKept(const fs::path& backupRoot, const fs::path& out) {
    Parse p;
    if (!parseAll(backupRoot, out, p)) {
        std::printf("scale_parse: the backup did not open\n");
        return;
    }
    size_t shown = 0;
    for (const RecordList<WxSessionRecord>& list : p.manager->wxSessionLists)
        for (const WxSessionRecord* s = list.first; s; s = s->next)
            shown += size_t(s->messages.count);
    std::printf("scale_parse %.3f s, peak %ld MB (%ld MB before), %zu messages shown\n", p.seconds,
                p.peakKb / 1024, p.beforeKb / 1024, shown);
}

fs::path freshFolder(const fs::path& parent, const char* name) {
    const fs::path dir = parent / name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

} // namespace

int main(int argc, char** argv) {
    int messages = kDefaultMessages;
    uint32_t seed = 20240601u;
    bool growth = false, heavy = true, store = true, mainAccount = true, sameSecondSeries = false;
    int stores = 0;
    int sameSecond = 80000;
    std::vector<int> scales;
    std::string keepDir, parseDir;
    int keepSize = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--messages" && i + 1 < argc)
            messages = std::max(kChats * 2, std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--growth")
            growth = true;
        else if (a == "--no-heavy")
            heavy = false;
        else if (a == "--detail")
            gDetail = true;
        else if (a == "--no-store")
            store = false;
        else if (a == "--no-main")
            mainAccount = false;
        else if (a == "--same-second" && i + 1 < argc)
            sameSecond = std::max(1, std::atoi(argv[++i]));
        else if (a == "--same-second-series")
            sameSecondSeries = true;
        else if (a == "--scale" && i + 1 < argc)
            scales.push_back(std::max(10000, std::atoi(argv[++i])));
        else if (a == "--scale-keep" && i + 2 < argc)
            keepSize = std::max(10000, std::atoi(argv[++i])), keepDir = argv[++i];
        else if (a == "--scale-parse" && i + 1 < argc)
            parseDir = argv[++i];
        else if (a == "--stores" && i + 1 < argc)
            stores = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: wechat_bench [--messages N] [--seed S] [--growth] [--no-heavy] "
                                 "[--no-store] [--detail] [--no-main] [--same-second N] "
                                 "[--same-second-series] [--stores N] [--scale N]... [--scale-keep N DIR] "
                                 "[--scale-parse DIR]\n");
            return 1;
        }
    }
    if (!keepDir.empty()) {
        // Writes the scale backup of that size to DIR (DIR/backup) for --scale-parse.
        std::vector<ScaleAccount> truth;
        kit::BackupBuilder backup(fs::path(keepDir) / "backup", kit::BackupBuilder::Generation::ManifestDb);
        writeScaleBackup(keepDir, keepSize, seed, truth, backup);
        return 0;
    }
    if (!parseDir.empty()) {
        char outPattern[] = "/tmp/wechat_bench_out_XXXXXX";
        const char* out = mkdtemp(outPattern);
        if (!out) return 1;
        parseKept(fs::path(parseDir) / "backup", out);
        std::error_code ec;
        fs::remove_all(out, ec);
        return 0;
    }
    char pattern[] = "/tmp/wechat_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const fs::path root = made;

    for (int n : scales)
        runScale(freshFolder(root, ("scale_" + std::to_string(n)).c_str()), n, seed);
    MainFigures base;
    if (mainAccount) {
        std::printf("wechat_size %d messages, %d chats\n", messages, kChats);
        base = runMain(freshFolder(root, "main"), messages, seed);
    }
    if (growth && mainAccount) {
        std::printf("-- 4x the messages --\n");
        const MainFigures big = runMain(freshFolder(root, "growth"), messages * 4, seed);
        std::printf("wechat_growth_4x %.2fx the time (%.3f s vs %.3f s)\n",
                    base.seconds > 0 ? big.seconds / base.seconds : 0.0, big.seconds, base.seconds);
    }
    if (heavy) {
        heavyIndexedChat(freshFolder(root, "heavy_index"), 200000);
        if (store) heavyLocalStore(freshFolder(root, "heavy_store"), 100000);
        if (store) heavySameSecondStore(freshFolder(root, "same_second_store"), sameSecond);
        heavySameSecondIndex(freshFolder(root, "same_second_index"), sameSecond);
    }
    if (sameSecondSeries) {
        for (int n : {10000, 20000, 40000, 80000}) {
            const std::string tag = std::to_string(n);
            heavySameSecondStore(freshFolder(root, ("series_store_" + tag).c_str()), n);
            heavySameSecondIndex(freshFolder(root, ("series_index_" + tag).c_str()), n);
        }
    }
    if (stores > 0) storesMemory(freshFolder(root, "stores"), stores, 600000);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
