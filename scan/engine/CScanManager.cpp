/*
 * Runs a scan over a phone backup: media files are listed first, then the database parsers run in
 * a fixed order, and each wanted type's record list is handed to the IScanProgress receiver.
 * Progress has two layers: a step counter inside the current group, which parsers set through
 * SetProgressSteps and AddProgressStep or share through BeginSharedSteps and NextSharedPart, and
 * the bar value scanProgress, which ShareOf derives from phaseIndex, phaseCount, baseIndex and
 * baseShare. Once the WeChat accounts are known, their groups replace the one-account estimate and
 * the bar is rebased. Per-account WeChat contact and session lists are backed by lookup indexes
 * that are rebuilt lazily whenever their stored counts differ from the lists'.
 */
#include "scan/engine/CScanManager.h"

#include "core/backup/BackupInfo.h"
#include "core/backup/CMbdbFileParser.h"
#include "core/backup/WaStoreEntry.h"
#include "core/backup/WxAccountEntry.h"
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
#include "scan/engine/CMediaFileListing.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <cstring>
#include <memory>

namespace {

// Prefix of the names of generated WeChat contacts ("unknown").
const char kUnnamedContactPrefix[] = "\xe6\x9c\xaa\xe7\x9f\xa5";

// Null and empty text are treated alike, so lookups on either find nothing.
bool isEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

} // namespace

// Null paths become empty strings. A non-empty backupDir gets a trailing slash, so BackupFilePath
// can append stored paths directly, e.g. "/b" and "ab/cd" give "/b/ab/cd".
CScanManager::CScanManager(int typeMask, const char* outputDir, const char* backupDir, int iosVersion,
                           IScanProgress* progress, IFileParser* fileParser)
    : typeMask(static_cast<uint32_t>(typeMask)), backupDir(backupDir ? backupDir : ""),
      outputDir(outputDir ? outputDir : ""), iosVersion(iosVersion), fileParser(fileParser),
      progress(progress), steps(CScanSteps::Default()) {
    if (!this->backupDir.empty() && this->backupDir.back() != '/') this->backupDir += '/';
}

// Every list frees its records, their strings and nested lists (messages of
// conversations, sessions and chats, members of groups) on its own.
CScanManager::~CScanManager() = default;

void CScanManager::SetSteps(CScanSteps newSteps) {
    steps = std::move(newSteps);
}

// Relies on the slash the constructor adds; with an empty backupDir the stored path comes back
// unchanged.
std::string CScanManager::BackupFilePath(const std::string& storedPath) const {
    return backupDir + storedPath;
}

void CScanManager::Stop(bool stopRestToo) {
    // stopRest first: whoever sees `cancelled` also sees it.
    if (stopRestToo) stopRest = true;
    // Checked before each step in ScanDatabases, before each media category and before each WeChat
    // account; a step already running is not interrupted here.
    cancelled = true;
}

void CScanManager::SetFileSuffixes(const char* photo, const char* video, const char* audio,
                                   const char* other) {
    // Null lists become empty strings.
    photoSuffixes = photo ? photo : "";
    videoSuffixes = video ? video : "";
    audioSuffixes = audio ? audio : "";
    otherSuffixes = other ? other : "";
}

void CScanManager::SetProgressSteps(int total) {
    phaseHasSteps = true;
    // A parser announces all of its steps once, before its first one: the total of a
    // step counter never changes while it counts. A shared counter has its total already;
    // the parser counts on in its own part.
    if (sharingSteps) {
        stepDone = sharedStart;
        return;
    }
    stepDone = 0;
    // A negative total is clamped to 0, and stepDone starts again from 0.
    stepTotal = total < 0 ? 0 : total;
}

void CScanManager::AddProgressStep(int n) {
    if (n <= 0) return;
    // Saturating add, e.g. stepDone INT_MAX - 1 plus 5 gives INT_MAX instead of overflowing.
    stepDone = stepDone > INT_MAX - n ? INT_MAX : stepDone + n;
    // With parts {10, 20}, stepDone stays at most 10 during part 0, so a parser that counts too
    // many cannot run into the next parser's range.
    if (sharingSteps && sharedPart < sharedParts.size())
        stepDone = std::min(stepDone, sharedStart + sharedParts[sharedPart]);
}

