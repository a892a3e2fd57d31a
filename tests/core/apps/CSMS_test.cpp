// Messages parser: live and deleted messages of both schema generations, conversations,
// handles, dates, duplicates, contact names and damaged databases.
#include "core/apps/CSMS.h"
#include "core/records/ContactRecord.h"
#include "core/records/SmsConversationRecord.h"
#include "core/util/CheckedTime.h"
#include "scan/engine/CScanManager.h"
#include "tests/core/apps/SystemParserSupport.h"
#include "tests/kit/ArchivedBody.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/RecordDamage.h"
#include "tests/kit/ScratchFolder.h"
#include "tests/kit/SystemSchemas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ctime>
#include <optional>
#include <random>
#include <set>

using namespace systest;

namespace {

constexpr const char* kSmsRelative = "Library/SMS/sms.db";
constexpr int64_t kOffset = 978307200;

// Newer schema (handles in their own table, dates since 2001).
constexpr const char* kNewSchema = kit::kSmsSchema;

// Older schema (address and flags in the message row, Unix dates).
constexpr const char* kOldSchema = kit::kSmsLegacySchema;

std::string guidFor(int n) {
    char b[40];
    std::snprintf(b, sizeof b, "%08X-1111-4222-8333-%012X", n, n * 7919);
    return b;
}

std::string attributedBody(const std::string& text) {
    return std::string("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12NSAttributedString", 36) +
           text;
}

// Apple seconds of a Unix time.
int64_t apple(int64_t unix) {
    return unix - kOffset;
}

class NewSmsDb {
  public:
    explicit NewSmsDb(const fs::path& path) : db(path) { db.exec(kNewSchema); }

    int64_t Handle(const std::string& id, const std::string& country = "us") {
        return db.insert("handle", {"id", "country", "service", "uncanonicalized_id"},
                         {id, country, std::string("SMS"), nullptr});
    }
    int64_t Message(int64_t handle, kit::Value date, int fromMe, const std::string& text) {
        ++n;
        return db.insert("message",
                         {"guid", "text", "handle_id", "attributedBody", "service", "account", "account_guid",
                          "date", "date_read", "date_delivered", "is_from_me", "is_read", "is_delivered",
                          "is_finished", "is_sent"},
                         {guidFor(n), text, handle, kit::Blob{attributedBody(text)}, std::string("SMS"),
                          std::string("p:0"), guidFor(n + 100000), date, int64_t(0), int64_t(0),
                          int64_t(fromMe), int64_t(1), int64_t(1), int64_t(1), int64_t(fromMe)});
    }
    // A message as iOS 16 writes it: no text column, the words only in the archive.
    int64_t BodyOnly(int64_t handle, kit::Value date, int fromMe, const std::string& text) {
        ++n;
        return db.insert("message",
                         {"guid", "text", "handle_id", "attributedBody", "service", "account", "account_guid",
                          "date", "date_read", "date_delivered", "is_from_me", "is_read", "is_delivered",
                          "is_finished", "is_sent"},
                         {guidFor(n), nullptr, handle, kit::Blob{kit::archivedBody(text)},
                          std::string("iMessage"), std::string("e:"), guidFor(n + 100000), date, int64_t(0),
                          int64_t(0), int64_t(fromMe), int64_t(1), int64_t(1), int64_t(1), int64_t(fromMe)});
    }

    kit::FixtureDb db;
    int n = 0;
};

class OldSmsDb {
  public:
    explicit OldSmsDb(const fs::path& path) : db(path) { db.exec(kOldSchema); }

    int64_t Message(const std::string& address, kit::Value date, int flags, const std::string& text) {
        return db.insert("message",
                         {"address", "date", "text", "flags", "replace", "group_id", "association_id",
                          "height", "UIFlags", "version", "country", "read"},
                         {address, date, text, int64_t(flags), int64_t(0), int64_t(1), int64_t(0), int64_t(0),
                          int64_t(0), int64_t(0), std::string("cn"), int64_t(1)});
    }

    kit::FixtureDb db;
};

struct Msg {
    bool deleted;
    int type;
    std::string text;
    int64_t date;
};
struct Conv {
    bool deleted;
    std::string address;
    std::string name;
    int64_t handleId;
    std::vector<Msg> messages;
};

std::vector<Conv> conversations(const CScanManager& mgr) {
    std::vector<Conv> out;
    int n = 0;
    for (const SmsConversationRecord* c = mgr.smsList.first; c; c = c->next, ++n) {
        Conv v{c->deleted, c->address, c->contactName, c->handleId, {}};
        int m = 0;
        for (const SmsMessageRecord* r = c->messages.first; r; r = r->next, ++m)
            v.messages.push_back({r->deleted, r->type, r->text, r->date});
        EXPECT_EQ(m, c->messages.count);
        out.push_back(std::move(v));
    }
    EXPECT_EQ(n, mgr.smsList.count);
    return out;
}

const Conv* findConv(const std::vector<Conv>& convs, int64_t handleId) {
    for (const Conv& c : convs)
        if (c.handleId == handleId) return &c;
    return nullptr;
}

const Msg* findMsg(const std::vector<Conv>& convs, const std::string& text) {
    for (const Conv& c : convs)
        for (const Msg& m : c.messages)
            if (m.text == text) return &m;
    return nullptr;
}

// The list invariants every run must keep: conversations with deleted messages first,
// within each conversation the dated messages first, deleted ones before live ones, then
// those without a date the same way, each group newest first; a conversation is deleted
// exactly when one of its messages is.
void expectOrdered(const std::vector<Conv>& convs) {
    bool seenLive = false;
    auto rank = [](const Msg& m) { return (isKnownSmsDate(m.date) ? 0 : 2) + (m.deleted ? 0 : 1); };
    for (const Conv& c : convs) {
        if (!c.deleted) {
            seenLive = true;
        } else {
            EXPECT_FALSE(seenLive) << "deleted conversation " << c.address << " after a live one";
        }
        bool anyDeleted = false;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const Msg& m = c.messages[i];
            EXPECT_FALSE(m.text.empty());
            anyDeleted = anyDeleted || m.deleted;
            if (i == 0) continue;
            const Msg& before = c.messages[i - 1];
            EXPECT_LE(rank(before), rank(m)) << "out of place: " << m.text.substr(0, 40);
            if (rank(before) == rank(m)) EXPECT_GE(before.date, m.date);
        }
        EXPECT_EQ(anyDeleted, c.deleted) << c.address;
    }
}

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// Breaks the overflow chain of the deleted copy of `text` (its guid right before its
// text, on a table leaf page) in the database image `raw` (4,096-byte pages): its second
// overflow page becomes the free list's first trunk, whose first bytes then hold page
// numbers, as a page freed later takes that place. False when the fixture is not so.
bool breakChainAtSecondPage(std::string& raw, const std::string& text, const std::string& guid) {
    const size_t ps = 4096;
    const uint64_t pages = raw.size() / ps;
    size_t local = std::string::npos;
    for (size_t at = raw.find(text.substr(0, 100)); at != std::string::npos;
         at = raw.find(text.substr(0, 100), at + 1)) {
        const size_t page = at / ps;
        if (uint8_t(raw[page * ps + (page == 0 ? 100 : 0)]) == 13 && at >= 36 &&
            raw.compare(at - 36, 36, guid) == 0) {
            local = at;
            break;
        }
    }
    if (local == std::string::npos) return false;
    // The local part ends with the number of the first overflow page, whose own first
    // bytes name the second.
    size_t k = 0;
    while (local + k < raw.size() && k < text.size() && raw[local + k] == text[k])
        ++k;
    const uint32_t first = be32(raw, local + k);
    if (first < 2 || first > pages) return false;
    const uint32_t second = be32(raw, (first - 1) * ps);
    if (second < 2 || second > pages) return false;
    put32(raw, (second - 1) * ps, be32(raw, 32));
    put32(raw, (second - 1) * ps + 4, 0);
    put32(raw, 32, second);
    return true;
}

class SmsTest : public ::testing::Test {
  protected:
    fs::path DbPath() const { return tmp.path() / "fixture" / "sms.db"; }
    fs::path BackupRoot() const { return tmp.path() / "backup"; }
    fs::path OutRoot() const { return tmp.path() / "out"; }

    // Copies the fixture into a backup and runs the parser; returns Scan's result.
    bool Run(int iosVersion, bool withFile = true) {
        backup = std::make_unique<TestBackup>(BackupRoot());
        if (withFile) backup->Add(CategorySms, kSmsRelative, DbPath());
        backup->builder.Finish();
        fs::create_directories(OutRoot());
        before = kit::FolderSnapshot::Take(BackupRoot());
        mgr = std::make_unique<CScanManager>(ScanSms, OutRoot().c_str(), BackupRoot().c_str(), iosVersion,
                                             nullptr, &backup->parser);
        for (auto& [phone, name] : contacts) {
            auto c = std::make_unique<ContactRecord>();
            c->phone = phone;
            c->name = name;
            mgr->contactList.append(std::move(c));
        }
        mgr->progress = progress;
        CSMS parser(mgr.get());
        bool ok = parser.Scan();
        if (!backupChangedByTest) EXPECT_EQ("", kit::FolderSnapshot::Take(BackupRoot()).DiffFrom(before));
        return ok;
    }

    kit::ScratchFolder tmp{"sysparser"};
    std::unique_ptr<TestBackup> backup;
    std::unique_ptr<CScanManager> mgr;
    kit::FolderSnapshot before;
    std::vector<std::pair<std::string, std::string>> contacts;
    IScanProgress* progress = nullptr; // told the parser's progress, when set
    bool backupChangedByTest = false;  // the test itself changes the backup while it is read
};

} // namespace

