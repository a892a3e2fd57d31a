#include "chat/CWxAddressBook.h"
#include "chat/CWxChat.h"
#include "chat/CWxChatEngine.h"
#include "chat/CWxSession.h"
#include "core/util/MD5_CTX.h"
#include "tests/chat/WxBackupFixture.h"
#include "tests/kit/FixtureDb.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kit::WeChatAccountBuilder;
using Msg = WeChatAccountBuilder::Message;
namespace fs = std::filesystem;

// Runs the WeChat steps of one account as the scan does.
void scanAccount(CScanManager& m, int account) {
    CWxAddressBook(&m, account).Scan();
    CWxSession session(&m, account);
    session.Scan();
    CWxChat(&m, &session, account).Scan();
}

// The owner's account with the friends `friends` (user name, nick name).
WeChatAccountBuilder ownerWith(std::initializer_list<std::pair<const char*, const char*>> friends) {
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    for (const auto& [userName, nickName] : friends)
        a.AddFriend(userName, nickName);
    return a;
}

// Files account `a` in `backup` and finishes the backup: the path of the account's chat
// database (empty when the account is not found) and the database's bytes.
struct ChatDbFile {
    fs::path path;
    std::string bytes;
};
ChatDbFile finishWithChatDb(wxtest::WxBackup& backup, WeChatAccountBuilder& a) {
    backup.Add(a);
    backup.Finish();
    const WxAccountEntry* account = backup.parser.FindAccount(0);
    if (!account) return {};
    const fs::path path = backup.builder.root() / account->chatDbPath;
    std::ifstream in(path, std::ios::binary);
    return {path, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

// Files account `a` in `backup`, finishes the backup and scans the account's chats: the
// scan's manager.
std::unique_ptr<CScanManager> scanChats(wxtest::WxBackup& backup, WeChatAccountBuilder& a) {
    backup.Add(a);
    backup.Finish();
    auto m = backup.Manager(0x3000);
    scanAccount(*m, 0);
    return m;
}

TEST(CWxChat, LiveDeletedAndDroppedMessages) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    a.AddFriend("wxid_bob0001", "Bob", "Bobby");
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live one"});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000300, 1, true, "owner live reply"});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000200, 1, false, "alice deleted middle"},
                 true);
    a.AddMessage(WeChatAccountBuilder::MainDb,
                 {"wxid_bob0001", 1600000400, 3, false, "<msg><img aeskey=\"x\"/></msg>"});
    a.AddDroppedChat("wxid_carol01", {{"", 1600000500, 1, false, "carol dropped text"}});
    auto m = scanChats(backup, a);

    auto live = wxtest::find(*m, 0, "alice live one");
    ASSERT_EQ(1u, live.size());
    EXPECT_FALSE(live[0].message->deleted);
    EXPECT_EQ("wxid_alice01", live[0].message->senderUserName);
    EXPECT_EQ("Alice", live[0].message->senderDisplayName);
    auto reply = wxtest::find(*m, 0, "owner live reply");
    ASSERT_EQ(1u, reply.size());
    EXPECT_TRUE(reply[0].message->fromMe);
    EXPECT_EQ("Owner", reply[0].message->senderDisplayName);

    // The carved row is filed once, in time order, between the live ones.
    auto carved = wxtest::find(*m, 0, "alice deleted middle");
    ASSERT_EQ(1u, carved.size());
    EXPECT_TRUE(carved[0].message->deleted);
    EXPECT_TRUE(carved[0].session->deleted);
    EXPECT_EQ(carved[0].session, live[0].session);
    ASSERT_NE(nullptr, carved[0].message->prev);
    EXPECT_EQ(1600000100, carved[0].message->prev->time);
    ASSERT_NE(nullptr, carved[0].message->next);
    EXPECT_EQ(1600000300, carved[0].message->next->time);

    // A live image gets its media path.
    bool image = false;
    for (const auto& f : wxtest::allMessages(*m, 0))
        if (f.message->type == 3) {
            image = true;
            EXPECT_EQ("Img/" + getMd5String(std::string("wxid_bob0001")) + "/" + std::to_string(203),
                      f.message->mediaPath);
        }
    EXPECT_TRUE(image);

    // The dropped chat's table is found by the raw scan; its peer is unknown.
    auto dropped = wxtest::find(*m, 0, "carol dropped text");
    ASSERT_EQ(1u, dropped.size());
    EXPECT_TRUE(dropped[0].message->deleted);
    ASSERT_NE(nullptr, dropped[0].session->peer);
    EXPECT_EQ(4, dropped[0].session->peer->kind);
    backup.ExpectUnchanged();
}

TEST(CWxChat, SchemaRecordsOfDroppedTables) {
    const std::string md5 = getMd5String(std::string("wxid_x"));
    const std::string name = "Chat_" + md5;
    auto page = [&](const std::string& gap, size_t at) {
        std::string p(4096, '\0');
        const std::string record = name + gap + "CREATE TABLE " + name + "(TableVer INTEGER)";
        p.replace(at, record.size(), record);
        p.resize(4096); // a record cut off by the page end
        return p;
    };
    struct Case {
        std::string gap;
        size_t at;
        int hits;
        uint64_t root;
    } cases[] = {
        {"\x05", 100, 1, 5},
        {std::string("\x00\x05", 2), 100, 1, 5},
        {std::string("\x00\x01\x00\x05", 4), 100, 1, 65541},
        {std::string("\x00\x00\x00\x01\x00", 5), 100, 0, 0}, // a 5-byte gap is no root page
        {std::string("\x00\x00\x00\x00\x01\x00", 6), 100, 1, 256},
        {std::string("\x00", 1), 100, 0, 0}, // root page 0
        {"\x05", 0, 1, 5},                   // the copy starts the page
        {"\x05", 4096 - 38 - 49, 0, 0},      // the name runs past the page end
    };
    for (const Case& c : cases) {
        const std::string p = page(c.gap, c.at);
        int hits = 0;
        uint64_t root = 0;
        CWxChatEngine::FindSchemaRecords(reinterpret_cast<const uint8_t*>(p.data()), p.size(),
                                         [&](const std::string& n, uint64_t r) {
                                             ++hits;
                                             root = r;
                                             EXPECT_EQ(name, n);
                                         });
        EXPECT_EQ(c.hits, hits) << c.gap.size() << " at " << c.at;
        EXPECT_EQ(c.root, root);
    }
    // Not a chat table name: upper-case digits are refused.
    std::string upper = page("\x05", 100);
    for (size_t i = 0; i < upper.size(); ++i)
        if (upper[i] >= 'a' && upper[i] <= 'f' && i > 100) upper[i] = char(upper[i] - 32);
    int hits = 0;
    CWxChatEngine::FindSchemaRecords(reinterpret_cast<const uint8_t*>(upper.data()), upper.size(),
                                     [&](const std::string&, uint64_t) { ++hits; });
    EXPECT_EQ(0, hits);
}

TEST(CWxChat, SummaryFiledOnceAndUnknownPeerMerged) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live one"});
    // The session file's last message is also a live row: one message.
    a.AddSession("wxid_alice01", "Alice", {"", 1600000100, 1, false, "alice live one"});
    // A last message the database lost: filed as recovered.
    a.AddSession("wxid_dave001", "Dave", {"", 1600000900, 1, false, "dave only in the session file"});
    auto m = scanChats(backup, a);
    EXPECT_EQ(1u, wxtest::find(*m, 0, "alice live one").size());
    auto dave = wxtest::find(*m, 0, "dave only in the session file");
    ASSERT_EQ(1u, dave.size());
    EXPECT_TRUE(dave[0].message->deleted);
    ASSERT_NE(nullptr, dave[0].session->peer);
    EXPECT_EQ("wxid_dave001", dave[0].session->peer->userName);
    EXPECT_EQ("Dave", dave[0].session->peer->nickName);
    EXPECT_TRUE(dave[0].session->peer->deleted);
}