// Negative parts count as 0, and the sum is taken in 64 bits and capped at INT_MAX, e.g. {10, -3,
// 20} gives {10, 0, 20} with a total of 30. Counting starts at the beginning of part 0.
void CScanManager::BeginSharedSteps(std::vector<int> parts) {
    int64_t total = 0;
    for (int& part : parts) {
        part = std::max(part, 0);
        total += part;
    }
    sharedParts = std::move(parts);
    sharedPart = 0;
    sharedStart = 0;
    sharingSteps = true;
    stepDone = 0;
    stepTotal = int(std::min<int64_t>(total, INT_MAX));
    phaseHasSteps = true;
}

// Moves the start to the end of the current part, capped at the total, and sets stepDone there
// even if the parser counted fewer, e.g. with {10, 20} after part 0: start 10, done 10. Does
// nothing when not sharing or when past the last part.
void CScanManager::NextSharedPart() {
    if (!sharingSteps || sharedPart >= sharedParts.size()) return;
    const int64_t end = int64_t(sharedStart) + sharedParts[sharedPart];
    sharedStart = int(std::min<int64_t>(end, stepTotal));
    stepDone = sharedStart;
    ++sharedPart;
}

void CScanManager::ReportProgress(int dataType, int stage, int done, int total, bool finished) {
    // A finished report counts as a full fraction, however far the caller's own counts got.
    if (finished) done = total = 1000;
    // The step counter never shows more steps done than its total.
    const int shownTotal = std::max(stepTotal, 0);
    const int shownDone = std::clamp(stepDone, 0, shownTotal);
    if (phaseCount > 0) {
        // Example: stepTotal 4, stepDone 1, done 50 of 100 gives (1 + 0.5) / 4 = 0.375 of the
        // group. Without a step total, the fraction alone is used.
        const double within = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
        const double inPhase =
            shownTotal > 0 ? std::min(1.0, (double(shownDone) + within) / double(shownTotal)) : within;
        const int value = ShareOf(inPhase);
        // Counts that start again inside a step (one loop after another) hold the bar.
        if (value > scanProgress.load()) scanProgress.store(value);
    }
    // The receiver is told even outside a scan (phaseCount 0); it gets the raw counts, the clamped
    // step counts and the current WeChat account.
    if (!progress) return;
    progress->OnProgress(dataType, stage, done, total, shownDone, shownTotal, accountIndex);
}

// The groups counted here must match the PhaseScope blocks in ScanDatabases and ScanWeChat one for
// one; otherwise the bar stops short of its end or reaches it early. Call history appears twice
// because the contacts group also runs for it.
int CScanManager::CountPhases() const {
    auto wanted = [this](uint32_t bits) { return (typeMask & bits) != 0; };
    int n = 0;
    if (wanted(kScanMediaBits)) ++n;
    if (!wanted(kScanDatabaseBits)) return n;
    // Reminders: the calendar store's parser and the reminder stores' parser, one group.
    for (uint32_t bits : {uint32_t(ScanBookmarks), uint32_t(ScanCalendar), uint32_t(ScanReminders),
                          uint32_t(ScanNotes), uint32_t(ScanSms | ScanCallHistory | ScanContacts),
                          uint32_t(ScanCallHistory), uint32_t(ScanSms), uint32_t(ScanWaChats)})
        if (wanted(bits)) ++n;
    // WeChat: the groups of one account until the accounts are known.
    if (wanted(ScanWxContacts | ScanWxChats)) n += WxPhases(1);
    return n;
}

// Without chats, a single group covers all accounts, whatever their count; with chats there are
// three per account, e.g. 2 accounts give 6. The cap keeps the sum ScanWeChat forms within int
// range.
int CScanManager::WxPhases(size_t accountCount) const {
    if (accountCount == 0) return 0;
    // With the chats wanted, per account: the contacts and sessions, the chats, and their
    // hand-over (their conversion into results takes as long as reading them).
    if (!(typeMask & ScanWxChats)) return 1;
    return accountCount > size_t(INT_MAX / 4 / 3) ? INT_MAX / 4 : 3 * int(accountCount);
}