TEST(SmsDates, ConversionRules) {
    // 18-digit nanoseconds and 9- or 10-digit seconds since 2001.
    EXPECT_EQ(694224000, CSMS::AppleSecondsOfMessageDate(694224000123456789LL));
    EXPECT_EQ(99999999, CSMS::AppleSecondsOfMessageDate(99999999999999999LL)); // 17 digits: 2004
    EXPECT_EQ(100, CSMS::AppleSecondsOfMessageDate(100000000000LL));           // 10^11 is nanoseconds
    EXPECT_EQ(99999999999LL, CSMS::AppleSecondsOfMessageDate(99999999999LL));  // just below: seconds
    EXPECT_EQ(1100000000, CSMS::AppleSecondsOfMessageDate(1100000000));        // after September 2032
    EXPECT_EQ(INT64_MAX / 1000000000, CSMS::AppleSecondsOfMessageDate(INT64_MAX));
    EXPECT_EQ(-5, CSMS::AppleSecondsOfMessageDate(-5));

    EXPECT_EQ(694224000 + kOffset, CSMS::LiveMessageDate(694224000123456789LL));
    EXPECT_EQ(600000000 + kOffset, CSMS::LiveMessageDate(600000000));
    EXPECT_EQ(0, CSMS::LiveMessageDate(0));
    EXPECT_EQ(-5, CSMS::LiveMessageDate(-5));
    EXPECT_EQ(INT64_MIN, CSMS::LiveMessageDate(INT64_MIN));

    int64_t now = std::time(nullptr);
    EXPECT_EQ(694224000 + kOffset, CSMS::CarvedMessageDate(694224000123456789LL));
    EXPECT_EQ(600000000 + kOffset, CSMS::CarvedMessageDate(600000000));
    EXPECT_EQ(kOffset, CSMS::CarvedMessageDate(0));
    EXPECT_EQ(std::nullopt, CSMS::CarvedMessageDate(-100000)); // before 2000-12-31 16:00
    EXPECT_EQ(kCarvedDateMin, CSMS::CarvedMessageDate(kCarvedDateMin - kOffset));
    EXPECT_EQ(std::nullopt, CSMS::CarvedMessageDate(apple(now) + 86400)); // future
    EXPECT_EQ(std::nullopt, CSMS::CarvedMessageDate(INT64_MIN));
    EXPECT_EQ(std::nullopt, CSMS::CarvedMessageDate(INT64_MAX));
}

TEST_F(SmsTest, NewSchemaLiveAndDeletedMessages) {
    {
        NewSmsDb f(DbPath());
        int64_t h1 = f.Handle("+86 138-0013-8000");
        int64_t h2 = f.Handle("+1 (555) 123-4567");
        int64_t h3 = f.Handle("someone@example.com");
        int64_t t = apple(1600000000);
        f.Message(h1, t * 1000000000LL, 0, "hello from zhang");
        f.Message(h1, (t + 60) * 1000000000LL, 1, "reply to zhang");
        int64_t del1 = f.Message(h1, (t + 120) * 1000000000LL, 0, "deleted from zhang, the newest");
        int64_t del2 = f.Message(h1, (t + 30) * 1000000000LL, 1, "deleted to zhang, older");
        f.Message(h2, t + 500, 0, "seconds date from 555");
        f.Message(h3, t + 900, 0, "mail handle message");
        f.db.deleteWhere("message", "ROWID IN (" + std::to_string(del1) + "," + std::to_string(del2) + ")");
    }
    contacts = {{"13800138000", "Zhang San"}, {"15551234567", "Bob"}};
    ASSERT_TRUE(Run(7));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    ASSERT_EQ(3u, convs.size());

    // The conversation with deleted messages comes first; the others keep handle order.
    EXPECT_EQ(1, convs[0].handleId);
    EXPECT_TRUE(convs[0].deleted);
    EXPECT_EQ("13800138000", convs[0].address);
    EXPECT_EQ("Zhang San", convs[0].name);
    ASSERT_EQ(4u, convs[0].messages.size());
    EXPECT_EQ("deleted from zhang, the newest", convs[0].messages[0].text);
    EXPECT_TRUE(convs[0].messages[0].deleted);
    EXPECT_EQ(1600000120, convs[0].messages[0].date);
    EXPECT_EQ(0, convs[0].messages[0].type);
    EXPECT_EQ("deleted to zhang, older", convs[0].messages[1].text);
    EXPECT_TRUE(convs[0].messages[1].deleted);
    EXPECT_EQ(1, convs[0].messages[1].type);
    EXPECT_EQ("reply to zhang", convs[0].messages[2].text);
    EXPECT_FALSE(convs[0].messages[2].deleted);
    EXPECT_EQ(1, convs[0].messages[2].type);
    EXPECT_EQ(1600000060, convs[0].messages[2].date);
    EXPECT_EQ("hello from zhang", convs[0].messages[3].text);
    EXPECT_FALSE(convs[0].messages[3].deleted);

    EXPECT_EQ(2, convs[1].handleId);
    EXPECT_FALSE(convs[1].deleted);
    EXPECT_EQ("15551234567", convs[1].address);
    EXPECT_EQ("Bob", convs[1].name);
    ASSERT_EQ(1u, convs[1].messages.size());
    EXPECT_EQ(1600000500, convs[1].messages[0].date);

    // An e-mail handle keeps its address.
    EXPECT_EQ(3, convs[2].handleId);
    EXPECT_EQ("someone@example.com", convs[2].address);
    EXPECT_EQ("", convs[2].name);
    ASSERT_EQ(1u, convs[2].messages.size());
}

// Handles that are no phone numbers (e-mail addresses, the sender names of banks and
// shops) keep their text: two e-mail addresses sharing digits stay two people, and a
// sender name does not lose its messages to a conversation without address. Live and
// deleted handles alike.
TEST_F(SmsTest, HandlesThatAreNotPhoneNumbers) {
    {
        NewSmsDb f(DbPath());
        int64_t li = f.Handle("Li.Huang24@Example.com");
        int64_t amazon = f.Handle("AMAZON");
        int64_t bo = f.Handle("bo24@example.org");
        int64_t phone = f.Handle("+1 (415) 555-0124");
        int64_t gone = f.Handle("chen24@example.net");
        int64_t filler = f.Handle("filler@example.net");
        f.Handle("13900007777"); // keeps the two deleted cells off the free area
        int64_t t = apple(1600000000);
        f.Message(li, t, 0, "from li");
        f.Message(amazon, t + 1, 0, "your parcel has shipped");
        f.Message(bo, t + 2, 0, "from bo");
        f.Message(phone, t + 3, 0, "from a phone");
        int64_t m = f.Message(gone, t + 4, 0, "from chen, deleted");
        f.db.deleteWhere("message", "ROWID = " + std::to_string(m));
        // The lower cell first, so that the deleted handle keeps its rowid.
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(filler));
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(gone));
    }
    contacts = {{"14155550124", "Phone Friend"}};
    ASSERT_TRUE(Run(14));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    struct Want {
        int64_t handleId;
        const char* address;
        const char* name;
        const char* text;
    } wants[] = {
        {1, "li.huang24@example.com", "", "from li"},
        {2, "AMAZON", "", "your parcel has shipped"},
        {3, "bo24@example.org", "", "from bo"},
        {4, "14155550124", "Phone Friend", "from a phone"},
        {5, "chen24@example.net", "", "from chen, deleted"},
    };
    ASSERT_EQ(5u, convs.size());
    for (const Want& w : wants) {
        SCOPED_TRACE(w.text);
        const Conv* c = findConv(convs, w.handleId);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(w.address, c->address);
        EXPECT_EQ(w.name, c->name);
        ASSERT_EQ(1u, c->messages.size());
        EXPECT_EQ(w.text, c->messages[0].text);
    }
    EXPECT_TRUE(findConv(convs, 5)->deleted);
}

// From iOS 16 the text column of most messages is NULL and the words are only in the
// archived attributedBody: such messages come back, live and deleted, with their text.
TEST_F(SmsTest, TextOnlyInTheArchivedBody) {
    auto text = [](char c, size_t n) {
        std::string s = std::string("body of ") + c + ": ";
        while (s.size() < n)
            s += c;
        return s;
    };
    const std::string live200 = text('a', 200), live70k = text('b', 70000), short1 = "only in the body";
    const std::string gone200 = text('c', 200), goneShort = "deleted, only in the body";
    {
        NewSmsDb f(DbPath());
        int64_t h = f.Handle("13800138000");
        int64_t t = apple(1650000000);
        f.BodyOnly(h, t, 0, short1);
        f.BodyOnly(h, t + 1, 1, live200);
        f.BodyOnly(h, t + 2, 0, live70k);
        f.Message(h, t + 3, 0, "a text column as before");
        int64_t d1 = f.BodyOnly(h, t + 4, 1, gone200);
        int64_t d2 = f.BodyOnly(h, t + 5, 0, goneShort);
        f.db.insert("message", {"guid", "handle_id", "date", "is_from_me", "attributedBody"},
                    {guidFor(900), h, t + 6, int64_t(0), kit::Blob{"\x04\x0bstreamtyped garbage"}});
        f.BodyOnly(h, t + 7, 0, "x");
        f.db.deleteWhere("message", "ROWID IN (" + std::to_string(d1) + "," + std::to_string(d2) + ")");
    }
    ASSERT_TRUE(Run(16));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    ASSERT_EQ(1u, convs.size());
    std::vector<std::pair<std::string, bool>> got;
    for (const Msg& m : convs[0].messages)
        got.push_back({m.text, m.deleted});
    const std::vector<std::pair<std::string, bool>> want = {
        {goneShort, true}, {gone200, true},  {"x", false},    {"a text column as before", false},
        {live70k, false},  {live200, false}, {short1, false},
    };
    EXPECT_EQ(want, got);
}

