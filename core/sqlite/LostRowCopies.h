#pragma once
#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/CarvedRecord.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ConnectionPages;
class PageMap;

// What a carve knows of the live rows SQLite cannot read (a damaged leaf took them, or
// their records no longer hold together): a record the carver finds that may be an old
// copy of one of them (a page rebuild leaves such copies in free space) is held back,
// not offered as a deleted row.
class LostRowCopies {
  public:
    // The table being carved and what the carver has read of its file, for Load.
    struct Table {
        sqlite3* db = nullptr;
        const std::string* name = nullptr;
        const std::vector<ColumnInfo>* columns = nullptr;
        int32_t columnCount = 0;
        const PageMap* pageMap = nullptr; // may be null
        uint64_t pageSize = 0;
        uint64_t usableSize = 0;
        const std::map<uint64_t, std::vector<CellRange>>* liveCells = nullptr;
        // Keys of the rows the live reads stepped past, per table.
        const std::vector<std::pair<std::string, std::vector<int64_t>>>* unreadRowKeys = nullptr;
        // Tables whose records the carve finds as well (see CCommonInterFace::carvedAlong).
        const std::vector<std::string>* carvedAlong = nullptr;
        bool treeDamaged = false;
        // Reads `length` bytes of the file at `offset`; false when they cannot be read.
        std::function<bool(uint64_t, void*, size_t)> readAt;
    };

    // Forgets the last table and loads what `table` lost: the key ranges of its damaged
    // leaves (and of the tables carved along), their bytes, and the unique values of the
    // live rows they took.
    void Load(const Table& table);

    // A carved record, found on a page.
    struct Found {
        const CarvedRecord* record = nullptr;
        int32_t rowid = 0;          // its key, 0 when its cell's start is lost
        uint64_t number = 0;        // the page's number (0: not known)
        uint64_t pageOwner = 0;     // root of the tree that holds the page (0: none)
        bool tableInterior = false; // the page is an interior page of a table
        // The page's bytes and the record's (from its serial types on) among them; null
        // when the page is not at hand.
        const uint8_t* page = nullptr;
        uint64_t pageLength = 0;
        CellRange span;
        const std::vector<CellRange>* liveCells = nullptr; // the page's, when it has any
        // The cells of the freed leaf the page is, when its cells read whole.
        const std::vector<CellRange>* freedLeafCells = nullptr;
        // The page is a leaf of the carved table whose header, cells and children hold
        // together; the lowest key its parents allow on it.
        bool soundLeaf = false;
        int64_t leafLow = INT64_MIN;
    };
    // Whether `found` may be a live row SQLite cannot read: its key in a damaged leaf's
    // range, its bytes found on such a leaf, its unique values those of a lost row, or,
    // its key lost, the key of the old cell that follows it inside a damaged leaf's range,
    // or that of the live cell below it the first after such a range, or its cell once
    // the last of a leaf whose next keys a damaged leaf held, or its place that of a cell
    // a rebuilt leaf handed to the damaged leaf before it (in the unallocated area, or in a
    // freed block that old block merged with), or its start inside the header of a whole
    // cell whose key lies in such a range, or its bytes running on from before such a
    // cell into its values.
    bool MayBeLive(const Found& found) const;
    // Whether `found`, whose key is lost, lies where a rebuilt leaf keeps a cell it handed
    // to the damaged leaf before it (one MayBeLive holds back): the old freed block's
    // header over its cell's start says where that cell began, as a key read says it of a
    // cell whose start survived, and the copy lies wholly in the page's unallocated area,
    // where no other cell, live or freed, begins.
    bool CellStartKnown(const Found& found) const {
        return found.rowid == 0 && HandedToLostLeafBefore(found);
    }
    // Whether `found`, whose key is lost, is an old cell whose start the page still names
    // (one MayBeLive holds back): a slot past its leaf's last cell pointer (see
    // LastCellBeforeLostKeys), or the header of an old freed block over its start (see
    // StartUnderOldBlock). That says where the cell began, but the free space it lies in
    // may hold other old cells past it, so only a record without a key that starts inside
    // its bytes (up to CopyEnd) is those bytes read from a wrong offset.
    bool CellStartNamed(const Found& found) const {
        return found.rowid == 0 && (LastCellBeforeLostKeys(found) || StartUnderOldBlock(found));
    }
    // Where the bytes of a copy CellStartNamed gives end, at most: the end of its span, or of
    // the free space of its leaf its start lies in (the unallocated area, or a freed block)
    // where that lies before; a cell is freed whole, so its copy lies in one of them.
    static uint64_t CopyEnd(const Found& found);
    // Whether nothing was lost: no record may then be live (MayBeLive is false for all).
    bool NothingLost() const {
        return damagedLeafKeys.empty() && damagedLeafBytes.empty() && lostUnique.empty() &&
               cutOffRoots.empty();
    }
    // Whether key `rowid` of a record found on a page of the tree rooted at `pageOwner`
    // (0: none) lies in a damaged leaf's range; `cutOff`: the keys of the parts a cut took
    // count too.
    bool KeyMayBeLive(int64_t rowid, uint64_t pageOwner, bool cutOff = true) const;
    // Whether any key may be live at all: a damaged leaf's range is known.
    bool AnyKeyMayBeLive() const { return !damagedLeafKeys.empty(); }

