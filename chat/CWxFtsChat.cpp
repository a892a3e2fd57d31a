/*
 * Recovers messages from the account's WeChat full-text-search database: live rows of the ten
 * "fts_message_table_N_content" tables and carved rows of table 0, each filed as a recovered
 * message into a session of its peer unless a session of that peer already holds it at that
 * second. Scan runs the steps in a fixed order: the user map (CWxFtsUser), the deletion list, the
 * live contents, the live cell map, then carving. ReadContents and OnCarvedRecord both resolve
 * user ids through `users`, and carving skips rows the live pass already noted in rowKeys.
 * Per-session time indexes are built on demand, shared by every duplicate check, and dropped when
 * Scan ends.
 */
#include "chat/CWxFtsChat.h"

#include "chat/CWxSession.h"
#include "chat/WxContactOps.h"
#include "chat/WxMessageOps.h"
#include "core/sqlite/CarvedColumn.h"
#include "core/util/CheckedTime.h"
#include "core/util/CommonUtils.h"
#include "core/records/ScanDataType.h"
#include "core/backup/WxAccountEntry.h"
#include "core/records/WxContactRecord.h"
#include "core/records/WxMessageRecord.h"
#include "core/records/WxSessionRecord.h"
#include "core/sqlite/IParserOwner.h"
#include "core/sqlite/SqliteDeleters.h"

#include <algorithm>
#include <cstring>

namespace {

// True when `text` starts with the part of `row` before its first comma, false when `row` has no
// comma; e.g. row "hello, world" and text "hello there" give comma 5, and the first five bytes
// "hello" match, so true.
bool beginsWithPart(const std::string& text, const std::string& row) {
    const size_t comma = row.find(',');
    return comma != std::string::npos && text.size() >= comma && text.compare(0, comma, row, 0, comma) == 0;
}

// Facets of CWxFtsChat::RowFacets.
enum RowFacet { kLocalId, kRedPacket, kText, kRecoveredText, kAppTitle, kAppUrl };

// The four raw bytes of the local id as a key; the view points into the referenced integer and is
// valid only while that integer lives.
std::string_view localIdKey(const uint32_t& localId) {
    return {reinterpret_cast<const char*>(&localId), sizeof localId};
}

} // namespace

// PrepareTable reads `now` again before carving.
CWxFtsChat::CWxFtsChat(IParserOwner* owner, CWxSession* session, int accountIndex)
    : CCommonInterFace(owner, ScanWxChats), session(session), accountIndex(accountIndex) {
    now = owner ? owner->Now() : 0;
}

CWxFtsChat::~CWxFtsChat() = default;

// Forgets the keys and count of rows read before, so the carved-row duplicate check starts empty.
void CWxFtsChat::ClearEntries() {
    rowKeys.clear();
    entryCount = 0;
}

// A summary of the same second with the same text, or null when there is no session object.
WxSessionSummary* CWxFtsChat::FindSummary(int64_t time, const std::string& text) const {
    return session ? session->Summaries().FindSameTextMessage(time, text) : nullptr;
}

// False without an account, a search-database path or an open database. The deletion list must be
// read before the contents, which test it, and the contents before carving, which relies on their
// row keys.
bool CWxFtsChat::Scan() {
    if (Cancelled()) return false;
    const WxAccountEntry* account = owner->FindAccount(accountIndex);
    if (!account || account->ftsDbPath.empty()) return false;
    if (!Open(owner->BackupFilePath(account->ftsDbPath).c_str(), false)) {
        AddProgressStep(8); // the steps of the users and of the messages, counted in the total
        return false;
    }
    // Users are scanned first: every row maps its userNameId to a contact through them.
    users = std::make_unique<CWxFtsUser>(owner, accountIndex);
    users->Scan();
    AddProgressStep(1);
    ReadDeletedIds();
    AddProgressStep(1);
    ReadContents();
    AddProgressStep(1);
    BuildLiveCellMap();
    AddProgressStep(1);
    // Only table 0 of the ten is carved.
    CarveTable("fts_message_table_0_content");
    AddProgressStep(1);
    // The time indexes are rebuilt on demand from the sessions, so dropping them here loses
    // nothing; `users` stays when the rest of the scan is stopped.
    timeIndexes.clear();
    if (!owner->StopRestFlag()) users.reset();
    return true;
}