// Checks every message of `store` that a scan must show (live, or deleted with its bytes
// still in the file): listed once, in its peer's chat, with the direction and the sender
// its chat row stores. Returns how many were checked per peer.
std::map<std::string, int> expectStoredRowDirections(const WeChatAccountBuilder& a, CScanManager& m,
                                                     WeChatAccountBuilder::Store store) {
    using From = WxMessageRecord::DirectionFrom;
    std::map<std::string, int> checked;
    for (const auto& truth : a.Messages()) {
        const std::string& text = truth.message.text;
        if (truth.store != store || (truth.deleted && !truth.bytesSurvive)) continue;
        SCOPED_TRACE(text);
        auto found = wxtest::find(m, 0, text);
        EXPECT_EQ(1u, found.size());
        if (found.empty()) continue;
        const WxMessageRecord& msg = *found[0].message;
        EXPECT_EQ(truth.deleted, msg.deleted);
        EXPECT_EQ(truth.message.fromMe, msg.fromMe);
        EXPECT_EQ(From::StoredRow, msg.directionFrom);
        if (truth.message.fromMe) EXPECT_EQ("wxid_owner01", msg.senderUserName);
        EXPECT_EQ(truth.message.peer, found[0].session->peer->userName);
        ++checked[truth.message.peer];
    }
    return checked;
}

// Every recovered message whose chat row survives shows the direction its row stores, on
// every road a deleted row takes, while the search index also holds a copy of it: rows
// deleted from a chat that lives on, a chat the user cleared (its pages freed), and a
// chat dropped with its friend (the friend's record gone); each message once. A message
// only the index holds has no stored direction: it says so, unless the session file names
// its sender.
TEST(CWxChat, RecoveredDirectionFollowsTheStoredRowOnEveryRoad) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a =
        ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bob0001", "Bob"}, {"wxid_dave001", "Dave"}});
    int64_t t = 1600000000;
    // A chat that lives on: some rows deleted.
    for (int i = 0; i < 6; ++i) {
        a.AddIndexedMessage({"wxid_alice01", t += 10, 1, i % 2 == 0, "live table " + std::to_string(i)},
                            i >= 2);
    }
    // A cleared chat: enough rows for several pages, every one deleted.
    for (int i = 0; i < 90; ++i)
        a.AddIndexedMessage({"wxid_bob0001", t += 10, 1, i % 3 != 0, "cleared table " + std::to_string(i)},
                            true);
    // A chat dropped together with its friend.
    std::vector<Msg> dropped;
    for (int i = 0; i < 12; ++i)
        dropped.push_back({"", t += 10, 1, i % 2 == 1, "dropped table " + std::to_string(i)});
    a.AddDroppedChat("wxid_carol01", dropped, true);
    // Only in the index: one the session file names as the owner's, one it does not.
    a.AddMessage(WeChatAccountBuilder::FtsIndex, {"wxid_dave001", t += 10, 1, false, "index only, unnamed"});
    a.AddMessage(WeChatAccountBuilder::FtsIndex,
                 {"wxid_dave001", t += 10, 1, true, "index only, the owner's"});
    a.AddSession("wxid_dave001", "Dave", {"", t, 1, true, "index only, the owner's"});
    auto m = scanChats(backup, a);

    using From = WxMessageRecord::DirectionFrom;
    std::map<std::string, int> checked = expectStoredRowDirections(a, *m, WeChatAccountBuilder::MainDb);
    // Every road is there: the live table's six, and the cleared and dropped rows whose
    // bytes survive.
    EXPECT_EQ(6, checked["wxid_alice01"]);
    EXPECT_GT(checked["wxid_bob0001"], 30);
    EXPECT_GT(checked["wxid_carol01"], 6);

    auto unnamed = wxtest::find(*m, 0, "index only, unnamed");
    ASSERT_EQ(1u, unnamed.size());
    EXPECT_FALSE(unnamed[0].message->fromMe);
    EXPECT_EQ(From::None, unnamed[0].message->directionFrom);
    auto owners = wxtest::find(*m, 0, "index only, the owner's");
    ASSERT_EQ(1u, owners.size());
    EXPECT_TRUE(owners[0].message->fromMe);
    EXPECT_EQ(From::SenderName, owners[0].message->directionFrom);
    backup.ExpectUnchanged();
}

// The same for an extra message database, read after the main one and merged into the
// same chats before the search index is read: rows deleted from a chat that lives on there
// (the index copy meets the row in its chat) and from a chat the user cleared there (its
// pages freed: the carved rows' chat is unknown until the merge after the index, where the
// index copy is already in the named chat). Each message is listed once, with its row's
// direction and sender, whichever copy came first.
TEST(CWxChat, RecoveredDirectionFollowsTheStoredRowOfAnExtraDatabase) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bob0001", "Bob"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1500000000, 1, false, "main database row"});
    int64_t t = 1600000000;
    for (int i = 0; i < 6; ++i)
        a.AddIndexedMessage({"wxid_alice01", t += 10, 1, i % 2 == 0, "extra live table " + std::to_string(i)},
                            i >= 2, WeChatAccountBuilder::MessageDb1);
    for (int i = 0; i < 90; ++i)
        a.AddIndexedMessage(
            {"wxid_bob0001", t += 10, 1, i % 3 != 0, "extra cleared table " + std::to_string(i)}, true,
            WeChatAccountBuilder::MessageDb1);
    auto m = scanChats(backup, a);
    std::map<std::string, int> checked = expectStoredRowDirections(a, *m, WeChatAccountBuilder::MessageDb1);
    EXPECT_EQ(6, checked["wxid_alice01"]);
    EXPECT_GT(checked["wxid_bob0001"], 30);
    backup.ExpectUnchanged();
}

TEST(CWxChat, ExtraDatabasesAndOfficialAccounts) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}, {"gh_brand0001", "Brand"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "main live"});
    a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000200, 1, false, "db1 live"});
    a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000210, 1, false, "db1 deleted"},
                 true);
    a.AddMessage(WeChatAccountBuilder::MessageDb2, {"wxid_alice01", 1600000300, 1, false, "db2 live"});
    a.AddMessage(WeChatAccountBuilder::MessageDb2, {"wxid_alice01", 1600000310, 1, false, "db2 deleted"},
                 true);
    a.AddMessage(WeChatAccountBuilder::MessageDb1,
                 {"wxid_alice01", 1600000400, 49, false,
                  "<msg><appmsg><title>report.v2.pdf</title><type>6</type></appmsg></msg>"});
    a.AddMessage(WeChatAccountBuilder::BrandDb,
                 {"gh_brand0001", 1600000500, 1, false,
                  "<msg><appmsg><title>Brand news</title><url>http://n.test</url></appmsg></msg>"});
    a.AddMessage(WeChatAccountBuilder::BrandDb, {"gh_brand0001", 1600000510, 1, false, "brand deleted"},
                 true);
    auto m = scanChats(backup, a);

    for (const char* live : {"main live", "db1 live", "db2 live"}) {
        auto f = wxtest::find(*m, 0, live);
        ASSERT_EQ(1u, f.size()) << live;
        EXPECT_FALSE(f[0].message->deleted) << live;
    }
    for (const char* gone : {"db1 deleted", "db2 deleted", "brand deleted"}) {
        auto f = wxtest::find(*m, 0, gone);
        ASSERT_EQ(1u, f.size()) << gone;
        EXPECT_TRUE(f[0].message->deleted) << gone;
    }
    // The extra databases' file message takes its extension from the last dot.
    auto file = wxtest::find(*m, 0, "report.v2.pdf");
    ASSERT_EQ(1u, file.size());
    EXPECT_EQ(100002, file[0].message->type);
    EXPECT_NE(std::string::npos, file[0].message->mediaPath.find(".pdf"));
    EXPECT_EQ(std::string::npos, file[0].message->mediaPath.find(".v2"));
    // A live official-account row holding app-message XML becomes an app message; it
    // stays live and does not flag its session as recovered by itself.
    auto brand = wxtest::find(*m, 0, "Brand news");
    ASSERT_EQ(1u, brand.size());
    EXPECT_EQ(49, brand[0].message->type);
    EXPECT_FALSE(brand[0].message->deleted);
    EXPECT_EQ("http://n.test", brand[0].message->url);
    // Each database's table of a peer has a session of its own, all with that peer;
    // recovered rows go to the peer's first session.
    EXPECT_EQ(wxtest::find(*m, 0, "db1 live")[0].session->peer,
              wxtest::find(*m, 0, "db2 live")[0].session->peer);
    EXPECT_EQ(wxtest::find(*m, 0, "main live")[0].session, wxtest::find(*m, 0, "db2 deleted")[0].session);
    backup.ExpectUnchanged();
}

