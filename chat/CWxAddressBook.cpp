/*
 * Collects one backup account's contacts from two SQLite databases and from freed cells of the
 * contacts database's Friend table, then hands them to the owner as contact records. Scan fixes
 * the order: the account's own record first, then Friend and Friend_Ext of the chat database, then
 * Friend of the contacts database with its five blob columns decoded, then the carve, then the
 * merge. Every source adds rows to `rows`, and `rowByName` indexes them by user name. The carve
 * callbacks act only while `carvingFriend` is set. MergeContacts turns each row into a record,
 * with member records for groups, and then drops the rows unless the owner's stop-rest flag is
 * set.
 */
#include "chat/CWxAddressBook.h"

#include "chat/WxContactBlob.h"
#include "chat/WxContactOps.h"
#include "core/sqlite/CarvedColumn.h"
#include "core/util/CommonUtils.h"
#include "core/records/ScanDataType.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "core/backup/WxAccountEntry.h"
#include "core/records/WxContactRecord.h"
#include "core/sqlite/IParserOwner.h"
#include "core/sqlite/SqliteDeleters.h"

#include <cstring>
#include <memory>
#include <unordered_set>

namespace {

// Gives the column's text up to its first NUL, or all of its bytes when there is none, so the
// bytes "abc\0de" give "abc". A NULL column gives an empty string.
std::string textToNul(sqlite3_stmt* st, int column) {
    const unsigned char* t = sqlite3_column_text(st, column);
    if (!t) return {};
    const int n = sqlite3_column_bytes(st, column);
    const void* nul = memchr(t, 0, size_t(n));
    return std::string(reinterpret_cast<const char*>(t),
                       nul ? size_t(static_cast<const unsigned char*>(nul) - t) : size_t(n));
}

using Decoder = void (*)(const uint8_t*, size_t, WxContactRow&);
// In the order of the blob columns: remark, head image, profile, social, chat room.
const Decoder kDecoders[5] = {wxParseRemarkBlob, wxParseHeadImageBlob, wxParseProfileBlob, wxParseSocialBlob,
                              wxParseChatRoomBlob};

} // namespace

CWxAddressBook::CWxAddressBook(IParserOwner* owner, int accountIndex)
    : CCommonInterFace(owner, ScanWxContacts), accountIndex(accountIndex) {}

CWxAddressBook::~CWxAddressBook() = default;

// Empty names are never indexed, so they find nothing. The index holds one row per name: the row
// of the last PushFront of that name, or else the first PushBack.
WxContactRow* CWxAddressBook::FindRow(const std::string& userName) {
    if (userName.empty()) return nullptr;
    auto it = rowByName.find(userName);
    return it == rowByName.end() ? nullptr : it->second;
}

// The row takes over the index entry for its name, so later FindRow calls return it instead of any
// earlier row of the same name.
WxContactRow& CWxAddressBook::PushFront(WxContactRow row) {
    rows.push_front(std::move(row));
    WxContactRow& r = rows.front();
    if (!r.userName.empty()) rowByName[r.userName] = &r;
    return r;
}

// emplace leaves an existing entry alone: a later back row with a name already indexed stays in
// rows, but FindRow does not return it.
WxContactRow& CWxAddressBook::PushBack(WxContactRow row) {
    rows.push_back(std::move(row));
    WxContactRow& r = rows.back();
    if (!r.userName.empty()) rowByName.emplace(r.userName, &r);
    return r;
}

// Returns only whether the contacts database opened; without it, the chat database is still read
// and the merge still runs.
bool CWxAddressBook::Scan() {
    if (Cancelled()) return false;
    const WxAccountEntry* account = owner->FindAccount(accountIndex);
    if (!account) return false;
    // Without the contacts database the owner record and the chat database's tables
    // are still read.
    const bool opened =
        !account->contactDbPath.empty() && Open(owner->BackupFilePath(account->contactDbPath).c_str(), false);

    // The own record goes to the owner directly as a live contact of kind 3. A matching row goes
    // to the front so that FindRow resolves the account's own name, for example when it is listed
    // as a group member.
    auto self = std::make_unique<WxContactRecord>();
    self->kind = 3;
    self->accountIndex = accountIndex;
    self->userName = account->userName;
    self->nickName = account->nickName;
    self->headImageUrl = account->headImageUrl;
    owner->AddWxContact(accountIndex, std::move(self), false);
    WxContactRow ownRow;
    ownRow.userName = account->userName;
    ownRow.nickName = account->nickName;
    ownRow.headImageUrl = account->headImageUrl;
    PushFront(std::move(ownRow));

    const std::string chatDb =
        account->chatDbPath.empty() ? std::string() : owner->BackupFilePath(account->chatDbPath);
    // Each step below advances progress by one whether or not it ran, so the step count is the
    // same with or without either database.
    SetProgressSteps(kProgressSteps);
    ReadMmFriend(chatDb);
    AddProgressStep(1);
    ReadMmFriendExt(chatDb);
    AddProgressStep(1);
    if (opened) ReadWcdbFriend();
    AddProgressStep(1);
    if (opened) BuildLiveCellMap();
    AddProgressStep(1);
    // carvingFriend gates the carve callbacks and is set only around this carve; other carving
    // through this object is accepted unchecked and adds no rows.
    if (opened) {
        carvingFriend = true;
        CarveTable("Friend");
        carvingFriend = false;
    }
    AddProgressStep(1);
    MergeContacts();
    return opened;
}

