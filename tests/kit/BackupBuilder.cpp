/*
 * Builds a test device backup folder on disk. AddFile and AddFileFrom write each stored file at
 * once under its hashed stored path and record an Entry; AddFolder records an Entry alone. Finish
 * turns the recorded entries into the manifest of the chosen generation (packed Manifest.mbdb
 * bytes, or a SQLite Manifest.db whose rows carry binary-plist blobs), then writes Info.plist as
 * XML and Manifest.plist as binary. The setters only change fields that Finish reads, so they must
 * come before it. Errors go to the running gtest test through ADD_FAILURE and are not thrown, so
 * the build carries on after one.
 */
#include "tests/kit/BackupBuilder.h"

#include "core/backup/BackupFileRecord.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kit {

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    // Parent folders are made first and their error is ignored; if they are missing, the stream
    // fails below and that failure is reported. trunc replaces any earlier content.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // On failure the stream yields nothing, so the caller gets an empty string after the reported
    // failure.
    if (!in) ADD_FAILURE() << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string plistToBinary(plist_t root) {
    char* data = nullptr;
    uint32_t length = 0;
    // libplist allocates the buffer with malloc, so it is released with free; a null buffer gives
    // an empty string.
    plist_to_bin(root, &data, &length);
    std::string out = data ? std::string(data, length) : std::string();
    free(data);
    return out;
}

std::string plistToXml(plist_t root) {
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &data, &length);
    std::string out = data ? std::string(data, length) : std::string();
    free(data);
    return out;
}

// Writes a big-endian 16-bit length, then the bytes: "Library" (7 bytes) becomes 0x00 0x07 then
// "Library". 0xFFFF is kept for an absent string, so the longest allowed is 65534 bytes; a longer
// string is reported and nothing is appended.
void putString(std::string& out, const std::string& s) {
    // 16-bit length; 0xFFFF stands for an absent string.
    if (s.size() >= 0xFFFF) {
        ADD_FAILURE() << "a Manifest.mbdb string holds at most 65534 bytes (16-bit length), not " << s.size();
        return;
    }
    out += char((s.size() >> 8) & 0xFF);
    out += char(s.size() & 0xFF);
    out += s;
}
void putAbsent(std::string& out) {
    out += "\xFF\xFF";
}
// Most significant byte first, and bits above `bytes` are dropped: putBE(out, 0x41ED, 2) appends
// 0x41 then 0xED.
void putBE(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Only ASCII A to Z change, so hex digits come out in lower case and every other byte is kept.
std::string lowerHex(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return r;
}

// Seconds since 2001-01-01 for a Unix time (the plist date epoch).
constexpr int64_t kAppleEpoch = 978307200;

} // namespace

std::string buildMbdbBytes(const std::vector<BackupBuilder::Entry>& entries) {
    // The length 6 is needed because the literal holds a NUL byte; without it the string would
    // stop after the 0x05.
    std::string out("mbdb\x05\x00", 6);
    for (const auto& e : entries) {
        putString(out, e.domain);
        putString(out, e.relativePath);
        putAbsent(out); // link target
        putAbsent(out); // data hash
        putAbsent(out); // encryption key
        // A size of 0 is the only folder marker. It sets the mode (0x41ED is octal 040755, a
        // directory; 0x81A4 is 0100644, a regular file) and the protection class below.
        bool folder = e.size == 0;
        putBE(out, folder ? 0x41ED : 0x81A4, 2); // mode
        // out grows with every record, so each entry gets a distinct inode. For a first entry with
        // domain "AppDomain" and path "a": 6 + 11 + 3 + 6 + 2 = 28 bytes, giving 0x1000 + 28 =
        // 4124.
        putBE(out, 0x1000 + out.size(), 8);      // inode
        putBE(out, 501, 4);                      // user id
        putBE(out, 501, 4);                      // group id
        // The int32 times are written as their 32-bit pattern, so a negative time keeps its
        // two's-complement bytes.
        putBE(out, uint32_t(e.mtime), 4);
        putBE(out, uint32_t(e.atime), 4);
        putBE(out, uint32_t(e.ctime), 4);
        putBE(out, e.size, 8);
        out += char(folder ? 0 : 4); // protection class
        out += char(0);              // property count
    }
    return out;
}