// A chat moved from the main database into an extra one leaves its rows behind, deleted:
// a short video and a text live in the extra database are listed once, live; a message
// deleted in both databases, whose local-store record and search-index copy survive too,
// is listed once, deleted, in its friend's chat.
TEST(CWxChat, MessagesOfAMovedChatAreListedOnce) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bobby01", "Bob"}});
    a.AddMessage(WeChatAccountBuilder::MainDb,
                 {"wxid_bobby01", 1600000050, 1, false, "bob stays in the main"});
    const auto video = a.AddMessage(
        WeChatAccountBuilder::MessageDb1,
        {"wxid_alice01", 1600000100, 62, true, "<msg><videomsg aeskey=\"k1\" length=\"4096\" /></msg>"});
    const auto text = a.AddMessage(WeChatAccountBuilder::MessageDb1,
                                   {"wxid_alice01", 1600000110, 1, false, "moved and still here"});
    const auto gone = a.AddIndexedMessage({"wxid_alice01", 1600000120, 1, true, "moved and deleted since"},
                                          true, WeChatAccountBuilder::MessageDb1);
    for (const auto& moved : {video, text, gone})
        a.AddStaleCopy(WeChatAccountBuilder::MainDb, moved);
    a.AddLocalStore(gone, true);
    auto m = scanChats(backup, a);

    size_t videos = 0;
    for (const auto& f : wxtest::allMessages(*m, 0))
        if (f.message->time == 1600000100) {
            ++videos;
            EXPECT_FALSE(f.message->deleted);
            EXPECT_EQ(62, f.message->type);
        }
    EXPECT_EQ(1u, videos);
    const auto still = wxtest::find(*m, 0, "moved and still here");
    ASSERT_EQ(1u, still.size());
    EXPECT_FALSE(still[0].message->deleted);
    const auto deleted = wxtest::find(*m, 0, "moved and deleted since");
    ASSERT_EQ(1u, deleted.size());
    EXPECT_TRUE(deleted[0].message->deleted);
    EXPECT_EQ("wxid_alice01", deleted[0].session->peer->userName);
    EXPECT_TRUE(deleted[0].message->fromMe) << "the stored row's direction";
    backup.ExpectUnchanged();
}

// A chat database that does not open costs its own messages only: the extra databases,
// the official-account database, the local store and the search index are read all the
// same.
TEST(CWxChat, OtherStoresAreReadWhenTheChatDatabaseDoesNotOpen) {
    enum class Damage { Garbage, Empty, Missing, Folder };
    const std::pair<const char*, Damage> cases[] = {{"garbage", Damage::Garbage},
                                                    {"empty", Damage::Empty},
                                                    {"missing", Damage::Missing},
                                                    {"folder", Damage::Folder}};
    for (const auto& [name, damage] : cases) {
        wxtest::WxBackup backup;
        WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}, {"gh_brand0001", "Brand"}});
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "main live"});
        a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000200, 1, false, "db1 live"});
        a.AddMessage(WeChatAccountBuilder::MessageDb2, {"wxid_alice01", 1600000300, 1, false, "db2 live"});
        a.AddMessage(WeChatAccountBuilder::BrandDb, {"gh_brand0001", 1600000500, 1, false, "brand live"});
        a.AddLocalStore({"wxid_alice01", 1600000600, 1, false, "local store text"});
        a.AddMessage(WeChatAccountBuilder::FtsIndex,
                     {"wxid_alice01", 1600000700, 1, false, "search index text"});
        backup.Add(a);
        backup.Finish();
        const WxAccountEntry* account = backup.parser.FindAccount(0);
        ASSERT_NE(nullptr, account);
        const fs::path chatDb = backup.builder.root() / account->chatDbPath;
        ASSERT_TRUE(fs::is_regular_file(chatDb)) << name;
        fs::remove(chatDb);
        if (damage == Damage::Garbage) std::ofstream(chatDb, std::ios::binary) << std::string(8192, 'x');
        if (damage == Damage::Empty) std::ofstream(chatDb, std::ios::binary).flush();
        if (damage == Damage::Folder) fs::create_directory(chatDb);
        auto m = backup.Manager(0x3000);
        scanAccount(*m, 0);

        EXPECT_TRUE(wxtest::find(*m, 0, "main live").empty()) << name;
        for (const char* text :
             {"db1 live", "db2 live", "brand live", "local store text", "search index text"})
            EXPECT_EQ(1u, wxtest::find(*m, 0, text).size()) << name << ": " << text;
    }
}

// A chat database SQLite refuses whole for its header (the page size field damaged, the
// page count past the end) reads as intact; cut at a page, the messages on the pages
// that remain are listed live. Never is a live message listed as deleted.
TEST(CWxChat, AChatDatabaseWithADamagedHeaderKeepsItsLiveMessagesLive) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    constexpr int kMessages = 240;
    auto text = [](int i) { return "message " + std::to_string(i) + " " + std::string(100, 'a' + i % 26); };
    for (int i = 1; i <= kMessages; ++i)
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000000 + i, 1, i % 2 == 0, text(i)},
                     i % 8 == 0);
    const auto [chatDb, whole] = finishWithChatDb(backup, a);
    ASSERT_FALSE(chatDb.empty());
    ASSERT_GT(whole.size(), 100u);
    const uint32_t pageSize = (uint32_t(uint8_t(whole[16])) << 8) | uint8_t(whole[17]);
    ASSERT_GE(pageSize, 512u);
    const uint32_t pages = uint32_t(whole.size() / pageSize);
    ASSERT_GE(pages, 8u);
    std::string zeroSize = whole, pastEnd = whole;
    zeroSize[16] = zeroSize[17] = 0;
    pastEnd[28] = pastEnd[29] = 0;
    pastEnd[30] = char((pages + 9) >> 8);
    pastEnd[31] = char((pages + 9) & 0xff);
    const std::pair<const char*, std::string> cases[] = {
        {"page size zeroed", zeroSize},
        {"page count past the end", pastEnd},
        {"cut at three quarters", whole.substr(0, size_t(pages * 3 / 4) * pageSize)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(chatDb, std::ios::binary | std::ios::trunc) << bytes;
        auto m = backup.Manager(0x3000);
        scanAccount(*m, 0);
        int live = 0;
        for (int i = 1; i <= kMessages; ++i) {
            if (i % 8 == 0) continue;
            const auto found = wxtest::find(*m, 0, text(i));
            for (const auto& f : found)
                EXPECT_FALSE(f.message->deleted) << "live message " << i << " listed as deleted";
            live += found.empty() ? 0 : 1;
        }
        if (std::string(name).rfind("cut", 0) == 0) {
            EXPECT_GT(live, 0);
        } else {
            EXPECT_EQ(kMessages - kMessages / 8, live);
        }
    }
}