// Rows whose two columns are not both integers, or with a zero id, are skipped; the rest go into
// deletedIds as (userNameId, localId).
void CWxFtsChat::ReadDeletedIds() {
    ReadRows(LiveQuery("fts_msg_delete_table", "userNameId,localId").OrderBy("userNameId ASC"),
             [this](sqlite3_stmt* st) {
                 if (sqlite3_column_type(st, 0) != SQLITE_INTEGER ||
                     sqlite3_column_type(st, 1) != SQLITE_INTEGER)
                     return;
                 const int32_t user = sqlite3_column_int(st, 0), local = sqlite3_column_int(st, 1);
                 if (user != 0 && local != 0) deletedIds.emplace(user, local);
             });
}

// The key is (time, userNameId, localId), the same triple OnCarvedRecord looks up; entryCount
// grows for every row noted, live or carved.
void CWxFtsChat::NoteRow(const Row& row) {
    rowKeys.emplace(row.time, row.userNameId, row.localId);
    ++entryCount;
}

void CWxFtsChat::ReadContents() {
    if (!db || !users) return;
    int64_t total = 0;
    // The row counts of all ten tables make the progress total, clamped to 1..INT32_MAX so a
    // failed count of 0 still gives a valid total.
    for (int i = 0; i < 10; ++i)
        total += CountRows(("fts_message_table_" + std::to_string(i) + "_content").c_str(), "");
    // A count fails (0) when a damaged page lies in its way: the tables are read all the
    // same.
    progressDone = 0;
    progressTotal = int32_t(std::clamp<int64_t>(total, 1, INT32_MAX));
    for (int i = 0; i < 10 && !Cancelled(); ++i) {
        // The rows of one table, each filed as it comes: a damaged one is stepped past.
        FtsUserRow* currentUser = nullptr;
        WxSessionRecord* current = nullptr;
        bool createdHere = false;
        auto onRow = [&](sqlite3_stmt* st) {
            // Progress stops at the total, since a failed count makes the total smaller than the
            // rows read.
            if (progressDone < progressTotal) ReportProgress(2, false);
            if (Cancelled()) return;
            bool ok = true;
            // The first three columns must be integers and the fourth text, else the row is
            // skipped.
            for (int c = 0; c < 3 && ok; ++c)
                ok = sqlite3_column_type(st, c) == SQLITE_INTEGER;
            if (!ok || sqlite3_column_type(st, 3) != SQLITE_TEXT) return;
            Row row;
            row.userNameId = sqlite3_column_int(st, 0);
            row.localId = sqlite3_column_int(st, 1);
            row.time = sqlite3_column_int(st, 2);
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            // The text is cut at its first NUL within the column's byte length.
            row.text = text ? std::string(text, strnlen(text, size_t(sqlite3_column_bytes(st, 3)))) : "";
            // 100001 marks red-packet text; BuildMessage then leaves the text out.
            row.type = isWxRedPacketText(row.text.c_str()) ? 100001 : 1;
            NoteRow(row);
            const bool listed = deletedIds.count({row.userNameId, row.localId}) != 0;
            if (!currentUser || currentUser->userNameId != row.userNameId) {
                currentUser = users->FindOrAddUser(row.userNameId);
                // A user resolved to a contact of kind 4 takes the peer of a summary of the same
                // second and text when that summary has one, and the row keeps the summary.
                if (currentUser->contact && currentUser->contact->kind == 4) {
                    if (WxSessionSummary* s = FindSummary(row.time, row.text); s && s->peer) {
                        currentUser->contact = s->peer;
                        row.summary = s;
                    }
                }
                // The first session of the peer is used, or a new one is made; createdHere records
                // that this pass made it.
                const auto& sessions = owner->WxSessionsOfPeer(accountIndex, currentUser->contact);
                if (!sessions.empty()) {
                    current = sessions.front();
                    createdHere = false;
                } else {
                    current = owner->AddWxSession(accountIndex, currentUser->contact, true, true);
                    createdHere = true;
                }
            }
            row.contact = currentUser->contact;
            // A message the peer's chat already holds (same second, and the same local id
            // or the same text) is never filed again: the chat's copy keeps its direction.
            // That covers the deletion list's entries too: after a chat table was dropped
            // and made again its local ids start anew, so an entry may name a live row.
            // Other rows of a second the chat has are left to the chat, as before.
            if (PeerHolds(row.contact, row)) {
                NoteHeldCopy(row);
                return;
            }
            // In a session not made here, a row outside the deletion list is dropped when any
            // session of the peer has any message at that second, even with other content.
            if (!createdHere && !listed && PeerHasTime(row.contact, row.time)) return;
            // Every filed row looks for a summary of its own.
            if (!row.summary) row.summary = FindSummary(row.time, row.text);
            AddToSession(row, current);
        };
        const std::string table = "fts_message_table_" + std::to_string(i) + "_content";
        // When stepping with the first column naming fails, the second naming (c5usernameid,
        // c0CreateTime, c2Message) is tried.
        if (!StepRows(nullptr,
                      LiveQuery(table, "c0usernameid,c1MesLocalID,c2CreateTime,c3Message")
                          .OrderBy("c0usernameid,c2CreateTime ASC"),
                      onRow))
            StepRows(nullptr,
                     LiveQuery(table, "c5usernameid,c1MesLocalID,c0CreateTime,c2Message")
                         .OrderBy("c5usernameid,c0CreateTime ASC"),
                     onRow);
    }
}

