#pragma once
#include "core/sqlite/CarvedRecord.h"
#include "core/sqlite/DescriptorVfs.h"
#include "core/sqlite/LiveQuery.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CarverState;
class ConnectionPages;
class PageMap;
class IParserOwner;
class RegularFile;
class TableKeyNames;
struct WxContactRecord;

// One row of "PRAGMA table_info".
struct ColumnInfo {
    bool isIntegerPrimaryKey = false;
    std::string name; // at most 127 bytes
    std::string type; // at most 127 bytes
};

// A table of the open database, as listed by the schema table.
struct TableEntry {
    std::string name;
    int64_t rootPage = 0;
    std::vector<uint64_t> pages;
    WxContactRecord* peer = nullptr; // not owned
    uint32_t pageKey = 0;            // the page of the carved rows of a table without a name
};

// Byte range [start, end) of a page.
struct CellRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// Base of every database parser: reads one SQLite database of a backup through SQLite
// (live rows) and as raw pages (live-cell map and deleted-record carving).
class CCommonInterFace {
  public:
    CCommonInterFace(IParserOwner* owner, int32_t dataType);
    virtual ~CCommonInterFace();
    CCommonInterFace(const CCommonInterFace&) = delete;
    CCommonInterFace& operator=(const CCommonInterFace&) = delete;

