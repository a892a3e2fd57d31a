// The live rows SQLite cannot read, and the carved records that may be old copies of
// them (see LostRowCopies.h).
#include "core/sqlite/LostRowCopies.h"

#include "core/sqlite/BtreePage.h"
#include "core/sqlite/CarvedColumn.h"
#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/PageFormat.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/RecordValue.h"
#include "core/sqlite/RowSalvage.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/sqlite/TableLeafMap.h"

#include <algorithm>
#include <optional>

namespace {

using F = PageFormat;

// The bytes of a carved record (from its serial types on) compared with a damaged leaf's
// to tell a copy of one of its rows: enough to tell rows apart, and at least so many.
constexpr uint64_t kStaleCopyBytes = 64;
constexpr uint64_t kMinStaleCopyBytes = 8;
// The bytes at the end of a freed record a later cell may have been written over.
constexpr uint64_t kOverwrittenTail = 8;
// The most bytes a table leaf cell holds before its record's serial types: its payload
// size, its key and the record's header size, then a first serial type.
constexpr uint64_t kCellPrefix = 4 * 9;

// The columns the record of `cell` (on `page`, `length` bytes) holds, as the serial types
// of its header give them; -1 where the header does not lie on the page.
int64_t RecordColumns(const uint8_t* page, uint64_t length, const F::Cell& cell) {
    const uint64_t start = cell.record, local = std::min<uint64_t>(start + cell.local, length);
    uint64_t headerSize = 0, type = 0;
    const uint32_t n = F::Varint(page, start, local, headerSize);
    if (n == 0 || headerSize < n || start + headerSize > local) return -1;
    int64_t columns = 0;
    for (uint64_t at = start + n; at < start + headerSize; ++columns) {
        const uint32_t step = F::Varint(page, at, start + headerSize, type);
        if (step == 0) return -1;
        at += step;
    }
    return columns;
}

} // namespace

void LostRowCopies::Load(const Table& t) {
    in = &t;
    columnCount = t.columnCount;
    usableSize = t.usableSize;
    const std::string& tableName = *t.name;
    ownRoot = 0;
    if (t.db) {
        const int64_t root = RowSalvage::RootPage(t.db, tableName);
        ownRoot = root > 0 ? uint64_t(root) : 0;
    }
    damagedLeafKeys.clear();
    damagedLeafBytes.clear();
    cutOffRoots.clear();
    lostUnique.clear();
    // A row the live read stepped past (its record no longer holds together) lies on a
    // leaf that reads, its key with it: a record of that key found elsewhere may be an old
    // copy of that live row, no deleted one.
    for (const auto& [table, keys] : *t.unreadRowKeys) {
        const bool own = sqlite3_stricmp(table.c_str(), tableName.c_str()) == 0;
        if (!own && std::none_of(t.carvedAlong->begin(), t.carvedAlong->end(), [&](const std::string& a) {
                return sqlite3_stricmp(a.c_str(), table.c_str()) == 0;
            }))
            continue;
        const int64_t root = own || !t.db ? 0 : RowSalvage::RootPage(t.db, table);
        if (!own && root <= 0) continue;
        for (const int64_t k : keys)
            damagedLeafKeys.push_back({uint64_t(root), k, k, false, true});
    }
    if (t.treeDamaged && t.db) {
        LoadLeafRanges(tableName, 0);
        LoadUniqueValues();
        for (const std::string& table : *t.carvedAlong) {
            if (table == tableName) continue;
            const int64_t root = RowSalvage::RootPage(t.db, table);
            if (root > 0) LoadLeafRanges(table, uint64_t(root));
        }
    }
    in = nullptr;
}

void LostRowCopies::LoadLeafRanges(const std::string& table, uint64_t keysRoot) {
    sqlite3* const db = in->db;
    const int64_t root = RowSalvage::RootPage(db, table);
    if (root > 0 && keysRoot == 0) WithholdCopiesOfHiddenLeaves(uint64_t(root));
    ConnectionPages pages(db);
    TableLeafMap map;
    if (root <= 0 || !pages.Open() || !map.Build(pages, uint64_t(root))) return;
    // A leaf that does not read whole, or a page among leaves that reads as none: the
    // keys its parent gives it, and its bytes (its cells may survive a damaged header).
    // A damaged page above leaves (whose leaves are found elsewhere) bounds nothing.
    std::vector<uint8_t> bytes;
    std::optional<std::vector<int64_t>> indexed; // the keys the table's indexes name, once asked
    const uint64_t pagesHeld = pages.Geometry().pageCount;
    const auto& spans = map.Spans();
    if (std::any_of(spans.begin(), spans.end(),
                    [&](const auto& s) { return (s.subtree && s.page > pagesHeld) || s.elsewhere; }))
        map.PlaceCutOffLeaves(db, pages, in->columnCount);
    for (const TableLeafMap::Span& span : map.Spans()) {
        // A part whose parent names another page than its own: its leaf, where found
        // elsewhere, holds its rows; the page named is not its.
        if (span.elsewhere) {
            if (span.placed.empty()) damagedLeafKeys.push_back({keysRoot, span.low, span.high});
            // Leaves placed there whose sibling the damage took: that leaf's keys and bytes.
            for (const TableLeafMap::Span::LostChild& lost : span.lostChildren) {
                damagedLeafKeys.push_back({keysRoot, lost.low, lost.high});
                if (pages.Read(lost.page, bytes)) {
                    bytes.resize(std::min<size_t>(bytes.size(), in->usableSize));
                    AddLeafBytes(bytes, lost.page, false);
                }
            }
            continue;
        }
        if (span.subtree && span.page > pagesHeld) {
            // A part of the tree past the end of a file cut short: the keys between the
            // leaves found for it were those of the leaves lost with the cut.
            if (cutOffRoots.empty() || cutOffRoots.back() != uint64_t(root))
                cutOffRoots.push_back(uint64_t(root));
            std::vector<std::pair<int64_t, int64_t>> held;
            for (uint64_t leaf : span.placed) {
                if (!pages.Read(leaf, bytes)) continue;
                const BtreePage read = BtreePage::Read(bytes.data(), leaf, pages.Geometry());
                if (!read.cells.empty()) held.emplace_back(read.cells.front().key, read.cells.back().key);
            }
            std::sort(held.begin(), held.end());
            if (!indexed) indexed = RowSalvage::IndexedKeys(db, pages, table);
            const auto cutRange = [&](int64_t low, int64_t high) {
                const auto k = std::lower_bound(indexed->begin(), indexed->end(), low);
                const bool partBound =
                    (low == span.low && low != INT64_MIN) || (high == span.high && high != INT64_MAX);
                damagedLeafKeys.push_back(
                    {keysRoot, low, high, true, false, k != indexed->end() && *k <= high, false, partBound});
            };
            int64_t from = span.low;
            bool open = true; // keys from `from` on are not held yet
            for (const auto& [first, last] : held) {
                if (open && first > from) cutRange(from, first - 1);
                open = last < span.high;
                if (open) from = std::max(from, last + 1);
            }
            if (open && from <= span.high) cutRange(from, span.high);
            continue;
        }
        if (span.leaf ? span.sound : span.subtree) continue;
        if (span.leaf && !span.misread &&
            LeafWholeButCutChains(pages, span.page, span.low, span.high, keysRoot, bytes))
            continue;
        damagedLeafKeys.push_back({keysRoot, span.low, span.high});
        if (pages.Read(span.page, bytes)) {
            bytes.resize(std::min<size_t>(bytes.size(), in->usableSize));
            AddLeafBytes(bytes, span.page, span.leaf);
        }
    }
}