// Moves the bar by done/total of the current group alone, ignoring the step counter, and never
// moves it back.
void CScanManager::AdvanceWithinPhase(int done, int total) {
    if (phaseCount <= 0 || total <= 0) return;
    const int value = ShareOf(std::clamp(double(done) / double(total), 0.0, 1.0));
    if (value > scanProgress.load()) scanProgress.store(value);
}

int CScanManager::ShareOf(double inPhase) const {
    // The groups from baseIndex on share what the bar had left when they were counted.
    const int remaining = phaseCount - baseIndex;
    if (remaining <= 0) return kScanProgressScale;
    const double groups = double(std::clamp(phaseIndex, baseIndex, phaseCount) - baseIndex) + inPhase;
    const double whole = baseShare + (1.0 - baseShare) * groups / double(remaining);
    return int(std::clamp(whole, 0.0, 1.0) * kScanProgressScale);
}

// For steps that span two groups: closes the current group and starts a fresh step counter.
void CScanManager::NextPhase() {
    EndPhase();
    BeginPhase();
}

// Until a parser calls SetProgressSteps, ReportProgress spreads its fraction over one single step.
void CScanManager::BeginPhase() {
    stepDone = 0;
    stepTotal = 1;
    phaseHasSteps = false;
    sharingSteps = false;
    sharedParts.clear();
}

// Counts the group as done, never beyond phaseCount, and raises the bar to the start of the next
// group.
void CScanManager::EndPhase() {
    if (phaseCount <= 0) return;
    if (phaseIndex < phaseCount) ++phaseIndex;
    const int value = ShareOf(0.0);
    if (value > scanProgress.load()) scanProgress.store(value);
}

void CScanManager::Scan() {
    if (!fileParser) return;
    // Manifest entries read past a damaged page are told as a table's rows are: nothing
    // was lost, but the backup is damaged.
    if (const auto* manifest = dynamic_cast<const CMbdbFileParser*>(fileParser);
        manifest && manifest->ReadPastFileRows() > 0)
        NoteLoss(
            {0, ScanLoss::Kind::ReadPastDamage, manifest->ReadPastFileRows(), "Manifest.db, table Files"});
    // Read from the backup directory only when no date has been set; an unreadable date leaves 0.
    if (backupDate == 0) backupDate = readLastBackupDate(backupDir).value_or(0);
    // Every scan starts its bar from zero, with no rebase.
    phaseCount = CountPhases();
    phaseIndex = 0;
    baseIndex = 0;
    baseShare = 0.0;
    scanProgress.store(0);
    if (typeMask & kScanMediaBits) {
        BeginPhase();
        ScanMediaFiles();
        EndPhase();
    }
    if (typeMask & kScanDatabaseBits) ScanDatabases();
    // With no groups left, later ReportProgress and EndPhase calls leave the bar alone.
    phaseCount = 0;
    // A null list under ScanNone marks the end of the scan for the receiver.
    if (progress) progress->OnScanData(ScanNone, nullptr);
}

