#include "core/sqlite/RowSalvage.h"

#include "core/sqlite/IndexTree.h"

#include <algorithm>
#include <iterator>

namespace {

int64_t saturatedAdd(int64_t a, int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// A leaf of the table's tree read as a table's leaf: its place in the tree says what it
// is, and an index page's type byte on it is damage (its cells are the table's rows).
BtreePage readTableLeaf(std::vector<uint8_t>& bytes, uint64_t page, const BtreePage::Geometry& g) {
    uint8_t& type = bytes[PageFormat::HeaderOffset(page)];
    if (type == PageFormat::kIndexInterior || type == PageFormat::kIndexLeaf) type = 0;
    return BtreePage::Read(bytes.data(), page, g, BtreePage::Kind::Leaf);
}

// Whether the bytes at `start` lie in a free block of the leaf: one that begins where a
// cell of `cells` ends (no cell begins there), its size and the blocks it links to
// within the page, each past the one before it.
bool inFreeBlock(const uint8_t* page, uint32_t usable,
                 const std::vector<std::pair<uint32_t, uint32_t>>& cells, uint32_t start) {
    using F = PageFormat;
    for (const auto& cell : cells) {
        uint32_t block = cell.second;
        if (block >= start ||
            std::any_of(cells.begin(), cells.end(), [&](const auto& c) { return c.first == block; }))
            continue;
        while (block != 0 && block + 4 <= usable && block < start) {
            const uint32_t next = F::Be16(page + block), size = F::Be16(page + block + 2);
            if (size < 4 || block + size > usable) break;
            if (block + size > start) return true;
            if (next != 0 && next < block + size) break;
            block = next;
        }
    }
    return false;
}

// The rows a leaf whose header is gone still shows: its cell pointer array read from its
// start while each entry points past the entries read so far, to a table leaf cell that
// lies whole within the page, apart from the cells before it, its key above theirs and
// within the part's keys [low, high], its record's values filling its payload. Each is a
// row the page held.
int64_t cellsItsPointersShow(const std::vector<uint8_t>& bytes, uint64_t page, uint32_t usable, int64_t low,
                             int64_t high) {
    using F = PageFormat;
    if (usable > bytes.size()) return 0;
    std::vector<bool> taken(usable, false);
    std::vector<std::pair<uint32_t, uint32_t>> found; // the cells read: start, end
    int64_t cells = 0, last = 0;
    for (uint64_t at = uint64_t(F::HeaderOffset(page)) + 8; at + 2 <= usable; at += 2) {
        const uint32_t start = F::Be16(bytes.data() + at);
        F::Cell cell;
        if (start < at + 2 || start >= usable ||
            !F::ReadCell(bytes.data(), start, usable, F::kTableLeaf, usable, cell) || cell.end == 0 ||
            cell.end > usable || cell.key < low || cell.key > high || (cells > 0 && cell.key <= last))
            break;
        // A record whose header's values fill its payload exactly (a freed cell's first
        // bytes, written over by the free block's header, do not read so).
        F::RecordHeader record;
        if (cell.payload == 0 ||
            !F::ReadRecordHeader(bytes.data() + cell.record, cell.local, record, false) ||
            record.content == UINT64_MAX || record.size > cell.payload ||
            record.content != cell.payload - record.size)
            break;
        if (std::any_of(taken.begin() + start, taken.begin() + cell.end, [](bool b) { return b; })) break;
        std::fill(taken.begin() + start, taken.begin() + cell.end, true);
        last = cell.key;
        found.emplace_back(start, cell.end);
    }
    // A row deleted last on the leaf leaves its pointer past the count and its cell whole
    // within the free block that took it (only the block's first bytes are written): the
    // cells from the first that lies in a free block beginning where another cell ends
    // were no rows.
    for (const auto& cell : found) {
        if (inFreeBlock(bytes.data(), usable, found, cell.first)) break;
        ++cells;
    }
    return cells;
}

// The cells of `page`, a leaf of a part of the tree whose keys lie in [low, high], that the
// part holds: those that read whole with a key the range allows, in the page's order, each
// key once. The leaf's own reading keeps only the cells whose keys rise from its first, so
// a key rewritten larger early on it would leave out every cell after it, rows of the part
// all the same: where it left cells out, they are taken from the page's layout again.
// The keys of the cells it does not take go to `notTaken`, those of them that lie outside
// the range to `outside` as well.
std::vector<BtreePage::Cell> cellsOfPart(const std::vector<uint8_t>& bytes, uint64_t number,
                                         const BtreePage& page, const BtreePage::Geometry& g, int64_t low,
                                         int64_t high, std::set<int64_t>& notTaken,
                                         std::set<int64_t>& outside) {
    std::vector<BtreePage::Cell> cells;
    const auto inRange = [&](const BtreePage::Cell& c) { return c.key >= low && c.key <= high; };
    const auto leaveOut = [&](const BtreePage::Cell& c) {
        notTaken.insert(c.key);
        if (!inRange(c)) outside.insert(c.key);
    };
    if (page.leftOutKeys.empty()) {
        for (const BtreePage::Cell& c : page.cells)
            if (inRange(c))
                cells.push_back(c);
            else
                leaveOut(c);
        return cells;
    }
    std::set<int64_t> taken;
    for (const BtreePage::Cell& c :
         BtreePage::DecideCells(bytes.data(), number, g, PageFormat::kTableLeaf).cells)
        if (inRange(c) && (c.overflow == 0 || c.overflow <= g.pageCount) && taken.insert(c.key).second)
            cells.push_back(c);
        else
            leaveOut(c);
    return cells;
}

} // namespace

RowSalvage::RowSalvage(sqlite3* db, std::string table, std::string key, uint32_t usable,
                       const PageMap* fileMap)
    : db(db), table(std::move(table)), pages(db, usable), fileMap(fileMap),
      rows(db, this->table, std::move(key)) {}

int64_t RowSalvage::RootPage(sqlite3* db, const std::string& table) {
    int64_t root = 0;
    if (const Statement st = PrepareStatement(
            db, "select rootpage from main.sqlite_master where type='table' and name=?1 collate nocase")) {
        sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st.get()) == SQLITE_ROW) root = sqlite3_column_int64(st.get(), 0);
    }
    return root;
}

