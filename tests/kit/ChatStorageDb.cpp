/*
 * Creates a chat message store on a FixtureDb and fills it one row at a time. The constructor runs
 * a single schema script that makes five tables and an index on the message table's session
 * column. Each Add method then calls FixtureDb::insert once for one table and returns the key that
 * insert reports. Values the caller doesn't choose are written as fixed constants. Arguments are
 * Values, so a test can store integers, doubles, text or NULL in the chosen columns.
 */
#include "tests/kit/ChatStorageDb.h"

namespace kit {

namespace {

// Every table has Z_PK as INTEGER PRIMARY KEY, so Z_PK is the rowid: an insert that gives NULL or
// omits Z_PK gets the next free one. The statements have no IF NOT EXISTS, so they fail on a file
// that already holds these tables.
constexpr const char* kSchema = R"(
CREATE TABLE ZWACHATSESSION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZARCHIVED INTEGER,
  ZHIDDEN INTEGER, ZSESSIONTYPE INTEGER, ZUNREADCOUNT INTEGER, ZLASTMESSAGEDATE TIMESTAMP, ZCONTACTJID VARCHAR,
  ZPARTNERNAME VARCHAR, ZLASTMESSAGETEXT VARCHAR );
CREATE TABLE ZWAPROFILEPUSHNAME ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZJID VARCHAR,
  ZPUSHNAME VARCHAR );
CREATE TABLE ZWAGROUPMEMBER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZISACTIVE INTEGER,
  ZCHATSESSION INTEGER, ZCONTACTNAME VARCHAR, ZMEMBERJID VARCHAR );
CREATE TABLE ZWAMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZISFROMME INTEGER,
  ZMESSAGESTATUS INTEGER, ZMESSAGETYPE INTEGER, ZGROUPEVENTTYPE INTEGER, ZCHATSESSION INTEGER,
  ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR,
  ZSTANZAID VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR );
CREATE TABLE ZWAMEDIAITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFILESIZE INTEGER,
  ZMESSAGE INTEGER, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZAUTHORNAME VARCHAR, ZMEDIALOCALPATH VARCHAR,
  ZVCARDSTRING VARCHAR );
CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION);
)";

} // namespace

ChatStorageDb::ChatStorageDb(const std::filesystem::path& path, int pageSize) : db_(path, pageSize) {
    db_.exec(kSchema);
}

int64_t ChatStorageDb::AddSession(const Value& jid, const Value& partnerName, const Value& sessionType,
                                  bool hidden) {
    // The archived flag and unread count are always 0 and hidden becomes 0 or 1. ZLASTMESSAGEDATE
    // and ZLASTMESSAGETEXT are left NULL.
    return db_.insert("ZWACHATSESSION",
                      {"Z_ENT", "Z_OPT", "ZARCHIVED", "ZHIDDEN", "ZSESSIONTYPE", "ZUNREADCOUNT",
                       "ZCONTACTJID", "ZPARTNERNAME"},
                      {int64_t(4), int64_t(1), int64_t(0), int64_t(hidden ? 1 : 0), sessionType, int64_t(0),
                       jid, partnerName});
}

int64_t ChatStorageDb::AddPushName(const Value& jid, const Value& name) {
    return db_.insert("ZWAPROFILEPUSHNAME", {"Z_ENT", "Z_OPT", "ZJID", "ZPUSHNAME"},
                      {int64_t(12), int64_t(1), jid, name});
}

int64_t ChatStorageDb::AddGroupMember(const Value& session, const Value& memberJid) {
    return db_.insert("ZWAGROUPMEMBER", {"Z_ENT", "Z_OPT", "ZISACTIVE", "ZCHATSESSION", "ZMEMBERJID"},
                      {int64_t(6), int64_t(1), int64_t(1), session, memberJid});
}

int64_t ChatStorageDb::AddMediaItem(const MediaItem& item) {
    // ZFILESIZE is always 0, and ZMESSAGE is not set, so a media item does not point back to its
    // message; only the message's ZMEDIAITEM links the two.
    return db_.insert("ZWAMEDIAITEM",
                      {"Z_ENT", "Z_OPT", "ZFILESIZE", "ZLATITUDE", "ZLONGITUDE", "ZAUTHORNAME",
                       "ZMEDIALOCALPATH", "ZVCARDSTRING"},
                      {int64_t(8), int64_t(1), int64_t(0), item.latitude, item.longitude, item.author,
                       item.localPath, item.vCard});
}

int64_t ChatStorageDb::AddMessage(const Message& m) {
    // Z_PK is passed through, so reusing a pk already in the table breaks the primary key.
    // ZMESSAGEDATE and ZSENTDATE both get m.date, and ZTOJID is always NULL.
    return db_.insert("ZWAMESSAGE",
                      {"Z_PK", "Z_ENT", "Z_OPT", "ZISFROMME", "ZMESSAGESTATUS", "ZMESSAGETYPE",
                       "ZGROUPEVENTTYPE", "ZCHATSESSION", "ZGROUPMEMBER", "ZMEDIAITEM", "ZMESSAGEDATE",
                       "ZSENTDATE", "ZFROMJID", "ZSTANZAID", "ZTEXT", "ZTOJID"},
                      {m.pk, int64_t(9), int64_t(1), m.fromMe, int64_t(8), m.type, m.groupEventType,
                       m.session, m.groupMember, m.mediaItem, m.date, m.date, m.fromJid, m.stanzaId, m.text,
                       nullptr});
}

void ChatStorageDb::DeleteMessages(const std::string& where) {
    db_.deleteWhere("ZWAMESSAGE", where);
}

} // namespace kit