// A long message spills onto overflow pages; deleted, it still comes back whole.
TEST_F(SmsTest, LongDeletedMessagesOnOverflowPages) {
    std::string longText = "long message: ";
    while (longText.size() < 10240)
        longText += "the quick brown fox " + std::to_string(longText.size()) + " ";
    {
        NewSmsDb f(DbPath());
        int64_t h = f.Handle("13800138000");
        int64_t t = apple(1630000000);
        for (int i = 0; i < 40; ++i) // neighbours keep the deleted row's leaf page in the table
            f.Message(h, t - 1000 - i, 0, "neighbour " + std::to_string(i));
        // The first page freed becomes the free list's trunk and loses its bytes: a long
        // row deleted first takes that place, as some earlier deletion does on a device.
        int64_t first = f.BodyOnly(h, t - 100, 0, longText + " (first)");
        f.db.deleteWhere("message", "ROWID = " + std::to_string(first));
        // A long text-column message beside it, deleted with it.
        int64_t other = f.db.insert(
            "message",
            {"guid", "text", "handle_id", "service", "account_guid", "date", "is_from_me", "is_read"},
            {guidFor(700), longText + " (text column)", h, std::string("SMS"), guidFor(701), t - 50,
             int64_t(1), int64_t(1)});
        int64_t gone = f.BodyOnly(h, t, 1, longText);
        f.Message(h, t + 3, 0, "a short live message");
        for (int i = 0; i < 40; ++i)
            f.Message(h, t + 1000 + i, 0, "later neighbour " + std::to_string(i));
        f.db.deleteWhere("message", "ROWID IN (" + std::to_string(other) + "," + std::to_string(gone) + ")");
    }
    ASSERT_TRUE(Run(16));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    const Msg* m = findMsg(convs, longText);
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(m->deleted);
    EXPECT_EQ(1, m->type);
    EXPECT_EQ(1630000000, m->date);
}

// A deleted long message whose overflow chain broke (its second overflow page became a
// free-list trunk, whose first bytes now hold page numbers) comes back with the part
// read before the break; its date, stored past the break, is unknown. Where the whole
// message is listed too, the cut copy goes.
TEST_F(SmsTest, ALongDeletedMessageWithABrokenChainKeepsItsFirstPart) {
    std::string longText = "broken chain:";
    while (longText.size() < 9000)
        longText += " the quick brown fox " + std::to_string(longText.size());
    const std::string wholeElsewhere = "kept whole: " + longText;
    for (bool withWholeCopy : {false, true}) {
        SCOPED_TRACE(withWholeCopy);
        fs::remove_all(DbPath().parent_path());
        fs::remove_all(BackupRoot());
        fs::create_directories(DbPath().parent_path());
        const std::string text = withWholeCopy ? wholeElsewhere : longText;
        std::string goneGuid;
        {
            NewSmsDb f(DbPath());
            // A free-list trunk with room first: the overflow pages freed below become its
            // leaves and keep their bytes.
            f.db.exec("CREATE TABLE spare(b BLOB)");
            f.db.insert("spare", {"b"}, {kit::Blob{std::string(60000, 's')}});
            int64_t h = f.Handle("13800138000");
            int64_t t = apple(1630000000);
            for (int i = 0; i < 20; ++i)
                f.Message(h, t - 1000 - i, 0, "neighbour " + std::to_string(i));
            int64_t gone = f.Message(h, t, 1, text);
            goneGuid = guidFor(f.n);
            if (withWholeCopy) f.Message(h, t + 5, 1, text); // the same message, live
            for (int i = 0; i < 20; ++i)
                f.Message(h, t + 1000 + i, 0, "later neighbour " + std::to_string(i));
            f.db.deleteWhere("spare", "1");
            f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
        }
        std::string raw = readFile(DbPath());
        ASSERT_TRUE(breakChainAtSecondPage(raw, text, goneGuid));
        writeFile(DbPath(), raw);

        ASSERT_TRUE(Run(16));
        auto convs = conversations(*mgr);
        expectOrdered(convs);
        std::vector<const Msg*> parts;
        for (const Conv& c : convs)
            for (const Msg& m : c.messages)
                if (m.deleted && m.text.size() >= 100 && text.compare(0, m.text.size(), m.text) == 0)
                    parts.push_back(&m);
        if (withWholeCopy) {
            EXPECT_TRUE(parts.empty());
            EXPECT_NE(nullptr, findMsg(convs, text));
        } else {
            ASSERT_EQ(1u, parts.size());
            // The local part and the whole first overflow page.
            EXPECT_GT(parts[0]->text.size(), 4092u);
            EXPECT_LT(parts[0]->text.size(), text.size());
            EXPECT_EQ(0, parts[0]->date);
        }
        EXPECT_NE(nullptr, findMsg(convs, "later neighbour 19"));
        mgr.reset();
    }
}

// What the owner sends to a group chat has handle 0: it belongs to the chat's
// conversation (the chat identifier as address, the chat's display name as name), live
// and deleted; without the join row the message's cached room name finds the chat, and
// without either the owner's messages share one conversation.
TEST_F(SmsTest, OwnersMessagesInGroupChats) {
    {
        NewSmsDb f(DbPath());
        f.db.exec("ALTER TABLE chat ADD COLUMN display_name TEXT");
        int64_t h = f.Handle("13800138000");
        auto chat = [&](const std::string& id, kit::Value name) {
            return f.db.insert(
                "chat", {"guid", "style", "chat_identifier", "service_name", "display_name"},
                {std::string("iMessage;+;") + id, int64_t(43), id, std::string("iMessage"), name});
        };
        int64_t family = chat("chat111111111", std::string("Family"));
        int64_t team = chat("chat222222222", std::string(""));
        auto join = [&](int64_t c, int64_t m) {
            f.db.insert("chat_message_join", {"chat_id", "message_id"}, {c, m});
        };
        int64_t t = apple(1620000000);
        join(family, f.Message(h, t, 0, "from a friend in the family chat"));
        join(family, f.Message(0, t + 1, 1, "mine, to the family"));
        join(team, f.Message(0, t + 2, 1, "mine, to the team"));
        int64_t gone = f.Message(0, t + 3, 1, "mine, to the family, deleted");
        join(family, gone);
        int64_t goneRoom = f.Message(0, t + 4, 1, "mine, to the team, deleted, room name only");
        f.db.exec("UPDATE message SET cache_roomnames = 'chat222222222' WHERE ROWID = " +
                  std::to_string(goneRoom));
        f.Message(0, t + 5, 1, "mine, no chat known");
        // The lower cell first, so that the upper one keeps its rowid (the key of its join row).
        f.db.deleteWhere("message", "ROWID = " + std::to_string(goneRoom));
        f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
        f.db.deleteWhere("chat_message_join", "message_id = " + std::to_string(goneRoom));
    }
    ASSERT_TRUE(Run(15));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    std::map<std::string, std::vector<std::string>> got;
    for (const Conv& c : convs) {
        std::string key = c.address + "|" + c.name + "|" + std::to_string(c.handleId);
        for (const Msg& m : c.messages)
            got[key].push_back(m.text + (m.deleted ? " (deleted)" : "") + (m.type ? " (sent)" : ""));
    }
    const std::map<std::string, std::vector<std::string>> want = {
        {"13800138000||1", {"from a friend in the family chat"}},
        {"chat111111111|Family|0",
         {"mine, to the family, deleted (deleted) (sent)", "mine, to the family (sent)"}},
        {"chat222222222||0",
         {"mine, to the team, deleted, room name only (deleted) (sent)", "mine, to the team (sent)"}},
        {"||0", {"mine, no chat known (sent)"}},
    };
    EXPECT_EQ(want, got);
}

// The old schema keeps the address in the message row: an e-mail or sender-name address
// stays text there too, live and deleted.
TEST_F(SmsTest, OldSchemaNamedAddresses) {
    {
        OldSmsDb f(DbPath());
        f.Message("Shop.News@Example.com", int64_t(1300000000), 2, "sale today");
        f.Message("AMAZON", int64_t(1300000100), 2, "parcel");
        int64_t gone = f.Message("AMAZON", int64_t(1300000200), 2, "parcel, deleted");
        f.Message("138 0013 8000", int64_t(1300000300), 3, "to a phone");
        f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
    }
    ASSERT_TRUE(Run(4));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    std::map<std::string, std::vector<std::string>> byAddress;
    for (const Conv& c : convs)
        for (const Msg& m : c.messages)
            byAddress[c.address].push_back(m.text + (m.deleted ? " (deleted)" : ""));
    EXPECT_EQ((std::map<std::string, std::vector<std::string>>{
                  {"AMAZON", {"parcel, deleted (deleted)", "parcel"}},
                  {"shop.news@example.com", {"sale today"}},
                  {"13800138000", {"to a phone"}},
              }),
              byAddress);
}

