/*
 * Tests CScanManager with fakes in place of the backup and the receiver: a FakeFileParser supplies
 * file listings per category, WeChat accounts and WhatsApp stores, a RecordingProgress records
 * every data report and progress call, and a CScanSteps replaces each database parser with a
 * lambda. Most tests build a manager for a type mask, install steps with SetSteps before Scan, and
 * then compare the order of the logged step names with the order of the reported data types. Every
 * full scan ends with a type-0 report. Other tests cover stopping through Stop, the shared
 * progress counters, the per-account WeChat contact lists, the lookup helpers and the destructor's
 * freeing of every owned list.
 */
#include "scan/engine/CScanManager.h"

#include "ScanFakes.h"
#include "core/records/BookmarkRecord.h"
#include "core/records/CalendarRecord.h"
#include "core/records/CallRecord.h"
#include "core/records/ContactRecord.h"
#include "core/records/MediaFileRecord.h"
#include "core/records/NoteRecord.h"
#include "core/records/ReminderRecord.h"
#include "core/records/SmsConversationRecord.h"
#include "core/records/WaChatRecord.h"
#include "core/records/WxContactRecord.h"
#include "core/records/WxSessionRecord.h"

#include <map>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using scantest::FakeFileParser;
using scantest::RecordingProgress;

namespace {

// Steps that only write their name (and account) into a log.
CScanSteps LoggingSteps(std::vector<std::string>& log) {
    CScanSteps s;
    // Captures the log by reference, so the steps must not outlive the vector they write to. The
    // name is a string literal and is captured as a pointer.
    auto named = [&log](const char* name) {
        return [&log, name](CScanManager&) {
            log.push_back(name);
            return true;
        };
    };
    s.bookmarks = named("bookmarks");
    s.calendar = named("calendar");
    s.reminders = named("reminders");
    s.remindersEx = named("remindersEx");
    s.notes = named("notes");
    s.contacts = named("contacts");
    s.callHistory = named("calls");
    s.sms = named("sms");
    // The account index goes into the entry, so account 0 logs "wxContacts0".
    s.wxAddressBook = [&log](CScanManager&, int account) {
        log.push_back("wxContacts" + std::to_string(account));
        return true;
    };
    // The suffix shows whether the manager asked for chats. A 0x1000 mask logs "wxSessions0" and a
    // 0x2000 mask logs "wxSessions0+chats".
    s.wxSessionAndChat = [&log](CScanManager&, int account, bool withChats) {
        log.push_back("wxSessions" + std::to_string(account) + (withChats ? "+chats" : ""));
        return true;
    };
    s.whatsApp = named("whatsapp");
    return s;
}

// One table row: the mask given to the constructor, the step names the scan must log in order, and
// the data types it must report in order, with the closing 0 included.
struct MaskCase {
    uint32_t mask;
    std::vector<std::string> steps;
    std::vector<int> reports;
};

// The manager from Make keeps pointers to the progress and files members, so it must not outlive
// the fixture.
class ScanManagerTest : public ::testing::Test {
  protected:
    // Gives every media category one entry and adds account 0, so media groups and per-account
    // WeChat steps have input.
    void SetUp() override {
        // One entry in every media category, one WeChat account.
        for (int category : {CategorySms, CategoryNotes, CategoryMedia, CategoryWeChat, CategoryWhatsApp})
            files.Add(category, "/var/mobile/x/none.none", 1);
        files.AddAccount(0);
    }
    // The fourth argument becomes iosVersion, as ConstructorDefaultsAndPaths shows. The logging
    // steps replace the real parsers.
    std::unique_ptr<CScanManager> Make(uint32_t mask) {
        auto m = std::make_unique<CScanManager>(static_cast<int>(mask), "/out", files.BackupDir().c_str(), 14,
                                                &progress, &files);
        m->SetSteps(LoggingSteps(log));
        return m;
    }