// Three chats of one database, each in a table of its own over several pages. A damaged
// schema row of the middle chat's table (its definition unreadable, its root page's
// serial type reserved, its root past the end or zero) costs at most that chat: the
// other chats' messages are all listed live, each in its own chat; one whose name or type
// only is damaged in one copy loses nothing. A child pointer of
// one chat's interior page changed to another chat's root puts none of that chat's
// messages into the first. No message is ever listed in another person's chat.
TEST(CWxChat, ADamagedSchemaRowOrAChildPointerToAnotherChatKeepsEachChatsMessagesInIt) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    const std::vector<std::string> peers = {"wxid_alice01", "wxid_bob0001", "wxid_carol01"};
    for (const std::string& peer : peers)
        a.AddFriend(peer, peer.substr(5, 5));
    constexpr int kPerChat = 90;
    auto text = [](size_t chat, int i) {
        return "chat" + std::to_string(chat) + " message " + std::to_string(i) + " " +
               std::string(90, char('a' + i % 26));
    };
    for (size_t chat = 0; chat < peers.size(); ++chat)
        for (int i = 1; i <= kPerChat; ++i)
            a.AddMessage(WeChatAccountBuilder::MainDb,
                         {peers[chat], 1600000000 + int64_t(chat) * 100000 + i, 1, false, text(chat, i)});
    const auto [chatDb, whole] = finishWithChatDb(backup, a);
    ASSERT_FALSE(chatDb.empty());
    const size_t pageSize = (size_t(uint8_t(whole[16])) << 8) | uint8_t(whole[17]);
    ASSERT_GE(pageSize, 512u);
    const size_t pages = whole.size() / pageSize;
    // Each chat table's schema record on page 1: its header of seven bytes (size, then
    // the types of type, name, tbl_name, rootpage, sql), "table", the name twice, the
    // root page in one byte, the definition.
    struct SchemaRow {
        size_t header = 0, type = 0, name = 0, tableName = 0, rootType = 0, root = 0, definition = 0;
        uint32_t rootPage = 0;
    };
    std::vector<SchemaRow> rows;
    for (const std::string& peer : peers) {
        const std::string name = WeChatAccountBuilder::ChatTable(peer);
        const size_t at = whole.find("table" + name + name);
        ASSERT_LT(at, pageSize) << name;
        SchemaRow r;
        r.header = at - 7;
        r.type = at;
        r.name = at + 5;
        r.tableName = at + 5 + name.size();
        ASSERT_EQ(7, whole[r.header]);
        ASSERT_EQ(1, whole[r.header + 4]) << "the root page is no one-byte integer";
        r.rootType = r.header + 4;
        r.root = at + 5 + 2 * name.size();
        r.rootPage = uint8_t(whole[r.root]);
        r.definition = r.root + 1;
        ASSERT_EQ(0, whole.compare(r.definition, 13 + name.size() + 1, "CREATE TABLE " + name + "("));
        ASSERT_EQ(5, whole[(r.rootPage - 1) * pageSize]) << "the chat table has one page only";
        rows.push_back(r);
    }
    const SchemaRow& bob = rows[1];
    auto with = [&](size_t at, char byte) {
        std::string b = whole;
        b[at] = byte;
        return b;
    };
    // Alice's root: the first cell's child pointer.
    const size_t aliceRoot = (rows[0].rootPage - 1) * pageSize;
    const size_t firstCell =
        aliceRoot + ((size_t(uint8_t(whole[aliceRoot + 12])) << 8) | uint8_t(whole[aliceRoot + 13]));
    std::string childToCarol = whole;
    childToCarol.replace(firstCell, 4, std::string("\0\0\0", 3) + char(rows[2].rootPage));
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<bool> whole; // per chat: every message listed live
        bool schemaLossTold = false;
    };
    const Case cases[] = {
        {"intact", whole, {true, true, true}},
        {"definition unreadable", with(bob.definition + 13 + 37, 'X'), {true, false, true}, true},
        {"root page's serial type reserved", with(bob.rootType, 10), {true, false, true}, true},
        {"root page past the end",
         with(bob.root, char(std::min<size_t>(pages + 3, 127))),
         {true, false, true},
         true},
        {"root page zero", with(bob.root, 0), {true, false, true}},
        // A bit of the table's name changed in one of its three copies, or of its type:
        // the copies that agree give it, nothing is lost.
        {"name column's bit flipped", with(bob.name, 'G'), {true, true, true}},
        {"table name column's bit flipped", with(bob.tableName, 'G'), {true, true, true}},
        {"definition's name's bit flipped", with(bob.definition + 13, 'G'), {true, true, true}},
        {"type column's bit flipped", with(bob.type + 1, 'e'), {true, true, true}},
        {"child pointer to another chat's root", childToCarol, {false, true, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::ofstream(chatDb, std::ios::binary | std::ios::trunc) << k.bytes;
        auto m = backup.Manager(0x3000);
        scanAccount(*m, 0);
        std::vector<int> live(peers.size(), 0);
        for (const wxtest::Filed& f : wxtest::allMessages(*m, 0)) {
            const size_t chat = f.message->text.rfind("chat", 0) == 0 ? size_t(f.message->text[4] - '0') : 99;
            ASSERT_LT(chat, peers.size()) << f.message->text.substr(0, 40);
            ASSERT_NE(nullptr, f.session->peer);
            // A chat whose table SQLite no longer reads may be recovered into an unnamed one.
            EXPECT_TRUE(peers[chat] == f.session->peer->userName || f.session->peer->userName.empty())
                << f.message->text.substr(0, 24) << " listed in the chat of " << f.session->peer->userName;
            live[chat] += f.message->deleted ? 0 : 1;
        }
        for (size_t chat = 0; chat < peers.size(); ++chat)
            if (k.whole[chat]) EXPECT_EQ(kPerChat, live[chat]) << peers[chat];
        // One table's rows lost, told once, as at least one row.
        int64_t told = 0;
        for (const ScanLoss& l : m->losses)
            if (l.kind == ScanLoss::Kind::UnreadableRows && l.what.find("schema") != std::string::npos)
                told += l.count;
        EXPECT_EQ(k.schemaLossTold ? 1 : 0, told);
    }
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

TEST(CWxChat, DescriptorsStayStableOverManyDatabases) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000200, 1, false, "db1 live"});
    a.AddMessage(WeChatAccountBuilder::MessageDb2, {"wxid_alice01", 1600000300, 1, false, "db2 live"});
    backup.Add(a);
    backup.Finish();
    auto m = backup.Manager(0x3000);
    // The same two databases listed ten times each.
    auto& entry = const_cast<WxAccountEntry&>(*m->FindAccount(0));
    const auto files = entry.messageDbFiles;
    for (int i = 0; i < 9; ++i)
        entry.messageDbFiles.insert(entry.messageDbFiles.end(), files.begin(), files.end());
    ASSERT_EQ(20u, entry.messageDbFiles.size());
    const int before = openDescriptors();
    CWxSession session(m.get(), 0);
    CWxChat(m.get(), &session, 0).Scan();
    EXPECT_EQ(before, openDescriptors());
    // Every listing of the database is read (its live rows each time).
    EXPECT_EQ(10u, wxtest::find(*m, 0, "db2 live").size());
    EXPECT_EQ(1u, wxtest::find(*m, 0, "db1 live").size() / 10);
}

