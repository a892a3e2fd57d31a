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
    // Every other table's tree: the pages it reaches, and its own unknown parts.
    Statement tables(nullptr);
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "select rootpage,(select count(*) from pragma_table_info(name,'main')) from "
                               "main.sqlite_master where type='table' and rootpage>0",
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return;
        }
        tables.reset(st);
    }
    const std::vector<bool> own = reached;
    std::vector<TableLeafMap> others;
    std::vector<int> otherColumns;
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        const uint64_t root = uint64_t(sqlite3_column_int64(tables.get(), 0));
        if (root < own.size() && own[root]) continue; // this table
        TableLeafMap other;
        if (!other.Build(pages, root)) continue;
        for (size_t p = 0; p < reached.size() && p < other.reached.size(); ++p)
            if (other.reached[p]) reached[p] = true;
        if (!other.HasSubtree()) continue;
        otherColumns.push_back(sqlite3_column_int(tables.get(), 1));
        others.push_back(std::move(other));
    }
    const std::vector<Candidate> found = CutOffLeaves(pages);
    reached = own;
    Place(found, others, otherColumns, columns);
}

std::vector<TableLeafMap::Candidate> TableLeafMap::CutOffLeaves(const ConnectionPages& pages) const {
    const std::vector<bool> free = freelistPages(pages);
    if (free.empty()) return {};
    std::vector<Candidate> found;
    std::vector<uint8_t> bytes;
    for (uint64_t page = 2; page < reached.size() && page < free.size(); ++page) {
        if (reached[page] || free[page] || !pages.Read(page, bytes) || bytes[0] != 13) continue;
        const BtreePage read = BtreePage::Read(bytes.data(), page, pages.Geometry());
        if (!read.sound || read.cells.empty()) continue;
        Candidate c{page, read.cells.front().key, read.cells.back().key, 0};
        for (const BtreePage::Cell& cell : read.cells) {
            const int n = recordColumns(bytes.data(), cell.record, cell.local);
            c.columns = n == 0 ? -1 : std::max(c.columns, n);
            if (c.columns < 0) break;
        }
        if (c.columns > 0) found.push_back(c);
    }
    return found;
}

void TableLeafMap::Place(const std::vector<Candidate>& found, const std::vector<TableLeafMap>& others,
                         const std::vector<int>& otherColumns, int columns) {
    auto holds = [](const Span& s, const Candidate& c) {
        return s.subtree && s.low <= c.first && c.last <= s.high;
    };
    std::vector<std::vector<Candidate>> perSpan(spans.size());
    for (const Candidate& c : found) {
        if (c.columns > columns) continue;
        auto mine = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return holds(s, c); });
        if (mine == spans.end()) continue;
        bool elsewhere = false;
        for (size_t t = 0; t < others.size() && !elsewhere; ++t)
            elsewhere =
                c.columns <= otherColumns[t] && std::any_of(others[t].spans.begin(), others[t].spans.end(),
                                                            [&](const Span& s) { return holds(s, c); });
        if (!elsewhere) perSpan[size_t(mine - spans.begin())].push_back(c);
    }
    // Leaves of one tree never share keys: two that do cannot both be placed.
    for (size_t i = 0; i < spans.size(); ++i) {
        std::vector<Candidate>& list = perSpan[i];
        std::sort(list.begin(), list.end(),
                  [](const Candidate& a, const Candidate& b) { return a.first < b.first; });
        for (size_t j = 0; j < list.size(); ++j) {
            const bool before = j > 0 && list[j - 1].last >= list[j].first;
            const bool after = j + 1 < list.size() && list[j].last >= list[j + 1].first;
            if (!before && !after) spans[i].placed.push_back(list[j].page);
        }
    }
}