    FakeFileParser files;
    RecordingProgress progress;
    std::vector<std::string> log;
};

TEST_F(ScanManagerTest, RunsAndReportsTheStepsOfEachMaskInOrder) {
    // The reports carry the expected behaviour. Any one bit of 0x80, 0x100 and 0x800 reports all
    // three as a group, and so does 0x200 with 0x4000. The SMS (0x1) and call (0x2) steps also run
    // the contacts step first. 0x7 reports contacts, calls and then SMS, which is the reverse of
    // the bit order. Both reminder steps report once, as 0x10, which is why kScanDatabaseBits logs
    // eleven steps but reports ten types.
    const std::vector<MaskCase> cases = {
        {0x0, {}, {0}},
        {0x80, {}, {0x80, 0x100, 0x800, 0}},
        {0x800, {}, {0x80, 0x100, 0x800, 0}},
        {0x1, {"contacts", "sms"}, {0x1, 0}},
        {0x2, {"contacts", "calls"}, {0x2, 0}},
        {0x4, {"contacts"}, {0x4, 0}},
        {0x7, {"contacts", "calls", "sms"}, {0x4, 0x2, 0x1, 0}},
        {0x10, {"reminders", "remindersEx"}, {0x10, 0}},
        {0x1000, {"wxContacts0", "wxSessions0"}, {0x1000, 0}},
        {0x2000, {"wxContacts0", "wxSessions0+chats"}, {0x2000, 0}},
        {0x8000, {"whatsapp"}, {0x8000, 0}},
        {0x10000, {}, {0x10000, 0}},
        {kScanMediaBits, {}, {0x80, 0x100, 0x800, 0x200, 0x400, 0x4000, 0x10000, 0}},
        {kScanDatabaseBits,
         {"bookmarks", "calendar", "reminders", "remindersEx", "notes", "contacts", "calls", "sms",
          "wxContacts0", "wxSessions0+chats", "whatsapp"},
         {0x8, 0x40, 0x10, 0x20, 0x4, 0x2, 0x1, 0x1000, 0x2000, 0x8000, 0}},
        {0x4200 | 0x1, {"contacts", "sms"}, {0x200, 0x4000, 0x1, 0}},
    };
    // The fixture is shared across cases, so the log and reports are cleared before each one. Each
    // case builds a fresh manager.
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
        log.clear();
        progress.reports.clear();
        auto m = Make(c.mask);
        m->Scan();
        EXPECT_EQ(c.steps, log);
        EXPECT_EQ(c.reports, progress.Types());
        ASSERT_FALSE(progress.reports.empty());
        // The closing report always has null records, even for mask 0.
        EXPECT_EQ(nullptr, progress.reports.back().records);
    }
}

// No SetSteps call here, so the manager's default parsers run against the fake backup.
TEST_F(ScanManagerTest, DefaultStepsReportEveryChosenTypeEmpty) {
    CScanManager m(static_cast<int>(kScanDatabaseBits), "/out", files.BackupDir().c_str(), 14, &progress,
                   &files);
    m.Scan();
    EXPECT_EQ((std::vector<int>{0x8, 0x40, 0x10, 0x20, 0x4, 0x2, 0x1, 0x1000, 0x2000, 0x8000, 0}),
              progress.Types());
    // The fake backup has no files: every list is empty but the WeChat contacts, which
    // always hold the account owner's own record.
    for (const auto& r : progress.reports) {
        if (r.dataType != ScanWxContacts) {
            EXPECT_EQ(nullptr, r.records) << r.dataType;
            continue;
        }
        // The WeChat contacts report must hold exactly one record, with no next record.
        const auto* owner = static_cast<const WxContactRecord*>(r.records);
        ASSERT_NE(nullptr, owner);
        EXPECT_EQ(3, owner->kind);
        EXPECT_EQ(nullptr, owner->next);
    }
}

// A null file parser stops the scan before any step runs. Not even the closing 0 report is sent.
TEST_F(ScanManagerTest, WithoutManifestReaderNothingRunsAndNothingIsReported) {
    CScanManager m(static_cast<int>(kScanDatabaseBits | kScanMediaBits), "/out", files.BackupDir().c_str(),
                   14, &progress, nullptr);
    m.SetSteps(LoggingSteps(log));
    m.Scan();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_TRUE(progress.progress.empty());
}

// Media types are reported only when their category has entries, whether the list is missing or
// empty. The SMS report and the closing 0 still come, and no media progress is sent.
TEST_F(ScanManagerTest, NoMediaEntriesGiveNoMediaReport) {
    FakeFileParser empty;       // no category lists at all
    empty.lists[CategoryMedia]; // and one that exists but is empty
    CScanManager m(static_cast<int>(kScanMediaBits | ScanSms), "/out", files.BackupDir().c_str(), 14,
                   &progress, &empty);
    m.SetSteps(LoggingSteps(log));
    m.Scan();
    EXPECT_EQ((std::vector<int>{0x1, 0}), progress.Types());
    EXPECT_TRUE(progress.progress.empty());
}