// The keyed-archive UIDs index "$objects": $top.root = 1 is the file dictionary, RelativePath = 2
// is the path string, and $class = 3 is the class dictionary, with "$null" at 0. The appends below
// must keep that order.
std::string buildManifestFileBlob(const BackupBuilder::Entry& e) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t file = plist_new_dict();
    plist_dict_set_item(file, "$class", plist_new_uid(3));
    plist_dict_set_item(file, "RelativePath", plist_new_uid(2));
    plist_dict_set_item(file, "Size", plist_new_uint(e.size));
    // Widening through int64 keeps the sign: an mtime of -1 becomes 2^64 - 1, not 2^32 - 1. atime
    // feeds LastStatusChange and ctime feeds Birth.
    plist_dict_set_item(file, "LastModified", plist_new_uint(uint64_t(int64_t(e.mtime))));
    plist_dict_set_item(file, "LastStatusChange", plist_new_uint(uint64_t(int64_t(e.atime))));
    plist_dict_set_item(file, "Birth", plist_new_uint(uint64_t(int64_t(e.ctime))));
    plist_dict_set_item(file, "Mode", plist_new_uint(e.size == 0 ? 0x41ED : 0x81A4));
    plist_dict_set_item(file, "UserID", plist_new_uint(501));
    plist_dict_set_item(file, "GroupID", plist_new_uint(501));
    plist_dict_set_item(file, "InodeNumber", plist_new_uint(123456));
    plist_dict_set_item(file, "ProtectionClass", plist_new_uint(e.size == 0 ? 0 : 3));
    plist_dict_set_item(file, "Flags", plist_new_uint(0));
    plist_array_append_item(objects, file);
    plist_array_append_item(objects, plist_new_string(e.relativePath.c_str()));
    plist_t cls = plist_new_dict();
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("MBFile"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", classes);
    plist_dict_set_item(cls, "$classname", plist_new_string("MBFile"));
    plist_array_append_item(objects, cls);
    plist_dict_set_item(root, "$objects", objects);

    std::string bytes = plistToBinary(root);
    // Freeing the root also frees every child added to it, so no child is freed on its own.
    plist_free(root);
    return bytes;
}

