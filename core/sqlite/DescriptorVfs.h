#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <vector>

// A SQLite file system layer that reads a database through a descriptor we opened and
// checked ourselves, never through its path: a file swapped for a pipe, a device or a
// link after our check cannot reach SQLite (its own open of a pipe would wait for a
// writer for ever). The database is read-only and immutable: nothing is written,
// locked or created beside it; SQLite's temporary files go to the default layer.
class DescriptorVfs {
  public:
    DescriptorVfs() = delete;

    // A read-only, immutable connection reading the regular file open at `fd` (which
    // stays the caller's: SQLite reads a duplicate of it). Null on failure.
    static sqlite3* Open(int fd);
    // The same, SQLite shown `header` (the database header's 100 bytes, when given) in
    // place of the file's own: a header mended to read a file whose own header it refuses.
    static sqlite3* Open(int fd, const std::vector<uint8_t>& header);
    // Bytes SQLite is shown at `offset` in place of the file's own.
    struct Patch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    // The same, SQLite also shown `patches` (when given; laid before the header, and kept
    // by the caller, unchanged, for as long as the connection is open): pages of the
    // schema's tree without rows SQLite refuses it for.
    static sqlite3* Open(int fd, const std::vector<uint8_t>& header, const std::vector<Patch>* patches);
    // For a connection's file opened with its header mended: the page count the file's
    // own header gives; 0 for any other file.
    static uint64_t OwnPageCount(sqlite3_file* file);
    // Whether a connection's file is read with its header mended.
    static bool HeaderMended(sqlite3_file* file);
};