// Sums the entries of every wanted category into one total and passes one running `processed`
// count through all listings, so the counts run on across categories. With no entries at all,
// nothing is reported.
void CScanManager::ScanMediaFiles() {
    if (!fileParser) return;
    auto entryCount = [this](int category) -> int64_t {
        const BackupEntryList* list = fileParser->GetEntryList(category);
        return list ? static_cast<int64_t>(list->size()) : 0;
    };
    const bool cameraRoll = typeMask & (ScanPhotos | ScanVideos | ScanVoiceMemos);
    int64_t sum = 0;
    if (cameraRoll) sum += entryCount(CategoryMedia);
    if (typeMask & ScanSmsAttachments) sum += entryCount(CategorySms);
    if (typeMask & ScanNoteAttachments) sum += entryCount(CategoryNotes);
    if (typeMask & ScanWxAttachments) sum += entryCount(CategoryWeChat);
    if (typeMask & ScanWaAttachments) sum += entryCount(CategoryWhatsApp);
    if (sum == 0) return;
    // Capped at INT_MAX, since the listings count in int.
    const int total = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);

    auto report = [this](int dataType, const RecordList<MediaFileRecord>& list) {
        if (progress) progress->OnScanData(dataType, list.first);
    };
    // The lists reported after each call belong to this manager.
    CMediaFileListing listing(*this);
    int processed = 0;
    if (cameraRoll) {
        // A stop skips the remaining categories; lists already reported stay reported.
        if (cancelled) return;
        listing.ListCameraRollMedia(processed, total);
        report(ScanPhotos, photoList);
        report(ScanVideos, videoList);
        report(ScanVoiceMemos, voiceMemoList);
    }
    if (typeMask & ScanSmsAttachments) {
        if (cancelled) return;
        listing.ListSmsAttachments(processed, total);
        report(ScanSmsAttachments, smsAttachmentList);
    }
    if (typeMask & ScanNoteAttachments) {
        if (cancelled) return;
        listing.ListNoteAttachments(processed, total);
        report(ScanNoteAttachments, noteAttachmentList);
    }
    if (typeMask & ScanWxAttachments) {
        if (cancelled) return;
        listing.ListWxAttachments(processed, total);
        report(ScanWxAttachments, wxAttachmentList);
    }
    if (typeMask & ScanWaAttachments) {
        if (cancelled) return;
        listing.ListWaAttachments(processed, total);
        report(ScanWaAttachments, waAttachmentList);
    }
}

// Each wanted type is reported even when a stop skips its step, so the receiver gets every wanted
// type, possibly empty.
void CScanManager::ScanDatabases() {
    if (!fileParser) return;
    auto wanted = [this](uint32_t bits) { return (typeMask & bits) != 0; };
    auto run = [this](const CScanSteps::Run& step) {
        if (step && !cancelled) step(*this);
    };
    // Each data type is one group of the scan's progress.
    using Phase = PhaseScope;
    auto report = [this](int dataType, void* first) {
        if (progress) progress->OnScanData(dataType, first);
    };

    if (wanted(ScanBookmarks)) {
        Phase phase(*this);
        run(steps.bookmarks);
        report(ScanBookmarks, bookmarkList.first);
    }
    if (wanted(ScanCalendar)) {
        Phase phase(*this);
        run(steps.calendar);
        report(ScanCalendar, calendarList.first);
    }
    if (wanted(ScanReminders)) {
        // Both parsers report under the reminders' text: one group, one step counter.
        Phase phase(*this);
        // Sharing needs both step counts; otherwise each parser's own SetProgressSteps call
        // restarts the counter.
        const bool shared = steps.remindersSteps && steps.remindersExSteps;
        // Both counts are asked for before either parser runs, as the shared total has to be known
        // up front.
        if (shared) BeginSharedSteps({steps.remindersSteps(*this), steps.remindersExSteps(*this)});
        run(steps.reminders);
        if (shared) NextSharedPart();
        run(steps.remindersEx);
        report(ScanReminders, reminderList.first);
    }
    if (wanted(ScanNotes)) {
        Phase phase(*this);
        run(steps.notes);
        report(ScanNotes, noteList.first);
    }
    // Contacts also when only SMS or calls are wanted: they name numbers through
    // FindContactName.
    if (wanted(ScanSms | ScanCallHistory | ScanContacts)) {
        Phase phase(*this);
        run(steps.contacts);
        if (wanted(ScanContacts)) report(ScanContacts, contactList.first);
    }
    if (wanted(ScanCallHistory)) {
        Phase phase(*this);
        run(steps.callHistory);
        report(ScanCallHistory, callList.first);
    }
    if (wanted(ScanSms)) {
        Phase phase(*this);
        run(steps.sms);
        report(ScanSms, smsList.first);
    }

    // A stop before the WeChat accounts reports them empty and ends the scan there.
    if (wanted(ScanWxContacts | ScanWxChats) && !ScanWeChat()) return;

    if (wanted(ScanWaChats)) {
        Phase phase(*this);
        if (!cancelled) {
            // A null answer keeps the stores already held.
            if (const WaStoreList* stores = fileParser->GetWhatsAppStores()) waStores = stores;
            run(steps.whatsApp);
        }
        report(ScanWaChats, waChatList.first);
    }
}