// The chat engine with its column count in view, for handing it carved records directly.
struct ChatEngine : CWxChatEngine {
    using CWxChatEngine::CWxChatEngine;
    int Columns() const { return int(columns.size()); }
    // The loaded columns as the record layout, as CarveTable sets it.
    void UseLoadedColumns() { columnCount = int32_t(columns.size()); }
};

// A carved chat row as the carver hands it over: a text message of the owner's at `time`
// on `page`.
std::unique_ptr<CarvedRecord> carvedRow(const ChatEngine& e, uint32_t page, int64_t time,
                                        const std::string& text) {
    auto r = std::make_unique<CarvedRecord>();
    r->valid = true;
    r->page = page;
    r->columnCount = e.Columns();
    r->values.assign(size_t(e.Columns()), CarvedValue{});
    r->kinds.assign(size_t(e.Columns()), KindNull);
    r->sizes.assign(size_t(e.Columns()), 0);
    r->buffers.resize(size_t(e.Columns()));
    auto integer = [&](const char* column, uint32_t kind, int64_t v) {
        const int c = e.GetColumnIndex(column);
        ASSERT_GE(c, 0) << column;
        r->kinds[size_t(c)] = kind;
        r->values[size_t(c)].i64 = v;
    };
    integer("Type", KindInt8, 1);
    integer("Des", KindZero, 0);
    integer("CreateTime", KindInt32, time);
    integer("MesLocalID", KindInt8, 9);
    integer("MesSvrID", KindInt64, 7000000000 + time);
    const int m = e.GetColumnIndex("Message");
    EXPECT_GE(m, 0);
    if (m < 0) return r;
    r->buffers[size_t(m)].assign(text.begin(), text.end());
    r->buffers[size_t(m)].push_back('\0');
    r->kinds[size_t(m)] = KindText;
    r->sizes[size_t(m)] = uint32_t(text.size());
    r->values[size_t(m)].text = r->buffers[size_t(m)].data();
    return r;
}

// One account with one friend, Alice, and the chat engine ready to take carved records
// of its main database: its tables loaded and named, the record layout prepared.
struct AliceChat {
    wxtest::WxBackup backup;
    std::unique_ptr<CScanManager> m;
    std::unique_ptr<CWxSession> session;
    std::unique_ptr<ChatEngine> engine;

    void Prepare() {
        WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bobby01", "Bob"}});
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live one"});
        backup.Add(a);
        backup.Finish();
        m = backup.Manager(0x3000);
        CWxAddressBook(m.get(), 0).Scan();
        session = std::make_unique<CWxSession>(m.get(), 0);
        session->Scan();
        engine = std::make_unique<ChatEngine>(m.get(), session.get(), 0, WxChatOptions{});
        ChatEngine& e = *engine;
        ASSERT_TRUE(e.Open(m->BackupFilePath((*m->wxAccounts)[0]->chatDbPath).c_str(), false));
        e.LoadChatTables();
        e.AssignTableContacts();
        ASSERT_EQ(1u, e.ChatTables().size());
        ASSERT_GT(e.LoadColumns(e.ChatTables().front().name.c_str()), 0);
        ASSERT_TRUE(e.PrepareTable());
    }
};

// A carved row goes to the chat whose page it lies on, and rows on pages no chat holds
// are grouped by their page, even when page numbers differ only above their low 16 bits.
TEST(CWxChat, CarvedRowsGoToTheChatOfTheirPage) {
    AliceChat chat;
    ASSERT_NO_FATAL_FAILURE(chat.Prepare());
    auto& m = chat.m;
    ChatEngine& e = *chat.engine;
    const TableEntry& alice = e.ChatTables().front();
    const uint32_t root = uint32_t(alice.rootPage);
    ASSERT_NE(5u, root);
    ASSERT_EQ(nullptr, e.TableOfPage(5));
    ASSERT_EQ(&alice, e.TableOfPage(root));

    struct Case {
        uint32_t page;
        const char* text;
        const char* group; // rows of one group share a peer; "alice": the friend's chat
    } cases[] = {
        {root, "on the chat's root page", "alice"},
        {root + 65536, "on a page 65536 above the chat's root", "high root"},
        {5, "first on page 5", "page 5"},
        {65541, "on page 65541", "page 65541"},
        {5, "second on page 5", "page 5"},
        {131077, "on page 131077", "page 131077"},
    };
    int64_t time = 1600000200;
    for (const Case& c : cases) {
        auto record = carvedRow(e, c.page, time++, c.text);
        EXPECT_TRUE(e.OnCarvedRecord(record.get(), 9)) << c.text;
    }
    std::map<std::string, const WxContactRecord*> peerOfGroup;
    std::set<const WxContactRecord*> peers;
    for (const Case& c : cases) {
        auto filed = wxtest::find(*m, 0, c.text);
        ASSERT_EQ(1u, filed.size()) << c.text;
        EXPECT_TRUE(filed[0].message->deleted);
        const WxContactRecord* peer = filed[0].session->peer;
        ASSERT_NE(nullptr, peer) << c.text;
        if (std::string(c.group) == "alice") {
            EXPECT_EQ("wxid_alice01", peer->userName) << c.text;
        } else {
            EXPECT_EQ(4, peer->kind) << c.text; // a peer that could not be named
        }
        auto [it, fresh] = peerOfGroup.emplace(c.group, peer);
        if (fresh) peers.insert(peer);
        EXPECT_EQ(it->second, peer) << c.text;
    }
    // Every group has a peer of its own.
    EXPECT_EQ(peerOfGroup.size(), peers.size());
    chat.backup.ExpectUnchanged();
}

// A page freed when pages of a chat merged keeps copies of rows that moved on to a page
// of the chat: a deleted row found on a freed page and again on a page of a chat table is
// that chat's, whichever page the carve reads first, and is listed once. A row found only
// on freed pages stays with the page's unnamed peer.
TEST(CWxChat, ARowFoundOnAFreedPageAndOnAChatPageIsThatChats) {
    AliceChat chat;
    ASSERT_NO_FATAL_FAILURE(chat.Prepare());
    auto& m = chat.m;
    ChatEngine& e = *chat.engine;
    const TableEntry& alice = e.ChatTables().front();
    const uint32_t root = uint32_t(alice.rootPage);
    ASSERT_NE(5u, root);
    ASSERT_NE(6u, root);
    ASSERT_EQ(nullptr, e.TableOfPage(5));
    ASSERT_EQ(nullptr, e.TableOfPage(6));

    struct Case {
        std::vector<uint32_t> pages; // where the carve finds the row, in its order
        const char* text;
        bool alices;
    } cases[] = {
        {{5, root}, "freed page first, then the chat's", true},
        {{root, 5}, "the chat's page first, then a freed one", true},
        {{5, 6, root}, "two freed pages, then the chat's", true},
        {{5, 6}, "freed pages only", false},
        {{5}, "one freed page", false},
    };
    int64_t time = 1600000200;
    for (const Case& c : cases) {
        for (uint32_t page : c.pages) {
            auto record = carvedRow(e, page, time, c.text);
            e.OnCarvedRecord(record.get(), 9);
        }
        ++time;
    }
    for (const Case& c : cases) {
        const auto filed = wxtest::find(*m, 0, c.text);
        ASSERT_EQ(1u, filed.size()) << c.text;
        EXPECT_TRUE(filed[0].message->deleted) << c.text;
        const WxContactRecord* peer = filed[0].session->peer;
        ASSERT_NE(nullptr, peer) << c.text;
        if (c.alices)
            EXPECT_EQ("wxid_alice01", peer->userName) << c.text;
        else
            EXPECT_EQ(4, peer->kind) << c.text;
    }
    chat.backup.ExpectUnchanged();
}

