#include "core/sqlite/PageMap.h"

#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/SqliteDeleters.h"

#include <algorithm>
#include <unordered_set>

namespace {

using F = PageFormat;

// A tree deeper than this is a damaged or crafted file (SQLite itself stops at 20).
constexpr int kMaxDepth = 40;

// A page of an index read as the kind `type` (2 or 10) gives: whether its header, cells
// and children hold together as one; its children (an interior page's, the right child
// last) and its cells' overflow chains are added as far as they read.
bool readIndexPage(const uint8_t* data, uint64_t number, const BtreePage::Geometry& g, uint8_t type,
                   std::vector<uint64_t>& children, std::vector<F::Cell>& spilled) {
    const F::PageHeader h = F::ReadPageHeader(data, number, type);
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (pointersEnd > g.usable) return false;
    const uint64_t contentStart = h.contentStart ? h.contentStart : 65536;
    bool sound = contentStart >= pointersEnd && contentStart <= g.usable && h.fragmented <= 60;
    const uint64_t last = std::max(g.pageCount, g.pagesBeforeCut);
    auto inFile = [&](uint64_t child) { return child >= 2 && child <= last && child != number; };
    const bool interior = type == F::kIndexInterior;
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(data + h.pointers + 2 * i);
        F::Cell cell;
        if (at < contentStart || at < pointersEnd || at >= g.usable ||
            !F::ReadCell(data, at, g.usable, type, g.usable, cell) || cell.payload == 0 ||
            (interior && !inFile(cell.child))) {
            sound = false;
            continue;
        }
        if (interior) children.push_back(cell.child);
        if (cell.overflow) spilled.push_back(cell);
    }
    if (interior) {
        if (!inFile(h.rightChild)) return false;
        children.push_back(h.rightChild);
    }
    return sound;
}

// Whether the keys of `r` (a sound table page) all lie within `low`..`high`.
bool keysWithin(const BtreePage& r, int64_t low, int64_t high) {
    if (r.kind == BtreePage::Kind::Leaf)
        return !r.cells.empty() && r.cells.front().key >= low && r.cells.back().key <= high;
    return r.keys.empty() || (r.keys.front() >= low && r.keys.back() <= high);
}

} // namespace

uint8_t PageMap::TypeByte(Kind k) {
    switch (k) {
    case Kind::TableLeaf:
        return F::kTableLeaf;
    case Kind::TableInterior:
        return F::kTableInterior;
    case Kind::IndexLeaf:
        return F::kIndexLeaf;
    case Kind::IndexInterior:
        return F::kIndexInterior;
    default:
        return 0;
    }
}

const std::vector<uint64_t>& PageMap::Leaves(uint64_t root) const {
    static const std::vector<uint64_t> kNone;
    const auto it = leaves.find(root);
    return it == leaves.end() ? kNone : it->second;
}

std::vector<uint64_t> PageMap::SchemaRoots(sqlite3* db) {
    std::vector<uint64_t> roots;
    const Statement st = PrepareStatement(db, "select rootpage from main.sqlite_master where rootpage>0");
    if (!st) return roots;
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        if (sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER)
            roots.push_back(uint64_t(sqlite3_column_int64(st.get(), 0)));
    return roots;
}

