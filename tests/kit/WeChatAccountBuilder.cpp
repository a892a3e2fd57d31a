/*
 * Collects a WeChat account's friends and its messages across several stores (main chat database,
 * message_1/2, brand, search index, session files, local store), and for each message a parser
 * should report records a Truth entry saying whether it counts as deleted and whether its bytes
 * still exist. Every Add* call must come before Write. Write renders the chat databases through
 * WriteChatDb, the contact and search databases, the session and local-store files, and either a
 * settings file or a keyed archive, all under a folder named by the MD5 of the account id. The
 * search database is written after the chat databases because WriteChatDb appends the rows of
 * indexed dropped chats to indexCopies. NoteSurvivors recomputes bytesSurvive from the bytes
 * actually written.
 */
#include "tests/kit/WeChatAccountBuilder.h"

#include "core/util/MD5_CTX.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/ProtoWriter.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <unordered_map>

namespace kit {

namespace fs = std::filesystem;

namespace {

// Returns the whole file as bytes, or an empty string when it cannot be opened.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates parent folders, ignoring their errors; a failed write is reported as a non-fatal gtest
// failure.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A WCDB remark blob: nickname (field 1), alias (2), remark (3).
std::string remarkBlob(const std::string& nick, const std::string& alias, const std::string& remark) {
    ProtoWriter w;
    w.Bytes(1, nick).Bytes(2, alias).Bytes(3, remark);
    return w.str();
}

} // namespace

WeChatAccountBuilder::WeChatAccountBuilder(std::string accountId, std::string nickName, bool settingsFile)
    : accountId(std::move(accountId)), nickName(std::move(nickName)), settingsFile(settingsFile) {}

// The same name is used to create, fill, delete from and drop a peer's table.
std::string WeChatAccountBuilder::ChatTable(const std::string& peer) {
    return "Chat_" + getMd5String(peer);
}

// Pads with " padding" until the text is at least 140 bytes. For example, "hi" becomes 146 bytes
// after 18 pads.
std::string WeChatAccountBuilder::LongText(const std::string& text) {
    std::string out = text;
    while (out.size() < 140)
        out += " padding";
    return out;
}

std::string WeChatAccountBuilder::RelativeFolder() const {
    return "Documents/" + getMd5String(accountId);
}

std::string WeChatAccountBuilder::AccountFolder() const {
    return "/var/mobile/Applications/com.tencent.xin/" + RelativeFolder();
}

// Friends go to both the chat database Friend table and the contact database. `contacts` receives
// a parallel entry.
void WeChatAccountBuilder::AddFriend(const std::string& userName, const std::string& nick,
                                     const std::string& remark) {
    friends.push_back({userName, nick, remark, false});
    contacts.push_back({userName, nick, remark, false});
}

// Kept out of the chat database Friend table. In the contact database the row is inserted and then
// deleted.
void WeChatAccountBuilder::AddDeletedFriend(const std::string& userName, const std::string& nick,
                                            const std::string& remark) {
    friends.push_back({userName, nick, remark, true});
    contacts.push_back({userName, nick, remark, true});
}

// The alias goes only into the contact remark blob. Strangers are written with type 0 and are left
// out of the chat database Friend table.
void WeChatAccountBuilder::AddStranger(const std::string& userName, const std::string& nick,
                                       const std::string& alias) {
    friends.push_back({userName, nick, "", false, true, alias});
    contacts.push_back({userName, nick, "", false, true});
}

// Messages to be deleted are padded first, so the row, the Truth and the returned copy all hold
// the padded text. svrId 0 means the next counter value is used. Local ids come from one counter
// shared by all stores. Outside the index, bytesSurvive starts false and is only set later by
// NoteSurvivors.
WeChatAccountBuilder::Message WeChatAccountBuilder::AddMessage(Store store, Message message,
                                                               bool deleteAfter) {
    if (deleteAfter) message.text = LongText(message.text);
    if (message.svrId == 0) message.svrId = nextSvrId++;
    Row row{message, nextLocalId++, deleteAfter};
    rows[store].push_back(row);
    Truth t;
    t.store = store;
    t.message = message;
    // A row only in the search index or read from the official-account database as
    // recovered counts as deleted.
    t.deleted = deleteAfter || store == FtsIndex;
    t.bytesSurvive = store == FtsIndex;
    truth.push_back(t);
    return message;
}

// Adds a row that is written and then deleted, with no Truth entry, so a parser reporting it is
// not matched to any expected message.
void WeChatAccountBuilder::AddStaleCopy(Store store, const Message& message) {
    Message m = message;
    if (m.svrId == 0) m.svrId = nextSvrId++;
    staleCopies[store].push_back({m, nextLocalId++, true});
}

// Also queues the row, with the same local id, for the search database. If deleteAfter is set,
// WriteFtsDb lists it in the delete table.
WeChatAccountBuilder::Message WeChatAccountBuilder::AddIndexedMessage(Message message, bool deleteAfter,
                                                                      Store store) {
    Message stored = AddMessage(store, std::move(message), deleteAfter);
    indexCopies.push_back(rows[store].back());
    return stored;
}

// Messages get the peer, padding and a server id here, but local ids only when WriteChatDb inserts
// them. The table is dropped after its rows are written.
void WeChatAccountBuilder::AddDroppedChat(const std::string& peer, std::vector<Message> messages,
                                          bool indexed, Store store) {
    for (Message& m : messages) {
        m.peer = peer;
        m.text = LongText(m.text);
        if (m.svrId == 0) m.svrId = nextSvrId++;
        Truth t;
        t.store = store;
        t.message = m;
        t.deleted = true;
        truth.push_back(t);
    }
    droppedChats.push_back({peer, std::move(messages), indexed, store});
}

void WeChatAccountBuilder::AddSession(const std::string& peer, const std::string& nick, const Message& last) {
    Message m = last;
    m.peer = peer;
    sessions.push_back({peer, nick, m});
    Truth t;
    t.store = SessionFile;
    t.message = m;
    t.deleted = true;
    t.bytesSurvive = true;
    truth.push_back(t);
}

// With `copy` set, the message is written to the local store but expects no report of its own.
void WeChatAccountBuilder::AddLocalStore(const Message& message, bool copy) {
    localStore.push_back(message);
    if (copy) return;
    Truth t;
    t.store = LocalStore;
    t.message = message;
    t.deleted = true;
    t.bytesSurvive = true;
    truth.push_back(t);
}

void WeChatAccountBuilder::AddFtsLayoutB(const Message& message) {
    ftsLayoutB.push_back(message);
    Truth t;
    t.store = FtsIndex;
    t.message = message;
    t.deleted = true;
    t.bytesSurvive = true;
    truth.push_back(t);
}

// Order within one transaction: the Friend tables (main database only), then dropped chats, rows
// and stale copies, then deletion of every deleteAfter row, and last the dropping of the dropped
// chats' tables.
void WeChatAccountBuilder::WriteChatDb(const fs::path& path, Store store, bool withFriends) {
    FixtureDb db(path);
    db.exec("BEGIN");
    if (withFriends) {
        db.exec(
            "CREATE TABLE Friend(UsrName TEXT, NickName TEXT, Type INTEGER);"
            "CREATE TABLE Friend_Ext(UsrName TEXT, ConRemark TEXT, ConStrRes2 TEXT, ConChatRoomMem TEXT);");
        for (const Friend& f : friends) {
            if (f.deleted || f.stranger) continue;
            db.insert("Friend", {"UsrName", "NickName", "Type"}, {f.userName, f.nickName, int64_t(3)});
            if (!f.remark.empty()) db.insert("Friend_Ext", {"UsrName", "ConRemark"}, {f.userName, f.remark});
        }
    }
    std::set<std::string> made;
    // Creates each chat table at most once per database.
    auto table = [&](const std::string& peer) {
        const std::string name = ChatTable(peer);
        if (made.insert(name).second) db.exec("CREATE TABLE " + name + kWeChatChatColumns + ";");
        return name;
    };
    // Status 2 and ImgStatus 0 for every row; Des is 0 for own messages and 1 otherwise.
    auto insert = [&](const std::string& name, const Message& m, int64_t localId) {
        db.insert(name,
                  {"MesLocalID", "MesSvrID", "CreateTime", "Message", "Status", "ImgStatus", "Type", "Des"},
                  {localId, m.svrId, m.time, m.text, int64_t(2), int64_t(0), int64_t(m.type),
                   int64_t(m.fromMe ? 0 : 1)});
    };
    for (const DroppedChat& chat : droppedChats) {
        if (chat.store != store) continue;
        const std::string name = table(chat.peer);
        for (const Message& m : chat.messages) {
            // Indexed dropped-chat messages are queued as deleted with the local id they are
            // inserted under.
            if (chat.indexed) indexCopies.push_back({m, nextLocalId, true});
            insert(name, m, nextLocalId++);
        }
    }
    for (const Row& r : rows[store])
        insert(table(r.message.peer), r.message, r.localId);
    for (const Row& r : staleCopies[store])
        insert(table(r.message.peer), r.message, r.localId);
    for (const std::vector<Row>* list : {&rows[store], &staleCopies[store]})
        for (const Row& r : *list)
            if (r.deleteAfter)
                db.deleteWhere(ChatTable(r.message.peer), "MesLocalID=" + std::to_string(r.localId));
    for (const DroppedChat& chat : droppedChats)
        if (chat.store == store) db.exec("DROP TABLE " + ChatTable(chat.peer) + ";");
    db.exec("COMMIT");
    db.close();
}

// Rowids start at 300. Each friend gets fixed local and other blobs, a remark blob, a head-image
// URL and a profile. Deleted friends are removed by userName after all inserts.
void WeChatAccountBuilder::WriteContactDb(const fs::path& path) {
    FixtureDb db(path);
    db.exec("BEGIN");
    db.exec("CREATE TABLE Friend(userName TEXT, type INTEGER, certificationFlag INTEGER, imgStatus INTEGER, "
            "dbContactLocal BLOB, dbContactOther BLOB, dbContactRemark BLOB, dbContactHeadImage BLOB, "
            "dbContactProfile BLOB, dbContactSocial BLOB, dbContactChatRoom BLOB)");
    int64_t rowid = 300;
    for (const Friend& f : friends) {
        ProtoWriter head;
        head.VarintField(1, 1).Bytes(2, "http://head.test/" + f.userName + std::string(60, 'h'));
        ProtoWriter profile;
        profile.VarintField(1, 1)
            .Bytes(2, "Country")
            .Bytes(3, "Province")
            .Bytes(4, "City")
            .Bytes(5, "Signature");
        db.run("INSERT INTO "
               "Friend(rowid,userName,type,certificationFlag,imgStatus,dbContactLocal,dbContactOther,"
               "dbContactRemark,dbContactHeadImage,dbContactProfile,dbContactSocial,dbContactChatRoom) "
               "VALUES(?1,?2,?3,0,1,?4,?5,?6,?7,?8,NULL,NULL)",
               {rowid++, f.userName, int64_t(f.stranger ? 0 : 3), Blob{"\x0a\x02local"},
                Blob{"\x0a\x02other"}, Blob{remarkBlob(f.nickName, f.alias, f.remark)}, Blob{head.str()},
                Blob{profile.str()}});
    }
    for (const Friend& f : friends)
        if (f.deleted) db.deleteWhere("Friend", "userName='" + f.userName + "'");
    db.exec("COMMIT");
    db.close();
}

// Usernameids are handed out as 1, 2, ... in the order peers first appear, and each new one gets
// an fts_username_id row. Index-store rows and indexCopies go into the fts4 table; indexCopies
// deleted after writing also go into fts_msg_delete_table. Layout-B messages go into the plain
// content table with local ids from 5000.
void WeChatAccountBuilder::WriteFtsDb(const fs::path& path) {
    FixtureDb db(path);
    db.exec("BEGIN");
    db.exec(
        "CREATE TABLE fts_username_id(usernameid INTEGER PRIMARY KEY, UsrName TEXT, validfalg INTEGER, "
        "preCursorMesId INTEGER, tableid INTEGER, nextCursorMesId INTEGER);"
        "CREATE TABLE fts_msg_delete_table(userNameId INTEGER, localId INTEGER);"
        "CREATE VIRTUAL TABLE fts_message_table_0 USING fts4(usernameid, MesLocalID, CreateTime, Message);"
        "CREATE TABLE fts_message_table_1_content(docid INTEGER PRIMARY KEY, c0CreateTime, c1MesLocalID, "
        "c2Message, c3Reserved, c4Reserved, c5usernameid);");
    std::map<std::string, int64_t> ids;
    auto idOf = [&](const std::string& peer) {
        auto it = ids.find(peer);
        if (it != ids.end()) return it->second;
        const int64_t id = int64_t(ids.size()) + 1;
        ids[peer] = id;
        db.insert("fts_username_id",
                  {"usernameid", "UsrName", "validfalg", "preCursorMesId", "tableid", "nextCursorMesId"},
                  {id, peer, int64_t(1), int64_t(0), int64_t(0), int64_t(0)});
        return id;
    };
    for (const Row& r : rows[FtsIndex])
        db.run("INSERT INTO fts_message_table_0(usernameid, MesLocalID, CreateTime, Message) "
               "VALUES(?1,?2,?3,?4)",
               {idOf(r.message.peer), r.localId, r.message.time, r.message.text});
    for (const Row& r : indexCopies) {
        db.run("INSERT INTO fts_message_table_0(usernameid, MesLocalID, CreateTime, Message) "
               "VALUES(?1,?2,?3,?4)",
               {idOf(r.message.peer), r.localId, r.message.time, r.message.text});
        if (r.deleteAfter)
            db.run("INSERT INTO fts_msg_delete_table(userNameId, localId) VALUES(?1,?2)",
                   {idOf(r.message.peer), r.localId});
    }
    int64_t localId = 5000;
    for (const Message& m : ftsLayoutB)
        db.run("INSERT INTO fts_message_table_1_content(c0CreateTime,c1MesLocalID,c2Message,c5usernameid) "
               "VALUES(?1,?2,?3,?4)",
               {m.time, localId++, m.text, idOf(m.peer)});
    db.exec("COMMIT");
    db.close();
}

// A contact block nested under field 1, and the last message under field 2. The message's sender
// in field 8 is the account id for own messages and the peer otherwise.
std::string WeChatAccountBuilder::SessionBytes(const std::string& peer, const std::string& nick,
                                               const Message& last) const {
    ProtoWriter block;
    block.VarintField(10, 1).Bytes(4, nick).Bytes(1, peer).Bytes(6, "").Bytes(2, "").Bytes(
        14, "http://head.test/" + peer);
    ProtoWriter contact;
    contact.Bytes(9, "a signature").Nested(1, block);
    ProtoWriter message;
    // Writes the time under field 7 through VarintWidth with a width of 5.
    message.Tag(7, 0).VarintWidth(uint64_t(last.time), 5);
    message.Bytes(11, last.text);
    message.VarintField(12, 1); // the bytes before the sender are passed over
    message.Bytes(8, last.fromMe ? accountId : peer).Bytes(9, "extra");
    ProtoWriter file;
    file.Nested(1, contact).Nested(2, message);
    return file.str();
}

// 32 zero bytes first. Then, per message, the time without a field key, the text in field 11,
// flags and type, and sender and receiver in fields 8 and 9, swapped by fromMe. Each message is
// followed by 8 zero bytes.
std::string WeChatAccountBuilder::LocalStoreBytes() const {
    ProtoWriter out;
    out.Raw(std::string(32, '\0'));
    for (const Message& m : localStore) {
        out.VarintWidth(uint64_t(m.time), 5);
        out.Bytes(11, m.text)
            .VarintField(5, 1)
            .VarintField(1, 1)
            .VarintField(2, 1)
            .VarintField(3, uint64_t(m.type));
        out.VarintField(4, 0).VarintField(6, 0);
        out.Bytes(8, m.fromMe ? accountId : m.peer).Bytes(9, m.fromMe ? m.peer : accountId).Bytes(10, "");
        out.Raw(std::string(8, '\0'));
    }
    return out.str();
}

// Builds a binary plist shaped as an NSKeyedArchiver archive. Its `$objects` hold "$null", an
// empty dict, the account id, the nickname and three URLs. The buffer from plist_to_bin is freed
// with free; if none comes back, the result is empty.
std::string WeChatAccountBuilder::ArchiveBytes() const {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, plist_new_dict());
    plist_array_append_item(objects, plist_new_string(accountId.c_str()));
    plist_array_append_item(objects, plist_new_string(nickName.c_str()));
    plist_array_append_item(objects, plist_new_string(("http://avatar.test/" + accountId + "/0").c_str()));
    plist_array_append_item(objects, plist_new_string(("http://avatar.test/" + accountId + "/132").c_str()));
    plist_array_append_item(objects, plist_new_string("http://avatar.test/after-the-end"));
    plist_dict_set_item(root, "$objects", objects);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    std::string out = data ? std::string(data, length) : std::string();
    free(data);
    plist_free(root);
    return out;
}