// Every built message counts as deleted. A summary with a sender contact gives the sender fields;
// fromMe is true only when that user name equals the account's, and the direction is marked as
// resting on the sender name.
std::unique_ptr<WxMessageRecord> CWxFtsChat::BuildMessage(const Row& row) {
    auto m = std::make_unique<WxMessageRecord>();
    m->deleted = true;
    m->accountIndex = accountIndex;
    m->type = row.type;
    m->time = row.time;
    if (row.summary && row.summary->senderContact) {
        const WxContactRecord& from = *row.summary->senderContact;
        m->senderUserName = from.userName;
        m->senderDisplayName = wxContactDisplayName(from);
        m->senderHeadUrl = from.headImageUrl;
        const WxAccountEntry* account = owner->FindAccount(accountIndex);
        m->fromMe = account && m->senderUserName == account->userName;
        m->directionFrom = WxMessageRecord::DirectionFrom::SenderName;
    }
    if (row.type != 100001) m->text = row.text;
    return m;
}

// The index is made on first use from the session's messages at that moment and owned by
// timeIndexes.
WxSessionTimeIndex& CWxFtsChat::TimeIndex(WxSessionRecord* s) {
    auto& slot = timeIndexes[s];
    if (!slot) slot = std::make_unique<WxSessionTimeIndex>(*s);
    return *slot;
}

// True when any session of the peer has a message at exactly this second.
bool CWxFtsChat::PeerHasTime(const WxContactRecord* peer, int64_t time) {
    for (WxSessionRecord* s : owner->WxSessionsOfPeer(accountIndex, peer))
        if (TimeIndex(s).HasTime(time)) return true;
    return false;
}

// The keys a second index files a message under: the local id always; a red-packet key for type
// 100001 or red-packet text of type 1; the text for type 1, and again as recovered text when
// deleted and at least 4 bytes; title and url for type 49. They answer the same tests as the
// one-by-one path of SecondHoldsRow.
void CWxFtsChat::RowFacets(const WxMessageRecord& m, WxSecondIndex::Sink& sink) {
    const uint32_t localId = m.localId;
    sink.File(kLocalId, localIdKey(localId));
    if (m.type == 100001 || (m.type == 1 && isWxRedPacketText(m.text.c_str()))) sink.File(kRedPacket, {});
    if (m.type == 1) {
        sink.File(kText, m.text);
        if (m.deleted && m.text.size() >= 4) sink.File(kRecoveredText, m.text);
    }
    if (m.type == 49) {
        if (!m.title.empty()) sink.File(kAppTitle, m.title);
        if (!m.url.empty()) sink.File(kAppUrl, m.url);
    }
}

