#include "core/sqlite/TableLeafMap.h"

#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/SqliteDeleters.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// A tree deeper than this is a damaged or crafted file (SQLite itself stops at 20).
constexpr int kMaxDepth = 40;

// Per page, whether the freelist holds it (a trunk or a leaf of it); empty when the
// freelist cannot be read whole (up to the cut, in a file cut short) or holds another
// count of pages than the header says, unless `partial` (a tree runs past the end of a
// file cut short: the list's pages before the cut, as far as they read).
std::vector<bool> freelistPages(const ConnectionPages& pages, bool partial) {
    std::vector<uint8_t> bytes;
    PageFormat::FileHeader header;
    if (!pages.Read(1, bytes)) return {};
    PageFormat::ReadFileHeader(bytes.data(), header);
    header.usable = pages.Geometry().usable;
    PageFormat::Freelist list = PageFormat::ReadFreelist(
        header, pages.Geometry().pageCount,
        [&](uint64_t page, std::vector<uint8_t>& out) { return pages.Read(page, out); },
        pages.Geometry().pagesBeforeCut);
    return list.completeBeforeCut || partial ? std::move(list.free) : std::vector<bool>();
}

// The number of values the record at `record` declares, when its header lies within the
// `local` bytes there; 0 when it does not read. `written`: whether each value is one
// SQLite stores in its column as `stored` gives them (every value where it is empty).
int recordColumns(const uint8_t* data, uint32_t record, uint32_t local,
                  const std::vector<RecoveredRows::Stored>& stored, bool& written) {
    PageFormat::RecordHeader header;
    if (!PageFormat::ReadRecordHeader(data + record, local, header)) return 0;
    using S = RecoveredRows::Stored;
    for (size_t c = 0; c < header.types.size() && c < stored.size(); ++c) {
        const uint64_t type = header.types[c];
        if ((stored[c] == S::Null && type != 0) || (stored[c] == S::NoNumber && type >= 1 && type <= 9))
            written = false;
    }
    return int(header.types.size());
}

} // namespace

struct TableLeafMap::Candidate {
    uint64_t page = 0;
    int64_t first = 0;
    int64_t last = 0;
    int columns = 0;
    int64_t rows = 0;
    // Every record is one SQLite could have written to the table.
    bool written = true;
    bool ours = true;
    uint64_t child = 0; // the child of the damaged page it lies below
};

struct TableLeafMap::OtherDamage {
    std::vector<uint64_t> children; // those its damaged page names
    int columns = 0;
    bool pastEnd = false; // its damaged page lies past the end of a file cut short: any page
};

bool TableLeafMap::Build(const ConnectionPages& pages, uint64_t root) {
    const BtreePage::Geometry& g = pages.Geometry();
    spans.clear();
    misreadKeys.clear();
    reached.assign(g.pageCount + 1, false);
    this->root = root;
    std::vector<uint8_t> bytes;
    if (root == 0) return false;
    // A root past the end of a file cut short: the whole tree is an unknown part.
    if (root > g.pageCount) {
        Span span;
        span.page = root;
        span.subtree = true;
        spans.push_back(std::move(span));
        return true;
    }
    // An intact page of an index: a table without a rowid, keyed by its columns; unless
    // the schema names the root as a table's with a rowid (its type byte damaged).
    if (pages.Read(root, bytes) && (bytes[0] == 2 || bytes[0] == 10) &&
        !(pages.Connection() && PageMap::IsRowidTable(pages.Connection(), root)))
        return false;
    // The tree's parts as the page map of the file's pages walks them.
    PageMap map;
    if (!map.Build(pages, std::vector<uint64_t>{root})) return false;
    bool unreadable = false;
    for (const PageMap::Part& part : map.Parts(root)) {
        Span span;
        static_cast<PageMap::Part&>(span) = part;
        spans.push_back(std::move(span));
        unreadable = unreadable || (!part.elsewhere && map.At(part.page).kind == PageMap::Kind::Unreadable);
    }
    // A page the tree names that reads as none of its pages may be a page of another
    // tree's overflow chain, named by a changed child pointer: the map of the whole file
    // tells, and the part then stands for a leaf found elsewhere. So too a page of the
    // chain of a row on the leaf the changed pointer cut off: no tree reaches that chain,
    // but the page names its next page, one no tree reaches either.
    PageMap whole;
    const auto cutOffChain = [&](uint64_t page) {
        if (!pages.Read(page, bytes) || bytes.size() < 4) return false;
        const uint64_t next = PageFormat::OverflowNext(bytes.data());
        return next != 0 && next != page && next <= g.pageCount &&
               whole.At(next).kind == PageMap::Kind::Unreached;
    };
    if (unreadable && whole.Build(pages, PageMap::SchemaRoots(pages.Connection())))
        for (Span& span : spans)
            if (!span.elsewhere && map.At(span.page).kind == PageMap::Kind::Unreadable &&
                (whole.At(span.page).kind == PageMap::Kind::Overflow ||
                 (whole.At(span.page).kind == PageMap::Kind::Unreadable && cutOffChain(span.page))))
                PageMap::StandsElsewhere(span);
    // The schema's own pages are no leaves of a table either.
    for (const uint64_t tree : {root, uint64_t(1)})
        for (uint64_t p : map.PartPages(tree))
            if (p < reached.size()) reached[p] = true;
    misreadKeys = map.MisreadKeys(root);
    return true;
}

