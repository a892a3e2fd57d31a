// Damaged and odd WeChat files: each parser fails its step softly, the scan goes on,
// nothing crashes and the backup folder is not written.
#include "chat/CWxAddressBook.h"
#include "chat/CWxBrandMsgChat.h"
#include "chat/CWxChat.h"
#include "chat/CWxFtsChat.h"
#include "chat/CWxLsmChat.h"
#include "chat/CWxMigrationChat.h"
#include "chat/CWxSession.h"
#include "tests/chat/WxBackupFixture.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/RecordDamage.h"
#include "core/records/ScanDataType.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <set>
#include <tuple>

namespace {

using kit::WeChatAccountBuilder;

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void runAll(CScanManager& m) {
    CWxAddressBook(&m, 0).Scan();
    CWxSession session(&m, 0);
    session.Scan();
    CWxChat(&m, &session, 0).Scan();
}

// What a file cut short costs is told as rows lost, never as a database not read.
void expectRowsToldNotTheDatabase(const CScanManager& m) {
    bool rowsTold = false;
    for (const ScanLoss& loss : m.losses) {
        EXPECT_NE(ScanLoss::Kind::UnreadableDatabase, loss.kind) << loss.what;
        rowsTold = rowsTold || (loss.kind == ScanLoss::Kind::UnreadableRows && loss.count > 0);
    }
    EXPECT_TRUE(rowsTold);
}

TEST(WxBadInput, OddChatTables) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live"});
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    {
        kit::FixtureDb db(backup.builder.root() / account->chatDbPath);
        db.exec(
            "CREATE TABLE \"Chat_x'y\"(MesLocalID INTEGER PRIMARY KEY, Message TEXT);"
            "INSERT INTO \"Chat_x'y\" VALUES(1, 'quoted');"
            "CREATE TABLE Chat_short(MesLocalID INTEGER PRIMARY KEY, Type INTEGER);"
            "INSERT INTO Chat_short VALUES(5, 1);"
            "CREATE TABLE Chat_00000000000000000000000000000000(TableVer INTEGER, MesLocalID INTEGER PRIMARY "
            "KEY, MesSvrID INTEGER, CreateTime INTEGER, Message TEXT, Status INTEGER, ImgStatus INTEGER, "
            "Type INTEGER, Des INTEGER);"
            "INSERT INTO Chat_00000000000000000000000000000000 VALUES(1, 7, 0, 'text time', 'bad time', 0, "
            "0, "
            "1, 1);"
            "INSERT INTO Chat_00000000000000000000000000000000 VALUES(1, 8, 0, 1600000000, 'good row', 0, 0, "
            "1, "
            "1);");
        db.close();
    }
    backup.before = kit::FolderSnapshot::Take(backup.builder.root());
    auto m = backup.Manager(0x3000);
    runAll(*m);
    EXPECT_EQ(1u, wxtest::find(*m, 0, "good row").size());
    EXPECT_TRUE(wxtest::find(*m, 0, "bad time").empty());
    EXPECT_TRUE(wxtest::find(*m, 0, "quoted").empty());
    backup.ExpectUnchanged();
}

