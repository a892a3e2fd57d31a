#pragma once
#include "core/sqlite/BtreePage.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The pages of a connection's main database as bytes, read where the connection reads
// them: from its database file, or, for a page its write-ahead log holds, from the log's
// newest committed copy. Only reads; the connection stays as it was.
class ConnectionPages {
  public:
    // `usable`: the bytes of each page its cells lie within where those are not the ones
    // the header gives (its reserved-bytes field damaged, the pages found to hold together
    // read whole); 0 for the header's.
    explicit ConnectionPages(sqlite3* db, uint32_t usable = 0) : db(db), usable(usable) {}

    // Reads the file's layout (and the log's index of pages). False when the pages
    // cannot be read this way: no file, a layout SQLite would refuse, a log that does
    // not read.
    bool Open();

    const BtreePage::Geometry& Geometry() const { return geometry; }
    // The text encoding of the file: 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    int TextEncoding() const { return encoding; }
    // The bytes of `page` (Geometry().pageSize of them); false when it cannot be read.
    bool Read(uint64_t page, std::vector<uint8_t>& out) const;
    // The file is read with its header mended: SQLite cannot read it as it stands.
    bool HeaderMended() const { return headerMended; }
    // The connection whose database this reads.
    sqlite3* Connection() const { return db; }

  private:
    bool ReadLog();
    static bool ReadFrom(sqlite3_file* f, int64_t offset, uint8_t* out, size_t length);

    sqlite3* db = nullptr;
    uint32_t usable = 0;
    sqlite3_file* file = nullptr;
    sqlite3_file* log = nullptr;
    BtreePage::Geometry geometry;
    int encoding = 1;
    bool headerMended = false;
    // Per page the log holds: the offset of its newest committed copy.
    std::unordered_map<uint64_t, int64_t> logged;
    // The page count the log's last commit gives (0: no commit in the log).
    uint64_t loggedPageCount = 0;
};