namespace {

bool readsAsInterior(const ConnectionPages& pages, uint64_t root) {
    std::vector<uint8_t> bytes;
    if (!pages.Read(root, bytes) || bytes[PageFormat::HeaderOffset(root)] != PageFormat::kTableLeaf)
        return false;
    const BtreePage read = BtreePage::Read(bytes.data(), root, pages.Geometry());
    return read.kind == BtreePage::Kind::Interior && read.typeDamaged;
}

// Whether the database file's copy of `root` may be an interior page behind a leaf's
// type byte: its type byte is a leaf's, and its first cell pointer and cell do not read
// as a leaf's (see CCommonInterFace::LeafReadsAsInterior). A few bytes read; every
// table is asked this once per read.
bool mayReadAsInterior(sqlite3* db, uint64_t root) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods ||
        !f->pMethods->xRead)
        return false;
    uint8_t header[PageFormat::kFileHeaderSize];
    PageFormat::FileHeader fields;
    if (f->pMethods->xRead(f, header, sizeof header, 0) != SQLITE_OK ||
        !PageFormat::ReadFileHeader(header, fields))
        return false;
    const int64_t at = int64_t(root - 1) * fields.pageSize;
    uint8_t page[10];
    if (f->pMethods->xRead(f, page, sizeof page, at) != SQLITE_OK || page[0] != PageFormat::kTableLeaf)
        return false;
    const uint32_t cells = PageFormat::Be16(page + 3), first = PageFormat::Be16(page + 8);
    if (cells == 0) return false;
    uint8_t lead = 0;
    return first < 8 + 2 * uint64_t(cells) || first >= fields.usable ||
           (f->pMethods->xRead(f, &lead, 1, at + first) == SQLITE_OK && lead == 0);
}

} // namespace

bool RowSalvage::RootMisread(sqlite3* db, const std::string& table) {
    const int64_t root = RootPage(db, table);
    if (root < 2 || !mayReadAsInterior(db, uint64_t(root))) return false;
    // Only a page that may be misread is read whole, as the connection reads it (the
    // log's copy, where it holds one).
    ConnectionPages connection(db);
    return connection.Open() && readsAsInterior(connection, uint64_t(root));
}

bool RowSalvage::Open() {
    if (!db || !pages.Open()) return false;
    const int64_t root = RootPage(db, table);
    if (root <= 0 || !map.Build(pages, uint64_t(root))) return false;
    // A table that cannot be copied (a generated column) still has its damage measured.
    keeping = rows.Create(pages.TextEncoding());
    if (keeping) map.PlaceCutOffLeaves(db, pages, rows.Columns());
    return true;
}

