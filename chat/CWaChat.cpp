/*
 * Reads a SQLite chat store, located through the owner's first account entry, and turns its
 * messages into chat records on the owner's chat list. Live rows of sessions, push names, group
 * members, messages and media items are loaded into owned row lists, each indexed by maps that
 * hold raw pointers or string views into those rows. Deleted message rows are then carved from the
 * message table; the carver tests every candidate column through CheckCarvedValue before
 * OnCarvedRecord keeps the row. BuildRecords walks all message rows, live ones first and carved
 * ones after, joins each to its session, media item and sender, and then frees the rows. The reads
 * must run in their order: group members look up sessions and push names, and carving checks the
 * keys of the live messages.
 */
#include "chat/CWaChat.h"

#include "core/backup/WaStoreEntry.h"
#include "core/records/ScanDataType.h"
#include "core/records/WaChatRecord.h"
#include "core/sqlite/CarvedColumn.h"
#include "core/sqlite/IParserOwner.h"
#include "core/sqlite/LiveColumn.h"
#include "core/util/CheckedTime.h"
#include "core/util/CommonUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

// Used both for the live query and for carving; PrepareTable prepares carving only when the table
// being carved is this one.
constexpr const char* kMessageTable = "ZWAMESSAGE";
// Message types a deleted row may carry, as a bit mask: 0 to 6, 8, 10 and 15.
constexpr uint32_t kCarvedTypeMask = 0x857F;
// Message types whose media item is looked up: 1 to 5, 8, 11 and 15.
constexpr uint32_t kMediaTypeMask = 0x893E;
// Group event types that turn a type-10 message into a group notice.
constexpr int32_t kGroupEventJoined = 1;
// A type-10 message with any other event type is kept with type 10 and gets no content.
constexpr int32_t kGroupEventOther = 4;
// Lies outside the 0 to 15 range that both masks cover.
constexpr int32_t kNoticeType = 10000;

// The low 32 bits of a carved number (a NULL counts as 0).
int32_t low32(uint32_t kind, const CarvedValue* value) {
    // Example: a carved -1 becomes 0xffffffff and reads back as -1; a carved 2^32 + 5 becomes 5.
    // Any value for which carvedInteger gives no number yields 0.
    const std::optional<int64_t> v = carvedInteger(kind, value);
    return v ? static_cast<int32_t>(static_cast<uint64_t>(*v) & 0xffffffffu) : 0;
}

// A stanza id: printable ASCII without spaces (so without a NUL either).
bool isStanzaId(std::string_view id) {
    // An empty id is refused, so a record with a blank stanza id is never treated as a message.
    if (id.empty()) return false;
    // With a signed char, bytes from 0x80 up are negative and fail the first test; with an
    // unsigned char they fail the second, so non-ASCII bytes are refused either way.
    for (const char c : id)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// A jid: printable ASCII without spaces around one '@'.
bool isJid(std::string_view jid) {
    // Example: "a@b" passes; "ab" and "a@b@c" fail.
    return isStanzaId(jid) && std::count(jid.begin(), jid.end(), '@') == 1;
}

int32_t columnLow32(const CarvedRecord& record, int column) {
    // A column the record does not have reads as 0, the same as a NULL.
    if (!hasCarvedColumn(record, column)) return 0;
    return low32(record.kinds[size_t(column)], &record.values[size_t(column)]);
}

// A text column up to its first NUL (record texts never hold one).
void copyText(sqlite3_stmt* st, int column, std::string* out) {
    CCommonInterFace::CopyColumnText(st, column, out);
    // Example: "abc\0def" is cut to "abc".
    const size_t nul = out->find('\0');
    if (nul != std::string::npos) out->resize(nul);
}

bool liveInteger(sqlite3_stmt* st, int column, int32_t* out) {
    // Only the INTEGER storage class is accepted; a number stored as FLOAT or TEXT fails, and each
    // caller drops the row when a required column fails.
    if (sqlite3_column_type(st, column) != SQLITE_INTEGER) return false;
    *out = sqlite3_column_int(st, column);
    return true;
}

} // namespace

// ScanWaChats is the kind of data this scanner is registered under in the base class.
CWaChat::CWaChat(IParserOwner* owner) : CCommonInterFace(owner, ScanWaChats) {}