std::vector<uint64_t> PageMap::RowidTableRoots(sqlite3* db) {
    // The schema's own table is one.
    std::vector<uint64_t> roots{1};
    const Statement st =
        PrepareStatement(db, "select m.rootpage from main.sqlite_master m "
                             "join pragma_table_list t on t.schema='main' and t.name=m.name "
                             "where m.type='table' and t.type='table' and t.wr=0 and m.rootpage>0");
    if (!st) return roots;
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        if (sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER)
            roots.push_back(uint64_t(sqlite3_column_int64(st.get(), 0)));
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

bool PageMap::IsRowidTable(sqlite3* db, uint64_t root) {
    const std::vector<uint64_t> roots = RowidTableRoots(db);
    return std::binary_search(roots.begin(), roots.end(), root);
}

bool PageMap::Build(const ConnectionPages& connection, sqlite3* db) {
    return BuildFrom(connection, SchemaRoots(db), true);
}

bool PageMap::Build(const ConnectionPages& connection, const std::vector<uint64_t>& roots, bool mendLayout) {
    return BuildFrom(connection, roots, mendLayout);
}

bool PageMap::BuildFrom(const ConnectionPages& connection, std::vector<uint64_t> roots, bool mend) {
    std::vector<uint8_t> first;
    if (!connection.Read(1, first)) return false;
    PageFormat::FileHeader header;
    PageFormat::ReadFileHeader(first.data(), header);
    header.usable = connection.Geometry().usable;
    const Reader reader = [&](uint64_t page, std::vector<uint8_t>& out) {
        return connection.Read(page, out);
    };
    mendLayout = mend;
    const bool wasMended = headerMended;
    headerMended = connection.HeaderMended();
    allRoots = connection.Connection() ? SchemaRoots(connection.Connection()) : std::vector<uint64_t>{};
    Build(connection.Geometry(), header, std::move(roots), reader, nullptr,
          connection.Connection() ? RowidTableRoots(connection.Connection()) : std::vector<uint64_t>{});
    mendLayout = true;
    headerMended = wasMended;
    allRoots.clear();
    return true;
}

PageMap::Page PageMap::At(uint64_t page) const {
    Page out;
    if (page >= pages.size()) return out;
    const Entry& e = pages[page];
    out.kind = e.kind;
    out.typeDamaged = e.typeDamaged;
    out.sound = e.sound;
    out.owner = e.owner;
    if (!e.ranged) return out;
    const auto range = ranges.find(page);
    if (range != ranges.end()) {
        out.low = range->second.first;
        out.high = range->second.second;
    }
    return out;
}

void PageMap::SetRange(uint64_t page, int64_t low, int64_t high) {
    if (low == INT64_MIN && high == INT64_MAX) return;
    ranges[page] = {low, high};
    pages[page].ranged = true;
}

const std::vector<uint64_t>& PageMap::PartPages(uint64_t root) const {
    static const std::vector<uint64_t> kNone;
    const auto it = walked.find(root);
    return it == walked.end() ? kNone : it->second;
}

const std::vector<int64_t>& PageMap::MisreadKeys(uint64_t root) const {
    static const std::vector<int64_t> kNone;
    const auto it = misreadKeys.find(root);
    return it == misreadKeys.end() ? kNone : it->second;
}

const std::vector<int64_t>& PageMap::OutOfPlaceKeys(uint64_t root) const {
    static const std::vector<int64_t> kNone;
    const auto it = outOfPlace.find(root);
    return it == outOfPlace.end() ? kNone : it->second;
}

const std::vector<PageMap::Part>& PageMap::Parts(uint64_t root) const {
    static const std::vector<Part> kNone;
    const auto it = parts.find(root);
    return it == parts.end() ? kNone : it->second;
}

void PageMap::Build(const BtreePage::Geometry& g, const PageFormat::FileHeader& header,
                    std::vector<uint64_t> roots, const Reader& reader, const LeafVisitor* onLeaf,
                    std::vector<uint64_t> rowidTables) {
    // The schema's own tree first; a root listed twice is walked once.
    roots.push_back(1);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    rowidRoots = std::move(rowidTables);
    rowidRoots.push_back(1);
    std::sort(rowidRoots.begin(), rowidRoots.end());
    rowidRoots.erase(std::unique(rowidRoots.begin(), rowidRoots.end()), rowidRoots.end());
    read = &reader;
    visit = onLeaf;
    Walk(g, header, roots);
    visit = nullptr;
    // A header that reserves bytes at the end of each page where the trees hold together
    // only without them (its reserved-bytes field damaged): the pages are read whole.
    if (mendLayout && damaged && g.usable < g.pageSize) {
        PageMap whole;
        whole.read = &reader;
        whole.rowidRoots = rowidRoots;
        whole.allRoots = allRoots;
        BtreePage::Geometry full = g;
        full.usable = g.pageSize;
        PageFormat::FileHeader fullHeader = header;
        fullHeader.usable = g.pageSize;
        whole.Walk(full, fullHeader, roots);
        // So too where other damage leaves the trees damaged either way, but read whole
        // they hold together on more of their pages.
        if (!whole.damaged || whole.SoundTreePages() > SoundTreePages()) *this = std::move(whole);
    }
    read = nullptr;
}

uint64_t PageMap::SoundTreePages() const {
    return uint64_t(
        std::count_if(pages.begin(), pages.end(), [](const Entry& e) { return IsTree(e.kind) && e.sound; }));
}

void PageMap::Walk(const BtreePage::Geometry& g, const PageFormat::FileHeader& header,
                   const std::vector<uint64_t>& roots) {
    geometry = g;
    pages.assign(g.pageCount + 1, Entry());
    ranges.clear();
    walked.clear();
    leaves.clear();
    parts.clear();
    strays.clear();
    misreadKeys.clear();
    outOfPlace.clear();
    chains.clear();
    damaged = false;
    chainsBroken = false;
    freelistComplete = freelistCompleteBeforeCut = false;
    freePages.clear();
    freedLeaves.clear();
    if (g.pageCount == 0 || g.pageSize < 512 || g.usable < 480 || g.usable > g.pageSize) return;
    readers.resize(kMaxDepth + 1);
    // The freelist first: a page it holds whole is no tree's child (see WalkTable).
    const F::Freelist list = F::ReadFreelist(header, g.pageCount, *read, g.pagesBeforeCut);
    freelistComplete = list.complete;
    freelistCompleteBeforeCut = list.completeBeforeCut;
    if (list.completeBeforeCut) freePages = list.free;
    std::vector<uint8_t> bytes;
    for (const uint64_t root : roots) {
        if (root == 0) continue;
        if (root <= g.pageCount && pages[root].kind != Kind::Unreached) {
            damaged = true; // a root inside another tree
            continue;
        }
        // A root whose type byte is an index's and whose content reads as an index page
        // of either kind is an index's tree (an index, or a table without a rowid); any
        // other is a table's, and so is every root the schema names as a table with a
        // rowid, whatever its type byte says (a table's interior page read as an index's
        // would give its rows to no table).
        std::vector<uint64_t> children;
        std::vector<F::Cell> spilled;
        const uint8_t type = root <= g.pageCount && (*read)(root, bytes) ? bytes[F::HeaderOffset(root)] : 0;
        if (!RowidRoot(root) && (type == F::kIndexInterior || type == F::kIndexLeaf) &&
            (readIndexPage(bytes.data(), root, g, F::kIndexLeaf, children, spilled) ||
             readIndexPage(bytes.data(), root, g, F::kIndexInterior, children, spilled)))
            WalkIndex(root, root, 0);
        else {
            leafDepths.clear();
            leafParts.clear();
            displaced.clear();
            WalkTable(root, root, INT64_MIN, INT64_MAX, 0, BtreePage::Kind::None, true);
            LeavesOfOtherPlaces(root);
            LeavesOffTheirDepth(root);
        }
    }
    FreedLeavesOrphansFit(header, roots);
    // A page reached through a changed child pointer that the table's own tree does not
    // reach in its place (another tree's, or none's): SQLite reads its rows as the
    // table's that names it, rows of no page of that table.
    for (const auto& [root, strayPages] : strays)
        for (const uint64_t page : strayPages) {
            if (page == 0 || page > g.pageCount ||
                (pages[page].kind != Kind::Unreached && pages[page].owner == root) || !(*read)(page, bytes))
                continue;
            StrayKeys(page, root);
        }
    // The freelist, where no tree holds its pages.
    for (uint64_t p = 1; p < list.free.size() && p <= g.pageCount; ++p)
        if (list.free[p] && pages[p].kind == Kind::Unreached)
            pages[p].kind = list.trunks[p] ? Kind::FreelistTrunk : Kind::FreelistLeaf;
    // The chains last: a chain that runs into a page of a tree or of the freelist ends
    // there, whatever the order the trees were walked in.
    // A leaf with a cell whose chain does not hold together is one SQLite reads wrongly:
    // it takes that record's rest from whatever pages the broken links name.
    for (const Chain& c : chains) {
        if (MarkChain(c) || c.leaf == 0) continue;
        auto owned = parts.find(c.owner);
        if (owned == parts.end()) continue;
        for (Part& part : owned->second)
            if (part.leaf && part.page == c.leaf) part.misread = true;
    }
    chains.clear();
    // The pages' buffers are the walk's alone: a map kept for a scan holds none of them.
    readers.clear();
    // A part whose page a chain took (see MarkChain) stands for a leaf found elsewhere.
    for (auto& [root, list] : parts)
        for (Part& part : list)
            if (!part.leaf && part.page <= PageCount() && pages[part.page].kind == Kind::Overflow)
                StandsElsewhere(part);
}

bool PageMap::Claim(uint64_t page, int depth) {
    if (depth > kMaxDepth || page == 0 || page > PageCount() || pages[page].kind != Kind::Unreached) {
        damaged = true;
        return false;
    }
    return true;
}

void PageMap::MarkUnreadable(uint64_t page, uint64_t root, int64_t low, int64_t high) {
    damaged = true;
    if (page == 0 || page > PageCount()) return;
    Entry& p = pages[page];
    p.kind = Kind::Unreadable;
    p.owner = uint32_t(root);
    SetRange(page, low, high);
}

void PageMap::AddUnknown(uint64_t root, uint64_t page, int64_t low, int64_t high, const BtreePage& read,
                         BtreePage::Kind expect) {
    Part part;
    part.page = page;
    part.low = low;
    part.high = high;
    part.subtree = expect != BtreePage::Kind::Leaf;
    part.headerCells = read.headerCellsFit ? int64_t(read.headerCells) : int64_t(-1);
    part.children = read.interiorChildren;
    parts[root].push_back(part);
}

BtreePage::Kind PageMap::WalkTable(uint64_t page, uint64_t root, int64_t low, int64_t high, int depth,
                                   BtreePage::Kind expect, bool record) {
    if (!Claim(page, depth)) {
        if (record && depth <= kMaxDepth && TakeLeafMetAgain(page, root, low, high, depth))
            return BtreePage::Kind::Leaf;
        if (record) {
            AddUnknown(root, page, low, high, BtreePage(), expect);
            // A page met twice, or past the end of a file that was not cut short: a child
            // pointer was changed, and the leaf the part stands for lies elsewhere.
            const bool met = page != 0 && page <= PageCount() && pages[page].kind != Kind::Unreached;
            const bool past = page > PageCount() && geometry.pagesBeforeCut == 0;
            if (depth <= kMaxDepth && (met || past))
                parts[root].back().elsewhere = parts[root].back().misread = true;
            // Another tree's page: what SQLite reads there is no row of this table.
            if (depth <= kMaxDepth && met && pages[page].owner != root) strays[root].push_back(page);
        }
        return BtreePage::Kind::None;
    }
    if (record) walked[root].push_back(page);
    std::vector<uint8_t>& bytes = scratch;
    if (!(*read)(page, bytes) || bytes.size() < geometry.pageSize) {
        MarkUnreadable(page, root, low, high);
        if (record) AddUnknown(root, page, low, high, BtreePage(), expect);
        return BtreePage::Kind::None;
    }
    // Below a table's root every page is a table's, and so is the root of a table with a
    // rowid: a type byte of an index's page is as damaged as any other that does not read.
    uint8_t& type = bytes[F::HeaderOffset(page)];
    const uint8_t typeRead = type;
    if ((page != root || RowidRoot(root)) && (type == F::kIndexInterior || type == F::kIndexLeaf)) type = 0;
    BtreePage::ReadInto(readers[size_t(depth)], bytes.data(), page, geometry, expect);
    const BtreePage& r = readers[size_t(depth)];
    // A page the freelist holds, the root of another table, or a sound page of an index,
    // is not the child the parent had unless it reads as a table page whose keys its
    // parents allow: a child pointer was changed to name it. It is left to the freelist
    // or its own tree, and the part stands for a leaf to be found elsewhere. (Another
    // table's root may hold a single row, whose key says nothing on its own: such a
    // root is left to its table even where its parents allow the key.)
    const bool otherRoot = page != root && RowidRoot(page);
    const bool oneRowRoot = otherRoot && r.kind == BtreePage::Kind::Leaf && r.cells.size() < 2;
    if (depth > 0 &&
        (oneRowRoot || !(r.sound && r.kind != BtreePage::Kind::None && keysWithin(r, low, high)))) {
        bool foreign = (page < freePages.size() && freePages[page]) || otherRoot;
        if (!foreign && (typeRead == F::kIndexInterior || typeRead == F::kIndexLeaf)) {
            type = typeRead;
            std::vector<uint64_t> children;
            std::vector<F::Cell> spilled;
            foreign = readIndexPage(bytes.data(), page, geometry, F::kIndexLeaf, children, spilled) ||
                      readIndexPage(bytes.data(), page, geometry, F::kIndexInterior, children, spilled);
            type = 0;
        }
        if (foreign) {
            damaged = true;
            strays[root].push_back(page);
            if (record) {
                walked[root].pop_back();
                AddUnknown(root, page, low, high, BtreePage(), expect);
                StandsElsewhere(parts[root].back());
            }
            return BtreePage::Kind::None;
        }
    }
    // A sound page none of whose keys its parents allow is not the child the parent had
    // (its pointer was changed): it is left to its own place, if a tree has one for it,
    // and the part stands for a leaf to be found elsewhere. (Two keys at least: one key
    // out of its range may be one rowid rewritten.)
    const bool isLeaf = r.kind == BtreePage::Kind::Leaf;
    const bool keyed = isLeaf ? r.cells.size() > 1 : r.keys.size() > 1;
    if (depth > 0 && r.sound && keyed &&
        (r.kind == BtreePage::Kind::Leaf || r.kind == BtreePage::Kind::Interior)) {
        const int64_t firstKey = isLeaf ? r.cells.front().key : r.keys.front();
        const int64_t lastKey = isLeaf ? r.cells.back().key : r.keys.back();
        if (lastKey < low || firstKey > high) {
            damaged = true;
            strays[root].push_back(page);
            if (record) {
                AddUnknown(root, page, low, high, BtreePage(), expect);
                parts[root].back().elsewhere = parts[root].back().misread = true;
                // A leaf SQLite reads as it stands may hold the keys of another part its
                // parent named the same way (two leaves swapped): see LeavesOfOtherPlaces.
                if (isLeaf && !r.typeDamaged && !r.pointersMoved)
                    displaced.push_back({page, parts[root].size() - 1, depth, firstKey, lastKey});
            }
            return r.kind;
        }
    }
    // The kind the type byte gives where it is a table page's, which SQLite reads it as.
    const uint8_t typeByte = type;
    Entry& p = pages[page];
    p.owner = uint32_t(root);
    SetRange(page, low, high);
    p.typeDamaged = r.typeDamaged;
    if (r.kind == BtreePage::Kind::Leaf) {
        p.kind = Kind::TableLeaf;
        p.sound = r.sound;
        damaged = damaged || !r.sound || r.typeDamaged;
        leaves[root].push_back(page);
        // A freed page is handed on once the map knows it is the tree's (see
        // FreedLeavesOrphansFit).
        if (page < freePages.size() && freePages[page])
            freedLeaves.emplace_back(root, page);
        else if (visit)
            (*visit)(page, bytes);
        for (const BtreePage::Cell& cell : r.cells)
            if (cell.overflow)
                chains.push_back(
                    {cell.overflow, F::OverflowPages(cell.payload, cell.local, geometry.usable), root, page});
        if (record) {
            Part part;
            part.page = page;
            part.low = low;
            part.high = high;
            part.leaf = true;
            part.sound = r.sound;
            part.headerCells = r.headerCellsFit ? int64_t(r.headerCells) : int64_t(-1);
            part.misread = r.pointersMoved;
            // A leaf whose type byte says interior: SQLite reads none of its rows, but the
            // rows of the pages its cells' first bytes name as children.
            if (r.typeDamaged && typeByte == F::kTableInterior) {
                part.misread = true;
                StraysOfMisreadLeaf(bytes, page, root);
            }
            parts[root].push_back(part);
            leafDepths.emplace_back(parts[root].size() - 1, depth);
            leafParts[page] = parts[root].size() - 1;
            misreadKeys[root].insert(misreadKeys[root].end(), r.movedKeys.begin(), r.movedKeys.end());
            for (const BtreePage::Cell& cell : r.cells)
                if (cell.key < low || cell.key > high) outOfPlace[root].push_back(cell.key);
        }
        return BtreePage::Kind::Leaf;
    }
    if (r.kind != BtreePage::Kind::Interior) {
        MarkUnreadable(page, root, low, high);
        if (record) AddUnknown(root, page, low, high, r, expect);
        return BtreePage::Kind::None;
    }
    p.kind = Kind::TableInterior;
    p.sound = r.sound;
    damaged = damaged || r.typeDamaged || !r.sound;
    // A page whose cells all hold together but for one key out of order (a changed key)
    // is read as the interior page it is: its children, but those two or three whose
    // bounds that key no longer gives, hold the keys its other keys give them; those
    // hold the keys their own pages give, within the range they share.
    std::vector<int64_t> sharedBounds;
    std::pair<int64_t, int64_t> misled;
    const bool shared = record && !r.sound && !r.allChildren.empty() &&
                        SharedChildrenBounds(r, low, high, sharedBounds, misled);
    // An interior page that does not hold together still names the children of the
    // cells read before its damage, and its right child: they are the tree's, though
    // the page stands for its whole range as one unknown part.
    std::vector<uint64_t> children = shared ? r.allChildren : r.children;
    const uint64_t right = F::Be32(bytes.data() + F::HeaderOffset(page) + 8);
    if (!r.sound && !shared && right >= 2 && right <= PageCount() && right != page &&
        std::find(children.begin(), children.end(), right) == children.end())
        children.push_back(right);
    if (!r.sound && !shared && record) AddUnknown(root, page, low, high, r, expect);
    record = record && (r.sound || shared);
    const std::vector<int64_t>& bounds = shared ? sharedBounds : r.keys;
    // An interior page whose type byte says leaf: SQLite reads its cells as rows of the
    // table and never reaches the pages below it. Every part below is read from the
    // file's pages, and the keys SQLite reads from the page are rows of none.
    const bool readAsLeaf = r.typeDamaged && type == F::kTableLeaf;
    if (readAsLeaf && record) {
        const uint32_t header = F::HeaderOffset(page);
        const uint32_t cells = F::Be16(bytes.data() + header + 3);
        for (uint64_t i = 0; i < cells && header + 8 + 2 * i + 2 <= geometry.usable; ++i) {
            const uint32_t at = F::Be16(bytes.data() + header + 8 + 2 * i);
            F::Cell misread;
            if (at >= geometry.usable) continue;
            F::ReadCell(bytes.data(), at, geometry.usable, F::kTableLeaf, geometry.usable, misread);
            if (misread.end != 0) misreadKeys[root].push_back(misread.key);
        }
    }
    // Each child holds the keys above the previous child's bound up to its own; the
    // children of one page lie at one depth, so one that reads as neither kind is taken
    // first as the kind of its siblings: of the first that holds together (a damaged
    // header may say interior of a leaf).
    BtreePage::Kind siblings = BtreePage::Kind::None;
    const size_t first = parts[root].size();
    int64_t childLow = low;
    for (size_t i = 0; i < children.size(); ++i) {
        const int64_t childHigh = i < bounds.size() ? std::min(bounds[i], high) : high;
        const bool part = record && childLow <= childHigh;
        const BtreePage::Kind kind =
            WalkTable(children[i], root, std::min(childLow, childHigh), childHigh, depth + 1, siblings, part);
        if (part && siblings == BtreePage::Kind::None && children[i] <= PageCount() &&
            pages[children[i]].sound)
            siblings = kind;
        if (childHigh == INT64_MAX)
            record = false;
        else
            childLow = std::max(childLow, childHigh + 1);
    }
    // SQLite's search by key through a page with a key out of order compares with that
    // key: a search for a key between it and where it belongs goes to another child. The
    // parts of those keys are misread (a walk that starts again there, or a row read by
    // its key, misses rows).
    if (shared) {
        for (size_t i = first; i < parts[root].size(); ++i) {
            Part& part = parts[root][i];
            if (part.high >= misled.first && part.low <= misled.second) part.misread = true;
        }
        for (Displaced& d : displaced)
            if (d.part >= first && d.part < parts[root].size() && parts[root][d.part].misread)
                d.misreadAbove = true;
    }
    // Below an interior page whose cell pointers were moved SQLite reads the wrong
    // children, and below one it reads as a leaf none: every part under it is misread.
    if (r.pointersMoved || readAsLeaf) {
        for (size_t i = first; i < parts[root].size(); ++i)
            parts[root][i].misread = true;
        for (Displaced& d : displaced)
            if (d.part >= first) d.misreadAbove = true;
    }
    if (siblings == BtreePage::Kind::Leaf)
        for (size_t i = first; i < parts[root].size(); ++i) {
            Part& part = parts[root][i];
            if (!part.leaf && std::find(children.begin(), children.end(), part.page) != children.end())
                part.subtree = false;
        }
    return BtreePage::Kind::Interior;
}

bool PageMap::SharedChildrenBounds(const BtreePage& r, int64_t low, int64_t high,
                                   std::vector<int64_t>& bounds, std::pair<int64_t, int64_t>& misled) {
    const std::vector<int64_t>& keys = r.allKeys;
    const size_t first = r.sharedFirst, last = r.sharedLast;
    if (last >= r.allChildren.size() || first >= last || keys.size() + 1 != r.allChildren.size())
        return false;
    // The range the shared children hold together: above the key before them, up to the
    // key after them (both in order), within what the page's parents allow.
    int64_t from = low, to = high;
    if (first > 0) {
        if (keys[first - 1] == INT64_MAX) return false;
        from = std::max(from, keys[first - 1] + 1);
    }
    if (last < keys.size()) to = std::min(to, keys[last]);
    // The keys a search may be misled on: between each key that may be out of order and
    // the range where it belongs, within the page's own range.
    misled = {from, to};
    for (size_t i = first; i < last; ++i)
        misled = {std::min(misled.first, keys[i]), std::max(misled.second, keys[i])};
    misled = {std::max(misled.first, low), std::min(misled.second, high)};
    bounds = keys;
    BtreePage::Kind kind = BtreePage::Kind::None;
    int64_t above = from; // the least key the next child may hold
    for (size_t i = first; i <= last; ++i) {
        BtreePage::Kind its = BtreePage::Kind::None;
        int64_t lowest = 0, highest = 0;
        if (!KeysBelow(r.allChildren[i], its, lowest, highest) || (i > first && its != kind) ||
            lowest < above || highest > to)
            return false;
        kind = its;
        if (i < last) {
            if (highest == INT64_MAX) return false;
            bounds[i] = highest;
            above = highest + 1;
        }
    }
    return true;
}

bool PageMap::KeysBelow(uint64_t page, BtreePage::Kind& kind, int64_t& first, int64_t& last) {
    std::vector<uint8_t> bytes;
    for (const bool down : {false, true}) {
        uint64_t at = page;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth || at < 2 || at > PageCount() || !(*read)(at, bytes) ||
                bytes.size() < geometry.pageSize)
                return false;
            const BtreePage r = BtreePage::Read(bytes.data(), at, geometry);
            if (!r.sound || r.typeDamaged) return false;
            if (depth == 0) kind = r.kind;
            if (r.kind == BtreePage::Kind::Leaf) {
                if (r.cells.empty()) return false;
                if (down)
                    last = r.cells.back().key;
                else
                    first = r.cells.front().key;
                break;
            }
            if (r.kind != BtreePage::Kind::Interior || r.children.empty()) return false;
            at = down ? r.children.back() : r.children.front();
        }
    }
    return first <= last;
}