// Stop(false) inside calendar skips every later step, but each later chosen type is still
// reported, with null records. Calendar keeps what it had already collected.
TEST_F(ScanManagerTest, StopDuringCalendarReportsTheRestEmpty) {
    auto m = Make(ScanCalendar | ScanReminders | ScanNotes | ScanContacts | ScanSms | ScanCallHistory);
    CScanSteps steps = LoggingSteps(log);
    steps.calendar = [this](CScanManager& owner) {
        log.push_back("calendar");
        owner.calendarList.append(std::make_unique<CalendarRecord>());
        owner.Stop(false);
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ(std::vector<std::string>{"calendar"}, log);
    EXPECT_EQ((std::vector<int>{0x40, 0x10, 0x20, 0x4, 0x2, 0x1, 0}), progress.Types());
    // The report passes the list's first record itself, so the receiver sees the manager's records
    // and not a copy.
    EXPECT_EQ(m->calendarList.first, progress.reports[0].records);
    EXPECT_NE(nullptr, progress.reports[0].records);
    for (size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_EQ(nullptr, progress.reports[i].records);
    EXPECT_TRUE(m->cancelled);
    EXPECT_FALSE(m->stopRest);
}

// Stop(true) sets stopRest. The WeChat types are still reported empty, but the account list is
// never read. WhatsApp is neither run nor reported.
TEST_F(ScanManagerTest, StopBeforeWeChatReportsBothEmptyAndSkipsWhatsApp) {
    auto m = Make(ScanSms | ScanWxContacts | ScanWxChats | ScanWaChats);
    CScanSteps steps = LoggingSteps(log);
    steps.sms = [this](CScanManager& owner) {
        log.push_back("sms");
        owner.Stop(true);
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ((std::vector<std::string>{"contacts", "sms"}), log);
    EXPECT_EQ((std::vector<int>{0x1, 0x1000, 0x2000, 0}), progress.Types());
    EXPECT_EQ(nullptr, progress.reports[1].records);
    EXPECT_EQ(nullptr, progress.reports[2].records);
    // accountCalls and storeCalls count the fake's account and store queries, so a zero shows the
    // lists were never read.
    EXPECT_EQ(0, files.accountCalls);
    EXPECT_EQ(0, files.storeCalls);
    EXPECT_TRUE(m->stopRest);
}

// After Stop(false), WhatsApp is still reported, but its store list is not read. The contacts step
// ran before the stop.
TEST_F(ScanManagerTest, StopBeforeWhatsAppStillReportsIt) {
    auto m = Make(ScanSms | ScanWaChats);
    CScanSteps steps = LoggingSteps(log);
    // The comma operator calls Stop and then returns true.
    steps.sms = [](CScanManager& owner) { return owner.Stop(false), true; };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ((std::vector<int>{0x1, 0x8000, 0}), progress.Types());
    EXPECT_EQ(0, files.storeCalls);
    EXPECT_EQ(std::vector<std::string>{"contacts"}, log);
}

// With three accounts, the contacts and sessions of each account are reported in turn, and
// accountIndex follows the account being scanned.
TEST_F(ScanManagerTest, ThreeWeChatAccountsAreReportedInterleaved) {
    files.accounts.clear();
    for (int i = 0; i < 3; ++i)
        files.AddAccount(i);
    auto m = Make(ScanWxContacts | ScanWxChats);
    CScanSteps steps = LoggingSteps(log);
    std::vector<int> seenIndex;
    steps.wxAddressBook = [&](CScanManager& owner, int account) {
        seenIndex.push_back(owner.accountIndex);
        // wxContactLists already holds one list per account before the first address-book step
        // runs.
        EXPECT_EQ(3u, owner.wxContactLists.size());
        EXPECT_NE(nullptr, owner.AddChatContact(0, ("friend" + std::to_string(account)).c_str(), account));
        owner.ReportProgress(ScanWxContacts, 2, 1, 2, false);
        return true;
    };
    steps.wxSessionAndChat = [&](CScanManager& owner, int account, bool withChats) {
        EXPECT_TRUE(withChats);
        auto session = std::make_unique<WxSessionRecord>();
        // The session step finds the contact that the address-book step of the same account added.
        session->peer = owner.FindChatContact(("friend" + std::to_string(account)).c_str(), account);
        EXPECT_NE(nullptr, session->peer);
        session->messages.append(std::make_unique<WxMessageRecord>());
        owner.wxSessionLists[account].append(std::move(session));
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), seenIndex);
    ASSERT_EQ((std::vector<int>{0x1000, 0x2000, 0x1000, 0x2000, 0x1000, 0x2000, 0}), progress.Types());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->wxContactLists[i].first, progress.reports[2 * i].records);
        EXPECT_EQ(m->wxSessionLists[i].first, progress.reports[2 * i + 1].records);
        EXPECT_NE(nullptr, progress.reports[2 * i].records);
        EXPECT_EQ("friend" + std::to_string(i), m->wxContactLists[i].first->userName);
    }
    // Each ReportProgress call from a step reaches the receiver with the current accountIndex.
    ASSERT_EQ(3u, progress.progress.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, progress.progress[i].accountIndex);
}