TEST(WxBadInput, EmptyMissingRandomAndTruncatedFiles) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddFriend("wxid_alice01", "Alice");
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live"});
    a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000200, 1, false, "db1 live"});
    a.AddMessage(WeChatAccountBuilder::BrandDb, {"gh_brand0001", 1600000300, 1, false, "brand live"});
    a.AddMessage(WeChatAccountBuilder::FtsIndex, {"wxid_alice01", 1600000400, 1, false, "indexed"});
    a.AddSession("wxid_alice01", "Alice", {"", 1600000500, 1, false, "summary"});
    a.AddLocalStore({"wxid_alice01", 1600000600, 1, false, "stored"});
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const auto root = backup.builder.root();
    std::mt19937 rng(3);
    auto random = [&rng](size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = char(rng());
        return s;
    };
    // Every file but the main database is damaged in its own way.
    writeBytes(root / account->messageDbFiles[0], "");
    writeBytes(root / account->brandDbPath, random(5000));
    {
        std::ifstream in(root / account->ftsDbPath, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        writeBytes(root / account->ftsDbPath, bytes.substr(0, bytes.size() / 2));
    }
    writeBytes(root / account->sessionFiles[0], random(300));
    writeBytes(root / account->lsmFiles[0], random(20000));
    std::filesystem::remove(root / account->contactDbPath);
    backup.before = kit::FolderSnapshot::Take(root);
    auto m = backup.Manager(0x3000);
    runAll(*m);
    EXPECT_EQ(1u, wxtest::find(*m, 0, "alice live").size());
    EXPECT_NE(nullptr, wxtest::contact(*m, 0, "wxid_owner01"));
    backup.ExpectUnchanged();

    // Empty stored paths: the parsers open nothing and fail.
    auto& entry = const_cast<WxAccountEntry&>(*m->FindAccount(0));
    entry.chatDbPath.clear();
    entry.brandDbPath.clear();
    entry.ftsDbPath.clear();
    CWxSession session(m.get(), 0);
    EXPECT_FALSE(CWxChat(m.get(), &session, 0).Scan());
    EXPECT_FALSE(CWxBrandMsgChat(m.get(), &session, 0).Scan());
    EXPECT_FALSE(CWxFtsChat(m.get(), &session, 0).Scan());
    // A missing account.
    EXPECT_FALSE(CWxChat(m.get(), &session, 5).Scan());
    EXPECT_FALSE(CWxSession(m.get(), 5).Scan());
    EXPECT_FALSE(CWxAddressBook(m.get(), 5).Scan());
    EXPECT_FALSE(CWxLsmChat(m.get(), 5).Scan());
    EXPECT_FALSE(CWxMigrationChat(m.get(), &session, 5).Scan());
}

// One damaged record in each table a WeChat parser reads on its own road: a chat table
// (read in time order), the search index's content table (sorted by user and time) and
// the two friend tables (the contacts database's, sorted by type, and the chat
// database's, on its own connection). Each costs its row alone, and is noted under its
// data type; a friend whose row one table lost is still named by the other.
TEST(WxBadInput, OneDamagedRecordCostsOnlyItsRow) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    for (int i = 1; i <= 30; ++i)
        a.AddFriend("wxid_friend" + std::to_string(100 + i), "Friend " + std::to_string(i));
    for (int i = 1; i <= 40; ++i) {
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_friend101", 1600000000 + i * 60, 1, i % 2 == 0,
                                                    "chat line " + std::to_string(i)});
        a.AddMessage(WeChatAccountBuilder::FtsIndex,
                     {"wxid_other01", 1600100000 + i * 60, 1, false, "index line " + std::to_string(i)});
    }
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const auto root = backup.builder.root();
    const std::string chatTable = WeChatAccountBuilder::ChatTable("wxid_friend101");
    struct Damage {
        std::filesystem::path file;
        const char* table;
    } damages[] = {{root / account->chatDbPath, chatTable.c_str()},
                   {root / account->ftsDbPath, "fts_message_table_0_content"},
                   {root / account->contactDbPath, "Friend"},
                   {root / account->chatDbPath, "Friend"}};
    int nth = 15;
    for (const Damage& d : damages) {
        const int64_t rowid = kit::RecordDamage::NthRowid(d.file, d.table, nth++);
        ASSERT_TRUE(kit::RecordDamage::DamageRecord(d.file, d.table, rowid)) << d.table;
    }
    backup.before = kit::FolderSnapshot::Take(root);
    auto m = backup.Manager(0x3000);
    runAll(*m);
    EXPECT_EQ(39u, wxtest::find(*m, 0, "chat line").size());
    EXPECT_EQ(39u, wxtest::find(*m, 0, "index line").size());
    for (int i = 1; i <= 30; ++i) {
        const WxContactRecord* c = wxtest::contact(*m, 0, "wxid_friend" + std::to_string(100 + i));
        ASSERT_NE(nullptr, c) << i;
        EXPECT_FALSE(c->deleted) << i;
    }
    int64_t chats = 0, contacts = 0;
    for (const ScanLoss& loss : m->losses) {
        EXPECT_EQ(ScanLoss::Kind::UnreadableRows, loss.kind);
        (loss.dataType == ScanWxChats ? chats : contacts) += loss.count;
        if (loss.dataType != ScanWxChats) EXPECT_EQ(uint32_t(ScanWxContacts), loss.dataType);
    }
    EXPECT_EQ(2, chats);
    EXPECT_EQ(2, contacts);
    backup.ExpectUnchanged();
}