// Tests in order: same local id, red packet against red packet, fuzzy text, the message's text
// beginning with the row's text up to its first comma, fuzzy app title or url, and last a
// recovered text the row continues. When Keyed returns false the messages are scanned one by one;
// otherwise the facet keys answer.
bool CWxFtsChat::SecondHoldsRow(WxSecondIndex& second, int32_t type, int32_t localId, const std::string& text,
                                size_t oneByOne) {
    // The recovered text the row's text continues takes the whole of it: the message
    // keeps its place and direction.
    auto takeWholeText = [&](WxMessageRecord* cut) {
        second.Unfile(cut);
        cut->text = text;
        second.Refile(cut);
        return true;
    };
    if (!second.Keyed(RowFacets, oneByOne)) {
        const auto copy = [&](const WxMessageRecord& m) {
            if (localId != 0 && m.localId == uint32_t(localId)) return true;
            if (type == 100001) return m.type == 100001 || (m.type == 1 && isWxRedPacketText(m.text.c_str()));
            if (m.type == 1)
                return fuzzyMatch(text.c_str(), m.text.c_str(), 3) || beginsWithPart(m.text, text);
            if (m.type == 49)
                return (!m.title.empty() && fuzzyMatch(text.c_str(), m.title.c_str(), 3)) ||
                       (!m.url.empty() && fuzzyMatch(text.c_str(), m.url.c_str(), 3));
            return false;
        };
        if (second.FirstWhere(copy)) return true;
        // A red-packet row never extends a cut text.
        if (type == 100001) return false;
        // E.g. a deleted stored "Hello" and a row "Hello there": the stored text is a strict
        // prefix of at least 4 bytes, so it becomes "Hello there" and the row counts as held.
        WxMessageRecord* cut = second.FirstWhere([&](const WxMessageRecord& m) {
            return m.type == 1 && m.deleted && m.text.size() >= 4 && text.size() > m.text.size() &&
                   text.compare(0, m.text.size(), m.text) == 0;
        });
        return cut && takeWholeText(cut);
    }
    if (localId != 0) {
        const uint32_t key = uint32_t(localId);
        if (second.FirstWithKey(kLocalId, localIdKey(key))) return true;
    }
    if (type == 100001) return second.FirstWithKey(kRedPacket, {}) != nullptr;
    if (second.AnyFuzzyKey(kText, text)) return true;
    if (const size_t comma = text.find(',');
        comma != std::string::npos && second.AnyWithPrefix(kText, std::string_view(text).substr(0, comma)))
        return true;
    if (second.AnyFuzzyKey(kAppTitle, text) || second.AnyFuzzyKey(kAppUrl, text)) return true;
    WxMessageRecord* cut = second.FirstKeyBeginning(kRecoveredText, text, 4);
    return cut && takeWholeText(cut);
}

// Only messages of the row's own second are compared.
bool CWxFtsChat::SessionHolds(WxSessionRecord* s, const Row& row) {
    WxSecondIndex* second = TimeIndex(s).At(row.time);
    return second && SecondHoldsRow(*second, row.type, row.localId, row.text);
}

bool CWxFtsChat::PeerHolds(const WxContactRecord* peer, const Row& row) {
    for (WxSessionRecord* s : owner->WxSessionsOfPeer(accountIndex, peer))
        if (SessionHolds(s, row)) return true;
    return false;
}

// The row is kept as a held copy only when some session of the peer has, at that second, more than
// kOneByOne messages or a deleted message with a server id; the first such session ends the
// search.
void CWxFtsChat::NoteHeldCopy(const Row& row) {
    if (!row.contact) return;
    bool recovered = false;
    for (WxSessionRecord* s : owner->WxSessionsOfPeer(accountIndex, row.contact)) {
        WxSecondIndex* second = TimeIndex(s).At(row.time);
        if (!second) continue;
        recovered = second->Size() > WxSecondIndex::kOneByOne ||
                    second->FirstWhere([](const WxMessageRecord& m) { return m.deleted && m.serverId != 0; });
        if (recovered) break;
    }
    if (recovered) heldCopies.push_back({row.contact, *BuildMessage(row)});
}

// Nothing is filed without a target or a contact; the session is marked as holding recovered
// messages.
void CWxFtsChat::AddToSession(const Row& row, WxSessionRecord* target) {
    if (!target || !row.contact) return;
    // Before the first message of the same second or later.
    TimeIndex(target).InsertBeforeSameOrLater(BuildMessage(row));
    target->deleted = true;
}

// The second naming keeps the c1MesLocalID index from the first lookup. User and local id accept
// every integer kind, the time only 32-bit integers, the message text kinds; other columns accept
// none.
bool CWxFtsChat::PrepareTable() {
    int user = GetColumnIndex("c0usernameid"), local = GetColumnIndex("c1MesLocalID");
    int time = GetColumnIndex("c2CreateTime"), message = GetColumnIndex("c3Message");
    if (user < 0 || local < 0 || time < 0 || message < 0) {
        user = GetColumnIndex("c5usernameid");
        time = GetColumnIndex("c0CreateTime");
        message = GetColumnIndex("c2Message");
        if (user < 0 || local < 0 || time < 0 || message < 0) return false;
    }
    colUser = user, colLocalId = local, colTime = time, colMessage = message;
    acceptedKinds.assign(size_t(columnCount), 0);
    const uint32_t ids = kindBit(KindOne) | kindBit(KindInt8) | kindBit(KindInt16) | kindBit(KindInt24) |
                         kindBit(KindInt32) | kindBit(KindInt48) | kindBit(KindInt64);
    acceptedKinds[size_t(colUser)] = ids;
    acceptedKinds[size_t(colLocalId)] = ids;
    acceptedKinds[size_t(colTime)] = kindBit(KindInt32);
    acceptedKinds[size_t(colMessage)] = kTextKinds;
    now = owner->Now();
    return true;
}