    // Subclass hooks of the carver.
    virtual bool PrepareTable() = 0;
    virtual bool OnCarvedRecord(CarvedRecord* record, int32_t rowid) = 0;
    virtual bool CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) = 0;

    // Construction and lifetime. Open opens the file once (below the owner's backup
    // folder without following a link, never blocking on a pipe); SQLite reads it through
    // that descriptor with the read-only immutable helper, and raw pages are read from it
    // with positioned reads.
    bool Open(const char* path, bool followOverflow);
    // Opens the file `open` has open, for a second reader of it: its descriptor duplicated,
    // its database read as `open` reads it (with its log, from the same copy). The path is
    // not opened again, so another file put there since is not read in its place.
    bool OpenSameFile(const CCommonInterFace& open);
    bool ReadHeader();
    void Close();

    // Page access.
    bool ReadPage(uint64_t page);
    uint8_t ReadPageType(uint64_t page);
    // A SQLite varint of at most `length` bytes at `data` into *out (when given): the bytes it
    // took, -1 when it does not end within them. Inline: the page walks call it per cell.
    static int ParseVarint(const uint8_t* data, int32_t length, uint64_t* out);

    // Schema and SQL. Table names are quoted by the implementation, never pasted raw.
    int LoadColumns(const char* table);
    int GetTableRootPage(const char* table);
    bool GetAllRootPages(std::vector<int32_t>& roots);
    int LoadTableList(std::vector<TableEntry>& tables);
    int CountRows(const char* table, const char* where);
    static int countRows(sqlite3* connection, const char* table, const char* where);
    void ClearColumns();
    static void ClearTableList(std::vector<TableEntry>& tables);

    // Column and field access.
    int GetColumnIndex(const char* name) const;
    static int CopyColumnText(sqlite3_stmt* statement, int column, std::string* out);

    // Live-cell maps.
    bool BuildLiveCellMap();
    void BuildLiveCellMapFromPointers();
    bool CollectLeafPages(uint64_t page, std::vector<uint64_t>& leaves);
    bool CollectLiveCellRanges(std::vector<CellRange>& ranges);
    bool ReadCellPointers(uint64_t page, std::vector<uint64_t>& pointers);

    // Progress.
    void ReportProgress(int stage, bool finished);
    void ReportProgressAt(int stage, int done);
    void SetProgressSteps(int n);
    void AddProgressStep(int n);

    // Carver.
    bool CarveTable(const char* table);
    void ScanAllPages();
    bool CarvePage(uint64_t page, bool hasLiveCells);
    uint32_t SkipLiveRange(uint64_t page, uint32_t offset);
    int TryRecordAt(uint64_t page, uint32_t* offset);
    // Hands a carved record (its bytes `span` of `page`, its values from `values` on) to
    // OnCarvedRecord unless it may be a live row SQLite cannot read (see LostRowCopies),
    // or its values lie in a live cell (where the table does not ask for cut records, any
    // of them); true when the record is taken (or withheld: its bytes are no other
    // record's).
    bool OfferCarved(CarvedRecord* record, int32_t rowid, uint64_t page, const CellRange& span,
                     uint64_t values);
    // Whether a cell of the carved table (its payload size, rowid and a header of one
    // serial type per column adding up to that payload) begins within the `before` bytes
    // of the page in pageBuffer that end at `end` and reaches past it: a record ending at
    // `end` then had its last bytes written over by that cell.
    bool CellBeginsInsideEnd(uint64_t end, uint64_t before) const;
    // Assembles a record's content in overflowBuffer: its local part, then the content of
    // up to `pages` overflow pages from `firstPage` while the chain holds. The chain breaks
    // at a page out of the file, page 1, a page met before, a b-tree page, a freelist
    // trunk or a page of a live record's chain; what was read before the break stays. `reached` receives the
    // content bytes held (localLength when no page could be read). False only for unusable arguments.
    bool ReadOverflow(uint64_t firstPage, int pages, const uint8_t* local, int localLength,
                      uint64_t* reached);
    CarvedRecord* DecodeRecord(uint64_t page, const uint8_t* content, uint64_t contentLength, int columns);
    static void FreeRecord(CarvedRecord* record);
    bool FirstColumnIsRowid() const;

    // Database handle and paths, for subclasses.
    sqlite3* Db() const { return db; }

  protected:
    // True when there is no owner or its scan was cancelled.
    bool Cancelled() const;
    // Full path of the stored file the owner's manifest reader files under `devicePath`
    // of `category`; empty when there is no manifest reader or no such file.
    std::string StoredFilePath(int category, const std::string& devicePath) const;
    // Opens that stored file as this parser's database (see Open). False when the backup
    // has no such file or it does not open.
    bool OpenStoredDatabase(int category, const std::string& devicePath, bool followOverflow);
    // Opens a file of the backup named by its full path: below the owner's backup folder
    // no link is followed (RegularFile::OpenStored).
    bool OpenBackupFile(const std::string& path, RegularFile& out) const;
    // The live-row loop of a parser: reads the rows of `query` (see LiveRowReader) and
    // hands each to `onRow`, reporting progress of stage 2 per row against the rows the
    // table holds for the query, until the rows end or the scan is cancelled. A row SQLite
    // cannot read is stepped past; what was lost is noted with the owner (see NoteLoss).
    // False when there is no database, the scan is cancelled or the query does not
    // prepare.
    bool ReadRows(const LiveQuery& query, const std::function<void(sqlite3_stmt*)>& onRow);
    // The same read without progress, on `connection` (this parser's database when null),
    // for a caller that keeps its own progress. `expected`: see LiveRowReader::Read.
    // `source` names another connection's file for the log.
    bool StepRows(sqlite3* connection, const LiveQuery& query,
                  const std::function<void(sqlite3_stmt*)>& onRow, int64_t expected = 0,
                  const std::string& source = std::string());
    // For CheckCarvedValue: whether the text or blob value of `column` it is given (`size`
    // bytes) is only the start of the value, its end lost with the record's (see
    // CarvedRecord::cut).
    bool CarvedValueCut(int32_t column, uint32_t size) const;
    // The clause that counts the rows `query` reads ("NOT INDEXED" for a sorted query, so
    // that a damaged index cannot hide rows from the count).
    static std::string CountClause(const LiveQuery& query);

    IParserOwner* owner = nullptr;
    sqlite3* db = nullptr;
    // The key names of db's tables for the live-row reads, read from its schema at the
    // first read and dropped on Close.
    std::unique_ptr<TableKeyNames> keyNames;
    std::string rawPath;
    std::string dbPath;
    std::string tableName;
    int file = -1; // raw file descriptor, read with pread
    uint64_t fileSizeBytes = 0;
    std::vector<uint8_t> pageBuffer;
    std::vector<uint32_t> columnKinds;
    std::vector<uint64_t> columnSizes;
    bool followOverflow = false;
    uint32_t dataType = 0;
    std::vector<ColumnInfo> columns;
    int32_t columnCount = 0;
    uint64_t pageSize = 0;
    uint64_t pageCount = 0;
    std::map<uint64_t, std::vector<CellRange>> liveCells;
    std::vector<TableEntry> skipTables;
    int32_t progressDone = 0;
    int32_t progressTotal = 1000;
    std::map<uint64_t, std::vector<uint64_t>> cellStarts;
    std::vector<uint8_t> overflowBuffer;

    // Optional, filled by a subclass in PrepareTable: per column, a bit mask of the
    // CarvedValueKind values the column can ever hold (bit k for kind k); 0 or a
    // missing entry accepts every kind. A candidate is dropped at its first serial
    // type of a kind its column cannot hold, before anything is decoded.
    std::vector<uint32_t> acceptedKinds;
    // Optional, set by a subclass in PrepareTable: the table's first column holds a value
    // without content bytes (a constant), so a deleted row whose cell began three bytes
    // before that column's serial type lost the type to the freeblock header written over
    // the cell. The carver then also reads such a row from its second serial type, where
    // a freeblock that covers the whole row ends right before it.
    bool firstTypeUnderFreeblock = false;
    // Optional, set by a subclass in PrepareTable: a deleted row over whose first value a
    // live cell was written (SQLite takes a new cell from the end of a freed one) is read
    // up to that cell, the columns past it not read (see CarvedRecord::cut); without it
    // such a row is held back, and only one whose first value lies before the cell is
    // read up to it. Only for a table whose rows carry, ahead of what they are kept for, a
    // key that tells an old copy of a live row (which a page rebuild leaves behind, and a
    // later cell writes over) from a deleted row: the Messages guid.
    bool cutAtLiveCells = false;

    // Tables of the carved table's columns whose records its carve finds as well (a
    // chat's tables share one shape): a record that may be a live row of a damaged leaf of
    // one of them is withheld too.
    std::vector<std::string> carvedAlong;

    // Keys of the rows the live reads of `db` stepped past (their records SQLite cannot
    // read, on leaves that read), per table as the query named it; kept until Close.
    std::vector<std::pair<std::string, std::vector<int64_t>>> unreadRowKeys;

    // Set by BuildLiveCellMap when a page of a tree is damaged (see PageMap::Damaged).
    bool treeDamaged = false;
    // Leaf pages a damaged tree cut off from the walk, whose cells the last
    // BuildLiveCellMap added to liveCells.
    uint64_t cutOffLeafPages = 0;
    // Records of the last CarveTable not offered as deleted: their keys lie where a
    // damaged leaf of the table held its rows, so each may be a copy of one of its live
    // rows (which the live read counts lost).
    int64_t withheldMayBeLive = 0;

    // Bytes of a page that hold data (the page size minus the reserved bytes at the end
    // of every page, from the file header); overflow pages carry usableSize - 4 bytes.
    uint64_t usableSize = 0;
    // Page held by pageBuffer (0 when none).
    uint64_t currentPage = 0;

  private:
    // Open, with the device path `name` (empty when unknown) naming the database in the
    // scan's log.
    bool OpenAs(const char* path, bool followOverflow, const std::string& name);
    // When the manifest lists a non-empty write-ahead log beside the stored file at
    // rawPath (open as `raw`): copies both into the scan's cache folder and returns the
    // copy's path. Empty when there is no such log, or when it cannot be applied: then
    // `why` says why.
    std::string CopyWithLog(const RegularFile& raw, std::string* why);
    static void RemoveLogCopy(const std::string& copy);
    std::string logCopy; // removed, with its log, on Close
    // The database header SQLite is shown in place of the file's own when it refused that
    // one (see HeaderMend); empty while the file's own is read.
    std::vector<uint8_t> mendedHeader;
    // The file was cut short inside its schema tree: SQLite reads the tables named before
    // the cut, the rest of the schema is gone.
    bool schemaCut = false;
    // Pages of the schema's tree SQLite is shown without the rows it refused the schema
    // for (see SchemaMend); null while it reads the file's own. And how many rows of the
    // schema it does not read (left out, or passed by), their tables lost.
    std::unique_ptr<std::vector<DescriptorVfs::Patch>> schemaPatches;
    int schemaRowsRefused = 0;
    // For a stored file SQLite refuses whole (`db` null or its schema unreadable): opens
    // it again with its header mended, when its pages hold together. True when `db` reads
    // its schema now, or the part of it the file still holds (then `schemaCut`).
    bool OpenMended();
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const;
    std::vector<uint64_t> MapRootPages();
    // The map of the open file's pages (see PageMap), built at its first use and kept
    // until Close.
    // `onLeaf` is handed each leaf's bytes as the map is built.
    const PageMap& Pages(const std::function<void(uint64_t, const std::vector<uint8_t>&)>* onLeaf = nullptr);
    // The same map for the live reads of `db` (see LiveRowReader): only where `db` reads
    // the stored file itself (not a copy with its log), the map reads the pages as the
    // header lays them out, and the file is still as it was when it was mapped (its size
    // and time of change); null otherwise. `usable`, when given, is set to the bytes of
    // each page the map found the cells to lie within where those are not the header's
    // (its reserved-bytes field damaged: the map is then not handed on, but the rows the
    // live reads take from the file's pages are read as far), otherwise 0.
    const PageMap* LivePages(uint32_t* usable = nullptr);
    std::unique_ptr<PageMap> pageMap;
    bool pageMapBuilt = false;
    // The file when it was mapped, and whether its pages were read as its header lays
    // them out.
    int64_t mappedSize = -1, mappedSeconds = 0, mappedNanoseconds = 0;
    bool mappedAsHeader = false;
    // The live cells of every leaf were kept as a live read had the map built (see
    // BuildLiveCellMap), so that no leaf is read twice.
    bool leavesKept = false;
    // The ranges of the leaf AddLiveRanges reads, before they are merged: one buffer for
    // every leaf, each leaf keeping only its merged ranges.
    std::vector<CellRange> leafRanges;
    bool LooksLikeLeafPage() const;
    // Whether `page`, read into pageBuffer, is what is left of a live record's overflow
    // chain that a damaged link cut off (see ScanAllPages).
    bool OrphanedChainPage(uint64_t page) const;
    // Whether `page`, read into pageBuffer, holds an index's entries and none of the
    // table's rows: a page of an index tree, or a freed page that still reads as one.
    bool HoldsIndexEntries(uint64_t page) const;
    // Adds to the withheld spans of `page` (read into pageBuffer, a freed page or one no
    // tree reaches that still reads as a leaf of a table) the records of its cells whose
    // keys lie in a damaged leaf's range (see LostRowCopies::KeyMayBeLive); where its cells
    // read whole, keeps them all as the page's freed-leaf cells.
    void WithholdStaleLeafCells(uint64_t page);
    // Adds the merged live ranges of `page`, whose bytes are `data`, to liveCells; `type`,
    // when not 0, is the kind of page it is read as (see LiveRangesOf).
    void AddLiveRanges(uint64_t page, const uint8_t* data, uint8_t type = 0);
    // The live ranges of `page`, read as the kind the page map gives it, else as `type`
    // when not 0, else as its type byte says.
    bool LiveRangesOf(const uint8_t* data, uint64_t page, std::vector<CellRange>& ranges,
                      uint8_t type = 0) const;
    void AddCutOffLeaves();
    // Decodes the columns of a candidate from `content`; only its first `available` bytes
    // were read (the rest: a broken overflow chain), see CarvedRecord::cut.
    bool DecodeInto(CarvedRecord& record, uint64_t page, const uint8_t* content, uint64_t contentLength,
                    uint64_t available);
    // Whether `page`, whose first bytes are `head`, can be a page of an overflow chain.
    bool OverflowChainPage(uint64_t page, const uint8_t head[4]) const;
    // Start of the first live range of `page` that begins after `offset` (the page size
    // when none): a deleted record's bytes end there at the latest, a live cell having
    // been written over the rest.
    uint64_t LiveRangeAfter(uint64_t page, uint64_t offset) const;
    // Where the bytes of the candidate from `start` of `page`, its values from `pos` on,
    // stop being its own: at the first live cell that begins among its values (the page
    // size when none). Where the table does not ask for cut records, only a cell taken
    // from the end of the candidate's freed block (FreedCellTakenAt) past its first value
    // cuts it; any other live cell inside it is left to OfferCarved, which holds the
    // record back: the page size.
    uint64_t OwnBytesEnd(uint64_t page, uint32_t start, uint64_t pos) const;
    // Whether a freed block of the chain of `page` (in pageBuffer) begins right before a
    // record starting at `start` (its header over the cell's first bytes) and now ends
    // at `liveAt`, where a live cell begins: SQLite took that cell from the end of the
    // freed one.
    bool FreedCellTakenAt(uint64_t page, uint64_t start, uint64_t liveAt) const;
    // The live ranges of `page` in liveCells; null when it has none.
    const std::vector<CellRange>* LiveCellsOf(uint64_t page) const;
    int32_t RecoverRowid(uint32_t start, uint32_t headerBytes, uint64_t contentTotal, int startColumn) const;
    int ExamineCandidate(uint64_t page, uint32_t start);
    int ExamineWithSteps(uint64_t page, uint32_t start);
    int ExamineWithoutFirstType(uint64_t page, uint32_t start);
    int FinishCandidate(uint64_t page, uint32_t start, uint64_t pos, uint64_t contentTotal);
    // Decodes the candidate of FinishCandidate into the scratch record: in place, from its
    // overflow chain, or cut where its bytes were lost. `end` receives the end of its
    // bytes on the page. False when it cannot be a record or lies inside a taken one.
    bool DecodeCandidate(uint64_t page, uint32_t start, uint64_t pos, uint64_t contentTotal, uint64_t& end);
    // Most content bytes a candidate may describe: the page, or with overflow pages
    // followed the longest chain the carver reads.
    uint64_t ContentBound() const;
    bool ContentPastBound(uint64_t contentStart, uint64_t contentTotal, uint64_t bound) const;
    bool InsideAcceptedCandidate(uint64_t page, uint64_t start, uint64_t end) const;
    // Whether a decoded candidate reads as a row of its table: every value of a kind its
    // column's declared type (or the parser's declared kinds) holds, and every text
    // readable. A candidate that does not may be a misaligned read of a row inside it.
    bool CandidateSound(const CarvedRecord& record) const;
    // Hands the candidate held back as a possible misaligned read to the parser.
    void FlushHeldCandidate();
    void PrepareFilters();
    // Whether the table refuses a candidate whose every column is NULL (asked once per
    // carved table); such candidates are what runs of zero bytes read as.
    bool NullCandidateRefused(uint64_t page);
    // End of the run of zero bytes that starts at `from` (at most `end`).
    static uint64_t ZeroRunEnd(const uint8_t* data, uint64_t from, uint64_t end);

    // The carver's working state (see CarverState.h).
    std::unique_ptr<CarverState> carver;
};

inline int CCommonInterFace::ParseVarint(const uint8_t* data, int32_t length, uint64_t* out) {
    uint64_t v = 0;
    if (out) *out = 0;
    if (!data || length <= 0) return -1;
    int n = length < 9 ? length : 9;
    for (int i = 0; i < n; ++i) {
        uint8_t b = data[i];
        if (i == 8) { // the ninth byte carries all eight of its bits
            v = (v << 8) | b;
            if (out) *out = v;
            return 9;
        }
        v = (v << 7) | (b & 0x7f);
        if (b < 0x80) {
            if (out) *out = v;
            return i + 1;
        }
    }
    return -1;
}