TEST_F(SmsTest, ConversationWhoseOnlyDeletedMessageArrivesLastMovesToHead) {
    {
        NewSmsDb f(DbPath());
        int64_t h1 = f.Handle("13800000001");
        int64_t h2 = f.Handle("13800000002");
        int64_t h3 = f.Handle("13800000003");
        int64_t t = apple(1500000000);
        f.Message(h1, t, 0, "one");
        f.Message(h2, t, 0, "two");
        f.Message(h3, t, 0, "three");
        int64_t gone = f.Message(h3, t + 5, 1, "three, deleted");
        f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
    }
    ASSERT_TRUE(Run(9));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    ASSERT_EQ(3u, convs.size());
    EXPECT_EQ(3, convs[0].handleId);
    EXPECT_TRUE(convs[0].deleted);
    EXPECT_EQ(1, convs[1].handleId);
    EXPECT_EQ(2, convs[2].handleId);
    EXPECT_FALSE(convs[1].deleted);
    EXPECT_FALSE(convs[2].deleted);
}

// Date table on the live path: nanoseconds, seconds, zero, negative, and the two cases
// that cutting to nine digits got wrong (17-digit nanoseconds, 10-digit seconds).
TEST_F(SmsTest, LiveDates) {
    struct Case {
        kit::Value stored;
        int64_t expected;
        const char* text;
    } cases[] = {
        {int64_t(694224000123456789LL), 694224000 + kOffset, "eighteen-digit nanoseconds"},
        {int64_t(600000000), 600000000 + kOffset, "nine-digit seconds"},
        {int64_t(0), 0, "zero date"},
        {int64_t(-5), -5, "negative date"},
        {int64_t(99999999999999999LL), 99999999 + kOffset, "seventeen-digit nanoseconds"},
        {int64_t(1100000000), 1100000000 + kOffset, "ten-digit seconds"},
        {600000100.75, 600000100 + kOffset, "floating-point seconds"},
    };
    {
        NewSmsDb f(DbPath());
        int64_t h = f.Handle("13800138000");
        for (const Case& c : cases)
            f.Message(h, c.stored, 0, c.text);
        f.Message(h, std::string("not a date"), 0, "text date is dropped");
        f.Message(h, nullptr, 0, "null date is shown undated");
    }
    ASSERT_TRUE(Run(8));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    for (const Case& c : cases) {
        const Msg* m = findMsg(convs, c.text);
        ASSERT_NE(nullptr, m) << c.text;
        EXPECT_EQ(c.expected, m->date) << c.text;
        EXPECT_FALSE(m->deleted);
    }
    EXPECT_EQ(nullptr, findMsg(convs, "text date is dropped"));
    // A live message with no date is listed, with no date known (not 1970, not 2001).
    const Msg* undated = findMsg(convs, "null date is shown undated");
    ASSERT_NE(nullptr, undated);
    EXPECT_EQ(0, undated->date);
    EXPECT_FALSE(undated->deleted);
}

// The same table on the carving path: plausible dates come back converted, implausible
// ones (before 2000-12-31 16:00 UTC or in the future) are not recovered.
TEST_F(SmsTest, CarvedDates) {
    int64_t now = std::time(nullptr);
    struct Case {
        int64_t stored;
        std::optional<int64_t> expected;
        const char* text;
    } cases[] = {
        {694224000123456789LL, 694224000 + kOffset, "carved eighteen-digit nanoseconds"},
        {600000000, 600000000 + kOffset, "carved nine-digit seconds"},
        {0, kOffset, "carved zero date"},
        {-100000, std::nullopt, "carved negative date"},
        {99999999999999999LL, 99999999 + kOffset, "carved seventeen-digit nanoseconds"},
        {(apple(now) + 30 * 86400) * 1000000000LL, std::nullopt, "carved future date"},
        {1100000000, std::nullopt, "carved ten-digit seconds, future"},
    };
    {
        NewSmsDb f(DbPath());
        int64_t h = f.Handle("13800138000");
        f.Message(h, apple(1500000000), 0, "a live message");
        std::vector<int64_t> ids;
        for (const Case& c : cases)
            ids.push_back(f.Message(h, c.stored, 1, c.text));
        f.Message(h, apple(1500000100), 0, "another live message");
        for (int64_t id : ids)
            f.db.deleteWhere("message", "ROWID = " + std::to_string(id));
    }
    ASSERT_TRUE(Run(10));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    for (const Case& c : cases) {
        const Msg* m = findMsg(convs, c.text);
        if (!c.expected) {
            EXPECT_EQ(nullptr, m) << c.text;
            continue;
        }
        ASSERT_NE(nullptr, m) << c.text;
        EXPECT_TRUE(m->deleted) << c.text;
        EXPECT_EQ(1, m->type);
        EXPECT_EQ(*c.expected, m->date) << c.text;
    }
    EXPECT_FALSE(findMsg(convs, "a live message")->deleted);
    EXPECT_FALSE(findMsg(convs, "another live message")->deleted);
}

TEST_F(SmsTest, DuplicatesCollapse) {
    {
        NewSmsDb f(DbPath());
        int64_t h = f.Handle("13800138000");
        int64_t t = apple(1550000000);
        f.Message(h, t, 0, "same text twice");
        f.Message(h, t, 0, "same text twice"); // identical live row
        f.Message(h, t, 1, "same text twice"); // other direction: a message of its own
        f.Message(h, t + 10, 0, "kept live, deleted copy");
        int64_t copy = f.Message(h, t + 10, 0, "kept live, deleted copy"); // deleted twin of a live row
        int64_t gone1 = f.Message(h, t + 20, 0, "deleted twice");
        int64_t gone2 = f.Message(h, t + 20, 0, "deleted twice");
        f.db.deleteWhere("message", "ROWID IN (" + std::to_string(copy) + "," + std::to_string(gone1) + "," +
                                        std::to_string(gone2) + ")");
    }
    ASSERT_TRUE(Run(6));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    ASSERT_EQ(1u, convs.size());
    std::multiset<std::pair<std::string, bool>> seen;
    for (const Msg& m : convs[0].messages)
        seen.insert({m.text, m.deleted});
    EXPECT_EQ(2u, seen.count({"same text twice", false})); // one per direction
    EXPECT_EQ(1u, seen.count({"kept live, deleted copy", false}));
    EXPECT_EQ(0u, seen.count({"kept live, deleted copy", true}));
    EXPECT_EQ(1u, seen.count({"deleted twice", true}));
    EXPECT_EQ(4u, convs[0].messages.size());
}

TEST_F(SmsTest, DeletedHandleStillNamesItsMessages) {
    {
        NewSmsDb f(DbPath());
        int64_t h1 = f.Handle("+86 139 0000 1111");
        int64_t h2 = f.Handle("13900002222");
        int64_t h3 = f.Handle("13900003333");
        int64_t t = apple(1560000000);
        f.Message(h3, t, 0, "live, handle kept");
        int64_t m1 = f.Message(h1, t + 1, 0, "deleted, handle deleted too");
        int64_t m2 = f.Message(h2, t + 2, 1, "deleted, second handle deleted too");
        f.Message(7, t + 3, 0, "handle row never existed");
        f.db.deleteWhere("message", "ROWID IN (" + std::to_string(m1) + "," + std::to_string(m2) + ")");
        // The lower cell first, so that the upper one joins its free block and keeps its
        // whole cell header (rowid included).
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(h2));
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(h1));
    }
    contacts = {{"13900001111", "Wang Wu"}};
    ASSERT_TRUE(Run(12));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    const Conv* c1 = findConv(convs, 1);
    ASSERT_NE(nullptr, c1);
    EXPECT_TRUE(c1->deleted);
    EXPECT_EQ("13900001111", c1->address);
    EXPECT_EQ("Wang Wu", c1->name);
    const Conv* c2 = findConv(convs, 2);
    ASSERT_NE(nullptr, c2);
    EXPECT_TRUE(c2->deleted);
    const Conv* c7 = findConv(convs, 7);
    ASSERT_NE(nullptr, c7);
    EXPECT_EQ("", c7->address);
    EXPECT_FALSE(c7->deleted);
    const Conv* c3 = findConv(convs, 3);
    ASSERT_NE(nullptr, c3);
    EXPECT_EQ("13900003333", c3->address);
}

// A file of zeros put in place of the database at its path once the parser has opened it
// (a sync at work on the backup): every record still comes from the file the parser has
// open, the deleted handles too, and nothing is told as unreadable.
TEST_F(SmsTest, AFilePutInPlaceOfTheOpenDatabaseIsNotRead) {
    {
        NewSmsDb f(DbPath());
        const int64_t h1 = f.Handle("13900001111");
        const int64_t h2 = f.Handle("13900002222");
        const int64_t h3 = f.Handle("13900003333");
        const int64_t t = apple(1560000000);
        f.Message(h3, t, 0, "live, handle kept");
        const int64_t m1 = f.Message(h1, t + 1, 0, "deleted, handle deleted too");
        f.db.deleteWhere("message", "ROWID = " + std::to_string(m1));
        // The lower cell first, so that the upper one keeps its whole cell header.
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(h2));
        f.db.deleteWhere("handle", "ROWID = " + std::to_string(h1));
    }
    struct Swapper : IScanProgress {
        fs::path root;
        std::string bytes;
        bool swapped = false;
        void OnScanData(int, void*) override {}
        void OnProgress(int, int, int, int, int, int, int) override {
            if (swapped) return;
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
                if (!e.is_regular_file() || e.file_size() != bytes.size() || readFile(e.path()) != bytes)
                    continue;
                writeFile(e.path().string() + ".new", std::string(bytes.size(), '\0'));
                fs::rename(e.path().string() + ".new", e.path());
                swapped = true;
                return;
            }
        }
    } swapper;
    swapper.root = BackupRoot();
    swapper.bytes = readFile(DbPath());
    progress = &swapper;
    backupChangedByTest = true;
    ASSERT_TRUE(Run(12));
    EXPECT_TRUE(swapper.swapped);
    auto convs = conversations(*mgr);
    const Conv* c = findConv(convs, 1);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->deleted);
    EXPECT_EQ("13900001111", c->address);
    ASSERT_NE(nullptr, findMsg(convs, "live, handle kept"));
    EXPECT_TRUE(mgr->losses.empty());
}