// Time must be a 32-bit integer from kCarvedDateMin up to now; the message non-empty with a
// non-NUL first byte; user and local id non-zero in their low 32 bits; other columns pass.
bool CWxFtsChat::CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) {
    if (Cancelled() || column < 0 || column >= columnCount) return false;
    if (column == colTime) return kind == KindInt32 && value->i32 >= kCarvedDateMin && value->i32 <= now;
    if (column == colMessage) return isTextOrBlob(kind) && size > 0 && value->text && value->text[0] != 0;
    if (column == colUser || column == colLocalId) {
        if (kind < KindOne || kind > KindInt64) return false;
        auto v = carvedInteger(kind, value);
        return v && uint32_t(uint64_t(*v)) != 0;
    }
    return true;
}

// False rejects the record; true means it was taken, even when no contact could be named and
// nothing is filed.
bool CWxFtsChat::OnCarvedRecord(CarvedRecord* record, int32_t) {
    if (!record || Cancelled() || !users) return false;
    Row row;
    // A text value in an integer column counts as 0.
    auto number = [&](int c) -> int64_t {
        if (carvedColumnIsText(*record, c)) return 0;
        auto v = carvedColumnInteger(*record, c);
        return v ? *v : 0;
    };
    row.userNameId = int32_t(uint32_t(uint64_t(number(colUser))));
    row.localId = int32_t(uint32_t(uint64_t(number(colLocalId))));
    row.time = number(colTime);
    // A row the live pass already read (same time, user and local id) is dropped.
    if (rowKeys.count({row.time, row.userNameId, row.localId})) return false;
    if (!carvedColumnIsText(*record, colMessage)) return false;
    row.text = carvedColumnText(*record, colMessage);
    if (row.text.empty()) return false;
    // A carved index row is a message only when dated within WeChat's time up to the
    // backup's date and readable, as the chat tables' carved rows are.
    if (!wxIsPlausibleRecoveredMessage(row.time, row.text,
                                       wxLatestMessageTime(owner->BackupDate(), owner->Now())))
        return false;
    // One byte is too little to tell a message from the tail of a neighbouring cell read
    // with a misplaced header (such rows carry times years away from the chat's).
    if (row.text.size() == 1) return false;
    row.type = isWxRedPacketText(row.text.c_str()) ? 100001 : 1;
    FtsUserRow* user = users->FindOrAddUser(row.userNameId);
    WxSessionSummary* s = FindSummary(row.time, row.text);
    // A resolved contact not of kind 4 wins; else a summary's peer, which the user then keeps for
    // later rows; else whatever the user holds, possibly null.
    if (user->contact && user->contact->kind != 4) {
        row.contact = user->contact;
    } else if (s && s->peer) {
        row.contact = s->peer;
        user->contact = s->peer;
    } else {
        row.contact = user->contact;
    }
    if (!row.contact) return true;
    row.summary = s;
    NoteRow(row);
    AddCarvedToSession(row);
    return true;
}

// For a kind-4 contact every session of the account is checked for the message and the last
// session of that peer is the target; otherwise only the peer's sessions, the last one the target,
// and a held message is noted as a held copy. The checks run only when the owner skips duplicates,
// and a new session is made when none is found.
void CWxFtsChat::AddCarvedToSession(const Row& row) {
    RecordList<WxSessionRecord>& sessions = owner->WxSessionLists()[size_t(accountIndex)];
    // A message a session already holds is not filed again (same second, and the same
    // local id or the same text).
    auto duplicateIn = [&](WxSessionRecord* s) { return owner->SkipDuplicates() && SessionHolds(s, row); };
    WxSessionRecord* target = nullptr;
    if (row.contact->kind == 4) {
        for (WxSessionRecord* s = sessions.first; s && !Cancelled(); s = s->next) {
            if (duplicateIn(s)) return;
            if (s->peer == row.contact) target = s;
        }
    } else {
        for (WxSessionRecord* s : owner->WxSessionsOfPeer(accountIndex, row.contact)) {
            if (duplicateIn(s)) {
                NoteHeldCopy(row);
                return;
            }
            target = s;
        }
    }
    if (!target) target = owner->AddWxSession(accountIndex, row.contact, true, true);
    AddToSession(row, target);
}