    // Whether a cell of a table of `columnCount` columns (its payload size, rowid and a
    // header of one serial type per column adding up to that payload) begins within the
    // `before` bytes of `page` (`pageSize` bytes) that end at `end` and reaches past it: a
    // record ending at `end` then had its last bytes written over by that cell.
    static bool CellBeginsInsideEnd(const uint8_t* page, uint64_t pageSize, int32_t columnCount, uint64_t end,
                                    uint64_t before);

    // Whether the bytes of `page` (`length` bytes) at `at` hold a whole table leaf cell of
    // a table of `columnCount` columns (`usableSize` usable bytes a page) that lies on the
    // page: its payload size, its key, then a record of one serial type per column whose
    // header and content add up to that payload. Gives its key and where it ends.
    static bool WholeCellAt(const uint8_t* page, uint64_t length, uint64_t at, int32_t columnCount,
                            uint64_t usableSize, int64_t& key, uint64_t& end);

  private:
    // Key range of a damaged leaf: the root of the leaf's tree (0 for the carved table
    // itself), its keys low to high.
    struct LeafKeys {
        uint64_t root = 0;
        int64_t low = 0;
        int64_t high = 0;
        // Keys between the leaves found of a part a cut took: of many leaves, the rows
        // deleted from them among them.
        bool cutOff = false;
        // The key of one row the live read stepped past, on a leaf that reads.
        bool oneRow = false;
        // Of a part a cut took: an entry of the table's indexes names a key among these,
        // which no leaf found holds, so a leaf the cut took held it live.
        bool lostLeafKey = false;
        // The key of a live cell of a leaf SQLite cannot see (see
        // WithholdCopiesOfHiddenLeaves): that leaf's rows are all known, so the keys next
        // to it say nothing of rows lost.
        bool hiddenCell = false;
        // Of a part a cut took: the range reaches an end of the part that the page above
        // it, which remains, bounds by a key of its own (not the table's first or last
        // key): it begins right past the leaf before the part, or runs from the last leaf
        // found of the part to the part's end. The keys that page gives the part past every
        // leaf found of it lay on leaves the cut took, while a gap between two leaves found
        // may hold rows deleted from the first.
        bool partBound = false;
    };
    // Per unique index of the carved table: the table's columns it holds, and the values
    // of the live rows SQLite cannot read (their keys in a damaged leaf's range) as its
    // entries give them, each with its row's key (see LoadUniqueValues).
    struct LostUniqueValues {
        uint64_t root = 0;
        std::vector<int32_t> columns;
        std::unordered_map<std::string, int64_t> rows;
    };

