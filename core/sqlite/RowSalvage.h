#pragma once
#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/RecoveredRows.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/sqlite/TableLeafMap.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The rows of a table that SQLite cannot reach because a page on their way is damaged,
// read from the database file's bytes: the table's leaves as its pages give them
// (TableLeafMap), the rows on them kept for the query to read (RecoveredRows). What
// cannot be read is counted: exactly where the damaged leaf's header says how many rows
// it held, otherwise at least one row and at most what the keys its parents give it on
// both sides leave room for.
class RowSalvage {
  public:
    // `table` as the schema names it, `key` a name of its rowid that no column takes.
    // `usable`: the bytes of each page the file's cells lie within, where they are not
    // those the header gives (see ConnectionPages); 0 for the header's. `fileMap`: the map
    // of the whole file's pages, where the reader has one (it then tells the pages of the
    // other trees too, which no row's overflow chain runs through).
    RowSalvage(sqlite3* db, std::string table, std::string key, uint32_t usable = 0,
               const PageMap* fileMap = nullptr);

    // The root page of `table` as the schema gives it; 0 when there is none.
    static int64_t RootPage(sqlite3* db, const std::string& table);
    // Whether SQLite reads the root page of `table` as a leaf while its cells hold
    // together only as an interior page's (its type byte flipped between the two table
    // kinds): SQLite then reads cells that are no rows and none of the table's rows, and
    // tells no error. Reads one page.
    static bool RootMisread(sqlite3* db, const std::string& table);
    // The rowids the entries of the indexes of `table` name, as far as the pages read,
    // sorted and each once: rows the table holds live (a row deleted took its entries).
    static std::vector<int64_t> IndexedKeys(sqlite3* db, const ConnectionPages& pages,
                                            const std::string& table);

    // Reads the table's tree from the file. False when the file cannot be read this way,
    // or the table cannot be copied for its rows.
    bool Open();

    // The keys SQLite could not read from `key` on: the range of the leaf (or the part of
    // the tree) that holds `key`, whose rows that could be read from the file are kept,
    // and whose others are counted lost. Nothing when the tree has no part there.
    // `dealtWith`: whether the read has dealt with the row of a key already (handed it
    // on, or stepped past it and told it lost, before it came to the damage): a row of
    // the part that is not taken from the file (it does not read, or its key lies outside
    // the part's, a rowid rewritten on its leaf) is then not counted lost. Its second
    // argument: the row asked for is another row of a key a row holds in its place (a row
    // kept from the part has the key too, or the cell's key lies outside the part's while
    // the leaf of that key holds it): dealt with only where the read handed on a second
    // row of that key or told this one lost.
    std::optional<std::pair<int64_t, int64_t>>
    Salvage(int64_t key, const std::function<bool(int64_t, bool)>& dealtWith = {});

    // Whether a search by key `k`, where a leaf of the table's tree begins (its parents'
    // keys give it keys from `k` on), passes cells of that leaf by: `landing` is the first
    // key SQLite finds from `k` on (nullopt: none), and the leaf holds cells before the
    // first of that key in its page's order (its keys out of order, a rowid rewritten). A
    // walk started again at `k` never meets those cells. Reads one page.
    bool SearchPassesCells(int64_t k, std::optional<int64_t> landing);

    // Keeps the row of key `k` from the sound leaf that holds it, as far as its bytes
    // read soundly (a row SQLite refuses for its overflow chain). False when there is no
    // such leaf or row.
    bool SalvageRow(int64_t k);

    // A statement over the kept rows (see RecoveredRows::Select).
    Statement Rows(const std::string& select, const std::string& where) const {
        return rows.Select(select, where);
    }

    // Rows of the ranges salvaged that could not be read: at least, and at most
    // (INT64_MAX: no bound known).
    // `everyRow`: of a read of every row of the table, whatever the rows hold; the cells a
    // leaf whose header is gone still points to then count as well.
    int64_t LostAtLeast(bool everyRow) const { return everyRow ? lostShownAtLeast : lostAtLeast; }
    int64_t LostAtMost() const { return lostAtMost; }

  private:
    // Keeps the rows of the pages of `span` that read; returns how many. Their keys are
    // added to `keys`, the keys of the cells not taken (of the span's keys that did not
    // read, or whose keys lie outside the span's) to `unread`, those outside the span's
    // keys to `outside` as well.
    int64_t KeepRows(const TableLeafMap::Span& span, std::vector<int64_t>& keys, std::set<int64_t>& unread,
                     std::set<int64_t>& outside);
    // Whether the leaf of the part whose keys hold `k` holds a cell of that key (a row of
    // it in its place). Reads the part's leaves.
    bool HeldInPlace(int64_t k);
    // The rowids the entries of the table's indexes name, as far as their pages read,
    // sorted and each once: rows the table held. Read once, at the first asking.
    const std::vector<int64_t>& IndexedKeys();
    // Keeps the row of `cell` on leaf `leaf` (its bytes `bytes`): its overflow chain ends
    // at a page of a tree (the leaf itself, a page of the table's tree or the schema's, a
    // tree page of the file's map), whose bytes are none of the row's.
    bool Keep(uint64_t leaf, const std::vector<uint8_t>& bytes, const BtreePage::Cell& cell);

    sqlite3* db = nullptr;
    std::string table;
    ConnectionPages pages;
    const PageMap* fileMap = nullptr;
    TableLeafMap map;
    RecoveredRows rows;
    bool keeping = false;       // the rows can be kept (the table copies)
    std::set<int64_t> salvaged; // the lows of the ranges salvaged
    int64_t lostAtLeast = 0;
    int64_t lostShownAtLeast = 0; // with the cells damaged leaves still point to
    int64_t lostAtMost = 0;
    std::optional<std::vector<int64_t>> indexedKeys;
};