// One short text sent at one second in two chats: Alice's row lies on her chat's page,
// the other row (its own server id) on a freed page, so its chat is a guess. A search-index
// copy that names Bob is not Alice's row's copy: the freed page's row is Bob's message and
// joins the copy there, listed once. A copy that names Alice leaves the other row where it
// was, since that copy may be her row's.
TEST(CWxChat, AFreedPageRowJoinsTheChatItsCopyNamesBesideAnotherChatsRow) {
    const std::string text = "ok, see you then padding padding";
    for (const char* copyIn : {"wxid_bobby01", "wxid_alice01"}) {
        SCOPED_TRACE(copyIn);
        AliceChat chat;
        ASSERT_NO_FATAL_FAILURE(chat.Prepare());
        auto& m = chat.m;
        ChatEngine& e = *chat.engine;
        const uint32_t root = uint32_t(e.ChatTables().front().rootPage);
        ASSERT_NE(5u, root);
        const int64_t time = 1600000300;
        auto alices = carvedRow(e, root, time, text);
        EXPECT_TRUE(e.OnCarvedRecord(alices.get(), 9));
        auto freed = carvedRow(e, 5, time, text);
        freed->values[size_t(e.GetColumnIndex("MesSvrID"))].i64 = 8000000000;
        EXPECT_TRUE(e.OnCarvedRecord(freed.get(), 9));
        WxContactRecord* named = nullptr;
        for (WxContactRecord* c = m->wxContactLists[0].first; c; c = c->next)
            if (c->userName == copyIn) named = c;
        ASSERT_NE(nullptr, named);
        WxSessionRecord* s = m->AddWxSession(0, named, true, true);
        ASSERT_NE(nullptr, s);
        auto copy = std::make_unique<WxMessageRecord>(); // an index copy: no server id, no direction
        copy->deleted = true;
        copy->time = time;
        copy->type = 1;
        copy->text = text;
        s->messages.append(std::move(copy));

        e.FileRowsWhereCopiesName();
        std::map<std::string, int> chats; // user name (empty: unnamed) -> messages of the text
        for (const auto& f : wxtest::find(*m, 0, text))
            ++chats[f.session->peer->kind == 4 ? "" : f.session->peer->userName];
        if (std::string(copyIn) == "wxid_bobby01") {
            EXPECT_EQ((std::map<std::string, int>{{"wxid_alice01", 1}, {"wxid_bobby01", 1}}), chats);
            const auto bobs = wxtest::find(*m, 0, text);
            for (const auto& f : bobs)
                if (f.session->peer->userName == "wxid_bobby01") EXPECT_EQ(8000000000, f.message->serverId);
        } else {
            EXPECT_EQ((std::map<std::string, int>{{"", 1}, {"wxid_alice01", 1}}), chats);
        }
        chat.backup.ExpectUnchanged();
    }
}

// A cleared chat's freed pages name no chat: their rows go to unnamed peers until the
// copies of their messages name one. Bob's cleared chat holds stock texts that Alice's
// local store also holds at their seconds; the search index holds copies of Bob's rows,
// but not of every third. The official-account database is read before the search index,
// and a merge at its end saw only Alice's copies: a freed page's rows went to Alice, and
// those no copy names stayed there. Each of Bob's rows is now in his chat or an unnamed
// one, never in Alice's; a stock text's row, which its index copy took to Bob's chat, stays
// there beside Alice's own. So does the stock text's row on the page Bob's table kept: the
// index copy his chat already held names his chat, and Alice's copy does not take it.
TEST(CWxChat, AClearedChatsRowsStayOutOfAnotherChatThatHoldsOneOfItsTexts) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a =
        ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bob0001", "Bob"}, {"gh_brand0001", "Brand"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1500000000, 1, false, "alice in the main"});
    // An extra database, so that the local store is read.
    a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1500000100, 1, false, "alice in db1"});
    a.AddMessage(WeChatAccountBuilder::BrandDb, {"gh_brand0001", 1500000200, 1, false, "brand news"});
    const std::string stock = WeChatAccountBuilder::LongText("got it");
    int64_t t = 1600000000;
    std::set<std::string> bobs, unindexed;
    int shares = 0;
    for (int i = 0; i < 90; ++i) {
        t += 10;
        // Rows of pages the clear freed, and one of the page it kept.
        const bool shared = i == 48 || i == 58 || i == 68 || i == 80;
        const Msg msg{"wxid_bob0001", t, 1, i % 2 == 0,
                      shared ? stock + std::to_string(shares++)
                             : WeChatAccountBuilder::LongText("cleared " + std::to_string(i))};
        if (i % 3 == 1 && !shared) {
            a.AddMessage(WeChatAccountBuilder::MainDb, msg, true);
            unindexed.insert(msg.text);
        } else {
            a.AddIndexedMessage(msg, true);
        }
        if (shared)
            a.AddLocalStore({"wxid_alice01", t, 1, false, msg.text});
        else
            bobs.insert(msg.text);
    }
    auto m = scanChats(backup, a);

    int inBobs = 0, unindexedInBobs = 0;
    for (const auto& f : wxtest::allMessages(*m, 0)) {
        if (!bobs.count(f.message->text)) continue;
        SCOPED_TRACE(f.message->text);
        EXPECT_TRUE(f.message->deleted);
        ASSERT_NE(nullptr, f.session->peer);
        if (f.session->peer->kind == 4) continue; // unnamed: no copy names its chat
        EXPECT_EQ("wxid_bob0001", f.session->peer->userName);
        ++inBobs;
        unindexedInBobs += int(unindexed.count(f.message->text));
    }
    EXPECT_GT(inBobs, 30);
    EXPECT_GT(unindexedInBobs, 5);
    // Each stock text: Bob's row in his chat, Alice's copy in hers.
    for (int i = 0; i < shares; ++i) {
        std::map<std::string, int> chats;
        for (const auto& f : wxtest::find(*m, 0, stock + std::to_string(i)))
            ++chats[f.session->peer->userName];
        EXPECT_EQ((std::map<std::string, int>{{"wxid_alice01", 1}, {"wxid_bob0001", 1}}), chats) << i;
    }
    backup.ExpectUnchanged();
}

// The same in an extra database: Bob cleared his chat there, and one of its rows holds a
// short text Alice's chat there also holds at that second (her own row, its own server
// id); the search index holds a copy of Bob's. The freed page's other rows name Carol (her
// local store holds their texts), so the page's unnamed chat stays unnamed, and its copy of
// the text joins Bob's copy: listed once in each of the two chats, never under an unnamed
// peer beside Bob's copy.
TEST(CWxChat, AFreedPageRowOfAnExtraDatabaseJoinsTheChatItsCopyNames) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a =
        ownerWith({{"wxid_alice01", "Alice"}, {"wxid_bob0001", "Bob"}, {"wxid_carol01", "Carol"}});
    const auto db1 = WeChatAccountBuilder::MessageDb1;
    const std::string stock = WeChatAccountBuilder::LongText("see you there");
    int64_t t = 1600000000;
    int64_t stockTime = 0;
    for (int i = 0; i < 90; ++i) {
        t += 10;
        if (i == 58) {
            stockTime = t;
            a.AddIndexedMessage({"wxid_bob0001", t, 1, false, stock}, true, db1);
            continue;
        }
        const Msg msg{"wxid_bob0001", t, 1, i % 2 == 0,
                      WeChatAccountBuilder::LongText("cleared " + std::to_string(i))};
        a.AddMessage(db1, msg, true);
        if (i >= 50 && i <= 66) a.AddLocalStore({"wxid_carol01", t, 1, false, msg.text});
    }
    a.AddMessage(db1, {"wxid_alice01", stockTime - 5, 1, false, "alice stays"});
    a.AddMessage(db1, {"wxid_alice01", stockTime, 1, true, stock}, true);
    auto m = scanChats(backup, a);

    std::map<std::string, int> chats; // user name (empty: unnamed) -> messages of the text
    for (const auto& f : wxtest::find(*m, 0, stock)) {
        EXPECT_TRUE(f.message->deleted);
        ++chats[f.session->peer->kind == 4 ? "" : f.session->peer->userName];
    }
    EXPECT_EQ((std::map<std::string, int>{{"wxid_alice01", 1}, {"wxid_bob0001", 1}}), chats);
    backup.ExpectUnchanged();
}