// A damaged page of a chat table, wherever it lies (the first, a middle or the last leaf,
// two leaves with a readable one between, the root). Its type byte alone damaged, every
// message is still read, live, and the notice says they were read past a damaged page;
// its header gone too, the messages on it are lost and told, as many as the cells its
// pointers still show. Never is a live message of the page listed as deleted.
TEST(WxBadInput, ADamagedChatPageCostsOnlyWhatIsDamaged) {
    using Damage = kit::RecordDamage::PageDamage;
    using Place = kit::RecordDamage::Place;
    const std::tuple<const char*, Place, Damage> cases[] = {
        {"first leaf", Place::FirstLeaf, Damage::TypeByte},
        {"middle leaf", Place::MiddleLeaf, Damage::TypeByte},
        {"last leaf", Place::LastLeaf, Damage::TypeByte},
        {"two leaves one between", Place::TwoLeavesOneBetween, Damage::TypeByte},
        {"root", Place::Root, Damage::TypeByte},
        {"middle leaf's header", Place::MiddleLeaf, Damage::Header}};
    for (const auto& [name, place, damage] : cases) {
        SCOPED_TRACE(name);
        wxtest::WxBackup backup;
        WeChatAccountBuilder a("wxid_owner01", "Owner");
        a.AddFriend("wxid_friend101", "Friend");
        for (int i = 1; i <= 300; ++i)
            a.AddMessage(WeChatAccountBuilder::MainDb,
                         {"wxid_friend101", 1600000000 + i * 60, 1, i % 2 == 0,
                          "chat line " + std::to_string(i) + " " + std::string(40, 'w')});
        backup.Add(a);
        backup.Finish();
        const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
        const std::filesystem::path db = backup.builder.root() / account->chatDbPath;
        const std::string table = WeChatAccountBuilder::ChatTable("wxid_friend101");
        const std::vector<uint32_t> pages = kit::RecordDamage::PagesAt(db, table, place);
        ASSERT_FALSE(pages.empty());
        // The lines on the damaged pages, by their keys (the rows were written in order).
        const int64_t firstKey = kit::RecordDamage::NthRowid(db, table, 1);
        std::set<int64_t> held;
        for (uint32_t page : pages)
            for (int64_t key : kit::RecordDamage::RowidsOn(db, table, page))
                held.insert(key - firstKey + 1);
        for (uint32_t page : pages)
            ASSERT_TRUE(kit::RecordDamage::DamagePage(db, page, damage));
        backup.before = kit::FolderSnapshot::Take(backup.builder.root());
        auto m = backup.Manager(0x3000);
        runAll(*m);
        const bool cellsSurvive = damage == Damage::TypeByte;
        for (int i = 1; i <= 300; ++i) {
            const auto found = wxtest::find(*m, 0, "chat line " + std::to_string(i) + " ");
            const bool lost = !cellsSurvive && held.count(i);
            ASSERT_EQ(lost ? 0u : 1u, found.size()) << i;
            if (!lost) EXPECT_FALSE(found[0].message->deleted) << i;
        }
        ASSERT_FALSE(m->losses.empty());
        for (const ScanLoss& loss : m->losses) {
            EXPECT_EQ(uint32_t(ScanWxChats), loss.dataType);
            if (cellsSurvive) {
                EXPECT_EQ(ScanLoss::Kind::ReadPastDamage, loss.kind);
            } else if (loss.kind == ScanLoss::Kind::UnreadableRows) {
                // The cells the page's pointers still show, its keys leaving room for no more.
                EXPECT_EQ(int64_t(held.size()), loss.count);
            }
        }
        backup.ExpectUnchanged();
    }
}