TableLeafMap::Span* TableLeafMap::SpanFrom(int64_t key) {
    auto it = std::lower_bound(spans.begin(), spans.end(), key,
                               [](const Span& s, int64_t k) { return s.high < k; });
    return it == spans.end() ? nullptr : &*it;
}

bool TableLeafMap::AnyMisread() const {
    return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.misread; });
}

bool TableLeafMap::HasSubtree() const {
    return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.subtree || s.elsewhere; });
}

void TableLeafMap::PlaceCutOffLeaves(sqlite3* db, const ConnectionPages& pages, int columns) {
    if (!HasSubtree()) return;
    // A tree that names pages past the file's end: the file was cut short, and the
    // freelist with it.
    const uint64_t pageCount = pages.Geometry().pageCount;
    const bool cut = std::any_of(spans.begin(), spans.end(),
                                 [&](const Span& s) { return s.subtree && s.page > pageCount; });
    const std::vector<bool> free = freelistPages(pages, cut);
    if (free.empty()) return;
    // Every tree's pages, and the damaged pages of the other trees with their tables'
    // column counts.
    std::vector<bool> treePages = reached;
    std::vector<OtherDamage> others;
    auto markTree = [&](const TableLeafMap& other) {
        for (size_t p = 0; p < treePages.size() && p < other.reached.size(); ++p)
            if (other.reached[p]) treePages[p] = true;
    };
    // The schema's own tree holds table leaves too, none of them any table's.
    if (TableLeafMap schema; schema.Build(pages, 1)) markTree(schema);
    const Statement tables =
        PrepareStatement(db, "select m.rootpage,(select count(*) from pragma_table_info(m.name,'main')) "
                             "from main.sqlite_master m where m.type='table' and m.rootpage>0");
    if (!tables) return;
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        const uint64_t root = uint64_t(sqlite3_column_int64(tables.get(), 0));
        TableLeafMap other;
        if ((root < reached.size() && reached[root]) || !other.Build(pages, root)) continue;
        markTree(other);
        std::vector<uint8_t> bytes;
        for (const Span& s : other.spans)
            if (s.subtree && s.page > pageCount)
                others.push_back({{}, sqlite3_column_int(tables.get(), 1), true});
            else if (s.subtree && pages.Read(s.page, bytes))
                others.push_back(
                    {NamedChildren(bytes, s.page, pages.Geometry()), sqlite3_column_int(tables.get(), 1)});
    }
    // What the table's records hold, by the table's own definition.
    stored.clear();
    if (const Statement named =
            PrepareStatement(db, "select name from main.sqlite_master where type='table' and rootpage=?1")) {
        sqlite3_bind_int64(named.get(), 1, int64_t(root));
        if (sqlite3_step(named.get()) == SQLITE_ROW)
            if (const unsigned char* name = sqlite3_column_text(named.get(), 0))
                stored = RecoveredRows::StoredValues(db, reinterpret_cast<const char*>(name));
    }
    // The leaves of the pages no tree reaches, searched once for every part that may hold
    // any of them (a cut that took several parts' pages).
    std::optional<std::vector<Candidate>> anywhere;
    const std::vector<bool> onTrees = treePages;
    for (Span& s : spans)
        if (s.subtree || s.elsewhere) PlaceBelow(pages, s, treePages, free, others, columns, anywhere);
    stored.clear();
    NoteLostChildren(pages, onTrees, free);
}