// Opens its own read-only connection to the chat database; a missing path or a failed open leaves
// the rows unchanged.
void CWxAddressBook::ReadMmFriend(const std::string& chatDb) {
    if (chatDb.empty() || Cancelled()) return;
    Connection db(openReadOnlyDatabase(chatDb));
    if (!db) return;
    // The count sizes the progress only: a damaged page fails it, not the rows before.
    const int n = countRows(db.get(), "Friend", "");
    progressDone = 0;
    // A count that fails or finds no rows (n ≤ 0) still gives a positive total of 1.
    progressTotal = n > 0 ? n : 1;
    StepRows(db.get(), LiveQuery("Friend", "Type,UsrName,NickName"), [&](sqlite3_stmt* st) {
        // The guard stops reports once progressDone reaches the total, for example when more rows
        // step than the count found.
        if (progressDone < progressTotal) ReportProgress(2, false);
        bool haveType = false, stop = false;
        int64_t type = 0;
        WxContactRow row;
        // Columns are matched by name, not position. A non-integer Type, or a UsrName that is not
        // text or is empty, stops the loop; the row is kept only if its user name was read before
        // that.
        for (int c = 0; c < 3 && !stop; ++c) {
            const char* name = sqlite3_column_name(st, c);
            const int t = sqlite3_column_type(st, c);
            if (!name) continue;
            if (strcmp(name, "Type") == 0) {
                if (t != SQLITE_INTEGER)
                    stop = true;
                else
                    type = sqlite3_column_int64(st, c), haveType = true;
            } else if (strcmp(name, "UsrName") == 0) {
                if (t != SQLITE_TEXT)
                    stop = true;
                else
                    row.userName = textToNul(st, c);
                if (row.userName.empty()) stop = true;
            } else if (strcmp(name, "NickName") == 0) {
                if (t == SQLITE_TEXT) row.nickName = textToNul(st, c);
            }
        }
        if (row.userName.empty()) return;
        int32_t kind = wxContactKindOfName(row.userName);
        // Only a name that wxContactKindOfName leaves at kind 0 is classed by Type: an odd value
        // keeps kind 0, exactly 4 gives kind 3, and any other even value (such as 0 or 2) stays
        // kind 0 but is marked deleted. A row with no integer Type keeps the name's kind and stays
        // live.
        if (kind == 0 && haveType) {
            if (type % 2 != 0)
                kind = 0;
            else if (type == 4)
                kind = 3;
            else
                row.deleted = true;
        }
        row.kind = uint32_t(kind);
        PushBack(std::move(row));
    });
}