void PageMap::StrayKeys(uint64_t page, uint64_t root) {
    // SQLite reads the rows of every leaf below a stray interior page (the schema's own
    // root, or another table's), down the child pointers it names; each page once, and
    // no deeper than any tree goes.
    std::vector<std::pair<uint64_t, int>> pending{{page, 0}};
    std::unordered_set<uint64_t> seen;
    std::vector<uint8_t> bytes;
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (at == 0 || at > geometry.pageCount || depth > kMaxDepth || !seen.insert(at).second ||
            !(*read)(at, bytes) || bytes.size() < geometry.pageSize)
            continue;
        const BtreePage r = BtreePage::Read(bytes.data(), at, geometry);
        for (const BtreePage::Cell& cell : r.cells)
            misreadKeys[root].push_back(cell.key);
        if (r.kind != BtreePage::Kind::Interior) continue;
        for (const uint64_t child : r.children)
            pending.emplace_back(child, depth + 1);
    }
}

void PageMap::StraysOfMisreadLeaf(const std::vector<uint8_t>& bytes, uint64_t page, uint64_t root) {
    const uint32_t header = F::HeaderOffset(page);
    const uint32_t cells = F::Be16(bytes.data() + header + 3);
    std::vector<uint64_t>& out = strays[root];
    for (uint64_t i = 0; i < cells && header + 12 + 2 * i + 2 <= geometry.usable; ++i) {
        const uint32_t at = F::Be16(bytes.data() + header + 12 + 2 * i);
        if (uint64_t(at) + 4 <= geometry.usable) out.push_back(F::Be32(bytes.data() + at));
    }
    out.push_back(F::Be32(bytes.data() + header + 8));
}