void TableLeafMap::NoteLostChildren(const ConnectionPages& pages, const std::vector<bool>& onTrees,
                                    const std::vector<bool>& free) {
    // A leaf below an interior page no tree reaches was placed where its keys belong;
    // the page names its siblings too, each with its keys. A sibling that reads as no
    // page of a tree was a leaf of the part the damage took: its rows are lost, and
    // their old copies elsewhere are no deleted rows.
    if (std::none_of(spans.begin(), spans.end(), [](const Span& s) { return !s.placed.empty(); })) return;
    const BtreePage::Geometry& g = pages.Geometry();
    const auto placedIn = [](const Span& s, uint64_t page) {
        return std::find(s.placed.begin(), s.placed.end(), page) != s.placed.end();
    };
    const auto off = [&](uint64_t page) {
        return page < 2 || page > g.pageCount || page >= onTrees.size() || page >= free.size() ||
               onTrees[page] || free[page];
    };
    std::vector<uint8_t> bytes;
    for (uint64_t page = 2; page <= g.pageCount; ++page) {
        if (off(page) || !pages.Read(page, bytes) || bytes[0] != PageFormat::kTableInterior) continue;
        const BtreePage interior = BtreePage::Read(bytes.data(), page, g);
        if (interior.kind != BtreePage::Kind::Interior || !interior.sound) continue;
        for (Span& s : spans) {
            if (std::none_of(interior.children.begin(), interior.children.end(),
                             [&](uint64_t child) { return placedIn(s, child); }))
                continue;
            // Only a child between two keys of the page: the first and the right child's
            // other bound is the page's parent's, which is not at hand.
            for (size_t i = 1; i < interior.children.size() && i < interior.keys.size(); ++i) {
                const uint64_t child = interior.children[i];
                if (off(child) || placedIn(s, child) || interior.keys[i - 1] == INT64_MAX) continue;
                if (pages.Read(child, bytes) &&
                    (bytes[0] == PageFormat::kTableLeaf || bytes[0] == PageFormat::kTableInterior) &&
                    BtreePage::Read(bytes.data(), child, g).sound)
                    continue;
                const int64_t low = std::max(s.low, interior.keys[i - 1] + 1);
                const int64_t high = std::min(s.high, interior.keys[i]);
                if (low <= high) s.lostChildren.push_back({child, low, high});
            }
        }
    }
}

namespace {

// How well records of `columns` values fit a table of `tableColumns`: 2 exactly, 1 as
// rows written before columns were added, 0 not at all.
int fit(int columns, int tableColumns) {
    return columns == tableColumns ? 2 : columns < tableColumns ? 1 : 0;
}

bool names(const std::vector<uint64_t>& children, uint64_t page) {
    return std::find(children.begin(), children.end(), page) != children.end();
}

} // namespace

void TableLeafMap::PlaceBelow(const ConnectionPages& pages, Span& span, std::vector<bool>& treePages,
                              const std::vector<bool>& free, const std::vector<OtherDamage>& others,
                              int columns, std::optional<std::vector<Candidate>>& anywhere) {
    std::vector<uint8_t> bytes;
    // A part whose page lay past the end of a file cut short, or whose parent names
    // another page than its own, may have held any page no tree reaches.
    const uint64_t pageCount = pages.Geometry().pageCount;
    const bool pastEnd = span.page > pageCount || span.elsewhere;
    int64_t lastNamedKey = INT64_MIN;
    // The children the damaged page still names that no tree reaches and the freelist
    // does not hold, and the leaves below them; whose a leaf is when another damaged
    // tree names its child too is told by the column counts.
    std::vector<Candidate> leaves;
    std::vector<uint64_t> met; // the pages this part's search marked
    const auto below = [&](uint64_t page, std::vector<bool>& marked, std::vector<Candidate>& out) {
        const size_t before = out.size();
        LeavesBelow(pages, page, marked, free, 0, out, met);
        for (size_t i = before; i < out.size(); ++i) {
            out[i].child = page;
            out[i].ours = std::none_of(others.begin(), others.end(), [&](const OtherDamage& o) {
                return (o.pastEnd || names(o.children, page)) &&
                       fit(out[i].columns, o.columns) >= fit(out[i].columns, columns);
            });
        }
    };
    if (pastEnd) {
        // Every page no tree reaches is searched once, at the first such part; each part
        // takes from those leaves the ones of its keys no part took before it.
        if (!anywhere) {
            anywhere.emplace();
            std::vector<bool> seen = treePages;
            for (uint64_t page = 2; page <= pageCount; ++page)
                below(page, seen, *anywhere);
            met.clear();
        }
        for (const Candidate& c : *anywhere)
            if (!treePages[c.page]) leaves.push_back(c);
    } else if (pages.Read(span.page, bytes)) {
        for (uint64_t page : NamedChildren(bytes, span.page, pages.Geometry(), &lastNamedKey))
            below(page, treePages, leaves);
    } else {
        return;
    }
    // Leaves of the part: keys within its range, records the table has room for and that
    // SQLite could have written to it (a leaf of another table holds others); leaves
    // of one tree never share keys, so two that do are neither placed, and their rows
    // are counted lost.
    leaves.erase(std::remove_if(leaves.begin(), leaves.end(),
                                [&](const Candidate& c) {
                                    return c.first < span.low || c.last > span.high ||
                                           fit(c.columns, columns) == 0 || !c.written;
                                }),
                 leaves.end());
    // The pages this part's search met that hold no leaf of it are free again for the
    // next part (they may hold its leaves); the leaves this part takes are marked, so no
    // leaf goes to two parts.
    std::vector<uint64_t> taken;
    for (const Candidate& c : leaves)
        taken.push_back(c.page);
    std::sort(taken.begin(), taken.end());
    for (const uint64_t page : met)
        if (!std::binary_search(taken.begin(), taken.end(), page)) treePages[page] = false;
    for (const uint64_t page : taken)
        treePages[page] = true;
    std::sort(leaves.begin(), leaves.end(),
              [](const Candidate& a, const Candidate& b) { return a.first < b.first; });
    std::vector<uint64_t> children;
    int64_t highestPlaced = INT64_MIN;
    for (size_t j = 0; j < leaves.size(); ++j) {
        const bool before = j > 0 && leaves[j - 1].last >= leaves[j].first;
        const bool after = j + 1 < leaves.size() && leaves[j].last >= leaves[j + 1].first;
        if (before || after) {
            span.refusedRows += leaves[j].rows;
        } else if (leaves[j].ours) {
            span.placed.push_back(leaves[j].page);
            children.push_back(leaves[j].child);
            highestPlaced = std::max(highestPlaced, leaves[j].last);
        }
    }
    if (!pastEnd && span.subtree) {
        const uint64_t right = PageFormat::Be32(bytes.data() + PageFormat::HeaderOffset(span.page) + 8);
        if (right >= 2 && right <= pageCount && right != span.page) {
            span.rightChildLost = !names(children, right);
        } else {
            // The right child pointer names no page of the file: the right child is the one
            // whose keys lie above every cell's. A leaf placed with a key above the last key
            // the cells give holds keys of the right child (the cells the pointers lead to
            // rise, and each child holds no key above its cell's), so it was found.
            span.rightChildLost = highestPlaced == INT64_MIN || highestPlaced <= lastNamedKey;
        }
    }
    std::sort(children.begin(), children.end());
    span.childrenFound = int64_t(std::unique(children.begin(), children.end()) - children.begin());
}