TEST_F(SmsTest, OldSchemaLiveAndDeleted) {
    {
        OldSmsDb f(DbPath());
        f.Message("+86 138-0013-8000", int64_t(1300000000), 2, "old received");
        f.Message("13800138000", int64_t(1300000100), 3, "old sent");
        f.Message("(555) 010-2222", int64_t(1300000200), 2, "other person");
        f.Message("", int64_t(1300000300), 2, "no address");
        int64_t gone = f.Message("+86 13800138000", int64_t(1300000400), 3, "old deleted");
        f.Message("5550102222", 1300000500.5, 2, "float date");
        f.Message("5550102222", int64_t(1300000600), 2, ""); // empty text dropped
        f.Message("5550102222", nullptr, 2, "old undated");  // shown, with no date
        f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
    }
    contacts = {{"13800138000", "Zhang San"}};
    ASSERT_TRUE(Run(4));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    for (const Conv& c : convs)
        EXPECT_EQ(0, c.handleId);
    ASSERT_EQ(3u, convs.size());
    EXPECT_EQ("13800138000", convs[0].address);
    EXPECT_TRUE(convs[0].deleted);
    EXPECT_EQ("Zhang San", convs[0].name);
    ASSERT_EQ(3u, convs[0].messages.size());
    EXPECT_EQ("old deleted", convs[0].messages[0].text);
    EXPECT_TRUE(convs[0].messages[0].deleted);
    EXPECT_EQ(1, convs[0].messages[0].type);
    EXPECT_EQ(1300000400, convs[0].messages[0].date);
    EXPECT_EQ("old sent", convs[0].messages[1].text);
    EXPECT_EQ(1, convs[0].messages[1].type);
    EXPECT_EQ(0, convs[0].messages[2].type);
    // Live conversations in address order ("" < "13800138000" < "5550102222").
    EXPECT_EQ("", convs[1].address);
    EXPECT_EQ("5550102222", convs[2].address);
    ASSERT_EQ(3u, convs[2].messages.size());
    EXPECT_EQ(1300000500, convs[2].messages[0].date);
    EXPECT_EQ("old undated", convs[2].messages[2].text); // after the dated ones
    EXPECT_EQ(0, convs[2].messages[2].date);
}

// One damaged message record in the middle of the table, both schemas (each sorts its
// rows, which SQLite does by reading them all first): every other message is read live,
// in its conversation and order, and the one lost row is noted for the user. (An older
// copy of the damaged row that SQLite left in free space may come back as deleted.)
TEST_F(SmsTest, OneDamagedMessageCostsOnlyItself) {
    for (int ios : {7, 4}) {
        SCOPED_TRACE(ios);
        std::set<std::string> written;
        {
            const int64_t t = 600000000;
            if (ios >= 5) {
                NewSmsDb f(DbPath());
                const int64_t handles[] = {f.Handle("13800000001"), f.Handle("13800000002"),
                                           f.Handle("13800000003")};
                for (int i = 1; i <= 40; ++i) {
                    const std::string text = "message " + std::to_string(i);
                    f.Message(handles[(i * 7) % 3], t + i * 60, i % 2, text);
                    written.insert(text);
                }
            } else {
                OldSmsDb f(DbPath());
                for (int i = 1; i <= 40; ++i) {
                    const std::string text = "message " + std::to_string(i);
                    f.Message("1380000000" + std::to_string((i * 7) % 3), int64_t(1300000000 + i * 60), 2,
                              text);
                    written.insert(text);
                }
            }
        }
        const int64_t rowid = kit::RecordDamage::NthRowid(DbPath(), "message", 20);
        ASSERT_TRUE(kit::RecordDamage::DamageRecord(DbPath(), "message", rowid));
        written.erase("message " + std::to_string(rowid));

        ASSERT_TRUE(Run(ios));
        const auto convs = conversations(*mgr);
        expectOrdered(convs);
        std::set<std::string> read;
        for (const Conv& c : convs)
            for (const Msg& m : c.messages) {
                if (m.deleted)
                    EXPECT_EQ("message " + std::to_string(rowid), m.text);
                else
                    read.insert(m.text);
            }
        EXPECT_EQ(written, read);
        EXPECT_EQ(3u, convs.size());
        ASSERT_EQ(1u, mgr->losses.size());
        EXPECT_EQ(uint32_t(ScanSms), mgr->losses[0].dataType);
        EXPECT_EQ(ScanLoss::Kind::UnreadableRows, mgr->losses[0].kind);
        EXPECT_EQ(1, mgr->losses[0].count);
    }
}

// A message whose first overflow page (the middle of its text, its date there or
// further on) is zeroed or overwritten with random bytes, read by SQLite (which refuses
// the row: the chain breaks) or, its leaf's type byte damaged too, from the file's bytes:
// what is read of it keeps no value from the damaged page or past it, no date of 0 or of
// random bytes, no text but what its leaf holds. Its neighbours are all read, and the
// damage is told.
TEST_F(SmsTest, AMessageWhoseOverflowPageIsDamagedGetsNoValueFromIt) {
    const std::string marker = "<<overflow marker>>";
    struct Case {
        size_t length; // of the text: one overflow page (its date on it) or three
        size_t marked; // where the marker goes: past the local part
        bool leafToo;  // the leaf's type byte made invalid: the row is read from the bytes
        bool zeroed;   // the page zeroed, else random
    };
    const Case cases[] = {{2400, 1500, true, true},
                          {2400, 1500, true, false},
                          {5000, 2500, false, true},
                          {5000, 2500, false, false}};
    const int64_t t = apple(1630000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.leafToo ? " leaf damaged" : "") +
                     (c.zeroed ? " zeroed" : " random"));
        std::string text = "long message:";
        while (text.size() < c.marked)
            text += " words " + std::to_string(text.size());
        text += marker;
        while (text.size() < c.length)
            text += " more " + std::to_string(text.size());
        fs::remove_all(DbPath().parent_path());
        fs::remove_all(BackupRoot());
        fs::create_directories(DbPath().parent_path());
        std::set<std::string> neighbours;
        {
            NewSmsDb f(DbPath());
            const int64_t h = f.Handle("13800138000");
            for (int i = 0; i < 30; ++i) {
                const std::string n = "neighbour " + std::to_string(i);
                f.Message(h, t - 1000 + i, i % 2, n);
                neighbours.insert(n);
            }
            f.Message(h, t, 1, text);
            for (int i = 30; i < 60; ++i) {
                const std::string n = "neighbour " + std::to_string(i);
                f.Message(h, t + 1000 + i, i % 2, n);
                neighbours.insert(n);
            }
        }
        // The record's text and body run onto overflow pages; the marker lies on the
        // first, past the record's local part, and the date follows the body.
        std::string raw = readFile(DbPath());
        const size_t ps = 4096;
        const size_t at = raw.find(marker);
        ASSERT_NE(std::string::npos, at);
        const size_t page = at / ps;
        ASSERT_EQ(0, raw[page * ps]); // an overflow page, no b-tree page
        std::mt19937 rng(7);
        for (size_t i = 0; i < ps; ++i)
            raw[page * ps + i] = c.zeroed ? 0 : char(rng());
        if (c.leafToo) {
            const size_t leaf = raw.find(text.substr(0, 40)) / ps;
            ASSERT_EQ(13, raw[leaf * ps]);
            raw[leaf * ps] = 0;
        }
        writeFile(DbPath(), raw);

        ASSERT_TRUE(Run(16));
        const auto convs = conversations(*mgr);
        std::set<std::string> read;
        for (const Conv& conv : convs)
            for (const Msg& m : conv.messages) {
                if (m.text.rfind("neighbour ", 0) == 0) {
                    EXPECT_FALSE(m.deleted) << m.text;
                    read.insert(m.text);
                    continue;
                }
                // Anything else is what was read of the damaged message: a part of its
                // text before the marker, and its own date or none (its date lay past the
                // break), never one from the damaged bytes.
                EXPECT_LT(m.text.size(), text.find(marker)) << m.text.substr(0, 40);
                EXPECT_EQ(0, text.compare(0, m.text.size(), m.text));
                if (m.date != 0)
                    EXPECT_EQ(appleToUnixChecked(t).value_or(-1), m.date) << "a date read from damaged bytes";
            }
        EXPECT_EQ(neighbours, read);
        bool told = false;
        for (const ScanLoss& l : mgr->losses)
            told = told || (l.dataType == uint32_t(ScanSms) && l.count >= 1);
        EXPECT_TRUE(told);
        mgr.reset();
    }
}