CWaChat::~CWaChat() {
    // Uses the same ordered clearing as after a scan, because the rows may still be held when a
    // scan is cancelled or never built its records.
    ClearRows();
}

// chatBySession points into the owner's chat list rather than into these rows; it is emptied here
// so that the next BuildRecords fills it again from the current list.
void CWaChat::ClearRows() {
    // Views into the rows go first.
    messageKeys.clear();
    sessionByPk.clear();
    groupByPk.clear();
    sessionByJid.clear();
    pushNameByJid.clear();
    mediaByPk.clear();
    chatBySession.clear();
    messageRows.clear();
    mediaItems.clear();
    sessions.clear();
    pushNames.clear();
    unknownSessions.clear();
}

bool CWaChat::Scan() {
    // A cancelled scan returns before the database is opened.
    if (Cancelled()) return false;
    const WaStoreEntry* store = owner->FindWhatsAppAccount(0);
    // Without a stored path nothing is opened (the joined path would be the backup
    // folder itself).
    if (!store || store->storedPath.empty()) return false;
    const std::string path = owner->BackupFilePath(store->storedPath);
    if (!Open(path.c_str(), false)) return false;

    // The nine steps are the five live reads, the two carving steps and the two steps of
    // BuildRecords.
    SetProgressSteps(9); // reading and carving, then the records
    ReadLive();
    CarveDeleted();
    BuildRecords();
    return true;
}

void CWaChat::ReadLive() {
    // Sessions must be read first: ReadGroupMembers looks up groupByPk, sessionByJid and
    // pushNameByJid, and BuildMessage depends on sessionByPk.
    ReadSessions();
    AddProgressStep(1);
    ReadPushNames();
    AddProgressStep(1);
    ReadGroupMembers();
    AddProgressStep(1);
    ReadMessages();
    AddProgressStep(1);
    ReadMediaItems();
    AddProgressStep(1);
}

void CWaChat::ReadSessions() {
    // Hidden sessions are never loaded; their messages are still read, and BuildMessage puts them
    // under an unknown session.
    ReadRows(LiveQuery("ZWACHATSESSION", "Z_PK,ZCONTACTJID,ZSESSIONTYPE,ZPARTNERNAME")
                 .Where("ZHIDDEN=0")
                 .OrderBy("Z_PK"),
             [this](sqlite3_stmt* st) {
                 // A row needs a positive integer key and a text jid; any other row is skipped.
                 if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return;
                 const int32_t pk = sqlite3_column_int(st, 0);
                 if (pk <= 0 || sqlite3_column_type(st, 1) != SQLITE_TEXT) return;
                 auto row = std::make_unique<WaSessionRow>();
                 row->pk = pk;
                 copyText(st, 1, &row->jid);
                 // A session type or partner name of another type ends the row there.
                 if (sqlite3_column_type(st, 2) == SQLITE_INTEGER) {
                     // Every session type other than 1 is stored as 0, an individual chat; type 2
                     // is given only to the unknown sessions that BuildMessage creates.
                     row->sessionType = sqlite3_column_int(st, 2) == 1 ? 1 : 0;
                     if (sqlite3_column_type(st, 3) == SQLITE_TEXT) copyText(st, 3, &row->name);
                 }
                 // The maps key on a view of the jid owned by the appended row, so that view stays
                 // valid until ClearRows empties the lists.
                 WaSessionRow* r = sessions.append(std::move(row));
                 sessionByPk.emplace(r->pk, r);
                 if (r->sessionType == 1) groupByPk.emplace(r->pk, r);
                 sessionByJid.emplace(std::string_view(r->jid), r);
             });
}

void CWaChat::ReadPushNames() {
    ReadRows(LiveQuery("ZWAPROFILEPUSHNAME", "ZJID,ZPUSHNAME").OrderBy("Z_PK"), [this](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_TEXT) return;
        // Push names reuse the session row type; only jid and name are filled, and pk keeps its
        // default.
        auto row = std::make_unique<WaSessionRow>();
        copyText(st, 0, &row->jid);
        if (sqlite3_column_type(st, 1) == SQLITE_TEXT) copyText(st, 1, &row->name);
        const WaSessionRow* r = pushNames.append(std::move(row));
        pushNameByJid.emplace(std::string_view(r->jid), r);
    });
}