bool LostRowCopies::LeafWholeButCutChains(const ConnectionPages& pages, uint64_t page, int64_t low,
                                          int64_t high, uint64_t keysRoot, std::vector<uint8_t>& bytes) {
    // A leaf whose cells all read whole, in its range and in key order, but for the
    // overflow chains of some that run past the end of a file cut short: its live rows are
    // its cells, so a record whose key lies between theirs is none of them. Only the rows
    // whose chains the cut took are lost, one key each; the bytes of its cells still tell
    // copies of its rows.
    BtreePage::Geometry whole = pages.Geometry();
    const uint64_t held = whole.pageCount;
    if (whole.pagesBeforeCut <= held || !pages.Read(page, bytes) || bytes.size() < whole.pageSize)
        return false;
    whole.pageCount = whole.pagesBeforeCut;
    const BtreePage read = BtreePage::Read(bytes.data(), page, whole);
    if (read.kind != BtreePage::Kind::Leaf || !read.sound || read.typeDamaged || read.pointersMoved ||
        read.cells.empty() || !read.leftOutKeys.empty())
        return false;
    std::vector<int64_t> cut;
    for (const BtreePage::Cell& cell : read.cells) {
        if (cell.key < low || cell.key > high) return false;
        if (cell.overflow > held) cut.push_back(cell.key);
    }
    if (cut.empty()) return false;
    for (const int64_t key : cut)
        damagedLeafKeys.push_back({keysRoot, key, key, false, true});
    bytes.resize(std::min<size_t>(bytes.size(), in->usableSize));
    AddLeafBytes(bytes, page, true);
    return true;
}