// Returns false only when a stop came before the accounts were read, after reporting the WeChat
// types empty.
bool CScanManager::ScanWeChat() {
    const bool wantContacts = (typeMask & ScanWxContacts) != 0, withChats = (typeMask & ScanWxChats) != 0;
    auto report = [this](int dataType, void* first) {
        if (progress) progress->OnScanData(dataType, first);
    };
    auto reportEmpty = [&] {
        if (wantContacts) report(ScanWxContacts, nullptr);
        if (withChats) report(ScanWxChats, nullptr);
    };
    if (cancelled) {
        reportEmpty();
        return false;
    }
    // A null answer keeps the accounts already held.
    if (const WxAccountList* accounts = fileParser->GetWeChatAccounts()) wxAccounts = accounts;
    const size_t accountCount = wxAccounts ? wxAccounts->size() : 0;
    if (phaseCount > 0) {
        // The groups of every account in place of the one account counted at the start;
        // the bar goes on from where it is: the groups still to come share the rest.
        baseShare = double(scanProgress.load()) / kScanProgressScale;
        baseIndex = phaseIndex;
        // Example: phaseCount 8, phaseIndex 5, WxPhases(1) 3, and 2 accounts with chats give
        // max(5, 5) + 6 = 11 groups, and the 6 groups left share what is left of the bar after
        // baseShare.
        phaseCount = std::max(phaseIndex, phaseCount - WxPhases(1)) + WxPhases(accountCount);
        if (phaseCount <= 0) phaseCount = 1;
    }
    // One list per account so that account indexes address them directly; the indexes are cleared
    // so that IndexOf rebuilds them for the new lists.
    wxContactLists.clear();
    wxSessionLists.clear();
    wxIndexes.clear();
    wxContactLists.resize(accountCount);
    wxSessionLists.resize(accountCount);
    if (accountCount == 0) {
        reportEmpty();
        return true;
    }
    // Account indexes run from 0 to the count minus 1; an entry out of that range has no
    // lists and is passed over.
    auto valid = [accountCount](const auto& account) {
        return account && account->index >= 0 && static_cast<size_t>(account->index) < accountCount;
    };
    // The contacts and the sessions report under the contacts' text: one step counter for
    // both, and without the chats one for every account.
    const bool shareSteps = steps.wxAddressBookSteps && steps.wxSessionSteps;
    std::optional<PhaseScope> allAccounts;
    // Without chats, one group and one shared counter cover all accounts: two parts per valid
    // account, in list order, matching the two NextSharedPart calls made for each account.
    if (!withChats) {
        allAccounts.emplace(*this);
        std::vector<int> parts;
        for (const auto& account : *wxAccounts)
            if (valid(account)) {
                parts.push_back(shareSteps ? steps.wxAddressBookSteps(*this, account->index) : 0);
                parts.push_back(shareSteps ? steps.wxSessionSteps(*this, account->index) : 0);
            }
        if (shareSteps) BeginSharedSteps(std::move(parts));
    }
    for (const auto& account : *wxAccounts) {
        // After a stop, the remaining accounts are not reported.
        if (cancelled) break;
        if (!valid(account)) {
            // The groups of a skipped account are ended, so phaseIndex still reaches phaseCount.
            if (withChats)
                for (int n = WxPhases(1); n > 0; --n)
                    EndPhase();
            continue;
        }
        const int index = account->index;
        // Passed to the receiver with every ReportProgress call.
        accountIndex = index;
        {
            std::optional<PhaseScope> own;
            if (withChats) {
                own.emplace(*this);
                if (shareSteps)
                    BeginSharedSteps(
                        {steps.wxAddressBookSteps(*this, index), steps.wxSessionSteps(*this, index)});
            }
            if (steps.wxAddressBook) steps.wxAddressBook(*this, index);
            // Does nothing when not sharing; otherwise moves on to the session part even if the
            // contacts counted fewer steps.
            NextSharedPart();
            // With the chats, the chats are a group of their own (NextPhase inside).
            if (steps.wxSessionAndChat) steps.wxSessionAndChat(*this, index, withChats);
            NextSharedPart();
        }
        // The index is in range here, as valid() checked it.
        if (wantContacts) report(ScanWxContacts, wxContactLists[index].first);
        if (withChats) {
            // The receiver moves the bar through this group (AdvanceWithinPhase).
            PhaseScope phase(*this);
            report(ScanWxChats, wxSessionLists[index].first);
        }
    }
    return true;
}