void CWaChat::ReadGroupMembers() {
    ReadRows(LiveQuery("ZWAGROUPMEMBER", "Z_PK,ZCHATSESSION,ZMEMBERJID")
                 .Where("ZCHATSESSION>0")
                 .OrderBy("ZCHATSESSION"),
             [this](sqlite3_stmt* st) {
                 int32_t pk = 0, session = 0;
                 // The key and the session must both be stored as integers, and the member jid as
                 // text.
                 if (!liveInteger(st, 0, &pk) || !liveInteger(st, 1, &session)) return;
                 if (sqlite3_column_type(st, 2) != SQLITE_TEXT) return;
                 const auto group = groupByPk.find(session);
                 // A member whose session was not read as a group, either hidden or of another
                 // type, is dropped.
                 if (group == groupByPk.end()) return;
                 auto member = std::make_unique<WaSessionRow>();
                 member->pk = pk;
                 copyText(st, 2, &member->jid);
                 // The name is taken from a loaded session with the same jid first, and from the
                 // push names only when no session matches.
                 if (const auto s = sessionByJid.find(member->jid); s != sessionByJid.end())
                     member->name = s->second->name;
                 else if (const auto p = pushNameByJid.find(member->jid); p != pushNameByJid.end())
                     member->name = p->second->name;
                 WaSessionRow* g = group->second;
                 const WaSessionRow* m = g->members.append(std::move(member));
                 // BuildMessage finds the sender of an incoming group message through this map,
                 // keyed by the ZGROUPMEMBER value of the message.
                 g->memberByPk.emplace(m->pk, m);
             });
}

namespace {

// A live message row, or null when a column fails its check.
std::unique_ptr<WaMessageRow> messageRowOf(sqlite3_stmt* st) {
    auto row = std::make_unique<WaMessageRow>();
    int32_t fromMe = 0;
    // Columns 0 to 9 follow the order of kMessageColumns.
    if (!liveInteger(st, 0, &row->chatSession) || !liveInteger(st, 1, &row->messageType) ||
        !liveInteger(st, 2, &fromMe))
        return nullptr;
    row->fromMe = fromMe != 0;
    // Whole seconds of an INTEGER or FLOAT date; a positive one is moved to Unix time
    // (a date the move would overflow drops the row).
    const std::optional<int64_t> date = liveSeconds(st, 3);
    // The date is required; group member, media item, sender jid and text are optional, while
    // stanza id and group event type must be present.
    if (!date) return nullptr;
    if (*date > 0) {
        const std::optional<int64_t> unix = appleToUnixChecked(*date);
        if (!unix) return nullptr;
        row->date = *unix;
    } else {
        // A zero or negative date is kept as read, without conversion.
        row->date = *date;
    }
    if (sqlite3_column_type(st, 4) == SQLITE_INTEGER) row->groupMember = sqlite3_column_int(st, 4);
    if (sqlite3_column_type(st, 5) == SQLITE_INTEGER) row->mediaItem = sqlite3_column_int(st, 5);
    if (sqlite3_column_type(st, 6) == SQLITE_TEXT) copyText(st, 6, &row->fromJid);
    if (sqlite3_column_type(st, 7) == SQLITE_TEXT) copyText(st, 7, &row->text);
    if (sqlite3_column_type(st, 8) != SQLITE_TEXT) return nullptr;
    copyText(st, 8, &row->stanzaId);
    if (!liveInteger(st, 9, &row->groupEventType)) return nullptr;
    row->deleted = false;
    return row;
}

// Any change to this order must be made to the indices in messageRowOf as well.
constexpr char kMessageColumns[] =
    "ZCHATSESSION,ZMESSAGETYPE,ZISFROMME,ZMESSAGEDATE,ZGROUPMEMBER,ZMEDIAITEM,ZFROMJID,ZTEXT,ZSTANZAID,"
    "ZGROUPEVENTTYPE";

} // namespace