void LostRowCopies::LoadUniqueValues() {
    sqlite3* const db = in->db;
    const PageMap* const pageMap = in->pageMap;
    const uint64_t pageSize = in->pageSize, usableSize = in->usableSize;
    const int32_t columnCount = in->columnCount;
    const std::vector<ColumnInfo>& columns = *in->columns;
    std::vector<std::pair<int64_t, int64_t>> lost;
    for (const LeafKeys& keys : damagedLeafKeys)
        if (keys.root == 0) lost.emplace_back(keys.low, keys.high);
    if (lost.empty() || !pageMap || pageMap->PageCount() == 0 || pageSize == 0 || usableSize < 480) return;
    // A deleted row's entry went with it: an entry is a live row's. A partial index holds
    // only some rows, so another row may share its value: it is left out, as is an index
    // over an expression or the key.
    std::vector<LostUniqueValues> uniques;
    if (const Statement list = PrepareStatement(
            db, "SELECT m.name, m.rootpage FROM pragma_index_list(?1) AS l JOIN main.sqlite_master AS m "
                "ON m.type = 'index' AND m.name = l.name WHERE l.\"unique\" = 1 AND l.partial = 0")) {
        sqlite3_bind_text(list.get(), 1, in->name->c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(list.get()) == SQLITE_ROW) {
            const int64_t root = sqlite3_column_int64(list.get(), 1);
            const unsigned char* name = sqlite3_column_text(list.get(), 0);
            if (root < 2 || uint64_t(root) > pageMap->PageCount() || !name) continue;
            LostUniqueValues u;
            u.root = uint64_t(root);
            bool usable = true;
            if (const Statement info =
                    PrepareStatement(db, "SELECT cid FROM pragma_index_info(?1) ORDER BY seqno")) {
                sqlite3_bind_text(info.get(), 1, reinterpret_cast<const char*>(name), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(info.get()) == SQLITE_ROW) {
                    const int64_t cid = sqlite3_column_int64(info.get(), 0);
                    usable =
                        usable && cid >= 0 && cid < columnCount && !columns[size_t(cid)].isIntegerPrimaryKey;
                    u.columns.push_back(int32_t(usable ? cid : 0));
                }
            }
            if (usable && !u.columns.empty()) uniques.push_back(std::move(u));
        }
    }
    if (uniques.empty()) return;
    // Entries only from the pages the map holds as the index's own, whole, every one on
    // its page: a page another tree or the damage reached is none of the index's.
    std::vector<uint8_t> bytes(pageSize);
    const uint32_t usable = uint32_t(usableSize);
    F::RecordHeader record;
    std::string key;
    for (uint64_t page = 2; page <= pageMap->PageCount(); ++page) {
        const PageMap::Page at = pageMap->At(page);
        if (!at.sound || (at.kind != PageMap::Kind::IndexLeaf && at.kind != PageMap::Kind::IndexInterior))
            continue;
        const auto u = std::find_if(uniques.begin(), uniques.end(),
                                    [&](const LostUniqueValues& v) { return v.root == at.owner; });
        if (u == uniques.end() || !in->readAt((page - 1) * pageSize, bytes.data(), pageSize)) continue;
        const uint8_t type = PageMap::TypeByte(at.kind);
        const F::PageHeader h = F::ReadPageHeader(bytes.data(), page, type);
        if (F::PointersEnd(h) > usable) continue;
        for (uint32_t i = 0; i < h.cells; ++i) {
            const uint32_t offset = F::Be16(bytes.data() + h.pointers + 2 * i);
            F::Cell cell;
            if (offset < F::PointersEnd(h) ||
                !F::ReadCell(bytes.data(), offset, usable, type, usable, cell) || cell.overflow != 0 ||
                cell.local != cell.payload)
                continue;
            const uint8_t* data = bytes.data() + cell.record;
            if (!F::ReadRecordHeader(data, cell.local, record) ||
                record.types.size() != u->columns.size() + 1 || record.content != cell.local - record.size)
                continue;
            // The values (a NULL, which a unique index lets many rows hold, or a number,
            // which a parser may have rewritten in the carved record, and the entry is not
            // compared), then the row's key.
            key.clear();
            uint64_t pos = record.size;
            bool comparable = true;
            for (size_t c = 0; c < u->columns.size() && comparable; ++c) {
                const uint64_t t = record.types[c];
                const uint64_t size = F::SerialTypeSize(t);
                comparable = t >= 12;
                if (comparable)
                    RecordValue::AppendUniqueKey(key, (t & 1) != 0, reinterpret_cast<const char*>(data + pos),
                                                 size);
                pos += size;
            }
            int64_t rowid = 0;
            if (!comparable || !PageFormat::RecordInteger(record.types.back(), data + pos, rowid)) continue;
            if (std::any_of(lost.begin(), lost.end(),
                            [&](const auto& r) { return rowid >= r.first && rowid <= r.second; }))
                u->rows.emplace(key, rowid);
        }
    }
    for (LostUniqueValues& u : uniques)
        if (!u.rows.empty()) lostUnique.push_back(std::move(u));
}

bool LostRowCopies::CopyOfLostRow(const CarvedRecord& record, int32_t rowid) const {
    // Where the record's bytes ended early, a column is whole when one after it holds
    // bytes read.
    auto whole = [&](size_t column) {
        if (!record.cut) return true;
        for (size_t d = column + 1; d < record.kinds.size() && d < record.sizes.size(); ++d)
            if (record.kinds[d] != KindNotRead && record.sizes[d] > 0) return true;
        return false;
    };
    std::string key;
    for (const LostUniqueValues& u : lostUnique) {
        key.clear();
        bool comparable = true;
        for (int32_t c : u.columns) {
            const size_t column = size_t(c);
            comparable = column < record.kinds.size() && isTextOrBlob(record.kinds[column]) && whole(column);
            if (!comparable) break;
            const std::string bytes = record.Bytes(c);
            RecordValue::AppendUniqueKey(key, record.kinds[column] == KindText, bytes.data(), bytes.size());
        }
        if (!comparable) continue;
        // A record whose own key is another is that row's: a row deleted, and its value
        // given to a row written after it.
        const auto found = u.rows.find(key);
        if (found != u.rows.end() && (rowid == 0 || int64_t(rowid) == found->second)) return true;
    }
    return false;
}

void LostRowCopies::WithholdCopiesOfHiddenLeaves(uint64_t root) {
    // Where a page's type byte says the other kind, SQLite reads that page as it says:
    // the leaves at and below it are whole but hidden from it, so a record found elsewhere
    // whose bytes lie in a live cell of one of them is a copy of a live row. So are all
    // the leaves where SQLite reads each page short of the reserved bytes its header
    // gives and the trees hold together only without them, and the leaves a damaged
    // page cut off from every tree.
    const PageMap* const pageMap = in->pageMap;
    if (!pageMap) return;
    const uint64_t pageSize = in->pageSize;
    const std::vector<uint64_t>& leaves = pageMap->Leaves(root);
    std::vector<uint64_t> hidden;
    uint8_t reserved = 0;
    if (in->readAt(20, &reserved, 1) && pageMap->Usable() != pageSize - reserved) hidden = leaves;
    for (uint64_t page = 1; hidden.empty() && page <= pageMap->PageCount(); ++page) {
        const PageMap::Page& at = pageMap->At(page);
        if (!at.typeDamaged || at.owner != root) continue;
        for (uint64_t leaf : leaves) {
            const PageMap::Page& l = pageMap->At(leaf);
            if (leaf == page ||
                (at.kind == PageMap::Kind::TableInterior && l.low >= at.low && l.high <= at.high))
                hidden.push_back(leaf);
        }
    }
    // Leaves no tree reaches any more (see AddCutOffLeaves) are hidden from SQLite too.
    for (const auto& [page, ranges] : *in->liveCells)
        if (pageMap->At(page).kind == PageMap::Kind::Unreached) hidden.push_back(page);
    std::vector<uint8_t> bytes(pageSize);
    const BtreePage::Geometry geometry{uint32_t(pageSize), pageMap->Usable(), pageMap->PageCount(), 0};
    for (uint64_t leaf : hidden) {
        const auto live = in->liveCells->find(leaf);
        if (live == in->liveCells->end() || !in->readAt((leaf - 1) * pageSize, bytes.data(), pageSize))
            continue;
        std::vector<uint8_t> cells;
        for (const CellRange& r : live->second)
            if (r.start > 0 && r.end <= bytes.size())
                cells.insert(cells.end(), bytes.begin() + std::ptrdiff_t(r.start),
                             bytes.begin() + std::ptrdiff_t(r.end));
        damagedLeafBytes.push_back(std::move(cells));
        // The keys of its cells are those of live rows: an old copy of one of them (a freed
        // leaf a balance left, its record read from a start before its own) is held back
        // by its key, where its bytes alone, read from that start, match none of them. A
        // leaf no tree reaches may be another table's: only records of as many columns as
        // this table's give their keys.
        const BtreePage::CellLayout layout =
            BtreePage::DecideCells(bytes.data(), leaf, geometry, F::kTableLeaf);
        for (const BtreePage::Cell& cell : layout.cells)
            if (RecordColumns(bytes.data(), bytes.size(), cell) == columnCount)
                damagedLeafKeys.push_back({0, cell.key, cell.key, false, true, false, true});
    }
}

