/*
 * Turns rows of a manifest database's Files table into backup records. The constructor finds the
 * columns by name once. RowOf takes a statement's current row into Values, and OfRecord builds a
 * Value from record bytes read off the file's pages, so Read and Locate work the same on both
 * sources. Read reuses the name buffers, counts blobs that did not decode in `undecoded`, and sets
 * `unreadable` for the caller to tally.
 */
#include "core/backup/FilesRowReader.h"

#include "core/backup/ManifestFileBlob.h"
#include "core/sqlite/PageFormat.h"
#include "core/util/RegularFile.h"

#include <cstring>

FilesRowReader::Value FilesRowReader::Value::OfRecord(uint64_t type, const uint8_t* content, uint64_t size) {
    Value v;
    // In the SQLite record format, serial types from 12 up hold text when odd and blob when even
    // (13 is text, 12 a blob); `size` is taken as given.
    if (type >= 12) {
        v.type = type % 2 ? SQLITE_TEXT : SQLITE_BLOB;
        v.bytes = std::string_view(reinterpret_cast<const char*>(content), size_t(size));
    } else if (PageFormat::RecordInteger(type, content, v.integer)) {
        v.type = SQLITE_INTEGER;
    } else if (type == 7) {
        v.type = SQLITE_FLOAT;
    }
    return v;
}

FilesRowReader::FilesRowReader(sqlite3_stmt* st, const std::string& backupRoot, int iosMajorVersion)
    : backupRoot(backupRoot), iosMajorVersion(iosMajorVersion) {
    // Names match exactly and case-sensitively; columns not found stay -1 and read as NULL in
    // RowOf, and a repeated name keeps its last column.
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const char* name = sqlite3_column_name(st, i);
        if (!name) continue;
        if (std::strcmp(name, "fileID") == 0)
            fileIdColumn = i;
        else if (std::strcmp(name, "domain") == 0)
            domainColumn = i;
        else if (std::strcmp(name, "relativePath") == 0)
            pathColumn = i;
        else if (std::strcmp(name, "file") == 0)
            fileColumn = i;
        else if (std::strcmp(name, "flags") == 0)
            flagsColumn = i;
        else if (std::strcmp(name, "rowid") == 0)
            rowidColumn = i;
    }
}

void FilesRowReader::ReadText(sqlite3_stmt* st, int column, std::string& out) {
    out.clear();
    if (column < 0 || sqlite3_column_type(st, column) != SQLITE_TEXT) return;
    if (const unsigned char* text = sqlite3_column_text(st, column))
        out.assign(reinterpret_cast<const char*>(text));
}

FilesRowReader::Row FilesRowReader::RowOf(sqlite3_stmt* st) const {
    Row row;
    const int columns[kColumns] = {fileIdColumn, domainColumn, pathColumn,
                                   fileColumn,   flagsColumn,  rowidColumn};
    // The views point into the statement's memory and hold only until it is stepped, reset or
    // finalized.
    for (int c = 0; c < kColumns; ++c) {
        const int column = columns[c];
        if (column < 0) continue;
        Value& v = row[size_t(c)];
        v.type = sqlite3_column_type(st, column);
        if (v.type == SQLITE_INTEGER) {
            v.integer = sqlite3_column_int64(st, column);
        } else if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
            // The text or blob pointer is fetched before sqlite3_column_bytes, so the byte count
            // is that of the value as fetched.
            const void* p = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, column))
                                                  : sqlite3_column_blob(st, column);
            const int n = sqlite3_column_bytes(st, column);
            if (p && n > 0) v.bytes = std::string_view(static_cast<const char*>(p), size_t(n));
        }
    }
    return row;
}

std::unique_ptr<BackupFileRecord> FilesRowReader::Read(const Row& row) {
    row[kDomain].Text(domain);
    row[kPath].Text(relativePath);
    // This is judged only when both name columns exist: a NULL domain, or a path that is NULL or
    // not text, marks the row unreadable.
    unreadable = domainColumn >= 0 && pathColumn >= 0 && (domain.empty() || row[kPath].type != SQLITE_TEXT);
    // Rows without both names, or of a domain with no device path, are dropped
    // whatever their attributes say: their blobs are not decoded at all.
    if (domain.empty() || relativePath.empty() || !backupDomainKnown(domain)) return nullptr;
    ManifestFileAttributes attrs;
    const Value& blob = row[kFileBlob];
    if (blob.type == SQLITE_BLOB && !blob.bytes.empty())
        attrs = decodeManifestFileBlob(blob.bytes.data(), blob.bytes.size(), scratch);
    if (!attrs.decoded) {
        // The row's flags still tell a file (1) from a folder (2): a file is kept, its
        // size taken from the stored file when there is one, its times unknown.
        ++undecoded;
        // A NULL, non-integer or other flags value is treated as not a file and dropped.
        const bool isFile = row[kFlags].type == SQLITE_INTEGER && row[kFlags].integer == 1;
        if (!isFile) return nullptr;
        return WithoutAttributes(domain, relativePath);
    }
    // A decoded record of size 0 is not kept.
    if (attrs.size == 0) return nullptr;
    return std::make_unique<BackupFileRecord>(domain, relativePath, attrs.size, attrs.mtime, attrs.atime,
                                              attrs.ctime);
}

std::unique_ptr<BackupFileRecord> FilesRowReader::WithoutAttributes(const std::string& domain,
                                                                    const std::string& relativePath) const {
    auto record = std::make_unique<BackupFileRecord>(domain, relativePath, 0, 0, 0, 0);
    RegularFile stored;
    // When the stored file cannot be opened, the size stays 0.
    if (stored.OpenStored(backupRoot, record->StoredPath(iosMajorVersion))) record->size = stored.Size();
    return record;
}

FilesRowReader::Locator FilesRowReader::Locate(const Row& row) const {
    Locator at;
    // With a rowid column present, fileID is never read: a NULL rowid gives an Empty locator.
    if (rowidColumn >= 0) {
        if (row[kRowid].type == SQLITE_INTEGER) {
            at.byRowid = true;
            at.rowid = row[kRowid].integer;
        }
        return at;
    }
    row[kFileId].Text(at.fileId);
    return at;
}