    // The key ranges of one table's damaged leaves, from its tree, marked with `keysRoot`.
    void LoadLeafRanges(const std::string& table, uint64_t keysRoot);
    // Where leaf `page` (keys `low` to `high`) reads whole but for the overflow chains of
    // some of its cells that a cut took: adds those cells' keys alone, and its bytes; false
    // (nothing added) otherwise. `bytes`: a buffer to reuse.
    bool LeafWholeButCutChains(const ConnectionPages& pages, uint64_t page, int64_t low, int64_t high,
                               uint64_t keysRoot, std::vector<uint8_t>& bytes);
    // Adds the bytes of damaged leaf `page` to those a carved record is matched against;
    // when its cells read (`cellsRead`), without its freed blocks.
    void AddLeafBytes(const std::vector<uint8_t>& bytes, uint64_t page, bool cellsRead);
    // The values the carved table's unique indexes hold for its live rows that a damaged
    // leaf took (their keys in one of its damaged leaves' ranges), read from the pages the
    // map holds as those indexes' own: a carved record with one of those values is a copy
    // of such a row, even where its key and its bytes match no damaged leaf. Only indexes
    // over columns (no expression, no WHERE) whose entries hold text or blobs count.
    void LoadUniqueValues();
    // Whether `record` (its key `rowid`, 0 when unknown) holds the unique values of a live
    // row LoadUniqueValues found lost, in columns it holds whole.
    bool CopyOfLostRow(const CarvedRecord& record, int32_t rowid) const;
    // Adds the live cells of the leaves of `root`'s tree that SQLite cannot see: a record
    // whose bytes lie in one, or whose key is that of one, is a copy of a live row.
    void WithholdCopiesOfHiddenLeaves(uint64_t root);
    // Whether `found`, whose key is lost, is followed by an old cell whose key lies inside
    // a damaged leaf's range (see MayBeLive).
    bool KeyBoundByRun(const Found& found) const;
    // Whether `found`, whose key a freed block's header took, lies right above a live cell
    // whose key is the first after a damaged leaf's range (see MayBeLive).
    bool KeyBoundByCellBelow(const Found& found) const;
    // Whether `found`, whose key is lost, is the cell the slot past the last cell pointer
    // of its live leaf names, while the keys right above the leaf's own lie in a damaged
    // leaf's range, or a slot after it names it, past old cells whose keys lie inside
    // such a range (see MayBeLive).
    bool LastCellBeforeLostKeys(const Found& found) const;
    // Whether `found`, whose key is lost, lies where a rebuilt leaf keeps what it handed
    // to the damaged leaf before it (see MayBeLive).
    bool HandedToLostLeafBefore(const Found& found) const;
    // Whether `found` lies on a sound leaf of the carved table whose keys begin right
    // past a damaged leaf's range: the leaf before it in key order is damaged.
    bool FollowsLostLeaf(const Found& found) const;
    // Whether `found`, whose key is lost, lies in the free space of a table leaf right
    // past the header of a freed block that reaches the page's end, a header written over
    // the start of its cell when that cell was freed (see CellStartNamed). `mergedAndCut`:
    // only in a block of the chain that begins before that header (it merged with the
    // free space below it) and ends before the page's end (a cell was written there since).
    bool StartUnderOldBlock(const Found& found, bool mergedAndCut = false) const;
    // Whether `found`, whose key is lost, starts inside the record header of a whole cell
    // whose key lies in a damaged leaf's range (see MayBeLive).
    bool InsideHeaderOfLostKeysCell(const Found& found) const;
    // Whether `found`, whose key is lost, runs from before the start of an old cell whose
    // key lies in a damaged leaf's range on into that cell's values (see MayBeLive).
    bool RunsIntoLostKeysCell(const Found& found) const;
    // WholeCellAt for the carved table.
    bool CellAt(const uint8_t* page, uint64_t length, uint64_t at, int64_t& key, uint64_t& end) const;

    const Table* in = nullptr; // during Load only
    int32_t columnCount = 0;
    uint64_t usableSize = 0;
    uint64_t ownRoot = 0; // the carved table's root page (0: not known)
    std::vector<LeafKeys> damagedLeafKeys;
    // The bytes of those leaves.
    std::vector<std::vector<uint8_t>> damagedLeafBytes;
    std::vector<LostUniqueValues> lostUnique;
    // The roots of the tables a file cut short took leaves of, below a page that remains.
    std::vector<uint64_t> cutOffRoots;
};