void LostRowCopies::AddLeafBytes(const std::vector<uint8_t>& bytes, uint64_t page, bool cellsRead) {
    // Of a leaf whose cells read, its unallocated area and its freed blocks hold its
    // deleted rows, none of its live ones: they are left out where the header and the
    // chain of blocks hold together.
    std::vector<std::pair<uint64_t, uint64_t>> freed;
    if (cellsRead && bytes.size() >= 480) {
        const F::PageHeader h = F::ReadPageHeader(bytes.data(), page);
        const uint64_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
        if (F::PointersEnd(h) < contentStart && contentStart <= bytes.size())
            freed.emplace_back(F::PointersEnd(h), contentStart);
        uint64_t block = h.firstFreeblock, floor = std::min<uint64_t>(contentStart, bytes.size());
        for (size_t n = 0; block != 0 && n < bytes.size() / 4; ++n) {
            if (block < floor || block + 4 > bytes.size()) {
                freed.clear();
                break;
            }
            const uint64_t end = block + F::Be16(bytes.data() + block + 2);
            if (end < block + 4 || end > bytes.size()) {
                freed.clear();
                break;
            }
            freed.emplace_back(block, end);
            floor = end;
            block = F::Be16(bytes.data() + block);
        }
        if (block != 0) freed.clear();
    }
    uint64_t from = 0;
    for (const auto& [start, end] : freed) {
        damagedLeafBytes.emplace_back(bytes.begin() + std::ptrdiff_t(from),
                                      bytes.begin() + std::ptrdiff_t(start));
        from = end;
    }
    damagedLeafBytes.emplace_back(bytes.begin() + std::ptrdiff_t(from), bytes.end());
}

bool LostRowCopies::MayBeLive(const Found& found) const {
    const int32_t rowid = found.rowid;
    const CellRange& span = found.span;
    // A record that may be a live row of a damaged leaf: its key (known where its cell's
    // start survived) in the leaf's range, or its bytes (its serial types and the start
    // of its values) found on the leaf itself.
    // The keys of a table carved along count only on its own pages and on pages no tree
    // holds: the tables of one shape number their rows alike, and another's page holds
    // that table's deleted rows.
    if (rowid != 0 && KeyMayBeLive(rowid, found.pageOwner)) return true;
    // A record whose key is lost, in the free space of an interior page of a table whose
    // leaves below it a cut took: the page was a leaf before it split, and the leaf that
    // holds the row now is gone.
    if (rowid == 0 && found.tableInterior &&
        std::find(cutOffRoots.begin(), cutOffRoots.end(), found.pageOwner) != cutOffRoots.end())
        return true;
    // A record that ends within the bytes compared is compared without its last ones: a
    // cell written into the freed space after it may have taken them (a new cell goes at
    // the end of a freed block).
    const uint64_t length = span.end - std::min(span.start, span.end);
    const uint64_t n = length > kStaleCopyBytes
                           ? kStaleCopyBytes
                           : std::max(kMinStaleCopyBytes, length - std::min(length, kOverwrittenTail));
    if (length >= kMinStaleCopyBytes && found.page && span.end <= found.pageLength &&
        n >= kMinStaleCopyBytes) {
        const uint8_t* at = found.page + span.start;
        for (const std::vector<uint8_t>& leaf : damagedLeafBytes)
            if (std::search(leaf.begin(), leaf.end(), at, at + n) != leaf.end()) return true;
    }
    // A record holding the unique value of a live row a damaged leaf took is a copy of it
    // (a deleted row's index entry went with the row).
    if (!lostUnique.empty() && found.record && CopyOfLostRow(*found.record, rowid)) return true;
    return rowid == 0 && (KeyBoundByRun(found) || KeyBoundByCellBelow(found) ||
                          LastCellBeforeLostKeys(found) || HandedToLostLeafBefore(found) ||
                          // The block a rebuilt leaf freed its handed cells in may since have merged with
                          // a block below it (a row of its own deleted), and a cell been written at its
                          // end: the copy lies in a block of the chain, under that block's old header.
                          (FollowsLostLeaf(found) && StartUnderOldBlock(found, true)) ||
                          InsideHeaderOfLostKeysCell(found) || RunsIntoLostKeysCell(found));
}