std::optional<std::pair<int64_t, int64_t>>
RowSalvage::Salvage(int64_t k, const std::function<bool(int64_t, bool)>& dealtWith) {
    TableLeafMap::Span* span = map.SpanFrom(k);
    if (!span) return std::nullopt;
    const std::pair<int64_t, int64_t> range{span->low, span->high};
    if (!salvaged.insert(span->low).second) return range;
    const BtreePage::Geometry& g = pages.Geometry();
    // A part whose page lies past the end of a file cut short: the rows of it that the
    // leaves placed in it do not hold are known only by the entries of the table's indexes
    // that name them.
    const bool cutOff = span->page > g.pageCount && g.pagesBeforeCut > g.pageCount;
    std::vector<int64_t> kept;
    std::set<int64_t> unread, outside;
    const int64_t read = KeepRows(*span, kept, unread, outside);
    std::sort(kept.begin(), kept.end());
    // The rows of the part that were not taken here (they did not read, or their keys lie
    // outside the part's) but that the read handed on or told lost already. A cell whose
    // key a row read here holds too, or whose key lies outside the part's while the leaf
    // that key belongs to holds a row of it, is another row of its key than that one.
    const auto dealt = [&](int64_t key) {
        if (!dealtWith) return false;
        const bool another = std::binary_search(kept.begin(), kept.end(), key) ||
                             (outside.count(key) != 0 && HeldInPlace(key));
        return dealtWith(key, another);
    };
    const int64_t dealtBefore = std::count_if(unread.begin(), unread.end(), dealt);
    // A leaf's header counts its rows. An unknown part of the tree held at least one row
    // in each child its header gives that was not found (or, its header gone, at least
    // one row unless leaves of it were found below the right child it names, which is
    // never empty), and the rows of the leaves it names but
    // could not take; no more than its range of keys has room for.
    int64_t least = 0, most = 0, shown = 0;
    if (!span->subtree && span->headerCells >= 0) {
        least = most = std::max<int64_t>(0, span->headerCells - read - dealtBefore);
    } else {
        const uint64_t room = uint64_t(span->high) - uint64_t(span->low);
        least = std::max<int64_t>(span->subtree ? span->children - span->childrenFound : 0, read > 0 ? 0 : 1);
        if (span->subtree && span->children < 0 && span->rightChildLost) least = std::max<int64_t>(least, 1);
        // A part whose parent names another page, in a file cut short, that stood for more
        // than one leaf (more than one was placed in it): leaves of it may have gone with
        // the cut.
        if (span->elsewhere && (span->subtree || span->placed.size() > 1) && g.pagesBeforeCut > g.pageCount)
            least = std::max<int64_t>(least, 1);
        // A leaf whose header is gone: the cells its pointers still show were its rows.
        std::vector<uint8_t> bytes;
        if (!span->subtree && !span->elsewhere && pages.Read(span->page, bytes))
            shown = cellsItsPointersShow(bytes, span->page, pages.Geometry().usable, span->low, span->high) -
                    read;
        // A part the cut took: each row of its keys an index names that no leaf read holds
        // went with the cut.
        if (cutOff) {
            const std::vector<int64_t>& indexed = IndexedKeys();
            int64_t named = 0;
            for (auto k = std::lower_bound(indexed.begin(), indexed.end(), span->low);
                 k != indexed.end() && *k <= span->high; ++k)
                named += std::binary_search(kept.begin(), kept.end(), *k) || dealt(*k) ? 0 : 1;
            shown = std::max(shown, named);
        }
        if (span->subtree)
            least = least > INT64_MAX - span->refusedRows ? INT64_MAX : least + span->refusedRows;
        most = room >= uint64_t(INT64_MAX) ? INT64_MAX : std::max<int64_t>(least, int64_t(room) + 1 - read);
    }
    lostAtLeast = saturatedAdd(lostAtLeast, least);
    lostShownAtLeast = saturatedAdd(lostShownAtLeast, std::clamp(shown, least, most));
    lostAtMost = saturatedAdd(lostAtMost, most);
    return range;
}

int64_t RowSalvage::KeepRows(const TableLeafMap::Span& span, std::vector<int64_t>& keys,
                             std::set<int64_t>& unread, std::set<int64_t>& outside) {
    if (!keeping) return 0;
    std::vector<uint64_t> leaves = span.placed;
    if (span.leaf) leaves.push_back(span.page);
    int64_t read = 0;
    std::vector<uint8_t> bytes;
    for (uint64_t leaf : leaves) {
        if (!pages.Read(leaf, bytes)) continue;
        const BtreePage page = readTableLeaf(bytes, leaf, pages.Geometry());
        if (page.kind != BtreePage::Kind::Leaf) continue;
        // Rows outside the range the parents give are none of this part's: SQLite would
        // not find them there either. Its header counts them all the same: they are not
        // taken here, as those that do not read (a walk along the leaves may have met them).
        const std::vector<BtreePage::Cell> cells =
            cellsOfPart(bytes, leaf, page, pages.Geometry(), span.low, span.high, unread, outside);
        for (const BtreePage::Cell& cell : cells) {
            if (!Keep(leaf, bytes, cell)) {
                unread.insert(cell.key);
                continue;
            }
            ++read;
            keys.push_back(cell.key);
        }
        unread.insert(page.leftOutKeys.begin(), page.leftOutKeys.end());
    }
    return read;
}