void PageMap::StandsElsewhere(Part& part) {
    part.leaf = part.sound = false;
    part.headerCells = part.children = -1;
    part.elsewhere = part.misread = true;
    part.moved = false;
}

bool PageMap::TakeLeafMetAgain(uint64_t page, uint64_t root, int64_t low, int64_t high, int depth) {
    if (page == 0 || page > PageCount() || pages[page].kind != Kind::TableLeaf || pages[page].owner != root)
        return false;
    std::vector<uint8_t>& bytes = scratch;
    if (!(*read)(page, bytes) || bytes.size() < geometry.pageSize) return false;
    const BtreePage r = BtreePage::Read(bytes.data(), page, geometry, BtreePage::Kind::Leaf);
    if (r.kind != BtreePage::Kind::Leaf || !r.sound || !keysWithin(r, low, high)) return false;
    const Page was = At(page);
    if (keysWithin(r, was.low, was.high)) return false;
    std::vector<Part>& list = parts[root];
    const auto first = leafParts.find(page);
    if (first == leafParts.end() || first->second >= list.size() || !list[first->second].leaf) return false;
    StandsElsewhere(list[first->second]);
    Part part;
    part.page = page;
    part.low = low;
    part.high = high;
    part.leaf = true;
    part.sound = true;
    part.headerCells = r.headerCellsFit ? int64_t(r.headerCells) : int64_t(-1);
    list.push_back(part);
    leafDepths.emplace_back(list.size() - 1, depth);
    leafParts[page] = list.size() - 1;
    ranges.erase(page);
    SetRange(page, low, high);
    return true;
}