// Raw header, then key/value entries. Each entry is the key length as one byte, the key, the inner
// length, and the inner value (its own length plus its bytes). For example, value("88", "abc")
// writes 02 "88" 04 03 "abc". A marker and a length-prefixed avatar URL follow.
std::string WeChatAccountBuilder::SettingsBytes() const {
    ProtoWriter w;
    w.Raw("header").Raw(accountId).Raw("pad");
    auto value = [&w](const std::string& key, const std::string& v) {
        ProtoWriter inner;
        inner.Varint(v.size()).Raw(v);
        w.Byte(uint8_t(key.size())).Raw(key).Varint(inner.size()).Raw(inner.str());
    };
    value("87", accountId);
    value("88", nickName);
    w.Raw("xxxxheadimgurl");
    ProtoWriter head;
    const std::string url = "http://avatar.test/" + accountId + "/132";
    head.Varint(url.size()).Raw(url);
    w.Varint(head.size()).Raw(head.str());
    return w.str();
}

// Only runs when noteSurvivors is set. Each deleted Truth of this store with a non-empty text is
// reset and then looked for in the written file. Entries with an empty text keep their earlier
// value.
void WeChatAccountBuilder::NoteSurvivors(const fs::path& file, Store store) {
    if (!noteSurvivors) return;
    const std::string bytes = readFile(file);
    // Texts of at least kKey bytes are found by their first kKey bytes in one pass over
    // the file (a large account holds many); shorter ones one by one.
    constexpr size_t kKey = 12;
    // The views point into texts held in `truth`, which this function does not grow.
    std::unordered_multimap<std::string_view, Truth*> byKey;
    for (Truth& t : truth) {
        if (t.store != store || !t.deleted || t.message.text.empty()) continue;
        const std::string& text = t.message.text;
        t.bytesSurvive = false;
        if (text.size() >= kKey)
            byKey.emplace(std::string_view(text).substr(0, kKey), &t);
        else
            t.bytesSurvive = bytes.find(text) != std::string::npos;
    }
    if (byKey.empty()) return;
    const std::string_view all(bytes);
    for (size_t at = 0; at + kKey <= all.size(); ++at) {
        const auto [from, to] = byKey.equal_range(all.substr(at, kKey));
        for (auto it = from; it != to; ++it) {
            const std::string& text = it->second->message.text;
            // Skips texts already found. substr stops at the end of the file, so a match cut short
            // there does not count.
            if (!it->second->bytesSurvive && all.substr(at, text.size()) == text)
                it->second->bytesSurvive = true;
        }
    }
}