// A messages database SQLite refuses whole for its header (the page size field damaged,
// the page count past the end or 1) reads as intact, nothing told; cut at a page, the
// messages on the pages that remain are still listed live, the loss is told, and no
// live message is listed as deleted.
TEST_F(SmsTest, ADatabaseWithADamagedHeaderIsReadFromItsPages) {
    std::set<std::string> live, deleted;
    {
        NewSmsDb f(DbPath());
        const int64_t handles[] = {f.Handle("13800000001"), f.Handle("13800000002")};
        for (int i = 1; i <= 300; ++i) {
            const std::string text = "message " + std::to_string(i) + " " + std::string(60, 'a' + i % 26);
            f.Message(handles[i % 2], int64_t(600000000) + i * 60, i % 2, text);
            (i % 10 == 0 ? deleted : live).insert(text);
        }
        f.db.exec("DELETE FROM message WHERE ROWID % 10 = 0");
    }
    std::ifstream in(DbPath(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const uint32_t pages = uint32_t(whole.size() / 4096);
    ASSERT_GE(pages, 8u);
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::string copy = whole;
        for (size_t i = 0; i < bytes.size(); ++i)
            copy[at + i] = char(bytes[i]);
        return copy;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"page size 0", patched(16, {0, 0})},
        {"page size 2048", patched(16, {0x08, 0})},
        {"page count past the end", patched(28, {0, 0, uint8_t((pages + 5) >> 8), uint8_t(pages + 5)})},
        {"page count 1", patched(28, {0, 0, 0, 1})},
        {"cut at three quarters", whole.substr(0, size_t(pages * 3 / 4) * 4096)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(Run(10));
        std::set<std::string> read;
        for (const Conv& c : conversations(*mgr))
            for (const Msg& m : c.messages) {
                if (m.deleted)
                    EXPECT_EQ(0u, live.count(m.text)) << "live message listed as deleted: " << m.text;
                else
                    read.insert(m.text);
            }
        if (std::string(name).rfind("cut", 0) == 0) {
            EXPECT_GT(read.size(), live.size() / 2);
            EXPECT_FALSE(mgr->losses.empty());
        } else {
            EXPECT_EQ(live, read);
            EXPECT_TRUE(mgr->losses.empty());
        }
    }
}

// The old schema never looks at a handle table, even when a file has one.
TEST_F(SmsTest, OldVersionIgnoresHandles) {
    {
        NewSmsDb f(DbPath());
        f.Handle("13800138000");
        f.Message(1, int64_t(600000000), 0, "new schema row");
    }
    ASSERT_TRUE(Run(4)); // the old reader finds no address column: nothing, softly
    EXPECT_EQ(0, mgr->smsList.count);
}

TEST_F(SmsTest, MissingFileOpensNothing) {
    { NewSmsDb f(DbPath()); }
    EXPECT_FALSE(Run(10, false));
    EXPECT_EQ(1, backup->parser.lookups);
    EXPECT_EQ(0, mgr->smsList.count);
}

TEST_F(SmsTest, NoFileParserOrCancelled) {
    {
        NewSmsDb f(DbPath());
        f.Message(f.Handle("13800138000"), int64_t(600000000), 0, "x");
    }
    CScanManager noParser(ScanSms, "", BackupRoot().c_str(), 10, nullptr, nullptr);
    EXPECT_FALSE(CSMS(&noParser).Scan());
    EXPECT_FALSE(CSMS(nullptr).Scan());

    TestBackup b(BackupRoot());
    b.Add(CategorySms, kSmsRelative, DbPath());
    CScanManager stopped(ScanSms, OutRoot().c_str(), BackupRoot().c_str(), 10, nullptr, &b.parser);
    stopped.Stop(false);
    EXPECT_FALSE(CSMS(&stopped).Scan());
    EXPECT_EQ(0, stopped.smsList.count);
}

// Damaged and unexpected databases: the parser fails softly, keeps what it can read and
// never writes to the backup (checked by Run).
TEST_F(SmsTest, BadInput) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        int ios;
        std::optional<bool> scanResult; // nullopt: either
        int conversations = 0;          // with scanResult true
    };
    auto damaged = [](const fs::path& p, size_t keep, bool noisePages) {
        {
            NewSmsDb f(p);
            f.db.exec("BEGIN");
            int64_t h = f.Handle("13800138000");
            for (int i = 0; i < 400; ++i)
                f.Message(h, int64_t(600000000 + i), i % 2, "message " + std::to_string(i));
            f.db.exec("COMMIT");
            f.db.deleteWhere("message", "ROWID % 3 = 0");
        }
        std::string bytes = readFile(p);
        if (noisePages) {
            for (size_t off = 4096; off + 4096 <= bytes.size(); off += 3 * 4096)
                bytes.replace(off, 4096, noise(4096, static_cast<uint32_t>(off)));
        }
        writeFile(p, bytes.substr(0, std::min(keep, bytes.size())));
    };
    auto wrongTypes = [](const fs::path& p, bool deleteAll) {
        NewSmsDb f(p);
        f.db.insert("handle", {"id", "service"}, {int64_t(42), std::string("SMS")});
        f.db.insert("handle", {"id", "service"}, {kit::Blob{std::string("\x00\x01", 2)}, std::string("SMS")});
        const std::vector<std::string> cols = {"guid", "handle_id", "date", "is_from_me", "text"};
        f.db.insert("message", cols,
                    {std::string("g1"), std::string("abc"), int64_t(1), int64_t(0), std::string("t")});
        f.db.insert("message", cols,
                    {std::string("g2"), int64_t(1), int64_t(1), std::string("yes"), std::string("t")});
        f.db.insert("message", cols,
                    {std::string("g3"), int64_t(1), int64_t(1), 2.5, std::string("real flag")});
        f.db.insert("message", cols, {std::string("g4"), nullptr, nullptr, nullptr, nullptr});
        f.db.insert("message", cols,
                    {std::string("g5"), int64_t(0), int64_t(1), int64_t(0), std::string("zero handle")});
        f.db.insert("message", cols,
                    {std::string("g6"), int64_t(1), int64_t(1), int64_t(0), std::string("")});
        f.db.insert("message", cols,
                    {std::string("g7"), 1.5, int64_t(1), int64_t(0), std::string("float handle")});
        if (deleteAll) {
            f.db.deleteWhere("message", "1");
            f.db.deleteWhere("handle", "1");
        }
    };
    std::vector<Case> cases = {
        {"zero bytes", [](const fs::path& p) { writeFile(p, ""); }, 10, false},
        {"not a database", [](const fs::path& p) { writeFile(p, noise(10000, 7)); }, 10, false},
        {"header only",
         [](const fs::path& p) {
             NewSmsDb f(p);
             f.db.close();
             writeFile(p, readFile(p).substr(0, 100));
         },
         10, std::nullopt},
        {"page size zero",
         [](const fs::path& p) {
             { NewSmsDb f(p); }
             std::string b = readFile(p);
             b[16] = 0;
             b[17] = 0;
             writeFile(p, b);
         },
         10, std::nullopt},
        {"truncated", [&](const fs::path& p) { damaged(p, 5 * 4096 + 123, false); }, 10, std::nullopt},
        {"garbage pages", [&](const fs::path& p) { damaged(p, SIZE_MAX, true); }, 10, std::nullopt},
        {"garbage pages, old reader", [&](const fs::path& p) { damaged(p, SIZE_MAX, true); }, 4,
         std::nullopt},
        {"no tables",
         [](const fs::path& p) {
             kit::FixtureDb f(p);
             f.exec("CREATE TABLE other (a);");
         },
         10, true},
        {"message without columns",
         [](const fs::path& p) {
             kit::FixtureDb f(p);
             f.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, body TEXT);"
                    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, phone TEXT);");
             f.insert("message", {"body"}, {std::string("hello")});
             f.insert("handle", {"phone"}, {std::string("13800138000")});
             f.deleteWhere("message", "1");
             f.deleteWhere("handle", "1");
         },
         10, true},
        // Of these rows only g5 stands: handle 0 is the owner writing to a group chat.
        {"wrong types and nulls", [&](const fs::path& p) { wrongTypes(p, false); }, 10, true, 1},
        {"wrong types and nulls, deleted", [&](const fs::path& p) { wrongTypes(p, true); }, 10, true},
        {"old schema, wrong types",
         [](const fs::path& p) {
             OldSmsDb f(p);
             f.db.insert(
                 "message", {"address", "date", "flags", "text"},
                 {kit::Blob{"5550001111"}, int64_t(1300000000), std::string("sent"), std::string("t")});
             f.db.insert("message", {"address", "date", "flags", "text"},
                         {std::string("1"), std::string("x"), int64_t(3), std::string("t")});
             f.db.insert("message", {"address", "date", "flags", "text"},
                         {nullptr, nullptr, nullptr, nullptr});
             f.db.insert("message", {"address", "date", "flags", "text"},
                         {std::string("1"), int64_t(1300000000), std::string("three"), std::string("t")});
         },
         4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp.path() / "fixture");
        fs::remove_all(BackupRoot());
        fs::create_directories(tmp.path() / "fixture");
        c.make(DbPath());
        bool ok = Run(c.ios);
        if (c.scanResult) {
            EXPECT_EQ(*c.scanResult, ok);
        }
        auto convs = conversations(*mgr);
        expectOrdered(convs);
        for (const Conv& conv : convs)
            for (const Msg& m : conv.messages)
                EXPECT_FALSE(m.text.empty());
        if (c.scanResult == true) {
            EXPECT_EQ(c.conversations, mgr->smsList.count);
        }
        mgr.reset();
    }
}