// A deleted row whose text a later cell or a freeblock header wrote over: a cell that
// begins at the text's last byte (its payload size, rowid and a header of the chat
// table's nine columns) ends it in that cell's bytes, and it is no message; a freeblock
// header cuts it at a NUL, and what is left is listed only when it is long enough to be
// taken for the start of the message. The same row left whole is listed.
TEST(CWxChat, ARecoveredTextAnotherCellWroteOverIsNotListed) {
    // A cell of a chat row: payload size 92, a three-byte rowid, then its header (TableVer
    // 1, MesLocalID NULL, an 8-byte MesSvrID, a 4-byte CreateTime, a text of 68 bytes,
    // a one-byte Status, ImgStatus 0, Type 1, Des 0).
    const std::string cellStart("\x5c\x8a\x94\x19\x0b\x09\x00\x06\x04\x81\x15\x01\x08\x09\x08", 15);
    const std::string freeblockHeader("\x00\x00\x00\xac", 4);
    struct Case {
        const char* name;
        std::string bytes; // written over the text
        size_t at;         // where in the text (SIZE_MAX: its last byte)
        size_t listed;     // bytes of the text listed (SIZE_MAX: all; 0: no message)
    } cases[] = {
        {"whole", "", 0, SIZE_MAX},
        {"a cell from its last byte on", cellStart, SIZE_MAX, 0},
        {"a freeblock header 5 bytes in", freeblockHeader, 5, 0},
        {"a freeblock header 40 bytes in", freeblockHeader, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxtest::WxBackup backup;
        WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
        // Cells fill a page from its end: the live row, then a deleted one, then the
        // deleted row under test right before it.
        a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live one"});
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {"wxid_alice01", 1600000110, 1, false, "a deleted neighbour"}, true);
        const Msg gone =
            a.AddMessage(WeChatAccountBuilder::MainDb,
                         {"wxid_alice01", 1600000120, 1, true, "gone row, then written over"}, true);
        backup.Add(a);
        backup.Finish();
        auto m = backup.Manager(0x3000);
        if (!c.bytes.empty()) {
            std::fstream f(m->BackupFilePath((*m->wxAccounts)[0]->chatDbPath),
                           std::ios::in | std::ios::out | std::ios::binary);
            std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            const size_t at = file.find(gone.text);
            ASSERT_NE(std::string::npos, at);
            ASSERT_EQ(std::string::npos, file.find(gone.text, at + 1));
            f.seekp(std::streamoff(at + (c.at == SIZE_MAX ? gone.text.size() - 1 : c.at)));
            f.write(c.bytes.data(), std::streamsize(c.bytes.size()));
            ASSERT_TRUE(f.good());
            f.close();
            backup.before = kit::FolderSnapshot::Take(backup.builder.root());
        }
        scanAccount(*m, 0);
        const auto filed = wxtest::find(*m, 0, "gone ");
        if (c.listed != 0) {
            ASSERT_EQ(1u, filed.size());
            EXPECT_EQ(gone.text.substr(0, c.listed), filed[0].message->text);
            EXPECT_TRUE(filed[0].message->deleted);
        } else {
            EXPECT_TRUE(filed.empty()) << filed[0].message->text;
        }
        EXPECT_EQ(1u, wxtest::find(*m, 0, "alice live one").size());
        backup.ExpectUnchanged();
    }
}

} // namespace

// Short deleted messages: the freeblock header that replaces a deleted row's first bytes
// covers its TableVer serial type, and a read from there or a byte earlier must not pass
// as a message nor hide the rows lying inside it. Every carved message is one that was
// written, and every deleted message whose bytes survive comes back.
TEST(CWxChat, ShortDeletedRowsBehindFreeblockHeaders) {
    wxtest::WxBackup backup;
    const std::filesystem::path source = backup.dir / "work" / "MM.sqlite";
    std::mt19937 rng(7);
    std::map<std::string, bool> written; // text -> deleted
    {
        kit::FixtureDb db(source);
        db.exec("BEGIN");
        const std::string table = WeChatAccountBuilder::ChatTable("wxid_alice01");
        db.exec("CREATE TABLE " + table +
                "(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, MesSvrID INTEGER "
                "DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, Status INTEGER DEFAULT 0, ImgStatus "
                "INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)");
        const char* words[] = {"ok",      "see you",        "lunch?", "on my way",  "thanks",
                               "call me", "at the station", "haha",   "good night", "where are you"};
        for (int i = 0; i < 120; ++i) {
            std::string text = "m" + std::to_string(i);
            const int n = 1 + int(rng() % 6);
            for (int k = 0; k < n; ++k)
                text += std::string(" ") + words[rng() % 10];
            db.insert(
                table,
                {"MesLocalID", "MesSvrID", "CreateTime", "Message", "Status", "ImgStatus", "Type", "Des"},
                {int64_t(i + 1), (int64_t(1) << 47) + i, int64_t(1600000000 + i * 3), text, int64_t(2),
                 int64_t(0), int64_t(1), int64_t(i % 3 == 0 ? 0 : 1)});
            written[text] = i % 2 == 1;
        }
        for (int i = 1; i < 120; i += 2)
            db.deleteWhere(table, "MesLocalID=" + std::to_string(i + 1));
        db.exec("COMMIT");
    }
    std::ifstream in(source, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    a.SetChatDbSource(source);
    auto m = scanChats(backup, a);
    size_t junk = 0, recovered = 0, surviving = 0;
    std::set<std::string> seen;
    for (const auto& f : wxtest::allMessages(*m, 0)) {
        if (!f.message->deleted) continue;
        auto it = written.find(f.message->text);
        if (it == written.end() || !it->second) {
            ++junk;
            ADD_FAILURE() << "junk: " << f.message->text;
        } else if (seen.insert(f.message->text).second) {
            ++recovered;
        }
    }
    // Every deleted row whose bytes survive comes back, also those whose TableVer type
    // (the constant 1) lies under the freeblock header. The record: header size, nine
    // serial types (the text's takes two bytes from 57 bytes on), MesSvrID (8 bytes),
    // CreateTime (4), text.
    size_t typeLost = 0;
    for (const auto& [text, deleted] : written) {
        const size_t at = bytes.find(text);
        if (!deleted || at == std::string::npos) continue;
        ++surviving;
        const size_t headerLength = 1 + 8 + (2 * text.size() + 13 < 128 ? 1 : 2);
        ASSERT_GE(at, 12 + headerLength);
        if (bytes[at - 12 - headerLength + 1] != '\x09') ++typeLost;
        EXPECT_TRUE(seen.count(text)) << "missed: " << text;
    }
    std::printf(
        "short deleted rows: %zu recovered of %zu surviving (%zu without their first type), %zu junk\n",
        recovered, surviving, typeLost, junk);
    EXPECT_GT(typeLost, 0u);
    EXPECT_GT(surviving, typeLost);
    EXPECT_EQ(0u, junk);
}

// The chat table's columns refuse the kinds they never hold: TableVer and MesLocalID
// are integers (MesLocalID, the rowid, arrives as NULL), so a text or blob read there is
// a misaligned candidate.
TEST(CWxChat, CarvedColumnsHoldTheirDeclaredKinds) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "alice live one"});
    backup.Add(a);
    backup.Finish();
    auto m = backup.Manager(0x3000);
    ChatEngine e(m.get(), nullptr, 0, WxChatOptions{});
    ASSERT_TRUE(e.Open(m->BackupFilePath((*m->wxAccounts)[0]->chatDbPath).c_str(), false));
    e.LoadChatTables();
    ASSERT_EQ(1u, e.ChatTables().size());
    ASSERT_GT(e.LoadColumns(e.ChatTables().front().name.c_str()), 0);
    e.UseLoadedColumns();
    ASSERT_TRUE(e.PrepareTable());
    struct Case {
        const char* column;
        uint32_t kind;
        bool accepted;
    } cases[] = {
        {"TableVer", KindOne, true},     {"TableVer", KindInt8, true},    {"TableVer", KindNull, true},
        {"TableVer", KindText, false},   {"TableVer", KindBlob, false},   {"TableVer", KindDouble, false},
        {"MesLocalID", KindNull, true},  {"MesLocalID", KindInt16, true}, {"MesLocalID", KindText, false},
        {"MesLocalID", KindBlob, false},
    };
    for (const Case& c : cases) {
        const int column = e.GetColumnIndex(c.column);
        ASSERT_GE(column, 0) << c.column;
        std::vector<char> buffer(8, 'x');
        CarvedValue v{};
        if (c.kind == KindText) v.text = buffer.data();
        if (c.kind == KindBlob) v.blob = reinterpret_cast<uint8_t*>(buffer.data());
        const uint32_t size = c.kind == KindText || c.kind == KindBlob ? 7 : 0;
        EXPECT_EQ(c.accepted, e.CheckCarvedValue(column, c.kind, &v, size)) << c.column << " kind " << c.kind;
    }
}