void CWaChat::ReadMessages() {
    // This must run before CarveDeleted, since AppendMessageRow records each live (date, stanza
    // id) key that OnCarvedRecord uses to drop carved copies.
    if (!db || Cancelled()) return;
    std::vector<std::unique_ptr<WaMessageRow>> kept;
    ReadRows(LiveQuery(kMessageTable, kMessageColumns).OrderBy("ZCHATSESSION,ZMESSAGEDATE"),
             [&](sqlite3_stmt* st) {
                 if (auto row = messageRowOf(st)) kept.push_back(std::move(row));
             });
    // Rows that a damaged index hid from the ordered read come after the others: they are
    // put in their place here (rows of equal keys stay in the order read).
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        // Example: rows read as session 2 at date 50, session 1 at date 10, session 2 at date 40
        // end up as 1/10, 2/40, 2/50.
        return a->chatSession != b->chatSession ? a->chatSession < b->chatSession : a->date < b->date;
    });
    for (auto& row : kept)
        AppendMessageRow(std::move(row));
}

void CWaChat::ReadMediaItems() {
    ReadRows(LiveQuery("ZWAMEDIAITEM", "Z_PK,ZLATITUDE,ZLONGITUDE,ZVCARDSTRING,ZMEDIALOCALPATH,ZAUTHORNAME")
                 .OrderBy("Z_PK"),
             [this](sqlite3_stmt* st) {
                 // An item without a key cannot be referred to by any message.
                 if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return;
                 auto item = std::make_unique<WaMediaItemRow>();
                 // The key is not checked to be positive; a message whose media item is 0 or
                 // missing finds nothing only when no item has that key.
                 item->pk = sqlite3_column_int(st, 0);
                 // Each column on its own: an item without coordinates keeps its card,
                 // file and author.
                 if (sqlite3_column_type(st, 1) == SQLITE_FLOAT)
                     item->latitude = sqlite3_column_double(st, 1);
                 if (sqlite3_column_type(st, 2) == SQLITE_FLOAT)
                     item->longitude = sqlite3_column_double(st, 2);
                 if (sqlite3_column_type(st, 3) == SQLITE_TEXT) {
                     std::string cards;
                     copyText(st, 3, &cards);
                     // The cards are parsed once per item here, not once per message that refers
                     // to the item.
                     item->vCardText = parseVCards(cards);
                 }
                 if (sqlite3_column_type(st, 4) == SQLITE_TEXT) copyText(st, 4, &item->localPath);
                 if (sqlite3_column_type(st, 5) == SQLITE_TEXT) copyText(st, 5, &item->authorName);
                 const WaMediaItemRow* r = mediaItems.append(std::move(item));
                 mediaByPk.emplace(r->pk, r);
             });
}

std::string CWaChat::parseVCards(std::string_view text) {
    static constexpr std::string_view kEnd = "END:VCARD";
    static constexpr std::string_view kName = "FN:";
    std::string out;
    // Text without any card end yields an empty string.
    if (text.find(kEnd) == std::string_view::npos) return out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find(kEnd, pos);
        if (end == std::string_view::npos) break;
        // Every search stays inside this card.
        const std::string_view card = text.substr(pos, end - pos);
        pos = end + kEnd.size();
        const size_t name = card.find(kName);
        // Parsing stops at the first card with no "FN:" line; the cards already parsed are kept.
        if (card.size() < 3 || name == std::string_view::npos) break;
        const size_t nameEnd = card.find('\n', name + kName.size());
        if (nameEnd == std::string_view::npos) break;
        // Example: "BEGIN:VCARD\nFN:Office\nTEL:+49 1\nEND:VCARD" yields "Office(+49 1;) ".
        out.append(card.substr(name + kName.size(), nameEnd - name - kName.size()));
        out += '(';
        size_t from = 0;
        // At most the first three '+'-started line remainders are taken from each card, each
        // followed by ';'.
        for (int n = 0; n < 3; ++n) {
            const size_t plus = card.find('+', from);
            if (plus == std::string_view::npos) break;
            const size_t lineEnd = card.find('\n', plus);
            if (lineEnd == std::string_view::npos) break;
            out.append(card.substr(plus, lineEnd - plus));
            out += ';';
            from = lineEnd;
        }
        out += ") ";
    }
    return out;
}

std::string CWaChat::locationText(double latitude, double longitude) {
    auto fixed = [](double v) {
        char buffer[400];
        // Six fixed decimals: 52.5 and 13.4 give "[52.500000,13.400000]". The 400-byte buffer
        // leaves room for the largest finite double in fixed form.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
        return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("nan");
    };
    return "[" + fixed(latitude) + "," + fixed(longitude) + "]";
}