// A stop in the middle of reading, carving or building leaves a consistent, partial list.
TEST_F(SmsTest, StopMidway) {
    {
        NewSmsDb f(DbPath());
        f.db.exec("BEGIN");
        for (int h = 0; h < 20; ++h)
            f.Handle("1380000" + std::to_string(1000 + h));
        for (int i = 0; i < 300; ++i)
            f.Message(1 + i % 20, apple(1500000000 + i * 60), i % 2, "message number " + std::to_string(i));
        f.db.exec("COMMIT");
        f.db.deleteWhere("message", "ROWID % 4 = 0");
    }
    struct Stopper : IScanProgress {
        void OnScanData(int, void*) override {}
        void OnProgress(int, int stage, int, int, int, int, int) override {
            if (stage == wantedStage && ++seen == after && mgr) mgr->Stop(false);
        }
        int wantedStage = 0, after = 0, seen = 0;
        CScanManager* mgr = nullptr;
    };
    backup = std::make_unique<TestBackup>(BackupRoot());
    backup->Add(CategorySms, kSmsRelative, DbPath());
    for (auto [stage, after] : {std::pair{2, 5}, std::pair{2, 250}, std::pair{3, 1}, std::pair{3, 150}}) {
        SCOPED_TRACE(std::to_string(stage) + "/" + std::to_string(after));
        Stopper stopper;
        stopper.wantedStage = stage;
        stopper.after = after;
        CScanManager m(ScanSms, OutRoot().c_str(), BackupRoot().c_str(), 10, &stopper, &backup->parser);
        stopper.mgr = &m;
        CSMS(&m).Scan();
        EXPECT_TRUE(m.cancelled.load());
        auto convs = conversations(m);
        expectOrdered(convs);
        size_t messages = 0;
        for (const Conv& c : convs)
            messages += c.messages.size();
        EXPECT_LT(messages, 300u);
    }
}

// Pages that SQLite rebuilt while the table grew keep stale copies of rows that are still
// live; such a copy, even one whose later columns were overwritten, is not a deleted
// message.
TEST_F(SmsTest, StaleCopiesOfLiveRowsAreNotDeleted) {
    for (int total : {300, 600, 1000}) {
        SCOPED_TRACE(total);
        fs::remove_all(tmp.path() / "fixture");
        fs::remove_all(BackupRoot());
        {
            NewSmsDb f(DbPath());
            f.db.exec("BEGIN");
            for (int h = 0; h < 20; ++h)
                f.Handle("1380000" + std::to_string(1000 + h));
            for (int i = 0; i < total; ++i)
                f.Message(1 + i % 20, apple(1500000000 + i * 60), i % 2,
                          "message number " + std::to_string(i));
            f.db.exec("COMMIT");
            f.db.deleteWhere("message", "ROWID % 4 = 0");
        }
        ASSERT_TRUE(Run(10));
        auto convs = conversations(*mgr);
        expectOrdered(convs);
        std::set<std::string> texts;
        size_t messages = 0;
        for (const Conv& c : convs) {
            for (const Msg& m : c.messages) {
                ++messages;
                int n = std::stoi(m.text.substr(strlen("message number ")));
                EXPECT_EQ((n + 1) % 4 == 0, m.deleted) << m.text;
                EXPECT_EQ(1500000000 + n * 60, m.date) << m.text;
                texts.insert(m.text);
            }
        }
        EXPECT_EQ(size_t(total), messages);
        EXPECT_EQ(size_t(total), texts.size());
        mgr.reset();
    }
}

// Deleted messages longer than three pages (the text and its archived copy), their
// overflow chains on the free list: each comes back with its whole text.
TEST_F(SmsTest, DeletedMessagesLongerThanThreePagesComeBackWhole) {
    const std::vector<size_t> lengths = {6500, 9000, 14000, 25000};
    std::vector<std::string> texts;
    {
        NewSmsDb f(DbPath());
        f.db.exec("CREATE TABLE spare(b BLOB)");
        f.db.insert("spare", {"b"}, {kit::Blob{std::string(60000, 's')}});
        int64_t h = f.Handle("13800138000");
        int64_t t = apple(1630000000);
        std::vector<int64_t> ids;
        for (size_t i = 0; i < lengths.size(); ++i) {
            f.Message(h, t - 1000 - int64_t(i), 0, "neighbour " + std::to_string(i));
            std::string text = "long message " + std::to_string(i) + ":";
            while (text.size() < lengths[i])
                text += " the quick brown fox " + std::to_string(text.size());
            texts.push_back(text);
            ids.push_back(f.Message(h, t + int64_t(i), int(i % 2), text));
        }
        f.Message(h, t + 100, 0, "a short live message");
        // A free-list trunk with room first, so that the overflow pages freed below
        // become its leaves and keep their bytes.
        f.db.deleteWhere("spare", "1");
        for (int64_t id : ids)
            f.db.deleteWhere("message", "ROWID = " + std::to_string(id));
    }
    ASSERT_TRUE(Run(14));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].size());
        const Msg* m = findMsg(convs, texts[i]);
        ASSERT_NE(nullptr, m);
        EXPECT_TRUE(m->deleted);
        EXPECT_EQ(1630000000 + int64_t(i), m->date);
    }
    EXPECT_NE(nullptr, findMsg(convs, "a short live message"));
}

// A deleted long message (5,400 characters) on a leaf page freed with it, its overflow
// chain on the free list too. Left alone, it comes back whole. When a live row then takes
// the chain's first overflow page for its own chain, the message's start and end still lie
// on freed pages but its middle is gone: it comes back from its start (not with the live
// row's bytes spliced in), without a date and in a conversation of its own.
TEST_F(SmsTest, ALongMessageOnFreedPagesComesBackWholeOrFromItsStart) {
    const size_t ps = 4096;
    auto freePages = [&](const std::string& raw) {
        std::set<uint32_t> pages;
        for (uint32_t trunk = be32(raw, 32); trunk != 0 && !pages.count(trunk);
             trunk = be32(raw, (trunk - 1) * ps)) {
            pages.insert(trunk);
            for (uint32_t i = 0, n = be32(raw, (trunk - 1) * ps + 4); i < n; ++i)
                pages.insert(be32(raw, (trunk - 1) * ps + 8 + 4 * i));
        }
        return pages;
    };
    // 5,400 characters, most of them three bytes long: a local part and two overflow pages.
    std::string text = "long start";
    size_t chars = text.size();
    for (int k = 0; chars < 5400; ++k) {
        const std::string word = k % 10 == 9 ? " the weather " + std::to_string(k) + " " : "";
        text += k % 10 == 9 ? word : "\xe5\xa4\xa9\xe6\xb0\x94"; // 天气
        chars += k % 10 == 9 ? word.size() : 2;
    }
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused);
        fs::remove_all(DbPath().parent_path());
        fs::remove_all(BackupRoot());
        fs::create_directories(DbPath().parent_path());
        {
            NewSmsDb f(DbPath());
            // A free-list trunk first: the pages freed below become its leaves, bytes kept.
            f.db.exec("CREATE TABLE spare(b BLOB); CREATE TABLE attachment(b BLOB)");
            f.db.insert("spare", {"b"}, {kit::Blob{std::string(5000, 's')}});
            f.Handle("13700137000");
            // Handle 2: an id stored in a byte of its own (1 would be a constant of the
            // serial type, known without the bytes past the break).
            const int64_t h = f.Handle("13800138000");
            const int64_t t = apple(1630000000);
            for (int i = 0; i < 10; ++i)
                f.Message(h, t - 100 + i, 0, "neighbour " + std::to_string(i));
            // Its text only (no archived copy), so that its local part fills a leaf page alone.
            const int64_t gone = f.db.insert(
                "message",
                {"guid", "text", "handle_id", "service", "account", "account_guid", "date", "date_read",
                 "date_delivered", "is_from_me", "is_read", "is_delivered", "is_finished", "is_sent"},
                {guidFor(900), text, h, std::string("SMS"), std::string("p:0"), guidFor(901), t, int64_t(0),
                 int64_t(0), int64_t(0), int64_t(1), int64_t(1), int64_t(1), int64_t(0)});
            for (int i = 0; i < 10; ++i)
                f.Message(h, t + 100 + i, 0, "later neighbour " + std::to_string(i));
            f.db.deleteWhere("spare", "1");
            f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
            // A live attachment whose one overflow page is the first one freed.
            if (reused) f.db.insert("attachment", {"b"}, {kit::Blob{std::string(4500, 'A')}});
        }
        // What the fixture must be: the message's start on a freed page, its chain's last
        // page freed and holding its end, its first overflow page freed or now the
        // attachment's.
        const std::string raw = readFile(DbPath());
        const std::set<uint32_t> freed = freePages(raw);
        const size_t start = raw.find(text.substr(0, 100));
        ASSERT_NE(std::string::npos, start);
        ASSERT_TRUE(freed.count(uint32_t(start / ps + 1)));
        const size_t end = raw.find(text.substr(text.size() - 100));
        ASSERT_NE(std::string::npos, end);
        ASSERT_TRUE(freed.count(uint32_t(end / ps + 1)));
        size_t local = start;
        while (raw[local] == text[local - start])
            ++local;
        const uint32_t first = be32(raw, local);
        ASSERT_NE(first, uint32_t(end / ps + 1));
        ASSERT_EQ(!reused, freed.count(first) == 1);
        ASSERT_EQ(reused, raw.compare((first - 1) * ps + 4, 100, std::string(100, 'A')) == 0);

        ASSERT_TRUE(Run(16));
        auto convs = conversations(*mgr);
        expectOrdered(convs);
        std::vector<std::pair<const Conv*, const Msg*>> found;
        for (const Conv& c : convs)
            for (const Msg& m : c.messages)
                if (m.deleted && text.compare(0, 100, m.text, 0, 100) == 0) found.emplace_back(&c, &m);
        ASSERT_EQ(1u, found.size());
        const Conv* holding = found[0].first;
        const Msg& m = *found[0].second;
        if (!reused) {
            EXPECT_EQ(text, m.text);
            EXPECT_EQ(1630000000, m.date);
            EXPECT_EQ(2, holding->handleId);
            continue;
        }
        // The local part, cut before a character the page end cut through.
        EXPECT_EQ(0, text.compare(0, m.text.size(), m.text));
        EXPECT_GT(m.text.size(), 400u);
        EXPECT_LT(m.text.size(), local - start + 1);
        EXPECT_EQ(0, m.date);
        EXPECT_EQ(1u, holding->messages.size());
        EXPECT_EQ("", holding->address);
        EXPECT_EQ(CSMS::kUnknownHandle, holding->handleId);
        mgr.reset();
    }
}