void PageMap::FreedLeavesOrphansFit(const PageFormat::FileHeader& header,
                                    const std::vector<uint64_t>& roots) {
    std::vector<std::pair<uint64_t, uint64_t>> taken = std::move(freedLeaves);
    freedLeaves.clear();
    if (taken.empty()) return;
    std::vector<uint8_t>& bytes = scratch;
    // The leaves no tree reaches and the freelist does not hold, their keys in order and
    // their type byte a table leaf's: what a tree's leaf left behind when the pointer that
    // named it was changed.
    struct Orphan {
        uint64_t page;
        int64_t first, last;
    };
    std::vector<Orphan> orphans;
    for (uint64_t page = 2; page <= PageCount(); ++page) {
        if (pages[page].kind != Kind::Unreached || (page < freePages.size() && freePages[page]) ||
            !(*read)(page, bytes) || bytes.size() < geometry.pageSize ||
            bytes[F::HeaderOffset(page)] != F::kTableLeaf)
            continue;
        const BtreePage r = BtreePage::Read(bytes.data(), page, geometry, BtreePage::Kind::Leaf);
        if (r.kind == BtreePage::Kind::Leaf && r.sound && !r.typeDamaged && !r.cells.empty())
            orphans.push_back({page, r.cells.front().key, r.cells.back().key});
    }
    // Where the trees walked are not all the schema names, a page none of them reaches
    // may be another table's: the whole file's map tells.
    const bool partial = std::any_of(allRoots.begin(), allRoots.end(), [&](uint64_t root) {
        return std::find(roots.begin(), roots.end(), root) == roots.end();
    });
    if (partial && !orphans.empty()) {
        PageMap whole;
        whole.read = read;
        whole.rowidRoots = rowidRoots;
        whole.headerMended = headerMended;
        std::vector<uint64_t> every = allRoots;
        every.push_back(1);
        std::sort(every.begin(), every.end());
        every.erase(std::unique(every.begin(), every.end()), every.end());
        whole.Walk(geometry, header, every);
        orphans.erase(
            std::remove_if(orphans.begin(), orphans.end(),
                           [&](const Orphan& o) { return whole.At(o.page).kind != Kind::Unreached; }),
            orphans.end());
    }
    for (const auto& [root, page] : taken) {
        // A freed page the tree no longer holds (a leaf off its tree's depth, left to its
        // own place) is the freelist's already: none of its rows is live.
        if (pages[page].kind != Kind::TableLeaf || pages[page].owner != root) continue;
        std::vector<Part>& list = parts[root];
        const auto part =
            std::find_if(list.begin(), list.end(), [&](const Part& p) { return p.leaf && p.page == page; });
        const bool orphanFits =
            part != list.end() && std::any_of(orphans.begin(), orphans.end(), [&](const Orphan& o) {
                return o.first >= part->low && o.last <= part->high;
            });
        if (!orphanFits) {
            if (visit && (*read)(page, bytes) && bytes.size() >= geometry.pageSize) (*visit)(page, bytes);
            continue;
        }
        // The changed pointer names the freed page in the orphan's place: the orphan is
        // the part's leaf, found elsewhere, and the freed page stays the freelist's (the
        // rows SQLite reads from it are no rows of the table).
        StandsElsewhere(*part);
        pages[page] = Entry();
        ranges.erase(page);
        const auto isPage = [&](uint64_t p) { return p == page; };
        std::vector<uint64_t>& own = leaves[root];
        own.erase(std::remove_if(own.begin(), own.end(), isPage), own.end());
        std::vector<uint64_t>& reached = walked[root];
        reached.erase(std::remove_if(reached.begin(), reached.end(), isPage), reached.end());
        chains.erase(
            std::remove_if(chains.begin(), chains.end(), [&](const Chain& c) { return c.leaf == page; }),
            chains.end());
        strays[root].push_back(page);
        damaged = true;
    }
}