void CWaChat::CarveDeleted() {
    if (Cancelled()) return;
    // The map is built before CarveTable runs; carving accounts for two of the nine progress
    // steps.
    BuildLiveCellMap();
    AddProgressStep(1);
    CarveTable(kMessageTable);
    AddProgressStep(1);
}

bool CWaChat::PrepareTable() {
    // Any other table, or a missing column below, returns false with no carving state prepared.
    if (tableName != kMessageTable) return false;
    chatSessionColumn = GetColumnIndex("ZCHATSESSION");
    messageTypeColumn = GetColumnIndex("ZMESSAGETYPE");
    isFromMeColumn = GetColumnIndex("ZISFROMME");
    messageDateColumn = GetColumnIndex("ZMESSAGEDATE");
    groupEventTypeColumn = GetColumnIndex("ZGROUPEVENTTYPE");
    mediaItemColumn = GetColumnIndex("ZMEDIAITEM");
    fromJidColumn = GetColumnIndex("ZFROMJID");
    textColumn = GetColumnIndex("ZTEXT");
    stanzaIdColumn = GetColumnIndex("ZSTANZAID");
    groupMemberColumn = GetColumnIndex("ZGROUPMEMBER");
    for (int32_t c :
         {chatSessionColumn, messageTypeColumn, isFromMeColumn, messageDateColumn, groupEventTypeColumn,
          mediaItemColumn, fromJidColumn, textColumn, stanzaIdColumn, groupMemberColumn})
        if (c < 0) return false;

    // The kinds each tested column can hold (the rules of CheckCarvedValue), so the
    // carver drops impossible candidates before decoding them.
    acceptedKinds.assign(columns.size(), 0);
    acceptedKinds[size_t(messageDateColumn)] = kNumberKinds;
    acceptedKinds[size_t(isFromMeColumn)] = kNotTextKinds;
    acceptedKinds[size_t(messageTypeColumn)] = kNotTextKinds;
    acceptedKinds[size_t(stanzaIdColumn)] = kTextKinds;
    // Text alone is not enough: a message without text carves as NULL and is still accepted.
    acceptedKinds[size_t(textColumn)] = kTextKinds | kindBit(KindNull);
    acceptedKinds[size_t(chatSessionColumn)] = kNumberKinds;
    acceptedKinds[size_t(groupEventTypeColumn)] = kNotTextKinds;
    acceptedKinds[size_t(groupMemberColumn)] = kNotTextKinds;
    return true;
}

bool CWaChat::CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) {
    if (Cancelled() || column < 0 || column >= columnCount) return false;
    if (column == messageDateColumn) {
        // A zero date is refused, and the date that passes is written back into the value as Unix
        // time, so OnCarvedRecord reads it without converting it again.
        if (!isCarvedNumberKind(kind)) return false;
        const std::optional<int64_t> apple = carvedInteger(kind, value);
        if (!apple || *apple == 0) return false;
        // Up to now as well: a candidate read from the wrong bytes easily passes the
        // lower bound alone with a date billions of years ahead.
        const std::optional<int64_t> unix = appleToUnixChecked(*apple);
        if (!unix || !isPlausibleCarvedDate(*unix, owner->Now())) return false;
        value->i64 = *unix;
        return true;
    }
    if (column == isFromMeColumn) {
        if (isTextOrBlob(kind)) return false;
        const int32_t v = low32(kind, value);
        // Any value other than 0 or 1 means the bytes are not this column.
        return v == 0 || v == 1;
    }
    if (column == messageTypeColumn) {
        if (isTextOrBlob(kind)) return false;
        const int32_t v = low32(kind, value);
        // Example: type 8 has bit 8 set in 0x857F and passes; type 7 has bit 7 clear and is
        // refused.
        return v >= 0 && v < 16 && ((kCarvedTypeMask >> v) & 1u) != 0;
    }
    // Texts are taken whole or not at all: one cut where the record's bytes ended, or
    // holding a NUL (a freeblock header written over its end), is another row's bytes
    // read as a message's.
    if (column == stanzaIdColumn) {
        const std::optional<std::string_view> id = wholeText(column, kind, value, size);
        return id && isStanzaId(*id);
    }
    if (column == textColumn) {
        if (kind == KindNull) return true;
        const std::optional<std::string_view> text = wholeText(column, kind, value, size);
        return text && !text->empty() && isReadableText(text->data(), text->size());
    }
    if (column == fromJidColumn) {
        // A NULL or numeric sender passes; only a text sender is tested as a jid.
        if (!isTextOrBlob(kind)) return true;
        const std::optional<std::string_view> jid = wholeText(column, kind, value, size);
        return jid && isJid(*jid);
    }
    // A carved message must name a positive session.
    if (column == chatSessionColumn) return !isTextOrBlob(kind) && low32(kind, value) > 0;
    if (column == groupEventTypeColumn || column == groupMemberColumn)
        return !isTextOrBlob(kind) && low32(kind, value) >= 0;
    // Columns not tested above, such as the media item, accept any kind.
    return true;
}