bool RowSalvage::HeldInPlace(int64_t k) {
    const TableLeafMap::Span* span = map.SpanFrom(k);
    if (!span || k < span->low) return false;
    std::vector<uint64_t> leaves = span->placed;
    if (span->leaf) leaves.push_back(span->page);
    std::vector<uint8_t> bytes;
    for (const uint64_t leaf : leaves) {
        if (!pages.Read(leaf, bytes)) continue;
        const BtreePage page = readTableLeaf(bytes, leaf, pages.Geometry());
        if (page.kind != BtreePage::Kind::Leaf) continue;
        if (std::any_of(page.cells.begin(), page.cells.end(),
                        [&](const BtreePage::Cell& c) { return c.key == k; }) ||
            std::find(page.leftOutKeys.begin(), page.leftOutKeys.end(), k) != page.leftOutKeys.end())
            return true;
    }
    return false;
}

const std::vector<int64_t>& RowSalvage::IndexedKeys() {
    if (!indexedKeys) indexedKeys = IndexedKeys(db, pages, table);
    return *indexedKeys;
}

std::vector<int64_t> RowSalvage::IndexedKeys(sqlite3* db, const ConnectionPages& pages,
                                             const std::string& table) {
    std::vector<int64_t> keys;
    std::vector<uint64_t> roots;
    if (const Statement st =
            PrepareStatement(db, "select rootpage from main.sqlite_master where type='index' "
                                 "and tbl_name=?1 collate nocase and rootpage>0")) {
        sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st.get()) == SQLITE_ROW)
            roots.push_back(uint64_t(sqlite3_column_int64(st.get(), 0)));
    }
    using F = PageFormat;
    F::RecordHeader record;
    for (const uint64_t root : roots)
        IndexTree::Walk(pages, root, [&](const std::vector<uint8_t>& bytes, const F::Cell& cell) {
            // An entry whose record lies whole on its page and its values fill it: the
            // indexed values, then the rowid of the row.
            const uint8_t* data = bytes.data() + cell.record;
            if (cell.overflow != 0 || cell.local != cell.payload ||
                !F::ReadRecordHeader(data, cell.local, record) || record.types.size() < 2 ||
                record.content != cell.local - record.size)
                return;
            uint64_t at = record.size;
            for (size_t i = 0; i + 1 < record.types.size(); ++i)
                at += F::SerialTypeSize(record.types[i]);
            int64_t rowid = 0;
            if (at + F::SerialTypeSize(record.types.back()) <= cell.local &&
                F::RecordInteger(record.types.back(), data + at, rowid))
                keys.push_back(rowid);
        });
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

bool RowSalvage::SearchPassesCells(int64_t k, std::optional<int64_t> landing) {
    const TableLeafMap::Span* span = map.SpanFrom(k);
    std::vector<uint8_t> bytes;
    if (!span || !span->leaf || span->misread || span->low != k || salvaged.count(span->low) != 0 ||
        !pages.Read(span->page, bytes) ||
        bytes[PageFormat::HeaderOffset(span->page)] != PageFormat::kTableLeaf)
        return false;
    const std::vector<BtreePage::Cell> cells =
        BtreePage::DecideCells(bytes.data(), span->page, pages.Geometry(), PageFormat::kTableLeaf).cells;
    if (cells.empty()) return false;
    // A leaf whose keys rise from `k` on is landed on at its first cell.
    const auto at = landing ? std::find_if(cells.begin(), cells.end(),
                                           [&](const BtreePage::Cell& c) { return c.key == *landing; })
                            : cells.end();
    return at != cells.begin();
}

bool RowSalvage::SalvageRow(int64_t k) {
    const TableLeafMap::Span* span = keeping ? map.SpanFrom(k) : nullptr;
    std::vector<uint8_t> bytes;
    if (!span || !span->leaf || k < span->low || !pages.Read(span->page, bytes)) return false;
    const BtreePage page = readTableLeaf(bytes, span->page, pages.Geometry());
    if (page.kind != BtreePage::Kind::Leaf) return false;
    for (const BtreePage::Cell& cell : page.cells)
        if (cell.key == k) return Keep(span->page, bytes, cell);
    return false;
}

bool RowSalvage::Keep(uint64_t leaf, const std::vector<uint8_t>& bytes, const BtreePage::Cell& cell) {
    // A damaged link may name a tree page whose type byte is gone, its first bytes then
    // reading as a chain's last page: the maps tell it for what it is.
    const RecoveredRows::TreePage treePage = [&](uint64_t page) {
        return page == leaf || map.TreePage(page) || (fileMap && PageMap::IsTree(fileMap->KindOf(page)));
    };
    return rows.Add(pages, bytes, cell, &treePage);
}