bool LostRowCopies::KeyMayBeLive(int64_t rowid, uint64_t pageOwner, bool cutOff) const {
    for (const LeafKeys& keys : damagedLeafKeys)
        if ((cutOff || !keys.cutOff) && rowid >= keys.low && rowid <= keys.high &&
            (keys.root == 0 || pageOwner == 0 || pageOwner == keys.root))
            return true;
    return false;
}

bool LostRowCopies::KeyBoundByRun(const Found& found) const {
    // A page rebuilt in a balance writes its cells side by side in the order of their
    // keys, and the cells it had before are left in its free space as they lay: a record
    // whose cell start a later write took (its key with it) is followed by the old cell
    // next to it in key order. Where that cell's key lies inside a damaged leaf's range,
    // not at its ends, the keys next to it are the leaf's too: the record may be a live
    // row of that leaf.
    if (damagedLeafKeys.empty() || !found.page || found.span.end > found.pageLength) return false;
    int64_t next = 0;
    uint64_t end = 0;
    if (!CellAt(found.page, found.pageLength, found.span.end, next, end)) return false;
    // A live cell there is the page's own row, no old copy: a row deleted from a leaf lies
    // among the leaf's live rows. So is a cell of a freed leaf whose cells read whole: the
    // record was deleted from that leaf while it was live.
    const auto ownCellThere = [&](const std::vector<CellRange>* cells) {
        if (cells)
            for (const CellRange& r : *cells)
                if (r.start < end && found.span.end < r.end) return true;
        return false;
    };
    if (ownCellThere(found.liveCells) || ownCellThere(found.freedLeafCells)) return false;
    for (const LeafKeys& keys : damagedLeafKeys) {
        if (keys.root != 0 && found.pageOwner != 0 && found.pageOwner != keys.root) continue;
        if (keys.low < next && next < keys.high) return true;
    }
    return false;
}

bool LostRowCopies::KeyBoundByCellBelow(const Found& found) const {
    // A page rebuilt in a balance writes its cells downward from its end in the order of
    // their keys: the cell right below a cell holds the next key up. A balance that later
    // moves the page's first rows to the leaf before it frees their cells where they lay,
    // the cells that stay in place, and a freed block's header takes the start of the
    // lowest such cell, its key with it. A record at the start of a freed block that
    // begins where a live cell of key `k` ends had a key below `k`: where `k` is the first
    // key after a damaged leaf's range, no key of this page's own lies between, and the
    // record may be a live row of that leaf.
    if (damagedLeafKeys.empty() || !found.page || found.number == 0 || !found.liveCells ||
        found.pageLength < 112 || found.span.start >= found.pageLength)
        return false;
    // The freed block's header, then the cell's payload size, key and header size (the
    // three varints the block's header did not wholly take) before the serial types.
    constexpr uint64_t kBlockHeader = 4, kCellStartMost = 27;
    const uint64_t start = found.span.start;
    if (std::none_of(found.liveCells->begin(), found.liveCells->end(), [&](const CellRange& r) {
            return r.end + kBlockHeader <= start && start <= r.end + kCellStartMost;
        }))
        return false;
    const uint64_t length = std::min<uint64_t>(found.pageLength, usableSize);
    const F::PageHeader h = F::ReadPageHeader(found.page, found.number);
    if (h.type != F::kTableLeaf || F::PointersEnd(h) > length) return false;
    // The freed block that holds the record's start, from the page's chain of blocks.
    uint64_t block = h.firstFreeblock, floor = F::PointersEnd(h), blockStart = 0;
    for (size_t n = 0; block != 0 && blockStart == 0 && n < length / 4; ++n) {
        if (block < floor || block + kBlockHeader > length) return false;
        const uint64_t end = block + F::Be16(found.page + block + 2);
        if (end < block + kBlockHeader || end > length) return false;
        if (block + kBlockHeader <= start && start < end) blockStart = block;
        floor = end;
        block = F::Be16(found.page + block);
    }
    if (blockStart == 0 || start > blockStart + kCellStartMost) return false;
    // The live cell that ends where the block begins, and its key.
    for (uint32_t i = 0; i < h.cells; ++i) {
        F::Cell cell;
        const uint32_t offset = F::Be16(found.page + h.pointers + 2 * i);
        if (offset < F::PointersEnd(h) ||
            !F::ReadCell(found.page, offset, uint32_t(length), F::kTableLeaf, uint32_t(usableSize), cell) ||
            cell.end != blockStart)
            continue;
        const int64_t k = cell.key;
        // The keys a cut took are left out: their ranges run between the keys of the leaves
        // found, not the keys their parents give, and the first key past one may follow
        // rows deleted from its own leaf.
        for (const LeafKeys& keys : damagedLeafKeys) {
            if (keys.cutOff || keys.hiddenCell ||
                (keys.root != 0 && found.pageOwner != 0 && found.pageOwner != keys.root))
                continue;
            if (keys.low <= keys.high && keys.high != INT64_MAX && k == keys.high + 1) return true;
        }
        return false;
    }
    return false;
}

