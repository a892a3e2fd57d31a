#include "core/sqlite/TableLeafMap.h"

#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/SqliteDeleters.h"

#include <algorithm>
#include <string>

namespace {

// A tree deeper than this is a damaged or crafted file (SQLite itself stops at 20).
constexpr int kMaxDepth = 40;

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Per page, whether the freelist holds it (a trunk or a leaf of it); empty when the
// freelist cannot be read whole or holds another count of pages than the header says.
std::vector<bool> freelistPages(const ConnectionPages& pages) {
    const BtreePage::Geometry& g = pages.Geometry();
    std::vector<uint8_t> bytes;
    if (!pages.Read(1, bytes)) return {};
    uint64_t trunk = be32(bytes.data() + 32);
    const uint64_t total = be32(bytes.data() + 36);
    const uint64_t maxLeaves = (g.usable - 8) / 4;
    std::vector<bool> free(g.pageCount + 1, false);
    uint64_t counted = 0;
    while (trunk != 0) {
        if (trunk > g.pageCount || free[trunk] || !pages.Read(trunk, bytes)) return {};
        free[trunk] = true;
        ++counted;
        const uint64_t leaves = be32(bytes.data() + 4);
        if (leaves > maxLeaves) return {};
        for (uint64_t i = 0; i < leaves; ++i) {
            const uint64_t leaf = be32(bytes.data() + 8 + 4 * i);
            if (leaf == 0 || leaf > g.pageCount || free[leaf]) return {};
            free[leaf] = true;
            ++counted;
        }
        trunk = be32(bytes.data());
    }
    if (counted != total) return {};
    return free;
}

// The number of values the record at `record` declares, when its header lies within the
// `local` bytes there; 0 when it does not read.
int recordColumns(const uint8_t* data, uint32_t record, uint32_t local) {
    const uint8_t* p = data + record;
    uint64_t headerSize = 0, at = 0;
    auto next = [&](uint64_t& v) {
        v = 0;
        for (int i = 0; i < 9 && at < local; ++i) {
            const uint8_t b = p[at++];
            if (i == 8) {
                v = (v << 8) | b;
                return true;
            }
            v = (v << 7) | (b & 0x7f);
            if (b < 0x80) return true;
        }
        return false;
    };
    if (!next(headerSize) || headerSize > local || headerSize < at) return 0;
    int columns = 0;
    for (uint64_t type = 0; at < headerSize; ++columns)
        if (!next(type) || at > headerSize || type == 10 || type == 11) return 0;
    return columns;
}

} // namespace

struct TableLeafMap::Candidate {
    uint64_t page = 0;
    int64_t first = 0;
    int64_t last = 0;
    int columns = 0;
};

bool TableLeafMap::Build(const ConnectionPages& pages, uint64_t root) {
    const BtreePage::Geometry& g = pages.Geometry();
    spans.clear();
    reached.assign(g.pageCount + 1, false);
    std::vector<uint8_t> bytes;
    if (root == 0 || root > g.pageCount) return false;
    // An intact page of an index: a table without a rowid, keyed by its columns.
    if (pages.Read(root, bytes) && (bytes[0] == 2 || bytes[0] == 10)) return false;
    Walk(pages, root, INT64_MIN, INT64_MAX, 0, BtreePage::Kind::None);
    return true;
}

BtreePage::Kind TableLeafMap::Walk(const ConnectionPages& pages, uint64_t page, int64_t low, int64_t high,
                                   int depth, BtreePage::Kind expect) {
    std::vector<uint8_t> bytes;
    if (depth > kMaxDepth || page == 0 || page >= reached.size() || reached[page] ||
        !pages.Read(page, bytes)) {
        AddUnknown(page, low, high, BtreePage(), expect);
        return BtreePage::Kind::None;
    }
    reached[page] = true;
    const BtreePage read = BtreePage::Read(bytes.data(), page, pages.Geometry(), expect);
    if (read.kind == BtreePage::Kind::Leaf) {
        Span span;
        span.low = low;
        span.high = high;
        span.page = page;
        span.leaf = true;
        span.sound = read.sound;
        span.headerCells = read.headerCellsFit ? int64_t(read.headerCells) : int64_t(-1);
        spans.push_back(std::move(span));
        return BtreePage::Kind::Leaf;
    }
    if (read.kind != BtreePage::Kind::Interior || !read.sound) {
        AddUnknown(page, low, high, read, expect);
        return BtreePage::Kind::None;
    }
    // Each child holds the keys above the previous child's bound up to its own; the
    // children of one page lie at one depth, so a child that reads as neither kind among
    // leaves is a leaf.
    BtreePage::Kind siblings = BtreePage::Kind::None;
    const size_t first = spans.size();
    int64_t childLow = low;
    for (size_t i = 0; i < read.children.size(); ++i) {
        const int64_t childHigh = i < read.keys.size() ? std::min(read.keys[i], high) : high;
        if (childLow <= childHigh) {
            const BtreePage::Kind kind =
                Walk(pages, read.children[i], childLow, childHigh, depth + 1, siblings);
            if (siblings == BtreePage::Kind::None) siblings = kind;
        }
        if (childHigh == INT64_MAX) break;
        childLow = std::max(childLow, childHigh + 1);
    }
    if (siblings == BtreePage::Kind::Leaf)
        for (size_t i = first; i < spans.size(); ++i)
            if (!spans[i].leaf &&
                std::find(read.children.begin(), read.children.end(), spans[i].page) != read.children.end())
                spans[i].subtree = false;
    return BtreePage::Kind::Interior;
}