void PageMap::LeavesOfOtherPlaces(uint64_t root) {
    std::vector<Displaced> met = std::move(displaced);
    displaced.clear();
    if (met.size() < 2) return;
    std::vector<Part>& list = parts[root];
    std::vector<uint8_t>& bytes = scratch;
    // Each leaf met where its keys do not belong goes to the part whose range holds them
    // all, where that part's own page is such a leaf too: SQLite reads both, each in the
    // other's place, and every row on them is live. A part whose leaf reads nowhere else
    // keeps standing for a leaf found elsewhere, and so does a part below a page SQLite
    // reads wrongly.
    std::vector<bool> filled(met.size(), false);
    for (const Displaced& leaf : met) {
        if (leaf.misreadAbove || pages[leaf.page].kind != Kind::Unreached) continue;
        const auto slot = std::find_if(met.begin(), met.end(), [&](const Displaced& d) {
            return d.part < list.size() && list[d.part].elsewhere && !d.misreadAbove &&
                   list[d.part].low <= leaf.first && leaf.last <= list[d.part].high;
        });
        if (slot == met.end() || filled[size_t(slot - met.begin())]) continue;
        if (!(*read)(leaf.page, bytes) || bytes.size() < geometry.pageSize) continue;
        const BtreePage r = BtreePage::Read(bytes.data(), leaf.page, geometry, BtreePage::Kind::Leaf);
        Part& part = list[slot->part];
        if (r.kind != BtreePage::Kind::Leaf || !r.sound || r.typeDamaged || r.pointersMoved ||
            !keysWithin(r, part.low, part.high))
            continue;
        filled[size_t(slot - met.begin())] = true;
        Entry& p = pages[leaf.page];
        p.kind = Kind::TableLeaf;
        p.owner = uint32_t(root);
        p.sound = true;
        p.typeDamaged = false;
        SetRange(leaf.page, part.low, part.high);
        // Among the leaves in key order, before the first whose keys lie past the part's.
        std::vector<uint64_t>& own = leaves[root];
        own.insert(std::find_if(own.begin(), own.end(), [&](uint64_t l) { return At(l).low > part.high; }),
                   leaf.page);
        walked[root].push_back(leaf.page);
        if (visit) (*visit)(leaf.page, bytes);
        for (const BtreePage::Cell& cell : r.cells)
            if (cell.overflow)
                chains.push_back({cell.overflow, F::OverflowPages(cell.payload, cell.local, geometry.usable),
                                  root, leaf.page});
        part.page = leaf.page;
        part.leaf = part.sound = true;
        part.elsewhere = part.misread = part.subtree = false;
        part.moved = true;
        part.children = -1;
        part.headerCells = r.headerCellsFit ? int64_t(r.headerCells) : int64_t(-1);
        leafDepths.emplace_back(slot->part, leaf.depth);
        leafParts[leaf.page] = slot->part;
        std::vector<uint64_t>& stray = strays[root];
        stray.erase(std::remove(stray.begin(), stray.end(), leaf.page), stray.end());
    }
}