bool LostRowCopies::LastCellBeforeLostKeys(const Found& found) const {
    // A leaf's cell pointers lie in the order of their keys, and a leaf that loses a cell
    // (a row deleted, or moved to a sibling in a balance) leaves the slot past its last
    // pointer as it was. Where that slot names the start of the record, in the leaf's free
    // space, the record's cell was the leaf's last one then, of its highest key: where
    // nothing was added to the leaf since, its key lies above the keys of its cells. Where
    // a damaged leaf's range begins right above those (a balance bounds the leaf on the
    // left by the key of its last cell), the record is a row of that leaf a balance moved
    // there, or a deleted one whose key lies among those that leaf may hold: either way a
    // row whose key the damage took, no deleted row to offer.
    if (damagedLeafKeys.empty() || !found.page || !found.liveCells || found.span.end > found.pageLength ||
        found.pageLength < 480 || found.page[0] != F::kTableLeaf)
        return false;
    const uint8_t* const page = found.page;
    const uint64_t length = std::min<uint64_t>(found.pageLength, usableSize);
    const F::PageHeader h = F::ReadPageHeader(page, 2);
    const uint64_t slot = F::PointersEnd(h);
    const uint64_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
    if (h.cells == 0 || slot + 2 > contentStart || slot + 2 > length) return false;
    // The cell's payload size and key (which a freed block's header overwrites), its
    // header size and its first serial types lie before the record as read.
    constexpr uint64_t kCellStartBytes = 24;
    const auto namesRecord = [&](uint64_t start) {
        return start >= slot + 2 && start < found.span.start && found.span.start - start <= kCellStartBytes;
    };
    // The slots past it name the leaf's cells of the keys after it then, in their order: a
    // record one of them names lies above the keys of the whole old cells the slots before
    // it name.
    uint64_t at = slot;
    int64_t below = INT64_MIN; // the key of the last whole old cell named before the record
    constexpr int kOldSlots = 8;
    for (int n = 0; n < kOldSlots && !namesRecord(F::Be16(page + at)); ++n) {
        const uint64_t start = F::Be16(page + at);
        int64_t key = 0;
        uint64_t end = 0;
        if (start < slot + 2 || start >= length || !CellAt(page, length, start, key, end) || key <= below ||
            at + 4 > contentStart || at + 4 > length)
            return false;
        below = key;
        at += 2;
    }
    const uint64_t start = F::Be16(page + at);
    if (!namesRecord(start)) return false;
    int64_t highest = INT64_MIN;
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint64_t cellAt = F::Be16(page + h.pointers + 2 * i);
        F::Cell cell;
        if (cellAt < slot || cellAt >= length ||
            !F::ReadCell(page, uint32_t(cellAt), uint32_t(length), F::kTableLeaf, uint32_t(usableSize), cell))
            return false;
        // A live cell there: the slot names the leaf's last cell still, no freed one.
        if (cellAt <= start && start < cell.end) return false;
        highest = std::max(highest, cell.key);
    }
    // An old cell named before the record, of a key a damaged leaf held (not its last):
    // the record's key lies above it, in that leaf's range too.
    if (below != INT64_MIN) {
        if (below <= highest) return false;
        for (const LeafKeys& keys : damagedLeafKeys)
            if (keys.low <= below && below < keys.high &&
                (keys.root == 0 || found.pageOwner == 0 || found.pageOwner == keys.root))
                return true;
        return false;
    }
    // A range that holds the leaf's own keys too is this leaf's (its parent names another
    // page): its keys say nothing of the keys past it. Keys a cut took count where an
    // index entry names one of them, or where they reach an end of their part that the
    // page above it bounds (see LeafKeys::partBound): the leaf after this one in key order
    // is then a leaf the cut took, not one found whose rows deleted from this leaf would
    // lie between.
    for (const LeafKeys& keys : damagedLeafKeys)
        if ((!keys.cutOff || keys.lostLeafKey || keys.partBound) && !keys.hiddenCell && highest < INT64_MAX &&
            keys.low == highest + 1 &&
            (keys.root == 0 || found.pageOwner == 0 || found.pageOwner == keys.root))
            return true;
    return false;
}

bool LostRowCopies::HandedToLostLeafBefore(const Found& found) const {
    // A leaf keeps its cells with ascending keys at descending addresses, so the cells a
    // balance hands to the leaf before it are its top ones. They are freed first, as one
    // block from the lowest of them up to the page's end, whose header takes that cell's
    // payload size and key. The leaf's new cells are then written from the page's end
    // down: the lowest of the handed cells may outlive them, in the unallocated area,
    // under that header. Where the leaf before is damaged, such a record may be one of
    // its live rows. A block reaching the page's end from a record below the live cells
    // is such an old header: no later free of the page's present cells wrote it. (A leaf
    // emptied whole leaves the same header over its last cell, whichever way that cell
    // went or if it was the row deleted: such a record is held back with them.)
    if (!FollowsLostLeaf(found) || !found.page || found.pageLength < 480 ||
        found.span.end > found.pageLength || found.span.start >= found.span.end ||
        usableSize > found.pageLength)
        return false;
    const F::PageHeader h = F::ReadPageHeader(found.page, 2);
    const uint64_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (found.span.start < pointersEnd || found.span.end > contentStart || contentStart > usableSize)
        return false;
    // The block's header covers the cell's start: its payload size, key and header size
    // (up to 14 bytes) and maybe its first serial types.
    bool oldBlock = false;
    for (uint64_t back = 1; back <= 16 && back <= found.span.start - pointersEnd && !oldBlock; ++back) {
        const uint64_t block = found.span.start - back;
        if (block + 4 > found.span.end) continue;
        oldBlock = F::Be16(found.page + block) == 0 && block + F::Be16(found.page + block + 2) == usableSize;
    }
    return oldBlock;
}

bool LostRowCopies::FollowsLostLeaf(const Found& found) const {
    // Its parents bound the leaf on the left by the damaged leaf's last key: the leaf
    // before it in key order, to which a balance hands its lowest cells.
    if (!found.soundLeaf || found.leafLow == INT64_MIN || found.pageOwner == 0 || found.pageOwner != ownRoot)
        return false;
    for (const LeafKeys& keys : damagedLeafKeys)
        if (keys.root == 0 && !keys.cutOff && !keys.oneRow && keys.high == found.leafLow - 1) return true;
    return false;
}

