#pragma once
#include "core/sqlite/LiveQuery.h"
#include "core/sqlite/PageMap.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RowSalvage;

// Reads the rows of a LiveQuery so that damage costs only what is damaged: a row SQLite
// cannot read (a damaged record) is stepped past and counted, a stretch of the table that
// cannot be reached at all (a damaged page) is jumped over by key ranges, and the rows
// on both sides of either are read: the rows of a damaged page itself are read from the
// database file's bytes where its cells survive (RowSalvage), and handed on as the
// others are.
//
// Rows in the table's own order come from one walk over the rowid that starts again
// after each damaged row, which a query reading the keys alone finds. A sorted query
// first runs as written (through an index where there is one). When it fails part-way
// (a sort reads every row first, so one bad row fails it before its first row), or ends
// with fewer rows than the table holds for it (a damaged index), the rows it did not
// hand on are found by a walk over their keys and sort columns, put in order here, and
// read one by one after those it did: the order holds whenever the statement failed,
// while rows a damaged index hid come after the rows it showed.
//
// A table without a rowid (a view) is read as the query is written: a damage ends it.
class TableKeyNames;

class LiveRowReader {
  public:
    struct Outcome {
        // The query prepared: its table and columns exist.
        bool prepared = false;
        // Rows handed on.
        int64_t rows = 0;
        // Rows SQLite could not read, stepped past, and their keys.
        int64_t skipped = 0;
        std::vector<int64_t> skippedKeys;
        // Stretches of the table that could not be reached (a damaged page, or a damage
        // that ended the read): their rows are not known one by one.
        int64_t stretches = 0;
        // Rows handed on that were read past a damaged page, from the file's bytes.
        int64_t recovered = 0;
        // Rows lost, as well as they can be told: the rows skipped, the rows a damaged
        // page held by its header, and for a stretch whose count is not known at least
        // one row (or what a count of the table's rows says is missing). Never more
        // than could have been lost.
        int64_t lost = 0;
        // `lost` is a lower bound: more may have been lost.
        bool lostAtLeast = false;
    };

    // `keyNames`: the key names of the tables of `db`, kept by the connection's owner for
    // all its reads; without them the read looks up its own table's. `fileMap`: the map
    // of the pages `db` reads (see PageMap), built by the owner once for all the reads
    // and the carving of the file, its pages read as the file's header lays them out;
    // without it (or where it finds a tree damaged) the read maps its own table's tree.
    // `usable`: the bytes of each page the file's cells lie within, where the owner found
    // them not to be those the header gives (its reserved-bytes field damaged, the pages
    // holding together only read whole, see PageMap::Usable); 0 where the owner found
    // none: the read's own map of the table's tree then reads its pages whole where they
    // hold together only so, as the owner's map does, and takes that. The rows of
    // damaged pages are read from the file's cells as far as that, and the read's own
    // map (where it finds the parts SQLite misreads) is read so, while the tree the walk
    // steers by stays the one SQLite reads (at the header's).
    LiveRowReader(sqlite3* db, LiveQuery query, TableKeyNames* keyNames = nullptr,
                  const PageMap* fileMap = nullptr, uint32_t usable = 0);
    ~LiveRowReader();
    LiveRowReader(const LiveRowReader&) = delete;
    LiveRowReader& operator=(const LiveRowReader&) = delete;

    // Hands every readable row to `onRow` until the rows end or `stop` says so. The
    // statement holds the query's columns first, then one more: the row's key. A sorted
    // query that ends with fewer rows than `expected` (the rows of the table that match
    // the condition, counted without any index; 0 when unknown) reads the table on its
    // own for the rows an index hid.
    Outcome Read(const std::function<bool()>& stop, const std::function<void(sqlite3_stmt*)>& onRow,
                 int64_t expected = 0);

  private:
    class KeyWalk;
    class SharedKeyRows;
    struct SortTerm {
        std::string column;
        bool descending = false;
        int collation = 0; // 0 binary, 1 nocase, 2 rtrim
    };