void PageMap::LeavesOffTheirDepth(uint64_t root) {
    // The depth most leaves lie at, when one depth holds more than any other.
    std::vector<Part>& list = parts[root];
    std::map<int, size_t> atDepth;
    for (const auto& [index, depth] : leafDepths)
        if (index < list.size() && list[index].leaf) ++atDepth[depth];
    if (atDepth.size() < 2) return;
    int common = 0;
    size_t most = 0, next = 0;
    for (const auto& [depth, n] : atDepth) {
        if (n > most) {
            next = most;
            most = n;
            common = depth;
        } else {
            next = std::max(next, n);
        }
    }
    if (most == next) return;
    // A leaf elsewhere is left to the place its keys have, if a tree has one for it.
    std::unordered_set<uint64_t> off;
    for (const auto& [index, depth] : leafDepths) {
        if (depth == common || index >= list.size() || !list[index].leaf) continue;
        const uint64_t page = list[index].page;
        StandsElsewhere(list[index]);
        pages[page] = Entry();
        ranges.erase(page);
        off.insert(page);
        strays[root].push_back(page);
        damaged = true;
    }
    if (off.empty()) return;
    const auto isOff = [&](uint64_t page) { return off.count(page) != 0; };
    std::vector<uint64_t>& own = leaves[root];
    own.erase(std::remove_if(own.begin(), own.end(), isOff), own.end());
    std::vector<uint64_t>& reached = walked[root];
    reached.erase(std::remove_if(reached.begin(), reached.end(), isOff), reached.end());
}