// Adds the remark, the XML fields and the member list to rows already read. A user name not seen
// before gets a new live row with the kind its name gives.
void CWxAddressBook::ReadMmFriendExt(const std::string& chatDb) {
    if (chatDb.empty() || Cancelled()) return;
    Connection db(openReadOnlyDatabase(chatDb));
    if (!db) return;
    const int n = countRows(db.get(), "Friend_Ext", "");
    progressDone = 0;
    progressTotal = n > 0 ? n : 1;
    StepRows(db.get(), LiveQuery("Friend_Ext", "UsrName,ConRemark,ConStrRes2,ConChatRoomMem"),
             [&](sqlite3_stmt* st) {
                 if (progressDone < progressTotal) ReportProgress(2, false);
                 WxContactRow* row = nullptr;
                 for (int c = 0; c < 4; ++c) {
                     const char* name = sqlite3_column_name(st, c);
                     const int t = sqlite3_column_type(st, c);
                     if (!name) continue;
                     if (strcmp(name, "UsrName") == 0) {
                         if (t != SQLITE_TEXT) break;
                         const std::string user = textToNul(st, c);
                         if (user.empty()) break;
                         // The data goes to whichever row holds the index entry, which is the one
                         // FindRow returns.
                         row = FindRow(user);
                         if (!row) {
                             WxContactRow fresh;
                             fresh.userName = user;
                             fresh.kind = uint32_t(wxContactKindOfName(user));
                             row = &PushBack(std::move(fresh));
                         }
                         continue;
                     }
                     if (!row) break; // a column before the user name
                     // Non-text values are skipped. An empty ConRemark still overwrites the
                     // remark, but empty ConStrRes2 or ConChatRoomMem text is ignored.
                     if (t != SQLITE_TEXT) continue;
                     const std::string text = textToNul(st, c);
                     if (strcmp(name, "ConRemark") == 0)
                         row->remark = text;
                     else if (strcmp(name, "ConStrRes2") == 0 && !text.empty())
                         wxParseFriendExtXml(text, *row);
                     else if (strcmp(name, "ConChatRoomMem") == 0 && !text.empty())
                         wxSplitMemberText(text, *row);
                 }
             });
}

// blobs must hold five strings in kDecoders order. Empty ones are not decoded, so those fields
// keep whatever the row already had.
void CWxAddressBook::DecodeBlobs(WxContactRow& row, const std::string* blobs) {
    for (int i = 0; i < 5; ++i)
        if (!blobs[i].empty())
            kDecoders[i](reinterpret_cast<const uint8_t*>(blobs[i].data()), blobs[i].size(), row);
}

// db is the contacts database connection opened by Scan. Its rows are read in ascending type
// order.
void CWxAddressBook::ReadWcdbFriend() {
    if (!db || Cancelled()) return;
    static const char* const kBlobColumns[5] = {"dbContactRemark", "dbContactHeadImage", "dbContactProfile",
                                                "dbContactSocial", "dbContactChatRoom"};
    ReadRows(LiveQuery("Friend",
                       "type,userName,dbContactRemark,dbContactHeadImage,dbContactProfile,dbContactSocial,"
                       "dbContactChatRoom")
                 .OrderBy("type ASC"),
             [&](sqlite3_stmt* st) {
                 bool haveType = false, stop = false;
                 int64_t type = 0;
                 WxContactRow row;
                 std::string blobs[5];
                 for (int c = 0; c < 7 && !stop; ++c) {
                     const char* name = sqlite3_column_name(st, c);
                     const int t = sqlite3_column_type(st, c);
                     if (!name) continue;
                     if (strcmp(name, "type") == 0) {
                         if (t != SQLITE_INTEGER)
                             stop = true;
                         else
                             type = sqlite3_column_int64(st, c), haveType = true;
                     } else if (strcmp(name, "userName") == 0) {
                         if (t != SQLITE_TEXT)
                             stop = true;
                         else
                             row.userName = textToNul(st, c);
                         if (row.userName.empty()) stop = true;
                     } else {
                         // Only BLOB-typed values are copied; a value of any other type leaves
                         // that blob empty, so it is not decoded.
                         for (int i = 0; i < 5; ++i)
                             if (strcmp(name, kBlobColumns[i]) == 0 && t == SQLITE_BLOB)
                                 CopyColumnText(st, c, &blobs[i]);
                     }
                 }
                 if (row.userName.empty()) return;
                 int32_t kind = wxContactKindOfName(row.userName);
                 // Unlike the chat database read, every even type here gives kind 3, and no row is
                 // marked deleted.
                 if (kind == 0 && haveType) kind = (type % 2 != 0) ? 0 : 3;
                 row.kind = uint32_t(kind);
                 DecodeBlobs(row, blobs);
                 // Friends go to the front and take the index entry, so a friend read here
                 // replaces a same-name chat-database row for FindRow. Other kinds go to the back
                 // and leave any existing entry in place.
                 if (row.kind == 0)
                     PushFront(std::move(row));
                 else
                     PushBack(std::move(row));
             });
}