// One carve reads the records of every chat table of a database. A chat whose first
// leaf's header is gone loses the lines on it (told), but the copies of them that page
// splits left in its root's free space are no deleted lines, whichever table the carve
// is run for; the deleted lines of another chat are still found.
TEST(WxBadInput, AGarbledLeafOfAnotherChatTableGivesNoLiveLineAsDeleted) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddFriend("wxid_friend101", "Friend");
    a.AddFriend("wxid_friend102", "Other");
    // The other chat's deleted lines have keys in the damaged leaf's range too.
    for (int i = 1; i <= 6; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {"wxid_friend101", 1600000000 + i * 60, 1, false,
                      "first chat " + std::to_string(i) + " " + std::string(30, 'f')},
                     i % 2 == 0);
    for (int i = 1; i <= 300; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {"wxid_friend102", 1600100000 + i * 60, 1, i % 2 == 0,
                      "other line " + std::to_string(i) + " " + std::string(40, 'w')});
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const std::filesystem::path db = backup.builder.root() / account->chatDbPath;
    const std::string table = WeChatAccountBuilder::ChatTable("wxid_friend102");
    const std::vector<uint32_t> pages =
        kit::RecordDamage::PagesAt(db, table, kit::RecordDamage::Place::FirstLeaf);
    ASSERT_EQ(1u, pages.size());
    const int64_t firstKey = kit::RecordDamage::NthRowid(db, table, 1);
    std::set<int64_t> held;
    for (int64_t key : kit::RecordDamage::RowidsOn(db, table, pages[0]))
        held.insert(key - firstKey + 1);
    ASSERT_TRUE(kit::RecordDamage::DamagePage(db, pages[0], kit::RecordDamage::PageDamage::Header));
    backup.before = kit::FolderSnapshot::Take(backup.builder.root());
    auto m = backup.Manager(0x3000);
    runAll(*m);
    for (int i = 1; i <= 6; ++i) {
        const auto found = wxtest::find(*m, 0, "first chat " + std::to_string(i) + " ");
        ASSERT_EQ(1u, found.size()) << i;
        EXPECT_EQ(i % 2 == 0, found[0].message->deleted) << i;
    }
    for (int i = 1; i <= 300; ++i) {
        const auto found = wxtest::find(*m, 0, "other line " + std::to_string(i) + " ");
        if (held.count(i)) {
            EXPECT_TRUE(found.empty()) << "line " << i << " of the damaged leaf listed";
        } else {
            ASSERT_EQ(1u, found.size()) << i;
            EXPECT_FALSE(found[0].message->deleted) << i;
        }
    }
    bool told = false;
    for (const ScanLoss& loss : m->losses)
        told = told || loss.kind == ScanLoss::Kind::UnreadableRows;
    EXPECT_TRUE(told);
    backup.ExpectUnchanged();
}

// A key made larger on a chat's leaf leaves every cell of it readable: its deleted lines
// (in its free space) are still listed as deleted, beside the live ones.
TEST(WxBadInput, ALargerKeyOnAChatLeafKeepsItsDeletedLines) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddFriend("wxid_friend101", "Friend");
    a.AddFriend("wxid_friend102", "Other");
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_friend101", 1600000000, 1, false, "first chat line"});
    for (int i = 1; i <= 300; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {"wxid_friend102", 1600100000 + i * 60, 1, i % 2 == 0,
                      "other line " + std::to_string(i) + " " + std::string(40, 'w')},
                     i % 7 == 0);
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const std::filesystem::path db = backup.builder.root() / account->chatDbPath;
    const std::string table = WeChatAccountBuilder::ChatTable("wxid_friend102");
    const int64_t first = kit::RecordDamage::NthRowid(db, table, 1);
    ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, table, first, first + 20));
    backup.before = kit::FolderSnapshot::Take(backup.builder.root());
    auto m = backup.Manager(0x3000);
    runAll(*m);
    int deletedFound = 0;
    for (int i = 1; i <= 300; ++i) {
        const auto found = wxtest::find(*m, 0, "other line " + std::to_string(i) + " ");
        ASSERT_EQ(1u, found.size()) << i;
        EXPECT_EQ(i % 7 == 0, found[0].message->deleted) << i;
        deletedFound += found[0].message->deleted ? 1 : 0;
    }
    EXPECT_EQ(300 / 7, deletedFound);
    backup.ExpectUnchanged();
}