bool CWaChat::OnCarvedRecord(CarvedRecord* record, int32_t /*rowid*/) {
    if (!record || Cancelled()) return false;
    // The date is already in Unix time, converted by CheckCarvedValue.
    const int64_t date = carvedNumberSlot(*record, messageDateColumn);
    if (!carvedColumnIsText(*record, stanzaIdColumn)) return false;
    std::string stanzaId = carvedColumnText(*record, stanzaIdColumn);
    if (stanzaId.empty()) return false;
    // A carved row with the same date and stanza id as a live row or an earlier carved one is
    // dropped.
    if (messageKeys.count({date, std::string_view(stanzaId)})) return false;
    if (EndsInAnotherCell(*record)) return false;

    auto row = std::make_unique<WaMessageRow>();
    row->deleted = true;
    row->date = date;
    row->stanzaId = std::move(stanzaId);
    // Columns the record lacks read as 0, as they do in columnLow32.
    row->chatSession = columnLow32(*record, chatSessionColumn);
    row->messageType = columnLow32(*record, messageTypeColumn);
    row->mediaItem = columnLow32(*record, mediaItemColumn);
    row->groupEventType = columnLow32(*record, groupEventTypeColumn);
    row->groupMember = columnLow32(*record, groupMemberColumn);
    row->fromMe = columnLow32(*record, isFromMeColumn) != 0;
    if (carvedColumnIsText(*record, fromJidColumn)) row->fromJid = carvedColumnText(*record, fromJidColumn);
    if (carvedColumnIsText(*record, textColumn)) row->text = carvedColumnText(*record, textColumn);
    AppendMessageRow(std::move(row));
    return true;
}

std::optional<std::string_view> CWaChat::wholeText(int32_t column, uint32_t kind, const CarvedValue* value,
                                                   uint32_t size) const {
    // A value cut at the record's end is refused.
    if (!isTextOrBlob(kind) || CarvedValueCut(column, size)) return std::nullopt;
    const size_t length = carvedSlotTextLength(kind, value, size);
    // A slot whose decoded text length differs from its stored size is refused.
    if (length != size) return std::nullopt;
    return std::string_view(kind == KindText ? value->text : reinterpret_cast<const char*>(value->blob),
                            length);
}

bool CWaChat::EndsInAnotherCell(const CarvedRecord& record) const {
    // The bytes from the stanza id to the record's end, found once on the page.
    if (currentPage != record.page || pageSize == 0 || pageBuffer.size() < pageSize ||
        record.kinds.size() < size_t(columnCount) || record.sizes.size() < size_t(columnCount))
        return false;
    std::string tail;
    // Every column from the stanza id on adds its bytes to the tail; a non-text column there with
    // a nonzero size makes the record pass as not ending in another cell.
    for (int32_t c = stanzaIdColumn; c < columnCount; ++c) {
        const uint32_t kind = record.kinds[size_t(c)];
        if (isTextOrBlob(kind))
            tail += record.Bytes(c);
        else if (record.sizes[size_t(c)] != 0)
            return false;
    }
    const std::string_view page(reinterpret_cast<const char*>(pageBuffer.data()), size_t(pageSize));
    const size_t at = page.find(tail);
    // The tail must appear exactly once on the page; an empty or repeated tail cannot be placed,
    // and the record is kept.
    if (tail.empty() || at == std::string_view::npos || page.find(tail, at + 1) != std::string_view::npos)
        return false;
    // Example: a 30-byte tail found at page offset 1000 asks whether a cell begins inside the 30
    // bytes that end at offset 1030.
    return CellBeginsInsideEnd(at + tail.size(), tail.size());
}