bool LostRowCopies::StartUnderOldBlock(const Found& found, bool mergedAndCut) const {
    // Freeing a cell writes a freed block's header (the next block's offset, the block's
    // size) over its first four bytes: its payload size, its key and the start of its
    // record. A block that merges with the free space before it keeps that header, and a
    // cell SQLite writes into a block takes the block's end, cutting its size: a header of
    // a last block (no next one) that reaches the page's end still, in the free space the
    // record lies in, was written over the start of the cell the record is, and names
    // where that cell began.
    if (!found.page || found.number == 0 || usableSize < 480 || found.pageLength < usableSize ||
        found.span.start >= found.span.end || found.span.end > usableSize)
        return false;
    const uint8_t* const page = found.page;
    const F::PageHeader h = F::ReadPageHeader(page, found.number);
    const uint64_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (h.type != F::kTableLeaf || pointersEnd > contentStart || contentStart > usableSize) return false;
    // The free space the record starts in: the unallocated area, or a block of the chain.
    const uint64_t start = found.span.start;
    uint64_t freeFrom = 0, freeEnd = 0;
    if (start >= pointersEnd && start < contentStart) freeFrom = pointersEnd;
    uint64_t block = h.firstFreeblock, floor = contentStart;
    for (size_t n = 0; freeFrom == 0 && block != 0 && n < usableSize / 4; ++n) {
        if (block < floor || block + 4 > usableSize) return false;
        const uint64_t blockEnd = block + F::Be16(page + block + 2);
        if (blockEnd < block + 4 || blockEnd > usableSize) return false;
        if (block <= start && start < blockEnd) {
            freeFrom = block;
            freeEnd = blockEnd;
        }
        floor = blockEnd;
        block = F::Be16(page + block);
    }
    if (freeFrom == 0) return false;
    // Asked for a block of the chain that merged with the block below it (its own header
    // lies before the old one) and has since lost its end to a cell written there.
    if (mergedAndCut && (freeEnd == 0 || freeEnd >= usableSize)) return false;
    // The header took the cell's payload size, key and header size (up to 14 bytes) and
    // maybe its first serial types.
    constexpr uint64_t kBlockHeader = 4, kCellStartMost = 16;
    for (uint64_t back = kBlockHeader; back <= kCellStartMost && back <= start - freeFrom; ++back) {
        const uint64_t at = start - back;
        if (F::Be16(page + at) == 0 && at + F::Be16(page + at + 2) == usableSize &&
            (!mergedAndCut || at > freeFrom))
            return true;
    }
    return false;
}

uint64_t LostRowCopies::CopyEnd(const Found& found) {
    const uint64_t start = found.span.start, end = found.span.end;
    if (!found.page || found.number == 0 || found.pageLength < 112 || end > found.pageLength) return end;
    const F::PageHeader h = F::ReadPageHeader(found.page, found.number);
    const uint64_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
    if (h.type != F::kTableLeaf || F::PointersEnd(h) > contentStart) return end;
    if (start >= F::PointersEnd(h) && start < contentStart) return std::min(end, contentStart);
    uint64_t block = h.firstFreeblock, floor = contentStart;
    for (size_t n = 0; block != 0 && n < found.pageLength / 4; ++n) {
        if (block < floor || block + 4 > found.pageLength) return end;
        const uint64_t blockEnd = block + F::Be16(found.page + block + 2);
        if (blockEnd < block + 4 || blockEnd > found.pageLength) return end;
        if (block <= start && start < blockEnd) return std::min(end, blockEnd);
        floor = blockEnd;
        block = F::Be16(found.page + block);
    }
    return end;
}

bool LostRowCopies::InsideHeaderOfLostKeysCell(const Found& found) const {
    // The carver tries every start: a whole cell's record header read from a start inside
    // it, before the serial types its own read begins with (its header size, or the type
    // of a key column), gives its values one or two columns off, and no key. Where the
    // cell's key lies in a damaged leaf's range its own read is held back as a copy of a
    // live row, and so are these: the same bytes, read before it.
    if (damagedLeafKeys.empty() || !found.page || found.span.start >= found.pageLength) return false;
    const uint8_t* const page = found.page;
    const uint64_t length = found.pageLength, start = found.span.start;
    // A cell's payload size and key, then its header size and serial types, one to
    // three bytes each.
    const uint64_t most = 18 + 9 + 3 * uint64_t(columnCount);
    for (uint64_t back = 1; back <= most && back <= start; ++back) {
        const uint64_t at = start - back;
        int64_t key = 0;
        uint64_t end = 0;
        if (!CellAt(page, length, at, key, end) || end <= start) continue;
        // Where the cell's values begin: past its payload size, key and header.
        uint64_t pos = at, value = 0;
        for (int field = 0; field < 2; ++field)
            pos += uint64_t(CCommonInterFace::ParseVarint(
                page + pos, int32_t(std::min<uint64_t>(length - pos, 9)), &value));
        const uint64_t header = pos;
        if (CCommonInterFace::ParseVarint(page + pos, int32_t(std::min<uint64_t>(length - pos, 9)), &value) <
            0)
            continue;
        if (start < header + value && KeyMayBeLive(key, found.pageOwner)) return true;
    }
    return false;
}