// A chat database cut short while the backup was made, past the last page of one chat
// and before the root of the next: the chats whose pages remain are read whole, live as
// live and deleted as deleted; the chat whose root was cut off costs its lines, told,
// and none of the lines read is also listed as deleted.
TEST(WxBadInput, AChatDatabaseCutBeforeAChatsRootKeepsTheChatsThatRemain) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    for (const char* peer : {"wxid_friend101", "wxid_friend102", "wxid_friend103"})
        a.AddFriend(peer, peer);
    // Each chat's table is made at its first line: the third one's root lies past the
    // pages of the first two.
    for (int i = 1; i <= 12; ++i)
        a.AddMessage(
            WeChatAccountBuilder::MainDb,
            {"wxid_friend101", 1600000000 + i * 60, 1, false, "short chat " + std::to_string(i) + " ."},
            i % 3 == 0);
    for (int i = 1; i <= 200; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {"wxid_friend102", 1600100000 + i * 60, 1, i % 2 == 0,
                      "long chat " + std::to_string(i) + " " + std::string(40, 'w')},
                     i % 9 == 0);
    for (int i = 1; i <= 20; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_friend103", 1600200000 + i * 60, 1, false,
                                                    "cut chat " + std::to_string(i) + " ."});
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const std::filesystem::path db = backup.builder.root() / account->chatDbPath;
    const int64_t cutRoot =
        kit::RecordDamage::RootPage(db, WeChatAccountBuilder::ChatTable("wxid_friend103"));
    for (const char* peer : {"wxid_friend101", "wxid_friend102"}) {
        const std::string table = WeChatAccountBuilder::ChatTable(peer);
        ASSERT_LT(kit::RecordDamage::RootPage(db, table), cutRoot);
        for (uint32_t leaf : kit::RecordDamage::LeafPages(db, table))
            ASSERT_LT(int64_t(leaf), cutRoot) << peer;
    }
    ASSERT_GT(kit::RecordDamage::LeafPages(db, WeChatAccountBuilder::ChatTable("wxid_friend102")).size(), 2u);
    uint8_t size[2] = {};
    std::ifstream(db, std::ios::binary).seekg(16).read(reinterpret_cast<char*>(size), 2);
    const uint64_t pageSize = size[0] == 0 && size[1] == 1 ? 65536 : uint64_t(size[0]) << 8 | size[1];
    std::filesystem::resize_file(db, uint64_t(cutRoot - 1) * pageSize);
    backup.before = kit::FolderSnapshot::Take(backup.builder.root());
    auto m = backup.Manager(0x3000);
    runAll(*m);
    for (int i = 1; i <= 12; ++i) {
        const auto found = wxtest::find(*m, 0, "short chat " + std::to_string(i) + " .");
        ASSERT_EQ(1u, found.size()) << i;
        EXPECT_EQ(i % 3 == 0, found[0].message->deleted) << i;
    }
    for (int i = 1; i <= 200; ++i) {
        const auto found = wxtest::find(*m, 0, "long chat " + std::to_string(i) + " ");
        if (i % 9 == 0 && found.empty()) continue; // a deleted line the file lost
        ASSERT_EQ(1u, found.size()) << i;
        EXPECT_EQ(i % 9 == 0, found[0].message->deleted) << i;
    }
    // The cut chat's lines are gone with its pages.
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(wxtest::find(*m, 0, "cut chat " + std::to_string(i) + " .").empty()) << i;
    expectRowsToldNotTheDatabase(*m);
    backup.ExpectUnchanged();
}