namespace {

// Which stores an account has, and which of them are damaged in the backup.
struct StepCase {
    const char* name;
    bool extraDb, extraDbBroken, brand, brandBroken, fts, ftsBroken, localStore;
};

class CWxChatSteps : public ::testing::TestWithParam<StepCase> {};

void breakStoredFile(const CScanManager& m, const std::string& stored) {
    ASSERT_FALSE(stored.empty());
    std::ofstream out(m.BackupFilePath(stored), std::ios::binary | std::ios::trunc);
    out << "not a database, only some bytes";
}

// The chat parser announces as many progress steps as its passes take, whichever
// stores the account has and whichever of them cannot be read, so that the step
// counter ends at its total and never passes it.
TEST_P(CWxChatSteps, StepsTakenMatchTheTotal) {
    const StepCase& c = GetParam();
    wxtest::WxBackup backup;
    WeChatAccountBuilder a = ownerWith({{"wxid_alice01", "Alice"}});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000100, 1, false, "main live"});
    a.AddMessage(WeChatAccountBuilder::MainDb, {"wxid_alice01", 1600000110, 1, false, "main gone"}, true);
    if (c.extraDb)
        a.AddMessage(WeChatAccountBuilder::MessageDb1, {"wxid_alice01", 1600000200, 1, false, "db1"});
    if (c.brand) {
        a.AddFriend("gh_brand0001", "Brand");
        a.AddMessage(WeChatAccountBuilder::BrandDb, {"gh_brand0001", 1600000500, 1, false, "brand"});
    }
    if (c.fts)
        a.AddMessage(WeChatAccountBuilder::FtsIndex, {"wxid_alice01", 1600000100, 1, false, "main live"});
    if (c.localStore) a.AddLocalStore({"wxid_alice01", 1600000300, 1, false, "stored"});
    backup.Add(a);
    backup.Finish();
    auto m = backup.Manager(0x3000);
    const WxAccountEntry* account = m->FindAccount(0);
    ASSERT_NE(nullptr, account);
    if (c.extraDbBroken) breakStoredFile(*m, account->messageDbFiles.at(0));
    if (c.brandBroken) breakStoredFile(*m, account->brandDbPath);
    if (c.ftsBroken) breakStoredFile(*m, account->ftsDbPath);

    CWxAddressBook(m.get(), 0).Scan();
    CWxSession session(m.get(), 0);
    session.Scan();
    CWxChat(m.get(), &session, 0).Scan();
    EXPECT_EQ(m->stepTotal, m->stepDone);
    EXPECT_EQ(CWxChat::StepTotal(int(account->messageDbFiles.size()), !account->brandDbPath.empty(),
                                 int(account->lsmFiles.size()), !account->ftsDbPath.empty()),
              m->stepTotal);
    EXPECT_FALSE(wxtest::find(*m, 0, "main live").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CWxChatSteps,
    ::testing::Values(StepCase{"MainOnly", false, false, false, false, false, false, false},
                      StepCase{"SearchIndex", false, false, false, false, true, false, false},
                      StepCase{"DamagedSearchIndex", false, false, false, false, true, true, false},
                      StepCase{"ExtraDatabase", true, false, false, false, false, false, false},
                      StepCase{"DamagedExtraDatabase", true, true, false, false, false, false, false},
                      StepCase{"ExtraDatabaseAndLocalStore", true, false, false, false, true, false, true},
                      StepCase{"OfficialAccounts", true, false, true, false, true, false, false},
                      StepCase{"DamagedOfficialAccounts", false, false, true, true, false, false, false}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The share of the whole scan at every progress report, with the step counter of that
// report.
class BarRecorder : public IScanProgress {
  public:
    struct Point {
        int bar, stepDone, stepTotal;
    };
    explicit BarRecorder(const CScanManager*& manager) : manager(manager) {}
    void OnScanData(int, void*) override {}
    void OnProgress(int dataType, int, int, int, int stepDone, int stepTotal, int) override {
        if (dataType == ScanWxChats && manager)
            points.push_back({manager->ScanProgress(), stepDone, stepTotal});
    }
    const CScanManager*& manager;
    std::vector<Point> points;
};

} // namespace

// A whole scan of an account with many session files: the sessions' count fills a part of
// the bar of their own, and the chats then move the bar as their steps go on (the bar
// stood still for most of the chat read when both shared one part).
TEST(CWxChat, TheChatReadMovesTheBarAfterTheSessions) {
    wxtest::WxBackup backup;
    WeChatAccountBuilder a("wxid_owner01", "Owner");
    for (int i = 0; i < 8; ++i) {
        const std::string peer = "wxid_friend" + std::to_string(i);
        a.AddFriend(peer, "Friend " + std::to_string(i));
        a.AddMessage(WeChatAccountBuilder::MainDb,
                     {peer, 1600000100 + i, 1, false, "hello " + std::to_string(i)});
        a.AddSession(peer, "Friend " + std::to_string(i), {"", 1600000100 + i, 1, false, "hello"});
    }
    backup.Add(a);
    backup.Finish();
    const CScanManager* watched = nullptr;
    BarRecorder recorder(watched);
    const std::string root = backup.builder.root().string() + "/";
    CScanManager m(ScanWxChats, (backup.dir / "out").string().c_str(), root.c_str(),
                   backup.builder.IosMajorVersion(), &recorder, &backup.parser);
    m.now = [] { return wxtest::kNow; };
    watched = &m;
    m.Scan();

    // The chats' reports: those of the largest step count (the sessions count one step).
    int chatTotal = 0;
    for (const auto& p : recorder.points)
        chatTotal = std::max(chatTotal, p.stepTotal);
    ASSERT_GT(chatTotal, 4);
    int first = -1, halfway = -1;
    for (const auto& p : recorder.points) {
        if (p.stepTotal != chatTotal) continue;
        if (first < 0) first = p.bar;
        if (p.stepDone * 2 >= chatTotal) {
            halfway = p.bar;
            break;
        }
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(halfway, 0);
    EXPECT_GT(halfway, first);
}