// A non-empty chatDbSource is copied in as MM.sqlite without being built or checked by
// NoteSurvivors. Each message database is written only when its store has rows, stale copies or
// dropped chats, and it gets an empty -wal and a 32-byte zero -shm beside it.
void WeChatAccountBuilder::Write(BackupBuilder& backup, const fs::path& scratch) {
    const fs::path dir = scratch / getMd5String(accountId);
    fs::create_directories(dir);
    const std::string folder = RelativeFolder();
    const std::string domain = Domain();

    if (chatDbSource.empty()) {
        WriteChatDb(dir / "MM.sqlite", MainDb, true);
        NoteSurvivors(dir / "MM.sqlite", MainDb);
        backup.AddFileFrom(domain, folder + "/DB/MM.sqlite", dir / "MM.sqlite");
    } else {
        backup.AddFileFrom(domain, folder + "/DB/MM.sqlite", chatDbSource);
    }
    WriteContactDb(dir / "WCDB_Contact.sqlite");
    backup.AddFileFrom(domain, folder + "/DB/WCDB_Contact.sqlite", dir / "WCDB_Contact.sqlite");
    for (Store s : {MessageDb1, MessageDb2}) {
        bool dropped = false;
        for (const DroppedChat& chat : droppedChats)
            dropped = dropped || chat.store == s;
        if (rows[s].empty() && staleCopies[s].empty() && !dropped) continue;
        const std::string name = s == MessageDb1 ? "message_1.sqlite" : "message_2.sqlite";
        WriteChatDb(dir / name, s, false);
        NoteSurvivors(dir / name, s);
        backup.AddFileFrom(domain, folder + "/DB/" + name, dir / name);
        backup.AddFile(domain, folder + "/DB/" + name + "-wal", "");
        backup.AddFile(domain, folder + "/DB/" + name + "-shm", std::string(32, '\0'));
    }
    if (!rows[BrandDb].empty()) {
        WriteChatDb(dir / "BrandMsg.db", BrandDb, false);
        NoteSurvivors(dir / "BrandMsg.db", BrandDb);
        backup.AddFileFrom(domain, folder + "/Brand/BrandMsg.db", dir / "BrandMsg.db");
    }
    // Checked after the chat databases, whose writing may have added entries to indexCopies.
    if (!rows[FtsIndex].empty() || !ftsLayoutB.empty() || !indexCopies.empty()) {
        WriteFtsDb(dir / "fts_message.db");
        backup.AddFileFrom(domain, folder + "/fts/fts_message.db", dir / "fts_message.db");
    }
    for (size_t i = 0; i < sessions.size(); ++i)
        backup.AddFile(domain, folder + "/session/data/" + getMd5String(sessions[i].peer),
                       SessionBytes(sessions[i].peer, sessions[i].nickName, sessions[i].last));
    if (!localStore.empty()) backup.AddFile(domain, folder + "/session/lsm_data/store0", LocalStoreBytes());
    // The settings file lies outside the account folder and is named by the account id; otherwise
    // a keyed archive goes inside the folder.
    if (settingsFile)
        backup.AddFile(domain, "Documents/MMappedKV/mmsetting.archive." + accountId, SettingsBytes());
    else
        backup.AddFile(domain, folder + "/mmsetting.archive", ArchiveBytes());
}

} // namespace kit