bool LostRowCopies::RunsIntoLostKeysCell(const Found& found) const {
    // A record read from a wrong start before an old cell runs on over that cell's payload
    // size, key and header into its values: it holds that row's values as its own. Where
    // the cell's key lies in a damaged leaf's range, the row may be live, and the record is
    // held back as the cell's own read is. The cell may keep the rest of its payload on
    // overflow pages: its local part lies on the page, ending in the first one's number.
    if (damagedLeafKeys.empty() || !found.page || found.span.end > found.pageLength ||
        found.span.start >= found.span.end)
        return false;
    const uint8_t* const page = found.page;
    const uint64_t limit = std::min<uint64_t>(found.pageLength, usableSize);
    for (uint64_t at = found.span.start + 1; at < found.span.end && at < limit; ++at) {
        F::Cell cell;
        // SQLite writes no varint with a leading 0x80 byte.
        if (page[at] == 0x80 ||
            !F::ReadCell(page, uint32_t(at), uint32_t(limit), F::kTableLeaf, uint32_t(usableSize), cell) ||
            cell.key <= 0 || cell.record >= found.span.end || page[cell.record] == 0x80)
            continue;
        // Its record's header, on the page: its size and one serial type per column, adding
        // up to the payload with the values they give.
        const uint64_t record = cell.record, local = cell.local;
        uint64_t headerSize = 0, content = 0;
        uint32_t n = F::Varint(page, record, record + local, headerSize);
        if (n == 0 || headerSize < n + uint64_t(columnCount) || headerSize > local ||
            headerSize > cell.payload || record + headerSize >= found.span.end ||
            !KeyMayBeLive(cell.key, found.pageOwner))
            continue;
        int32_t types = 0;
        uint64_t pos = record + n;
        while (pos < record + headerSize && types <= columnCount && content <= cell.payload) {
            uint64_t type = 0;
            n = F::Varint(page, pos, record + headerSize, type);
            if (n == 0) break;
            pos += n;
            content += std::min<uint64_t>(F::SerialTypeSize(type), cell.payload + 1);
            ++types;
        }
        if (pos == record + headerSize && types == columnCount && content == cell.payload - headerSize)
            return true;
    }
    return false;
}

bool LostRowCopies::CellAt(const uint8_t* page, uint64_t length, uint64_t at, int64_t& key,
                           uint64_t& end) const {
    return WholeCellAt(page, length, at, columnCount, usableSize, key, end);
}

bool LostRowCopies::WholeCellAt(const uint8_t* page, uint64_t length, uint64_t at, int32_t columnCount,
                                uint64_t usableSize, int64_t& key, uint64_t& end) {
    // A table leaf cell: its payload size, its key, then a record of one serial type per
    // column whose header and content add up to that payload, all of it on the page.
    if (at >= length || columnCount <= 0 || usableSize < 35) return false;
    const auto varint = [&](uint64_t& pos, uint64_t& value) {
        // SQLite writes no varint with a leading 0x80 byte.
        if (pos >= length || page[pos] == 0x80) return false;
        const int n =
            CCommonInterFace::ParseVarint(page + pos, int32_t(std::min<uint64_t>(length - pos, 9)), &value);
        if (n < 0) return false;
        pos += uint64_t(n);
        return true;
    };
    uint64_t pos = at, payload = 0, rowid = 0, headerSize = 0;
    if (!varint(pos, payload) || !varint(pos, rowid) || payload > usableSize - 35 || payload > length - pos)
        return false;
    const uint64_t header = pos;
    // The header holds its own size and one serial type per column.
    if (!varint(pos, headerSize) || headerSize > payload || header + headerSize > length ||
        headerSize < pos - header + uint64_t(columnCount))
        return false;
    uint64_t content = 0;
    int32_t types = 0;
    while (pos < header + headerSize && types <= columnCount) {
        uint64_t serialType = 0;
        if (!varint(pos, serialType)) return false;
        const uint64_t size = RecordValue::SerialTypeSize(serialType, nullptr);
        if (size > payload - content) return false; // more than the payload holds
        content += size;
        ++types;
    }
    if (pos != header + headerSize || types != columnCount || headerSize + content != payload) return false;
    key = int64_t(rowid);
    end = header + payload;
    return true;
}

bool LostRowCopies::CellBeginsInsideEnd(const uint8_t* data, uint64_t pageSize, int32_t columnCount,
                                        uint64_t end, uint64_t before) {
    if (!data || pageSize == 0 || end > pageSize || before > end) return false;
    // A cell written over the record's end begins with its payload size and rowid (which
    // may read as text), then its header: the header size and one serial type per column,
    // which add up to the payload size.
    for (uint64_t back = 1; back <= std::min<uint64_t>(18, before); ++back) {
        // SQLite writes no varint with a leading 0x80 byte (a character's last byte is
        // no start of one).
        uint64_t pos = end - back, payload = 0, rowid = 0, headerSize = 0;
        int n = data[pos] != 0x80
                    ? CCommonInterFace::ParseVarint(data + pos, int32_t(pageSize - pos), &payload)
                    : -1;
        if (n < 0) continue;
        pos += uint64_t(n);
        n = pos < pageSize && data[pos] != 0x80
                ? CCommonInterFace::ParseVarint(data + pos, int32_t(pageSize - pos), &rowid)
                : -1;
        if (n < 0) continue;
        pos += uint64_t(n);
        if (pos < end || pos >= pageSize) continue;
        const uint64_t header = pos;
        n = CCommonInterFace::ParseVarint(data + pos, int32_t(pageSize - pos), &headerSize);
        if (n < 0 || headerSize > pageSize - header || headerSize > payload ||
            headerSize < uint64_t(n) + uint64_t(columnCount))
            continue;
        pos += uint64_t(n);
        uint64_t content = 0;
        int32_t types = 0;
        while (pos < header + headerSize && types <= columnCount) {
            uint64_t serialType = 0;
            n = CCommonInterFace::ParseVarint(data + pos, int32_t(header + headerSize - pos), &serialType);
            if (n < 0) break;
            pos += uint64_t(n);
            uint32_t kind = 0;
            const uint64_t bytes = RecordValue::SerialTypeSize(serialType, &kind);
            if (bytes > payload - headerSize - content) break; // more than the payload holds
            content += bytes;
            ++types;
        }
        if (pos == header + headerSize && types == columnCount && headerSize + content == payload)
            return true;
    }
    return false;
}
