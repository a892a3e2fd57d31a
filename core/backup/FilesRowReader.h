#pragma once
#include "core/backup/BackupFileRecord.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Reads the rows of a manifest database's "Files" table, handed on by a statement or
// read from the file's pages, into records, columns found by name. The two name buffers
// are reused from row to row.
struct FilesRowReader {
    // One value of a row: its type and its bytes (text, blob) or number. The bytes are
    // those of the statement's current row, or of a record read from the file's pages.
    struct Value {
        int type = SQLITE_NULL;
        std::string_view bytes;
        int64_t integer = 0;

        // A text up to its first NUL; any other type reads as empty.
        void Text(std::string& out) const {
            out.clear();
            if (type == SQLITE_TEXT) out.assign(bytes.substr(0, bytes.find('\0')));
        }
        // The value of serial type `type` whose `size` bytes begin at `content`, viewing
        // them. A real reads as no name, no flags and no blob.
        static Value OfRecord(uint64_t type, const uint8_t* content, uint64_t size);
    };

    // The columns that are read, by their place among the values of a row.
    enum Column { kFileId, kDomain, kPath, kFileBlob, kFlags, kRowid, kColumns };
    using Row = std::array<Value, kColumns>;

    int fileIdColumn = -1, domainColumn = -1, pathColumn = -1, fileColumn = -1, flagsColumn = -1;
    int rowidColumn = -1;
    std::string domain, relativePath;
    std::string scratch; // for the blob decoder
    // Where the stored files lie, for the size of a file whose blob does not decode.
    const std::string& backupRoot;
    int iosMajorVersion = 0;
    // Rows of a known domain whose blob could not be decoded.
    int undecoded = 0;
    // Whether the last row read came back without its names: every real row has a
    // domain and a relative path (empty for a domain's own folder), so a row without
    // them is a damaged record whose cell survived, not a row to drop unnoticed.
    bool unreadable = false;

    // The columns of the statement `st` (none when null).
    FilesRowReader(sqlite3_stmt* st, const std::string& backupRoot, int iosMajorVersion);

    // A text column up to its first NUL; any other type reads as empty.
    static void ReadText(sqlite3_stmt* st, int column, std::string& out);

    // The values of the statement's current row (those of columns it lacks are NULL).
    Row RowOf(sqlite3_stmt* st) const;

    // The record of the current row, or null when the row is not kept (`unreadable`
    // tells a row that came back without its names).
    std::unique_ptr<BackupFileRecord> Read(sqlite3_stmt* st) { return Read(RowOf(st)); }
    std::unique_ptr<BackupFileRecord> Read(const Row& row);

    // The record of a file whose attributes are unknown: its size is that of the stored
    // file when there is one, its times 0.
    std::unique_ptr<BackupFileRecord> WithoutAttributes(const std::string& domain,
                                                        const std::string& relativePath) const;

    // Where the current row stands in the table: its rowid, or for a table without one
    // its fileID; empty when neither can be read.
    struct Locator {
        bool byRowid = false;
        int64_t rowid = 0;
        std::string fileId;
        bool Empty() const { return !byRowid && fileId.empty(); }
    };
    Locator Locate(sqlite3_stmt* st) const { return Locate(RowOf(st)); }
    Locator Locate(const Row& row) const;
};