void TableLeafMap::AddUnknown(uint64_t page, int64_t low, int64_t high, const BtreePage& read,
                              BtreePage::Kind expect) {
    Span span;
    span.low = low;
    span.high = high;
    span.page = page;
    span.subtree = expect != BtreePage::Kind::Leaf;
    span.headerCells = read.headerCellsFit ? int64_t(read.headerCells) : int64_t(-1);
    span.children = read.interiorChildren;
    spans.push_back(std::move(span));
}

TableLeafMap::Span* TableLeafMap::SpanFrom(int64_t key) {
    auto it = std::lower_bound(spans.begin(), spans.end(), key,
                               [](const Span& s, int64_t k) { return s.high < k; });
    return it == spans.end() ? nullptr : &*it;
}

bool TableLeafMap::HasSubtree() const {
    return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.subtree; });
}

void TableLeafMap::PlaceCutOffLeaves(sqlite3* db, const ConnectionPages& pages, int columns) {
    if (!HasSubtree()) return;
    const std::vector<bool> free = freelistPages(pages);
    if (free.empty()) return;
    // Every tree's pages, and the damaged pages of the other trees.
    std::vector<bool> treePages = reached;
    std::vector<std::vector<uint8_t>> otherDamaged;
    Statement tables(nullptr);
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "select rootpage from main.sqlite_master where type='table' and rootpage>0",
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return;
        }
        tables.reset(st);
    }
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        const uint64_t root = uint64_t(sqlite3_column_int64(tables.get(), 0));
        TableLeafMap other;
        if ((root < reached.size() && reached[root]) || !other.Build(pages, root)) continue;
        for (size_t p = 0; p < treePages.size() && p < other.reached.size(); ++p)
            if (other.reached[p]) treePages[p] = true;
        for (const Span& s : other.spans) {
            std::vector<uint8_t> bytes;
            if (s.subtree && pages.Read(s.page, bytes)) otherDamaged.push_back(std::move(bytes));
        }
    }
    for (Span& s : spans)
        if (s.subtree) PlaceBelow(pages, s, treePages, free, otherDamaged, columns);
}

void TableLeafMap::PlaceBelow(const ConnectionPages& pages, Span& span, std::vector<bool>& treePages,
                              const std::vector<bool>& free,
                              const std::vector<std::vector<uint8_t>>& otherDamaged, int columns) {
    std::vector<uint8_t> bytes;
    if (!pages.Read(span.page, bytes)) return;
    // The pages the damaged page still names (their numbers as four bytes, as its cells
    // and its right-child field held them) that no tree reaches and the freelist does
    // not hold, unless another damaged tree names them too.
    std::vector<uint64_t> named;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        const uint64_t page = be32(bytes.data() + at);
        if (page >= 2 && page < treePages.size() && page < free.size() && !treePages[page] && !free[page])
            named.push_back(page);
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::vector<Candidate> leaves;
    for (uint64_t page : named) {
        const uint8_t number[4] = {uint8_t(page >> 24), uint8_t(page >> 16), uint8_t(page >> 8),
                                   uint8_t(page)};
        if (std::any_of(otherDamaged.begin(), otherDamaged.end(), [&](const std::vector<uint8_t>& other) {
                return std::search(other.begin(), other.end(), number, number + 4) != other.end();
            }))
            continue;
        const size_t before = leaves.size();
        LeavesBelow(pages, page, treePages, free, 0, leaves);
        if (leaves.size() > before) ++span.childrenFound;
    }
    // Leaves of the part: keys within its range, records of no more columns than the
    // table has; leaves of one tree never share keys, so two that do are neither placed.
    leaves.erase(std::remove_if(leaves.begin(), leaves.end(),
                                [&](const Candidate& c) {
                                    return c.first < span.low || c.last > span.high || c.columns > columns;
                                }),
                 leaves.end());
    std::sort(leaves.begin(), leaves.end(),
              [](const Candidate& a, const Candidate& b) { return a.first < b.first; });
    for (size_t j = 0; j < leaves.size(); ++j) {
        const bool before = j > 0 && leaves[j - 1].last >= leaves[j].first;
        const bool after = j + 1 < leaves.size() && leaves[j].last >= leaves[j + 1].first;
        if (!before && !after) span.placed.push_back(leaves[j].page);
    }
}

void TableLeafMap::LeavesBelow(const ConnectionPages& pages, uint64_t page, std::vector<bool>& treePages,
                               const std::vector<bool>& free, int depth, std::vector<Candidate>& out) const {
    if (depth > kMaxDepth || page < 2 || page >= treePages.size() || page >= free.size() || treePages[page] ||
        free[page])
        return;
    treePages[page] = true; // each page once
    std::vector<uint8_t> bytes;
    if (!pages.Read(page, bytes) || (bytes[0] != 13 && bytes[0] != 5)) return;
    const BtreePage read = BtreePage::Read(bytes.data(), page, pages.Geometry());
    if (!read.sound) return;
    if (read.kind == BtreePage::Kind::Interior) {
        for (uint64_t child : read.children)
            LeavesBelow(pages, child, treePages, free, depth + 1, out);
        return;
    }
    if (read.cells.empty()) return;
    Candidate c{page, read.cells.front().key, read.cells.back().key, 0};
    for (const BtreePage::Cell& cell : read.cells) {
        const int n = recordColumns(bytes.data(), cell.record, cell.local);
        if (n == 0) return;
        c.columns = std::max(c.columns, n);
    }
    out.push_back(c);
}