// Long deleted messages of two people whose overflow chains broke inside their texts:
// handle_id and date lay past the break. Each keeps its first part, without a date, and
// stands alone in a conversation of its own, after the other conversations with deleted
// messages: two people's messages are never put together as one person's.
TEST_F(SmsTest, MessagesWhoseSenderWasLostStandAlone) {
    auto longText = [](const std::string& head) {
        std::string t = head;
        for (int k = 0; t.size() < 9000; ++k)
            t += " the quick brown fox " + std::to_string(k);
        return t;
    };
    const std::vector<std::string> texts = {longText("first sender:"), longText("second sender:")};
    std::vector<std::string> guids;
    {
        NewSmsDb f(DbPath());
        f.db.exec("CREATE TABLE spare(b BLOB)");
        f.db.insert("spare", {"b"}, {kit::Blob{std::string(60000, 's')}});
        f.Handle("13700137000"); // handle 1: an id stored as a constant of its serial type
        const int64_t t = apple(1630000000);
        std::vector<int64_t> gone;
        for (size_t i = 0; i < texts.size(); ++i) {
            const int64_t h = f.Handle("1380013800" + std::to_string(i));
            f.Message(h, t - 100 - int64_t(i), 0, "kept " + std::to_string(i));
            gone.push_back(f.Message(h, t - 50 - int64_t(i), 0, "gone short " + std::to_string(i)));
            gone.push_back(f.Message(h, t + int64_t(i), 1, texts[i]));
            guids.push_back(guidFor(f.n));
            for (int k = 0; k < 10; ++k)
                f.Message(h, t + 100 + k, 0, "neighbour " + std::to_string(k));
        }
        f.db.deleteWhere("spare", "1");
        for (int64_t id : gone)
            f.db.deleteWhere("message", "ROWID = " + std::to_string(id));
    }
    std::string raw = readFile(DbPath());
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_TRUE(breakChainAtSecondPage(raw, texts[i], guids[i])) << i;
    writeFile(DbPath(), raw);

    ASSERT_TRUE(Run(16));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    std::vector<size_t> holding;
    for (const std::string& text : texts) {
        for (size_t c = 0; c < convs.size(); ++c)
            for (const Msg& m : convs[c].messages)
                if (m.deleted && m.text.size() >= 100 && text.compare(0, m.text.size(), m.text) == 0) {
                    holding.push_back(c);
                    EXPECT_EQ(0, m.date);
                    EXPECT_GT(m.text.size(), 4092u);
                    EXPECT_LT(m.text.size(), text.size());
                }
    }
    ASSERT_EQ(2u, holding.size());
    EXPECT_NE(holding[0], holding[1]);
    for (size_t c : holding) {
        EXPECT_EQ(1u, convs[c].messages.size());
        EXPECT_EQ("", convs[c].address);
        EXPECT_EQ(CSMS::kUnknownHandle, convs[c].handleId);
        EXPECT_TRUE(convs[c].deleted);
    }
    // The live messages of both people stay in their own conversations.
    for (const std::string text : {"kept 0", "kept 1"}) {
        const Msg* m = findMsg(convs, text);
        ASSERT_NE(nullptr, m);
        EXPECT_FALSE(m->deleted);
    }
    // Their dated deleted messages too, in conversations listed first.
    for (int64_t handle : {2, 3}) {
        const Conv* c = findConv(convs, handle);
        ASSERT_NE(nullptr, c);
        EXPECT_TRUE(c->deleted);
        EXPECT_LT(size_t(c - convs.data()), std::min(holding[0], holding[1]));
    }
}

// A deleted message over whose end the next message was written (SQLite takes a new cell
// from the end of the freed one), the cut running through its account guid or its
// archived body: it keeps its whole text and its sender, only its date is lost (a value
// the cut runs through is judged by what is left of it); it is listed after the dated
// messages of its conversation.
TEST_F(SmsTest, AMessageWhoseEndANewOneTookKeepsItsTextAndSender) {
    const std::string text = "the whole text survives, the date after it does not";
    const std::string accountGuid = guidFor(901);
    const std::string body = attributedBody(std::string(24, 'b'));
    struct Case {
        const char* cutThrough;
        bool withBody;
        size_t takenText; // the text of the row that takes the end
        size_t kept;      // bytes after the text that are left
    } cases[] = {{"the account guid", false, 28, 16}, {"the archived body's header", true, 100, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cutThrough);
        fs::remove_all(DbPath().parent_path());
        fs::remove_all(BackupRoot());
        fs::create_directories(DbPath().parent_path());
        {
            NewSmsDb f(DbPath());
            const int64_t other = f.Handle("13700137000");
            const int64_t h = f.Handle("13800138000");
            const int64_t t = apple(1630000000);
            // Leaves enough that the table grows by new pages at its end.
            for (int i = 0; i < 60; ++i)
                f.Message(other, t - 1000 + i, 0, "filler " + std::to_string(i));
            f.Message(h, t - 10, 0, "a dated live one");
            // After the account guid: three dates and the cached room names, 84 bytes.
            const int64_t gone = f.db.insert(
                "message",
                {"guid", "text", "handle_id", "attributedBody", "service", "account", "account_guid", "date",
                 "date_read", "date_delivered", "is_from_me", "cache_roomnames"},
                {guidFor(900), text, h, k.withBody ? kit::Value(kit::Blob{body}) : kit::Value(nullptr),
                 std::string("SMS"), std::string("p:0"), accountGuid, t * 1000000000LL,
                 (t + 1) * 1000000000LL, (t + 2) * 1000000000LL, int64_t(1), std::string(60, 'r')});
            f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
            f.db.insert("message", {"guid", "text"}, {guidFor(902), std::string(k.takenText, 't')});
        }
        // What the fixture must be: the value begins after the text, its end is gone.
        const std::string raw = readFile(DbPath());
        const std::string value = k.withBody ? text + "\x02" + body : text + "\x02SMSp:0" + accountGuid;
        ASSERT_NE(std::string::npos, raw.find(value.substr(0, text.size() + k.kept)));
        ASSERT_EQ(std::string::npos, raw.find(value));

        ASSERT_TRUE(Run(16));
        auto convs = conversations(*mgr);
        expectOrdered(convs);
        const Conv* c = findConv(convs, 2);
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(2u, c->messages.size());
        EXPECT_EQ("a dated live one", c->messages[0].text);
        EXPECT_EQ(text, c->messages[1].text);
        EXPECT_TRUE(c->messages[1].deleted);
        EXPECT_EQ(1, c->messages[1].type); // is_from_me: a constant of its serial type
        EXPECT_EQ(0, c->messages[1].date);
        mgr.reset();
    }
}

// An own deleted group message over whose end the next message was written, the cut
// running through its cached room name (three letters of the group's identifier left):
// what is left of the name is no chat's identifier, so the message is filed under none.
TEST_F(SmsTest, ARoomNameTheCutRanThroughIsNoConversation) {
    const std::string text = "mine, to the team, the room name cut";
    const std::string room = "chat" + std::string(86, '7');
    {
        NewSmsDb f(DbPath());
        const int64_t other = f.Handle("13700137000");
        const int64_t t = apple(1630000000);
        for (int i = 0; i < 60; ++i)
            f.Message(other, t - 1000 + i, 0, "filler " + std::to_string(i));
        const int64_t gone =
            f.db.insert("message",
                        {"guid", "text", "handle_id", "service", "account", "account_guid", "date",
                         "date_read", "date_delivered", "is_from_me", "cache_roomnames"},
                        {guidFor(900), text, int64_t(0), std::string("SMS"), std::string("p:0"), guidFor(901),
                         t * 1000000000LL, (t + 1) * 1000000000LL, (t + 2) * 1000000000LL, int64_t(1), room});
        f.db.deleteWhere("message", "ROWID = " + std::to_string(gone));
        f.db.insert("message", {"guid", "text"}, {guidFor(902), std::string(10, 't')});
    }
    // What the fixture must be: the name's first three letters left, the fourth taken.
    const std::string raw = readFile(DbPath());
    const size_t at = raw.find(text + "SMSp:0" + guidFor(901));
    ASSERT_NE(std::string::npos, at);
    const size_t name = raw.find("cha", at);
    ASSERT_LT(name, at + text.size() + 80);
    ASSERT_NE('t', raw[name + 3]);

    ASSERT_TRUE(Run(16));
    auto convs = conversations(*mgr);
    expectOrdered(convs);
    const Msg* m = findMsg(convs, text);
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(m->deleted);
    for (const Conv& c : convs) {
        EXPECT_EQ(std::string::npos, c.address.find("cha")) << c.address;
        EXPECT_EQ(std::string::npos, c.name.find("cha")) << c.name;
    }
}