// Prepares only the Friend table, and fails if any of the seven columns that the live read uses is
// missing.
bool CWxAddressBook::PrepareTable() {
    if (tableName != "Friend") return false;
    static const char* const kNames[ColumnCount] = {"type",
                                                    "userName",
                                                    "dbContactRemark",
                                                    "dbContactHeadImage",
                                                    "dbContactProfile",
                                                    "dbContactSocial",
                                                    "dbContactChatRoom"};
    for (int i = 0; i < ColumnCount; ++i) {
        columnsOf[i] = GetColumnIndex(kNames[i]);
        if (columnsOf[i] < 0) return false;
    }
    // Each column gets a role and a mask of accepted value kinds. Columns not named below,
    // dbContactSocial among them, stay Other with an empty mask.
    roles.assign(size_t(columnCount), Other);
    acceptedKinds.assign(size_t(columnCount), 0);
    for (int c = 0; c < columnCount; ++c) {
        const std::string& name = columns[size_t(c)].name;
        Role r = Other;
        uint32_t kinds = 0;
        if (name == "userName")
            r = RoleUserName, kinds = kindBit(KindText);
        else if (name == "type")
            r = RoleType, kinds = kindBit(KindOne) | kindBit(KindInt8) | kindBit(KindInt16) |
                                  kindBit(KindInt24) | kindBit(KindInt32);
        else if (name == "certificationFlag" || name == "imgStatus")
            r = RoleFlag, kinds = kindBit(KindZero) | kindBit(KindOne) | kindBit(KindInt8) |
                                  kindBit(KindInt16) | kindBit(KindInt24) | kindBit(KindInt32);
        else if (name == "dbContactLocal" || name == "dbContactOther" || name == "dbContactHeadImage" ||
                 name == "dbContactProfile")
            r = RoleBlob, kinds = kindBit(KindBlob);
        else if (name == "dbContactRemark")
            r = RoleRemark, kinds = kindBit(KindBlob);
        else if (name == "dbContactChatRoom")
            r = RoleChatRoom, kinds = kindBit(KindNull) | kindBit(KindBlob);
        roles[size_t(c)] = r;
        acceptedKinds[size_t(c)] = kinds;
    }
    return true;
}

// Rejects values of out-of-range columns, and every value once the scan is cancelled. Outside the
// Friend carve, every other value is accepted.
bool CWxAddressBook::CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) {
    if (Cancelled() || column < 0 || column >= columnCount || size_t(column) >= roles.size()) return false;
    if (!carvingFriend) return true;
    switch (roles[size_t(column)]) {
    case RoleUserName:
        return kind == KindText && size > 0 && value->text && isAccountIdText(value->text);
    case RoleType:
        // These range checks accept the same kinds as the masks of PrepareTable only while the
        // kind enum runs KindZero, KindOne, Int8, Int16, Int24, KindInt32 in that order.
        return kind >= KindOne && kind <= KindInt32;
    case RoleFlag:
        return kind >= KindZero && kind <= KindInt32;
    case RoleBlob:
        return kind == KindBlob && size > 0 && value->blob && value->blob[0] != 0;
    case RoleRemark:
        // A remark blob must start with the byte 0x0A; the other blob roles only need a non-zero
        // first byte.
        return kind == KindBlob && size > 0 && value->blob && value->blob[0] == 0x0A;
    case RoleChatRoom:
        return kind == KindNull || (kind == KindBlob && size > 0 && value->blob && value->blob[0] != 0);
    default:
        return true;
    }
}

// Adds a carved Friend record as a deleted contact when its user name is text and has no row yet.
// Returns whether the record was added.
bool CWxAddressBook::OnCarvedRecord(CarvedRecord* record, int32_t rowid) {
    if (!record || Cancelled() || !carvingFriend) return false;
    const int userColumn = columnsOf[UserName];
    if (!carvedColumnIsText(*record, userColumn)) return false;
    const std::string user = carvedColumnText(*record, userColumn);
    if (user.empty() || FindRow(user)) return false;
    // A text Type gives no type, so the contact counts as no friend: a name of kind 0 then becomes
    // kind 3.
    const auto type = carvedColumnIsText(*record, columnsOf[Type])
                          ? std::nullopt
                          : carvedColumnInteger(*record, columnsOf[Type]);
    const bool isFriend = type && (*type % 2 != 0);
    WxContactRow row;
    row.deleted = true;
    row.userName = user;
    int32_t kind = wxContactKindOfName(user);
    if (kind == 0) kind = isFriend ? 0 : 3;
    row.kind = uint32_t(kind);
    std::string blobs[5];
    for (int i = 0; i < 5; ++i) {
        // Remark + i walks the five blob columns in kNames order, which is also the order of
        // kDecoders.
        const int c = columnsOf[Remark + i];
        if (carvedColumnIsText(*record, c)) blobs[i] = record->Bytes(c);
    }
    DecodeBlobs(row, blobs);
    // A record under the start of a live contact's user name, or that names nobody (no
    // nickname, alias or remark) under the name less its first byte, is that contact's
    // record cut short by the carve (its blobs read from the wrong bytes), not a contact
    // of its own.
    const bool nameless = row.nickName.empty() && row.alias.empty() && row.remark.empty();
    // For example, with a live name "abcdef", a carved "abc" is rejected as its start, and a
    // nameless carved "bcdef" is rejected as the name less its first byte.
    if (BeginsLiveName(row.userName) || (nameless && cutLiveNames.count(row.userName))) return false;
    PushFront(std::move(row));
    return true;
}