// Linear walk that returns the first record whose phone equals the text exactly; numbers are not
// normalised. The pointer stays usable while that record's name is unchanged.
const char* CScanManager::FindContactName(const char* phone) const {
    if (isEmpty(phone)) return nullptr;
    for (const ContactRecord* r = contactList.first; r; r = r->next)
        if (r->phone == phone) return r->name.c_str();
    return nullptr;
}

// The index vector is sized to the account lists lazily; a size change drops every entry, so each
// is rebuilt on its next sync.
CScanManager::WxAccountIndex* CScanManager::IndexOf(int index) {
    if (index < 0 || static_cast<size_t>(index) >= wxContactLists.size()) return nullptr;
    if (wxIndexes.size() != wxContactLists.size()) {
        wxIndexes.clear();
        wxIndexes.resize(wxContactLists.size());
    }
    return &wxIndexes[size_t(index)];
}

// Rebuilds only when the count differs; a rename leaves the count alone, and FindChatContact
// handles that case. emplace keeps the first record of each name, so the record nearest the head
// wins; records of another account or with no name are left out. A count of -1 forces a rebuild.
void CScanManager::SyncContactIndex(int index, WxAccountIndex& ix) {
    const RecordList<WxContactRecord>& list = wxContactLists[size_t(index)];
    if (ix.contactCount == list.count) return;
    ix.contacts.clear();
    for (WxContactRecord* r = list.first; r; r = r->next)
        if (r->accountIndex == index && !r->userName.empty()) ix.contacts.emplace(r->userName, r);
    ix.contactCount = list.count;
}

// Groups the sessions by peer pointer, in list order; a null peer is a key of its own.
void CScanManager::SyncSessionIndex(int index, WxAccountIndex& ix) {
    const RecordList<WxSessionRecord>& list = wxSessionLists[size_t(index)];
    if (ix.sessionCount == list.count) return;
    ix.sessions.clear();
    for (WxSessionRecord* s = list.first; s; s = s->next)
        ix.sessions[s->peer].push_back(s);
    ix.sessionCount = list.count;
}

WxContactRecord* CScanManager::FindChatContact(const char* userName, int index) {
    if (isEmpty(userName)) return nullptr;
    WxAccountIndex* ix = IndexOf(index);
    if (!ix) return nullptr;
    SyncContactIndex(index, *ix);
    auto it = ix->contacts.find(userName);
    if (it == ix->contacts.end()) return nullptr;
    // A record renamed since it was indexed: fall back to the walk.
    if (it->second->userName != userName) {
        ix->contactCount = -1;
        SyncContactIndex(index, *ix);
        it = ix->contacts.find(userName);
        return it == ix->contacts.end() ? nullptr : it->second;
    }
    return it->second;
}

// Syncs before adding, so the index matches the list. A new head becomes the first record of its
// name and replaces the entry; a new tail keeps any existing one. Storing the new count avoids a
// rebuild on the next sync.
WxContactRecord* CScanManager::AddWxContact(int index, std::unique_ptr<WxContactRecord> contact,
                                            bool atHead) {
    WxAccountIndex* ix = IndexOf(index);
    if (!ix || !contact) return nullptr;
    SyncContactIndex(index, *ix);
    RecordList<WxContactRecord>& list = wxContactLists[size_t(index)];
    WxContactRecord* r = atHead ? list.prepend(std::move(contact)) : list.append(std::move(contact));
    if (r->accountIndex == index && !r->userName.empty()) {
        if (atHead)
            ix->contacts[r->userName] = r;
        else
            ix->contacts.emplace(r->userName, r);
    }
    ix->contactCount = list.count;
    return r;
}