void CWaChat::AppendMessageRow(std::unique_ptr<WaMessageRow> row) {
    const WaMessageRow* r = messageRows.append(std::move(row));
    // The key views the stanza id owned by the appended row and stays valid until ClearRows.
    messageKeys.emplace(r->date, std::string_view(r->stanzaId));
}

void CWaChat::BuildRecords() {
    RecordList<WaChatRecord>& chats = owner->WaChatList();
    for (WaChatRecord* c = chats.first; c; c = c->next)
        chatBySession.emplace(c->sessionPk, c);
    progressDone = 0;
    progressTotal = messageRows.count;
    // Live rows come first, sorted by session and date, and carved rows follow in the order they
    // were carved; a cancel stops the loop, but the rows are still freed.
    for (const WaMessageRow* row = messageRows.first; row && !Cancelled(); row = row->next) {
        ReportProgress(3, false);
        BuildMessage(*row);
    }
    AddProgressStep(1);
    // Every view into the rows is released here, so nothing built later may point into them.
    ClearRows();
    AddProgressStep(1);
}

void CWaChat::BuildMessage(const WaMessageRow& row) {
    // The session; a message of a hidden or missing session gets an unknown session,
    // named by the number of unknown sessions before it.
    WaSessionRow* session = nullptr;
    if (const auto it = sessionByPk.find(row.chatSession); it != sessionByPk.end()) {
        session = it->second;
    } else {
        auto unknown = std::make_unique<WaSessionRow>();
        unknown->sessionType = 2;
        unknown->pk = row.chatSession;
        // The first unknown session is named "0" and the next "1"; adding it to sessionByPk lets
        // later messages of the same key reuse it.
        unknown->name = std::to_string(unknownSessions.count);
        session = unknownSessions.append(std::move(unknown));
        sessionByPk.emplace(session->pk, session);
    }

    WaChatRecord* chat = nullptr;
    if (const auto it = chatBySession.find(row.chatSession); it != chatBySession.end()) {
        chat = it->second;
    } else {
        auto fresh = std::make_unique<WaChatRecord>();
        fresh->sessionType = session->sessionType;
        fresh->sessionPk = session->pk;
        fresh->jid = session->jid;
        fresh->name = session->name;
        chat = owner->WaChatList().append(std::move(fresh));
        chatBySession.emplace(chat->sessionPk, chat);
    }
    // One carved message marks its whole chat as deleted.
    if (row.deleted) chat->deleted = true;

    auto message = std::make_unique<WaMessageRecord>();
    message->deleted = row.deleted;
    message->fromMe = row.fromMe;
    message->type = row.messageType;
    message->date = row.date;
    const int32_t type = row.messageType;
    // The type < 32 guard keeps the shift within the width of the mask; negative types skip the
    // media lookup.
    if (type >= 0 && type < 32 && ((kMediaTypeMask >> type) & 1u) != 0) {
        if (const auto it = mediaByPk.find(row.mediaItem); it != mediaByPk.end()) {
            const WaMediaItemRow& item = *it->second;
            // Type 4 takes the parsed cards and type 5 the coordinates; every other media type
            // takes the author and the local path.
            if (type == 4) {
                message->vCardText = item.vCardText;
            } else if (type == 5) {
                message->location = locationText(item.latitude, item.longitude);
            } else {
                message->mediaAuthor = item.authorName;
                message->mediaPath = item.localPath;
            }
        }
    } else if (type == 0) {
        message->text = row.text;
    } else if (type == 10 &&
               (row.groupEventType == kGroupEventJoined || row.groupEventType == kGroupEventOther)) {
        message->type = kNoticeType;
        // eventFlag is true only for the joined event (1), and false for event 4.
        message->eventFlag = row.groupEventType == kGroupEventJoined;
    }

    if (!row.fromMe) {
        if (session->sessionType == 1) {
            if (const auto it = session->memberByPk.find(row.groupMember); it != session->memberByPk.end()) {
                message->senderJid = it->second->jid;
                message->senderName = it->second->name;
            }
        } else if (session->sessionType == 0) {
            message->senderJid = session->jid;
            message->senderName = session->name;
        }
    }
    chat->messages.append(std::move(message));
}