// A stop inside account 1's contacts step still lets that account's session step run.
TEST_F(ScanManagerTest, StopInsideAnAccountEndsTheAccountsAfterIt) {
    files.accounts.clear();
    for (int i = 0; i < 3; ++i)
        files.AddAccount(i);
    auto m = Make(ScanWxContacts | ScanWxChats | ScanWaChats);
    CScanSteps steps = LoggingSteps(log);
    steps.wxAddressBook = [this](CScanManager& owner, int account) {
        log.push_back("wxContacts" + std::to_string(account));
        if (account == 1) owner.Stop(false);
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    // Account 1 finishes its steps (the parsers see the flag) and is reported;
    // account 2 is neither run nor reported. WhatsApp is still reported, empty.
    EXPECT_EQ(
        (std::vector<std::string>{"wxContacts0", "wxSessions0+chats", "wxContacts1", "wxSessions1+chats"}),
        log);
    EXPECT_EQ((std::vector<int>{0x1000, 0x2000, 0x1000, 0x2000, 0x8000, 0}), progress.Types());
}

// With no accounts, the account list is read once, no step runs, and both WeChat types are
// reported empty. wxContactLists stays empty, so AddChatContact has no list for account 0.
TEST_F(ScanManagerTest, NoWeChatAccountReportsBothEmpty) {
    FakeFileParser noAccounts;
    CScanManager m(ScanWxContacts | ScanWxChats, "/out", files.BackupDir().c_str(), 14, &progress,
                   &noAccounts);
    m.SetSteps(LoggingSteps(log));
    m.Scan();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(1, noAccounts.accountCalls);
    EXPECT_EQ((std::vector<int>{0x1000, 0x2000, 0}), progress.Types());
    EXPECT_TRUE(m.wxContactLists.empty());
    EXPECT_EQ(nullptr, m.AddChatContact(0, "someone", 0));
}

// Account 7 is skipped without a step or a report. The scan logs and reports account 0 only.
TEST_F(ScanManagerTest, AccountWithIndexOutOfRangeIsPassedOver) {
    files.accounts.clear();
    files.AddAccount(0);
    files.AddAccount(7); // a damaged list: only indexes 0 and 1 have lists
    auto m = Make(ScanWxContacts);
    m->Scan();
    EXPECT_EQ((std::vector<std::string>{"wxContacts0", "wxSessions0"}), log);
    EXPECT_EQ((std::vector<int>{0x1000, 0}), progress.Types());
}

// Only whatsApp is set, which is enough because the mask chooses WaChats alone.
TEST_F(ScanManagerTest, WhatsAppStepSeesTheStoreList) {
    auto store = std::make_unique<WaStoreEntry>();
    store->storedPath = "ab/abcdef";
    files.stores.push_back(std::move(store));
    auto m = Make(ScanWaChats);
    CScanSteps steps;
    const WaStoreEntry* seen = nullptr;
    steps.whatsApp = [&](CScanManager& owner) {
        // Index 0 resolves to the fake's first store entry; index 1, past the only entry, gives
        // null.
        seen = owner.FindWhatsAppAccount(0);
        owner.waChatList.append(std::make_unique<WaChatRecord>());
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ(files.stores[0].get(), seen);
    EXPECT_EQ(nullptr, m->FindWhatsAppAccount(1));
    ASSERT_EQ((std::vector<int>{0x8000, 0}), progress.Types());
    EXPECT_EQ(m->waChatList.first, progress.reports[0].records);
}

// Every listed file across the chosen categories moves one shared counter, including the WeChat
// file that is not listed. Four files give four reports of done 1 to 4 out of 4, all under type 0
// and stage 1.
TEST_F(ScanManagerTest, MediaProgressSharesOneCounterOverAllListings) {
    FakeFileParser media;
    media.Add(CategoryMedia, "/var/mobile/Media/DCIM/a.jpg", 5);
    media.Add(CategoryMedia, "/var/mobile/Media/DCIM/b.jpg", 6);
    media.Add(CategorySms, "/var/mobile/Library/SMS/Attachments/c.jpg", 7);
    media.Add(CategoryWeChat, "/var/mobile/Applications/com.tencent.xin/d.txt", 8); // counted, not listed
    CScanManager m(ScanPhotos | ScanSmsAttachments | ScanWxAttachments | ScanNotes, "/out",
                   media.BackupDir().c_str(), 14, &progress, &media);
    m.SetSteps(LoggingSteps(log));
    // Only the first suffix list is set, to "*.jpg;". With it, two camera-roll files and one SMS
    // attachment are listed and the WeChat text file is not.
    m.SetFileSuffixes("*.jpg;", "", "", "");
    m.Scan();
    ASSERT_EQ(4u, progress.progress.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, progress.progress[i].dataType);
        EXPECT_EQ(1, progress.progress[i].stage);
        EXPECT_EQ(i + 1, progress.progress[i].done);
        EXPECT_EQ(4, progress.progress[i].total);
    }
    // 0x100 and 0x800 are reported as part of the camera-roll group even though they were not
    // chosen. Their records are null.
    EXPECT_EQ((std::vector<int>{0x80, 0x100, 0x800, 0x200, 0x4000, 0x20, 0}), progress.Types());
    EXPECT_EQ(2, m.photoList.count);
    EXPECT_EQ(m.photoList.first, progress.reports[0].records);
    EXPECT_EQ(nullptr, progress.reports[1].records);
    EXPECT_EQ(1, m.smsAttachmentList.count);
    EXPECT_EQ(0, m.wxAttachmentList.count);
}

// The receiver stops the scan from inside the media progress callback.
TEST_F(ScanManagerTest, StopDuringMediaListingSkipsTheLaterGroups) {
    FakeFileParser media;
    for (int i = 0; i < 5; ++i)
        media.Add(CategoryMedia, "/var/mobile/Media/DCIM/p" + std::to_string(i) + ".jpg", i);
    media.Add(CategorySms, "/var/mobile/Library/SMS/Attachments/c.jpg", 7);
    CScanManager m(ScanPhotos | ScanSmsAttachments | ScanBookmarks, "/out", media.BackupDir().c_str(), 14,
                   &progress, &media);
    m.SetSteps(LoggingSteps(log));
    m.SetFileSuffixes("*.jpg;", "", "", "");
    // done reaches 2 on the second camera-roll file, so the stop happens partway through the first
    // group.
    progress.onProgress = [&m](const scantest::Progress& p) {
        if (p.done == 2) m.Stop(false);
    };
    m.Scan();
    // The camera roll stops after its second entry and is still reported; the SMS
    // attachments are neither listed nor reported; the bookmarks step does not run.
    EXPECT_EQ(2, m.photoList.count);
    // The bookmarks type is still reported, but only as an empty report, because its step never
    // runs.
    EXPECT_EQ((std::vector<int>{0x80, 0x100, 0x800, 0x8, 0}), progress.Types());
    EXPECT_TRUE(log.empty());
}

// A parser step that announces `total` steps and counts them, reporting before each and
// at the end.
CScanSteps::Run Counting(int total, int type) {
    // SetProgressSteps announces how many steps this parser adds. Each report is sent before its
    // step is added, and the last one shows total of total.
    return [total, type](CScanManager& s) {
        s.SetProgressSteps(total);
        for (int i = 0; i < total; ++i) {
            s.ReportProgress(type, 2, i, total, false);
            s.AddProgressStep(1);
        }
        s.ReportProgress(type, 2, total, total, false);
        return true;
    };
}

// The share of the whole scan: both reminder parsers count on one counter in one group,
// the bar never goes back, and with two WeChat accounts the hand-over of each account's
// chats has its own part, through which the receiver moves the bar.
TEST_F(ScanManagerTest, TheRemindersAreOneGroupAndTheChatHandOverHasItsPart) {
    // Together with SetUp's account 0, this gives two accounts, which changes how the bar is split
    // once the accounts are read.
    files.AddAccount(1);
    auto m = Make(ScanReminders | ScanWxChats);
    CScanSteps steps = LoggingSteps(log);
    steps.reminders = Counting(8, ScanReminders);
    steps.remindersEx = Counting(3, ScanReminders);
    // These callbacks give the step counts ahead of time, so the shared reminder counter shows 11
    // from its first report on.
    steps.remindersSteps = [](CScanManager&) { return 8; };
    steps.remindersExSteps = [](CScanManager&) { return 3; };
    // Reports the sessions, moves to the chats part with NextPhase, and counts two chat steps.
    steps.wxSessionAndChat = [](CScanManager& s, int, bool withChats) {
        s.ReportProgress(ScanWxChats, 2, 1, 1, false); // the sessions
        EXPECT_TRUE(withChats);
        s.NextPhase();
        s.SetProgressSteps(2); // the chats
        s.AddProgressStep(2);
        s.ReportProgress(ScanWxChats, 2, 1, 1, false);
        return true;
    };
    m->SetSteps(steps);
    std::vector<int> shares;
    progress.onProgress = [&](const scantest::Progress&) { shares.push_back(m->ScanProgress()); };
    // Reminders: one group of four while one WeChat account is assumed (contacts and
    // sessions, chats, the chats' hand-over); once two accounts are known their six groups
    // share the rest of the bar.
    const double group = CScanManager::kScanProgressScale / 4.0;
    // For a scale of 10000, group is 2500 and wxGroup (10000 - 2500) / 6, about 1250. The expected
    // shares are then 5000, 5625, 8750 and 9375.
    const double wxGroup = (CScanManager::kScanProgressScale - group) / 6;
    std::vector<int> atHandOver;
    // onData runs when a data type is reported. At the WeChat chats report this is the hand-over
    // of that account's chats, so the receiver moves the bar inside that part.
    progress.onData = [&](int type) {
        if (type != ScanWxChats) return;
        atHandOver.push_back(m->ScanProgress());
        // Advancing 1 of 2 moves the bar half of the current part forward.
        m->AdvanceWithinPhase(1, 2);
        atHandOver.push_back(m->ScanProgress());
        m->AdvanceWithinPhase(0, 2); // never back
        atHandOver.push_back(m->ScanProgress());
    };
    m->Scan();

    std::vector<std::pair<int, int>> counters;
    for (const auto& p : progress.progress)
        if (p.dataType == ScanReminders) counters.push_back({p.stepDone, p.stepTotal});
    // Thirteen reports: the first parser's nine (0 to 8) and the second's four (8 to 11).
    ASSERT_EQ(counters.size(), 13u);
    // The first parser's steps 0 to 8 of 11, the second's 8 to 11.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(counters[i], std::make_pair(int(i), 11)) << i;
    for (size_t i = 9; i < 13; ++i)
        EXPECT_EQ(counters[i], std::make_pair(int(i - 1), 11)) << i;
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    // shares[8] is the first parser's last report, 8 of 11 steps, so it stays below a full group.
    EXPECT_LT(shares[8], group); // the first reminder parser leaves the second its part
    ASSERT_EQ(atHandOver.size(), 6u);
    // After account 0's contacts and sessions, and chats (the bar keeps whole
    // ten-thousandths).
    EXPECT_NEAR(atHandOver[0], group + 2 * wxGroup, 1.5);
    EXPECT_NEAR(atHandOver[1], group + 2 * wxGroup + wxGroup / 2, 1.5);
    // Asking for 0 of 2 after 1 of 2 leaves the bar where it was.
    EXPECT_EQ(atHandOver[2], atHandOver[1]);
    EXPECT_NEAR(atHandOver[3], group + 5 * wxGroup, 1.5);
    EXPECT_NEAR(atHandOver[4], group + 5 * wxGroup + wxGroup / 2, 1.5);
    // The scan ends at exactly the full scale.
    EXPECT_EQ(m->ScanProgress(), CScanManager::kScanProgressScale);
}

// Parsers that report under one text count on one counter: its total is set before the
// first of them runs and its count only goes up, whichever of them stops early or does
// not run at all; the WeChat contacts and sessions share one per account, and one for
// every account when the chats are not scanned.
TEST_F(ScanManagerTest, ParsersOfOneTextCountOnOneCounter) {
    // Expected totals. With two accounts and no chats, one contacts counter covers both accounts:
    // (8 + 1) × 2 = 18. With chats, each account gets its own 9 and its own 2. The reminders
    // counter shows 11 even when the first parser does not run.
    struct Case {
        uint32_t mask;
        bool firstReminderParserRuns;
        // Per data type: the counters (step total) the reports show, in turn.
        std::map<int, std::vector<int>> totals;
    } cases[] = {
        {ScanReminders | ScanWxContacts, true, {{ScanReminders, {11}}, {ScanWxContacts, {18}}}},
        {ScanReminders | ScanWxContacts, false, {{ScanReminders, {11}}, {ScanWxContacts, {18}}}},
        {ScanWxContacts | ScanWxChats, true, {{ScanWxContacts, {9, 9}}, {ScanWxChats, {2, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.firstReminderParserRuns);
        files.accounts.clear();
        files.AddAccount(0);
        files.AddAccount(1);
        progress.progress.clear();
        auto m = Make(c.mask);
        CScanSteps steps = LoggingSteps(log);
        const bool first = c.firstReminderParserRuns;
        // When first is false, the step returns false without counting, yet the total stays 11.
        steps.reminders = [first](CScanManager& s) { return first && Counting(8, ScanReminders)(s); };
        steps.remindersEx = Counting(3, ScanReminders);
        steps.remindersSteps = [](CScanManager&) { return 8; };
        steps.remindersExSteps = [](CScanManager&) { return 3; };
        // The contacts parser stops after five of its eight steps.
        steps.wxAddressBook = [](CScanManager& s, int) {
            s.SetProgressSteps(8);
            for (int i = 0; i < 5; ++i) {
                s.ReportProgress(ScanWxContacts, 2, 0, 1, false);
                s.AddProgressStep(1);
            }
            return true;
        };
        steps.wxSessionAndChat = [](CScanManager& s, int, bool withChats) {
            // The sessions report under ScanWxContacts, so they continue the contacts counter.
            Counting(1, ScanWxContacts)(s); // the sessions
            if (!withChats) return true;
            s.NextPhase();
            return Counting(2, ScanWxChats)(s);
        };
        steps.wxAddressBookSteps = [](CScanManager&, int) { return 8; };
        steps.wxSessionSteps = [](CScanManager&, int) { return 1; };
        m->SetSteps(steps);
        m->Scan();

        // Each run of reports of one data type: one total, counting up.
        std::map<int, std::vector<int>> totals;
        // Walks the reports in runs of one data type. A new run records its total, and within a
        // run the total must stay fixed and the count must never fall.
        int type = -1, done = 0, total = 0;
        for (const auto& p : progress.progress) {
            if (p.dataType != type) {
                type = p.dataType;
                totals[type].push_back(p.stepTotal);
            } else {
                EXPECT_EQ(p.stepTotal, total) << p.dataType;
                EXPECT_GE(p.stepDone, done) << p.dataType;
            }
            done = p.stepDone;
            total = p.stepTotal;
        }
        EXPECT_EQ(totals, c.totals);
    }
}

// A null progress receiver and a null file parser are enough to build a manager.
TEST(ScanManager, ConstructorDefaultsAndPaths) {
    CScanManager m(0x7, "/out/dir", "/backup/root", 9, nullptr, nullptr);
    EXPECT_EQ(0x7u, m.typeMask);
    EXPECT_TRUE(m.skipDuplicates);
    EXPECT_FALSE(m.cancelled);
    EXPECT_FALSE(m.stopRest);
    EXPECT_EQ(0, m.stepDone);
    EXPECT_EQ(1, m.stepTotal);
    EXPECT_EQ(0, m.accountIndex);
    EXPECT_EQ(9, m.iosVersion);
    EXPECT_EQ("/out/dir", m.outputDir);
    // A missing trailing slash is added to the backup root, and an existing one is not doubled.
    // BackupFilePath appends the relative path to it.
    EXPECT_EQ("/backup/root/", m.backupDir);
    EXPECT_EQ("/backup/root/ab/abcdef", m.BackupFilePath("ab/abcdef"));
    // A null output directory becomes an empty string.
    CScanManager slash(0, nullptr, "/b/", 9, nullptr, nullptr);
    EXPECT_EQ("/b/", slash.backupDir);
    EXPECT_EQ("", slash.outputDir);
    // A path longer than the old 260-byte buffers is kept whole.
    const std::string longRoot = "/" + std::string(400, 'd') + "/";
    CScanManager longPath(0, nullptr, longRoot.c_str(), 9, nullptr, nullptr);
    EXPECT_EQ(longRoot + "x", longPath.BackupFilePath("x"));
}

// Stop(false) sets cancelled only, and Stop(true) also sets stopRest.
TEST(ScanManager, StopSetsTheFlagsOnce) {
    CScanManager a(0, "", "", 0, nullptr, nullptr);
    a.Stop(false);
    EXPECT_TRUE(a.cancelled);
    EXPECT_FALSE(a.stopRest);
    a.Stop(true);
    EXPECT_TRUE(a.stopRest);
    a.Stop(false); // nothing clears either flag
    EXPECT_TRUE(a.cancelled);
    EXPECT_TRUE(a.stopRest);
}

// ReportProgress copies the manager's stepDone, stepTotal and accountIndex into each report.
TEST(ScanManager, ReportProgressForwardsTheScanCounters) {
    RecordingProgress progress;
    CScanManager m(0, "", "", 0, &progress, nullptr);
    m.stepDone = 3;
    m.stepTotal = 7;
    m.accountIndex = 2;
    m.ReportProgress(0x40, 2, 5, 9, false);
    m.ReportProgress(0x40, 3, 5, 9, true);
    ASSERT_EQ(2u, progress.progress.size());
    const auto& p = progress.progress[0];
    EXPECT_EQ(0x40, p.dataType);
    EXPECT_EQ(2, p.stage);
    EXPECT_EQ(5, p.done);
    EXPECT_EQ(9, p.total);
    EXPECT_EQ(3, p.stepDone);
    EXPECT_EQ(7, p.stepTotal);
    EXPECT_EQ(2, p.accountIndex);
    // With the final flag set, done and total are both forwarded as 1000 and the stage is kept.
    EXPECT_EQ(1000, progress.progress[1].done);
    EXPECT_EQ(1000, progress.progress[1].total);
    EXPECT_EQ(3, progress.progress[1].stage);

    CScanManager silent(0, "", "", 0, nullptr, nullptr);
    silent.ReportProgress(1, 1, 1, 1, true); // no receiver: nothing happens
}

// A contact with no phone number is not matched by an empty or null query.
TEST(ScanManager, FindContactNameComparesExactlyAndReturnsTheRecordsString) {
    CScanManager m(0, "", "", 0, nullptr, nullptr);
    auto blank = std::make_unique<ContactRecord>(); // a contact without a number
    blank->name = "Nobody";
    m.contactList.append(std::move(blank));
    auto ann = std::make_unique<ContactRecord>();
    ann->phone = "5551234";
    ann->name = "Ann";
    ContactRecord* annPtr = m.contactList.append(std::move(ann));
    auto ann2 = std::make_unique<ContactRecord>();
    ann2->phone = "5551234";
    ann2->name = "Ann Two";
    m.contactList.append(std::move(ann2));

    EXPECT_EQ(nullptr, m.FindContactName(""));
    EXPECT_EQ(nullptr, m.FindContactName(nullptr));
    // The first exact match wins, and the result points into that record's own name string.
    EXPECT_EQ(annPtr->name.c_str(), m.FindContactName("5551234"));
    EXPECT_EQ(nullptr, m.FindContactName("+5551234")); // no normalisation here
    EXPECT_EQ(nullptr, m.FindContactName("555123"));
}

// Only account 1's address-book step does the checks, so account 0's list stays empty.
TEST_F(ScanManagerTest, ChatContactsAreAddedAtTheFrontAndFoundPerAccount) {
    files.accounts.clear();
    files.AddAccount(0);
    files.AddAccount(1);
    auto m = Make(ScanWxContacts);
    CScanSteps steps;
    steps.wxAddressBook = [](CScanManager& owner, int account) {
        if (account != 1) return true;
        // An empty or null user name, or an account outside the lists, gives null and adds
        // nothing.
        EXPECT_EQ(nullptr, owner.AddChatContact(0, "", 1));
        EXPECT_EQ(nullptr, owner.AddChatContact(0, nullptr, 1));
        EXPECT_EQ(nullptr, owner.AddChatContact(0, "x", 2));  // no such account
        EXPECT_EQ(nullptr, owner.AddChatContact(0, "x", -1)); // no such account
        WxContactRecord* a = owner.AddChatContact(2, "room@chatroom", 1);
        WxContactRecord* b = owner.AddChatContact(0, "wxid_b", 1);
        // Each new contact goes to the front, so b, added last, is first and a is last.
        EXPECT_EQ(b, owner.wxContactLists[1].first);
        EXPECT_EQ(a, owner.wxContactLists[1].last);
        EXPECT_EQ(2, owner.wxContactLists[1].count);
        EXPECT_EQ(0, owner.wxContactLists[0].count);
        // A contact added here is marked deleted, keeps the given kind and account, and has no
        // nickname.
        EXPECT_TRUE(a->deleted);
        EXPECT_EQ(2, a->kind);
        EXPECT_EQ(1, a->accountIndex);
        EXPECT_TRUE(a->nickName.empty());
        EXPECT_EQ(a, owner.FindChatContact("room@chatroom", 1));
        EXPECT_EQ(nullptr, owner.FindChatContact("room@chatroom", 0));
        EXPECT_EQ(nullptr, owner.FindChatContact("room@chatroom", 5));
        EXPECT_EQ(nullptr, owner.FindChatContact("", 1));
        // The lookup is exact and case sensitive, and each account has its own list.
        EXPECT_EQ(nullptr, owner.FindChatContact("wxid_B", 1));
        return true;
    };
    m->SetSteps(steps);
    m->Scan();
    EXPECT_EQ(2, m->wxContactLists[1].count);
}

// Unnamed contacts go to their own list and are numbered by one counter across all accounts. The
// WeChat contact lists are not touched.
TEST(ScanManager, UnnamedChatContactsAreNumberedOverAllAccounts) {
    CScanManager m(0, "", "", 0, nullptr, nullptr);
    WxContactRecord* first = m.AddUnnamedChatContact(0);
    WxContactRecord* second = m.AddUnnamedChatContact(1);
    EXPECT_EQ("\xe6\x9c\xaa\xe7\x9f\xa5"
              "0",
              first->remark); // "unknown" + 0
    EXPECT_EQ("\xe6\x9c\xaa\xe7\x9f\xa5"
              "1",
              second->remark);
    // The remark is a fixed prefix followed by the counter's value.
    EXPECT_EQ(4, first->kind);
    EXPECT_TRUE(first->deleted);
    EXPECT_EQ(0, first->accountIndex);
    EXPECT_EQ(1, second->accountIndex);
    EXPECT_TRUE(second->userName.empty());
    EXPECT_EQ(first, m.unnamedContacts.first);
    EXPECT_EQ(second, m.unnamedContacts.last);
    EXPECT_EQ(2, m.unnamedContacts.count);
    EXPECT_TRUE(m.wxContactLists.empty());
}

TEST(ScanManager, FindAccountWalksTheAccountList) {
    CScanManager m(0, "", "", 0, nullptr, nullptr);
    // Before wxAccounts is set, the lookup returns null.
    EXPECT_EQ(nullptr, m.FindAccount(0));
    WxAccountList accounts;
    for (int index : {0, 2}) {
        accounts.push_back(std::make_unique<WxAccountEntry>());
        accounts.back()->index = index;
    }
    // A null entry closes the list. A search for the missing index 1 reaches it and returns null.
    accounts.push_back(nullptr);
    m.wxAccounts = &accounts;
    // The match is on each entry's index field, not its position: index 2 is found at position 1.
    EXPECT_EQ(accounts[1].get(), m.FindAccount(2));
    EXPECT_EQ(accounts[0].get(), m.FindAccount(0));
    EXPECT_EQ(nullptr, m.FindAccount(1));
    // With no store list, the WhatsApp lookup returns null.
    EXPECT_EQ(nullptr, m.FindWhatsAppAccount(0));
}

// Every list owns its records and their nested lists; the sanitizer's leak check
// fails this test if the scan manager misses any.
TEST(ScanManager, DestructorFreesEveryListWithNestedRecords) {
    // Fills every list the manager owns, including nested message and member lists.
    auto m = std::make_unique<CScanManager>(0, "", "", 0, nullptr, nullptr);
    m->photoList.append(std::make_unique<MediaFileRecord>());
    m->waAttachmentList.append(std::make_unique<MediaFileRecord>());
    m->contactList.append(std::make_unique<ContactRecord>());
    m->callList.append(std::make_unique<CallRecord>());
    auto conversation = std::make_unique<SmsConversationRecord>();
    conversation->messages.append(std::make_unique<SmsMessageRecord>());
    m->smsList.append(std::move(conversation));
    m->bookmarkList.append(std::make_unique<BookmarkRecord>());
    m->reminderList.append(std::make_unique<ReminderRecord>());
    m->noteList.append(std::make_unique<NoteRecord>());
    m->calendarList.append(std::make_unique<CalendarRecord>());
    m->wxContactLists.resize(2);
    m->wxSessionLists.resize(2);
    auto group = std::make_unique<WxContactRecord>();
    auto member = std::make_unique<WxContactRecord>();
    // parent is only a back pointer to the group, which owns the member.
    member->parent = group.get();
    member->userName = std::string(100, 'm');
    group->members.append(std::move(member));
    WxContactRecord* peer = m->wxContactLists[1].append(std::move(group));
    auto session = std::make_unique<WxSessionRecord>();
    // peer points into account 1's contact list and is not owned by the session.
    session->peer = peer;
    for (int i = 0; i < 3; ++i)
        session->messages.append(std::make_unique<WxMessageRecord>());
    m->wxSessionLists[1].append(std::move(session));
    auto chat = std::make_unique<WaChatRecord>();
    chat->messages.append(std::make_unique<WaMessageRecord>());
    m->waChatList.append(std::move(chat));
    m->AddUnnamedChatContact(0);
    // One suffix list is null and one is empty, and both must be handled at teardown.
    m->SetFileSuffixes("*.jpg;", nullptr, "*.m4a;", "");
    // reset runs the destructor while the leak check can still see every record.
    m.reset();
}

} // namespace