std::vector<uint64_t> TableLeafMap::NamedChildren(const std::vector<uint8_t>& bytes, uint64_t page,
                                                  const BtreePage::Geometry& g, int64_t* lastKey) {
    // The cells the pointers after the header lead to, in order, while each holds a child
    // in the file and a key above the last (beyond the header's count, or where they are
    // damaged, the pointers are no longer the page's); then the right child.
    std::vector<uint64_t> children;
    const uint32_t header = page == 1 ? 100 : 0;
    int64_t last = INT64_MIN;
    for (uint32_t i = 0; header + 12 + 2 * (i + 1) <= g.usable; ++i) {
        const uint32_t at = (uint32_t(bytes[header + 12 + 2 * i]) << 8) | bytes[header + 13 + 2 * i];
        uint64_t key = 0;
        if (at < header + 12 + 2 * (i + 1) || uint64_t(at) + 5 > g.usable ||
            PageFormat::Varint(bytes.data(), at + 4, g.usable, key) == 0)
            break;
        const uint64_t child = PageFormat::Be32(bytes.data() + at);
        if (child < 2 || child > g.pageCount || child == page || (!children.empty() && int64_t(key) <= last))
            break;
        children.push_back(child);
        last = int64_t(key);
    }
    if (lastKey) *lastKey = last;
    const uint64_t right = PageFormat::Be32(bytes.data() + header + 8);
    if (right >= 2 && right <= g.pageCount && right != page) children.push_back(right);
    return children;
}

void TableLeafMap::LeavesBelow(const ConnectionPages& pages, uint64_t page, std::vector<bool>& treePages,
                               const std::vector<bool>& free, int depth, std::vector<Candidate>& out,
                               std::vector<uint64_t>& met) const {
    if (depth > kMaxDepth || page < 2 || page >= treePages.size() || page >= free.size() || treePages[page] ||
        free[page])
        return;
    treePages[page] = true; // each page once
    met.push_back(page);
    std::vector<uint8_t> bytes;
    if (!pages.Read(page, bytes) || (bytes[0] != 13 && bytes[0] != 5)) return;
    const BtreePage read = BtreePage::Read(bytes.data(), page, pages.Geometry());
    if (!read.sound) return;
    if (read.kind == BtreePage::Kind::Interior) {
        for (uint64_t child : read.children)
            LeavesBelow(pages, child, treePages, free, depth + 1, out, met);
        return;
    }
    if (read.cells.empty()) return;
    Candidate c{page, read.cells.front().key, read.cells.back().key, 0, int64_t(read.cells.size()), true};
    for (const BtreePage::Cell& cell : read.cells) {
        const int n = recordColumns(bytes.data(), cell.record, cell.local, stored, c.written);
        if (n == 0) return;
        c.columns = std::max(c.columns, n);
    }
    out.push_back(c);
}