    void ReadAsWritten(Outcome& out);
    void ReadInTableOrder(Outcome& out);
    void ReadSorted(Outcome& out, int64_t expected);
    bool ParseOrder();
    // Hands on the row of key `k` that `st` reads (its ?1, and ?2 when it reads a range);
    // SQLite's result.
    int HandOne(sqlite3_stmt* st, int64_t k);
    // The rows of damaged pages, read from the file: opened at the first damaged page.
    RowSalvage* Salvage();
    void CountLost(Outcome& out) const;
    // Finds, from the file's pages, the parts of the table SQLite misreads (a page on
    // their way has moved cell pointers: SQLite reads no rows or wrong ones there
    // without an error) and the keys of the cells it reads from the moved pointers, as
    // `map` gives them for the table's tree rooted at `root`.
    void FindMisread(const PageMap& map, uint64_t root);
    // Whether key `k` lies in a misread part; whether it is a key SQLite reads from a
    // moved pointer (no row of the table).
    bool InMisread(int64_t k) const;
    // Whether a scan of the table in its leaves' order reads every row the query asks
    // for without an error (stopped: no).
    bool ScanReadsWhole() const;
    // Whether the misread part `range` is one of leaves that swapped places (see
    // FindMisread).
    bool SwappedPart(const std::pair<int64_t, int64_t>& range) const {
        return std::binary_search(swapped.begin(), swapped.end(), range);
    }
    bool MisreadKey(int64_t k) const;
    // Whether SQLite reads key `k` from a moved pointer (a row of that key may be read
    // from its own cell too).
    bool MovedKey(int64_t k) const;
    // A key a leaf holds outside the range its parents allow (see PageMap::OutOfPlaceKeys).
    bool OutOfPlaceKey(int64_t k) const;
    // The same, whether or not a part of the table is misread.
    bool DisplacedKey(int64_t k) const;
    // Whether the leaf the tree's keys give key `k` (the part of the table's tree that
    // holds it) holds a row of that key: not so for a rowid rewritten on another leaf.
    // True where the tree cannot tell (no sound leaf there). Reads one page.
    bool OnItsLeaf(int64_t k) const;
    // The keys of the cells a search for key `k` passes on the leaf the tree's keys give
    // it (its cells that lie before where the search lands, in the leaf's order: a rowid
    // rewritten below the leaf's keys, say), as SQLite searches a leaf. None where the
    // tree cannot tell (no leaf there SQLite reads soundly). Reads one page.
    std::vector<int64_t> PassedOnLanding(int64_t k) const;
    // For a sorted read meeting key `k` again: whether the row is another row of that key
    // (a rowid rewritten to another row's key), not the same row met twice (a page the
    // tree leads to twice). `met`: the rows of each such key handed on so far.
    bool AnotherRowSharesKey(int64_t k, std::map<int64_t, int64_t>& met);

    sqlite3* db;
    LiveQuery query;
    TableKeyNames* keyNames;
    const PageMap* fileMap;
    uint32_t usable = 0;
    std::string from;      // quoted table name
    std::string key;       // name of the rowid; empty for a table without one
    int64_t tableRoot = 0; // the table's root page as the schema gives it; 0 when unknown
    std::vector<SortTerm> terms;
    const std::function<bool()>* stop = nullptr;
    const std::function<void(sqlite3_stmt*)>* onRow = nullptr;
    std::unique_ptr<RowSalvage> salvage;
    bool salvageTried = false;
    // Stretches read past from the file's bytes (the others were jumped over).
    int64_t salvagedStretches = 0;
    // Keys the stretches jumped over could hold (INT64_MAX: a stretch to the end).
    int64_t jumpedAtMost = 0;
    // Rows handed on from the salvaged ones.
    int64_t recovered = 0;
    // Keys of the rows stepped past.
    std::vector<int64_t> skippedKeys;
    // SQLite reads the table's root page as a leaf it is not (see RowSalvage::RootMisread):
    // the table is read from the file's pages alone.
    bool rootMisread = false;
    // The scans a sorted read made to tell rows sharing a key apart (see AnotherRowSharesKey).
    int sharedKeyScans = 0;
    // The misread parts' key ranges, in key order, and the misread keys, sorted.
    std::vector<std::pair<int64_t, int64_t>> misread;
    // The misread parts of leaves that swapped places, read from the file's pages where a
    // scan of the table fails, in key order.
    std::vector<std::pair<int64_t, int64_t>> swapped;
    std::vector<int64_t> misreadKeys;
    std::vector<int64_t> movedKeys;
    std::vector<int64_t> outOfPlaceKeys;
    // The keys a leaf holds outside the range its parents allow, sorted, as the map of the
    // table's tree gives them (outOfPlaceKeys: where a part of it is misread).
    std::vector<int64_t> displacedKeys;
    // The parts of the table's tree, where a part of it is misread.
    std::vector<PageMap::Part> treeParts;
};