// Builds both sets once, on the first call, from the live rows present then whose names are longer
// than one byte. Carved rows added afterwards are deleted, so they would not enter the sets
// anyway.
bool CWxAddressBook::BeginsLiveName(const std::string& userName) {
    if (!cutNamesBuilt) {
        for (const WxContactRow& r : rows)
            if (!r.deleted && r.userName.size() > 1) {
                cutLiveNames.insert(r.userName.substr(1));
                liveNames.insert(r.userName);
            }
        cutNamesBuilt = true;
    }
    // A live name that begins with it and is longer: its end was cut.
    const auto at = liveNames.upper_bound(userName);
    // upper_bound returns the smallest live name greater than userName. If any live name extends
    // userName, that smallest one does, so one comparison is enough. For example, with
    // {"ab1","ac"}, both "ab" and "a" find "ab1" and match.
    return at != liveNames.end() && at->size() > userName.size() &&
           at->compare(0, userName.size(), userName) == 0;
}

// Skips names the owner already holds as chat contacts of this account, and empty names.
void CWxAddressBook::MergeRow(const WxContactRow& row) {
    if (owner->FindChatContact(row.userName.c_str(), accountIndex)) return;
    if (row.userName.empty()) return;
    auto record = std::make_unique<WxContactRecord>();
    auto fill = [this](WxContactRecord& r, const WxContactRow& from) {
        r.userName = from.userName;
        r.alias = from.alias;
        r.nickName = from.nickName;
        r.remark = from.remark;
        r.address = from.address;
        r.signature = from.signature;
        r.headImageUrl = from.headImageUrl;
        r.phone = from.phone;
        r.accountIndex = accountIndex;
    };
    fill(*record, row);
    record->deleted = row.deleted;
    record->kind = int32_t(row.kind);
    // A kind 2 row gets one kind 3 member record per entry of memberNames, each with this record
    // as its parent.
    if (row.kind == 2) {
        for (const std::string& name : row.memberNames) {
            auto member = std::make_unique<WxContactRecord>();
            // A member the account holds a record of is that record: deleted only when it
            // is, whatever became of the group, so that no live contact is offered a
            // second time as deleted (nor a deleted one as live).
            member->deleted = row.deleted;
            if (const WxContactRow* known = FindRow(name))
                fill(*member, *known), member->deleted = known->deleted;
            else
                member->userName = name, member->accountIndex = accountIndex;
            member->kind = 3;
            member->parent = record.get();
            record->members.append(std::move(member));
        }
    }
    owner->AddWxContact(accountIndex, std::move(record), row.deleted);
}

// Rows merge in list order, so front-pushed rows (carved rows, friends from the contacts database,
// the own row) come first.
void CWxAddressBook::MergeContacts() {
    progressDone = 0;
    progressTotal = int32_t(rows.size());
    // A live row stays live whatever its kind: someone the account knows but is not a
    // friend with (met in a group or a search, often with an alias) is a live contact of
    // kind 3, not a deleted friend.
    for (WxContactRow& row : rows) {
        // Cancelling stops the merge; the unmerged rows are still cleared below unless the
        // stop-rest flag is set.
        if (Cancelled()) break;
        ReportProgress(3, false);
        MergeRow(row);
    }
    AddProgressStep(1);
    // The index is cleared before the rows because it holds pointers into them. Afterwards FindRow
    // finds nothing.
    if (!owner->StopRestFlag()) {
        progressDone = 0;
        progressTotal = int32_t(rows.size());
        ReportProgressAt(3, progressTotal);
        rowByName.clear();
        rows.clear();
    }
    AddProgressStep(1);
}