// A chat database cut short inside its schema tree, before its last schema leaf: the
// chats named on the schema pages that remain, whose pages remain, are read whole; a chat
// whose definition the cut took costs its lines, and none of its lines left on the pages
// that remain is listed as deleted; the loss is told.
TEST(WxBadInput, AChatDatabaseCutInsideItsSchemaKeepsTheChatsItStillNames) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    const int chats = 40;
    auto peer = [](int c) { return "wxid_friend" + std::to_string(100 + c); };
    auto line = [](int c, int i) {
        return "chat " + std::to_string(c) + " line " + std::to_string(i) + " .";
    };
    for (int c = 1; c <= chats; ++c) {
        a.AddFriend(peer(c), peer(c));
        for (int i = 1; i <= 4; ++i)
            a.AddMessage(WeChatAccountBuilder::MainDb,
                         {peer(c), 1600000000 + c * 1000 + i * 60, 1, false, line(c, i)}, i == 4);
    }
    backup.Add(a);
    backup.Finish();
    const auto* account = (*backup.parser.GetWeChatAccounts())[0].get();
    const std::filesystem::path db = backup.builder.root() / account->chatDbPath;
    std::string bytes;
    {
        std::ifstream in(db, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto be = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k)
            v = v << 8 | uint8_t(bytes.at(at + size_t(k)));
        return v;
    };
    const uint64_t pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
    // Page 1 is the schema tree's root: its right child is the last schema leaf, and the
    // key of its last cell the last schema row before that leaf.
    ASSERT_EQ(5u, be(100, 1));
    const uint64_t lastLeaf = be(108, 4);
    const uint64_t cells = be(103, 2);
    ASSERT_GE(cells, 1u);
    size_t at = size_t(be(112 + 2 * (cells - 1), 2)) + 4;
    int64_t lastNamedKey = 0;
    for (int k = 0; k < 9; ++k) {
        const uint8_t b = uint8_t(bytes.at(at++));
        lastNamedKey = lastNamedKey << 7 | (b & 0x7f);
        if (b < 0x80) break;
    }
    const uint64_t cut = lastLeaf - 1;
    std::set<int> named;
    sqlite3* schema = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &schema, SQLITE_OPEN_READONLY, nullptr));
    for (int c = 1; c <= chats; ++c) {
        const std::string table = WeChatAccountBuilder::ChatTable(peer(c));
        sqlite3_stmt* st = nullptr;
        int64_t key = INT64_MAX;
        if (sqlite3_prepare_v2(schema, "select rowid from sqlite_master where name=?1", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) key = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        bool whole = key <= lastNamedKey;
        for (uint32_t leaf : kit::RecordDamage::LeafPages(db, table))
            whole = whole && leaf <= cut;
        if (whole) named.insert(c);
    }
    sqlite3_close(schema);
    ASSERT_GE(named.size(), 5u);
    ASSERT_LT(named.size(), size_t(chats));
    std::filesystem::resize_file(db, cut * pageSize);
    backup.before = kit::FolderSnapshot::Take(backup.builder.root());
    auto m = backup.Manager(0x3000);
    runAll(*m);
    for (int c = 1; c <= chats; ++c)
        for (int i = 1; i <= 4; ++i) {
            const auto found = wxtest::find(*m, 0, line(c, i));
            if (named.count(c)) {
                ASSERT_EQ(1u, found.size()) << c << " " << i;
                EXPECT_EQ(i == 4, found[0].message->deleted) << c << " " << i;
            }
            for (const auto& f : found)
                EXPECT_TRUE(i == 4 || !f.message->deleted)
                    << c << " " << i << " a live line listed as deleted";
        }
    expectRowsToldNotTheDatabase(*m);
    backup.ExpectUnchanged();
}

TEST(WxBadInput, CancelledScansStopAtOnce) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live"});
    backup.Add(a);
    backup.Finish();
    auto m = backup.Manager(0x3000);
    m->Stop(true);
    CWxSession session(m.get(), 0);
    EXPECT_FALSE(CWxAddressBook(m.get(), 0).Scan());
    EXPECT_FALSE(session.Scan());
    EXPECT_FALSE(CWxChat(m.get(), &session, 0).Scan());
    EXPECT_TRUE(wxtest::allMessages(*m, 0).empty());
}

} // namespace