// Only a record found in its own account's list is moved; the index is marked stale instead of
// patched.
void CScanManager::MoveChatContactToHead(WxContactRecord* contact) {
    if (!contact) return;
    const int index = contact->accountIndex;
    WxAccountIndex* ix = IndexOf(index);
    if (!ix) return;
    RecordList<WxContactRecord>& list = wxContactLists[size_t(index)];
    bool inList = false;
    for (WxContactRecord* r = list.first; r && !inList; r = r->next)
        inList = r == contact;
    if (!inList) return;
    list.prepend(list.remove(contact));
    ix->contactCount = -1; // the first record of a name may have changed
}

// A placeholder record marked deleted, put at the head so that name lookups find it ahead of older
// records with the same name.
WxContactRecord* CScanManager::AddChatContact(int kind, const char* userName, int index) {
    if (isEmpty(userName) || index < 0 || static_cast<size_t>(index) >= wxContactLists.size()) return nullptr;
    auto record = std::make_unique<WxContactRecord>();
    record->deleted = true;
    record->kind = kind;
    record->accountIndex = index;
    record->userName = userName;
    return AddWxContact(index, std::move(record), true);
}

// Sessions with the same peer are kept in the index in list order, with a head insert going first.
WxSessionRecord* CScanManager::AddWxSession(int index, WxContactRecord* peer, bool deleted, bool atHead) {
    if (index < 0 || static_cast<size_t>(index) >= wxSessionLists.size()) return nullptr;
    WxAccountIndex* ix = IndexOf(index);
    if (!ix) return nullptr;
    SyncSessionIndex(index, *ix);
    auto session = std::make_unique<WxSessionRecord>();
    session->deleted = deleted;
    session->peer = peer;
    RecordList<WxSessionRecord>& list = wxSessionLists[size_t(index)];
    WxSessionRecord* s = atHead ? list.prepend(std::move(session)) : list.append(std::move(session));
    auto& same = ix->sessions[peer];
    if (atHead)
        same.insert(same.begin(), s);
    else
        same.push_back(s);
    ix->sessionCount = list.count;
    return s;
}

// The reference points into the index and can change on the next add or rebuild; a miss returns a
// shared empty vector.
const std::vector<WxSessionRecord*>& CScanManager::WxSessionsOfPeer(int index, const WxContactRecord* peer) {
    static const std::vector<WxSessionRecord*> none;
    if (index < 0 || static_cast<size_t>(index) >= wxSessionLists.size()) return none;
    WxAccountIndex* ix = IndexOf(index);
    if (!ix) return none;
    SyncSessionIndex(index, *ix);
    auto it = ix->sessions.find(peer);
    return it == ix->sessions.end() ? none : it->second;
}

int64_t CScanManager::Now() const {
    // An injected clock wins; otherwise seconds from time(nullptr).
    return now ? now() : int64_t(time(nullptr));
}

// The remark is the prefix plus the count before appending, so the first record gets suffix 0 and
// the next 1. These records go to their own list, so they are not in the per-account lists or
// indexes, and FindChatContact does not find them; the index is not range-checked here.
WxContactRecord* CScanManager::AddUnnamedChatContact(int index) {
    auto record = std::make_unique<WxContactRecord>();
    record->deleted = true;
    record->kind = 4;
    record->accountIndex = index;
    record->remark = kUnnamedContactPrefix + std::to_string(unnamedContacts.count);
    return unnamedContacts.append(std::move(record));
}

// Matches on the entry's index field, not on its position; null entries are skipped, and the first
// match is returned.
const WxAccountEntry* CScanManager::FindAccount(int index) const {
    if (!wxAccounts) return nullptr;
    for (const auto& account : *wxAccounts)
        if (account && account->index == index) return account.get();
    return nullptr;
}

// Matches on the store's index field, like FindAccount; null entries are skipped.
const WaStoreEntry* CScanManager::FindWhatsAppAccount(int index) const {
    if (!waStores) return nullptr;
    for (const auto& store : *waStores)
        if (store && store->index == index) return store.get();
    return nullptr;
}