void PageMap::WalkIndex(uint64_t page, uint64_t root, int depth) {
    if (!Claim(page, depth)) return;
    std::vector<uint8_t>& bytes = scratch;
    if (!(*read)(page, bytes) || bytes.size() < geometry.pageSize) {
        MarkUnreadable(page, root, INT64_MIN, INT64_MAX);
        return;
    }
    // The kind its type byte gives first, then the other: a page whose cells hold
    // together only as the other is that kind.
    const uint8_t type = bytes[F::HeaderOffset(page)];
    const uint8_t first = type == F::kIndexInterior ? F::kIndexInterior : F::kIndexLeaf;
    const uint8_t second = first == F::kIndexLeaf ? F::kIndexInterior : F::kIndexLeaf;
    std::vector<uint64_t> children;
    std::vector<F::Cell> spilled;
    uint8_t kind = 0;
    for (const uint8_t trial : {first, second}) {
        children.clear();
        spilled.clear();
        if (readIndexPage(bytes.data(), page, geometry, trial, children, spilled)) {
            kind = trial;
            break;
        }
    }
    if (kind == 0) {
        MarkUnreadable(page, root, INT64_MIN, INT64_MAX);
        return;
    }
    Entry& p = pages[page];
    p.owner = uint32_t(root);
    p.sound = true;
    p.typeDamaged = kind != type;
    damaged = damaged || p.typeDamaged;
    p.kind = kind == F::kIndexLeaf ? Kind::IndexLeaf : Kind::IndexInterior;
    if (kind == F::kIndexLeaf) {
        leaves[root].push_back(page);
        if (visit) (*visit)(page, bytes);
    }
    for (const F::Cell& cell : spilled)
        chains.push_back({cell.overflow, F::OverflowPages(cell.payload, cell.local, geometry.usable), root});
    for (const uint64_t child : children)
        WalkIndex(child, root, depth + 1);
}

bool PageMap::MarkChain(const Chain& chain) {
    // A chain holds as many pages as its payload fills; it ends at a page out of the file
    // or another's (a tree's, the freelist's, another chain's), and before a last page
    // that links on (another chain took it).
    std::vector<uint8_t>& bytes = scratch;
    uint64_t next = chain.first;
    // A page a table's tree names that reads as no page of it, and that the chain reaches
    // in its place, is the chain's: a child pointer was changed to name it.
    for (uint64_t i = 0; i < chain.pages; ++i) {
        const bool named = next >= 2 && next <= PageCount() && pages[next].kind == Kind::Unreadable;
        if (next < 2 || next > PageCount() || (pages[next].kind != Kind::Unreached && !named) ||
            !(*read)(next, bytes) || bytes.size() < 4) {
            chainsBroken = true;
            return false;
        }
        const uint64_t link = F::OverflowNext(bytes.data());
        if (i + 1 == chain.pages && link != 0) {
            // Its payload's bytes are taken as its own (only the link past them wrong)
            // where SQLite reads the file as it stands and so reads them too. In a file
            // read only through a mended header nothing vouches for them: the page may
            // as well be another's or overwritten, and the record's rest is read from
            // the file's pages, which stop before it.
            chainsBroken = true;
            return !headerMended;
        }
        if (named) ranges.erase(next);
        pages[next].kind = Kind::Overflow;
        pages[next].owner = uint32_t(chain.owner);
        next = link;
    }
    return true;
}
