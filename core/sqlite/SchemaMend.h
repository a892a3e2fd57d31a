#pragma once
#include "core/sqlite/DescriptorVfs.h"

#include <sqlite3.h>

#include <cstdint>
#include <vector>

// Rows of a database's schema that SQLite refuses the whole schema for (a definition it
// cannot parse, a record that does not read, a root page past the end): SQLite reads the
// schema's rows in key order and stops at the first of them, so the tables defined after
// it are unknown to it as well. Leaving such a row out of what SQLite is shown lets it
// read the rest. The file is never changed: the schema's leaves without those rows are
// patches laid over what SQLite reads (see DescriptorVfs::Open).
class SchemaMend {
  public:
    // Leaves out (in `patches`, pages of the file at `fd` with `pageSize` and `usable`
    // bytes, read as `patches` already show them) the row SQLite stopped at: the first row
    // of the schema's tree, in key order, after the last one whose table or index `db`
    // knows, when its record does not read (a row that reads and is refused, SQLite
    // passes by itself). False when there is no such row or the schema's tree does not
    // read.
    static bool LeaveOutRefusedRow(int fd, uint32_t pageSize, uint32_t usable, sqlite3* db,
                                   std::vector<DescriptorVfs::Patch>& patches);

    // Sets (in `patches`, as above) the fields of schema rows that SQLite refuses for a
    // name or type its definition does not give: a table's name stands in its name and
    // table name columns and in its definition, and where one of the three differs from
    // the two others (its length kept, as damage to its bytes keeps it) it is read as
    // they give it (a definition that no longer reads for its copy of the name, too, when
    // it reads with theirs in its place); an index's table, where one of its two copies names a table of the
    // schema and the other none, is read as that table; a type column that differs from
    // what its definition makes is read as that. Nothing is set where a row would then
    // share its name with another. The number of rows so mended.
    static int MendNames(int fd, uint32_t pageSize, uint32_t usable,
                         std::vector<DescriptorVfs::Patch>& patches);

    // The tables, views and indexes of the schema's tree (as `patches` show it) that `db`
    // knows and that it does not; `read` false when the tree does not read.
    struct Standing {
        bool read = false;
        int known = 0;
        int unknown = 0;
    };
    static Standing Stand(int fd, uint32_t pageSize, uint32_t usable, sqlite3* db,
                          const std::vector<DescriptorVfs::Patch>& patches);
};