void writeManifestDb(const fs::path& path, const std::vector<BackupBuilder::Entry>& entries) {
    std::error_code ec;
    // The old file is removed so the CREATE TABLE statements below do not hit existing tables.
    fs::remove(path, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot create " << path;
        // The handle is closed even when opening fails, because SQLite can hand one back with the
        // error.
        sqlite3_close(db);
        return;
    }
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "SQL failed: " << sql << ": " << (err ? err : "?");
        }
        // sqlite3_free(nullptr) does nothing, so this runs whether or not an error message came
        // back.
        sqlite3_free(err);
    };
    // DELETE journaling leaves no WAL side files next to the database. The BEGIN here opens one
    // transaction for all the inserts, which the COMMIT after the loop closes.
    const std::string schema = std::string("PRAGMA journal_mode=DELETE;") + kManifestFilesSchema +
                               "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);"
                               "BEGIN;";
    exec(schema.c_str());
    sqlite3_stmt* st = nullptr;
    // The same domain and path hash to the same fileID, so a repeated entry replaces the earlier
    // row instead of breaking the primary key.
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Files VALUES (?1, ?2, ?3, ?4, ?5)", -1, &st,
                           nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare insert: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    for (const auto& e : entries) {
        std::string id = lowerHex(backupHashedFileName(e.domain, e.relativePath));
        std::string blob = buildManifestFileBlob(e);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because id and blob are destroyed at the
        // end of each pass.
        sqlite3_bind_text(st, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, e.domain.data(), int(e.domain.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, e.relativePath.data(), int(e.relativePath.size()), SQLITE_TRANSIENT);
        // The flags column is 2 for a folder (size 0) and 1 for a file.
        sqlite3_bind_int(st, 4, e.size == 0 ? 2 : 1);
        sqlite3_bind_blob(st, 5, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << "insert failed: " << sqlite3_errmsg(db);
        // Resetting lets the one prepared statement serve every row; the next pass binds all five
        // values again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec("COMMIT;");
    sqlite3_close(db);
}

BackupBuilder::BackupBuilder(const fs::path& root, Generation generation)
    : root_(root), generation_(generation),
      productVersion_(generation == Generation::Mbdb ? "9.3.5" : "14.2") {
    std::error_code ec;
    fs::create_directories(root_, ec);
    // A failure is reported, but the builder is still made, and later writes report their own
    // failures.
    if (ec) ADD_FAILURE() << "cannot create backup folder " << root_;
}

std::string BackupBuilder::StoredPath(const std::string& domain, const std::string& relativePath) const {
    // The layout follows the generation: flat for Manifest.mbdb, subfolders for Manifest.db.
    return backupStoredPath(backupHashedFileName(domain, relativePath),
                            generation_ == Generation::Mbdb ? 9 : 10);
}

fs::path BackupBuilder::AddFile(const std::string& domain, const std::string& relativePath,
                                const std::string& content, int32_t mtime, int32_t atime, int32_t ctime) {
    fs::path path = root_ / StoredPath(domain, relativePath);
    // The content is on disk at once; only the manifest waits for Finish. Empty content gives size
    // 0, which the manifest writers treat as a folder.
    writeBytes(path, content);
    Entry e;
    e.domain = domain;
    e.relativePath = relativePath;
    e.size = content.size();
    e.mtime = mtime;
    e.atime = atime;
    e.ctime = ctime;
    // Entries keep their call order, and both manifests list them in that order.
    entries_.push_back(e);
    return path;
}

fs::path BackupBuilder::AddFileFrom(const std::string& domain, const std::string& relativePath,
                                    const fs::path& source, int32_t mtime, int32_t atime, int32_t ctime) {
    // An unreadable source yields empty content, and so a size-0 entry.
    return AddFile(domain, relativePath, readBytes(source), mtime, atime, ctime);
}

void BackupBuilder::AddFolder(const std::string& domain, const std::string& relativePath) {
    Entry e;
    e.domain = domain;
    e.relativePath = relativePath;
    e.size = 0;
    // No file is written, so this entry exists only in the manifest, with fixed times.
    e.mtime = e.atime = e.ctime = 1500000000;
    entries_.push_back(e);
}

void BackupBuilder::SetProductVersion(const std::string& version) {
    productVersion_ = version;
}

void BackupBuilder::SetDevice(const std::string& name, const std::string& udid, const std::string& serial,
                              const std::string& productType) {
    name_ = name;
    udid_ = udid;
    serial_ = serial;
    productType_ = productType;
}

void BackupBuilder::SetEncrypted(bool encrypted) {
    encrypted_ = encrypted;
}

int BackupBuilder::IosMajorVersion() const {
    // atoi reads only the leading digits: "14.2" gives 14, "9.3.5" gives 9, and a version without
    // leading digits gives 0.
    return std::atoi(productVersion_.c_str());
}

fs::path BackupBuilder::ManifestPath() const {
    return root_ / (generation_ == Generation::Mbdb ? "Manifest.mbdb" : "Manifest.db");
}

void BackupBuilder::Finish() {
    // Only the manifest of the chosen generation is written; the manifest of the other generation
    // is never made.
    if (generation_ == Generation::Mbdb)
        writeBytes(ManifestPath(), buildMbdbBytes(entries_));
    else
        writeManifestDb(ManifestPath(), entries_);

    // 1600000000 - 978307200 = 621692800 seconds, and both plists use this one value for their
    // dates.
    const int32_t backupDate = 1600000000 - int32_t(kAppleEpoch);

    // Info.plist: an XML property list, as the backup tool writes it.
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "Build Version", plist_new_string("18B92"));
    plist_dict_set_item(info, "Device Name", plist_new_string(name_.c_str()));
    plist_dict_set_item(info, "Display Name", plist_new_string(name_.c_str()));
    plist_dict_set_item(info, "GUID", plist_new_string("0123456789ABCDEF0123456789ABCDEF"));
    plist_dict_set_item(info, "Last Backup Date", plist_new_date(backupDate, 0));
    plist_dict_set_item(info, "Product Name", plist_new_string("iPhone"));
    plist_dict_set_item(info, "Product Type", plist_new_string(productType_.c_str()));
    plist_dict_set_item(info, "Product Version", plist_new_string(productVersion_.c_str()));
    plist_dict_set_item(info, "Serial Number", plist_new_string(serial_.c_str()));
    plist_dict_set_item(info, "Target Identifier", plist_new_string(udid_.c_str()));
    plist_dict_set_item(info, "Target Type", plist_new_string("Device"));
    plist_dict_set_item(info, "Unique Identifier", plist_new_string(udid_.c_str()));
    writeBytes(root_ / "Info.plist", plistToXml(info));
    plist_free(info);

    // Manifest.plist: a binary property list with the "Lockdown" dictionary.
    plist_t manifest = plist_new_dict();
    plist_dict_set_item(manifest, "Version",
                        plist_new_string(generation_ == Generation::Mbdb ? "9.1" : "10.0"));
    plist_dict_set_item(manifest, "Date", plist_new_date(backupDate, 0));
    plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(encrypted_ ? 1 : 0));
    plist_dict_set_item(manifest, "WasPasscodeSet", plist_new_bool(0));
    plist_dict_set_item(manifest, "SystemDomainsVersion", plist_new_string("24.0"));
    plist_dict_set_item(manifest, "Applications", plist_new_dict());
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "BuildVersion", plist_new_string("18B92"));
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string(name_.c_str()));
    plist_dict_set_item(lockdown, "ProductType", plist_new_string(productType_.c_str()));
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string(productVersion_.c_str()));
    plist_dict_set_item(lockdown, "SerialNumber", plist_new_string(serial_.c_str()));
    plist_dict_set_item(lockdown, "UniqueDeviceID", plist_new_string(udid_.c_str()));
    plist_dict_set_item(manifest, "Lockdown", lockdown);
    writeBytes(root_ / "Manifest.plist", plistToBinary(manifest));
    plist_free(manifest);
}

} // namespace kit
