#include "core/sqlite/IndexTree.h"

#include "core/sqlite/ConnectionPages.h"

#include <algorithm>

namespace {

using F = PageFormat;

// SQLite reads no b-tree deeper than this.
constexpr int kMaxDepth = 20;

} // namespace

// One page read as an index page of one kind: its cells in the page's order (those that
// do not lie whole on it left out) and, for an interior page, its right child.
struct IndexTree::Page {
    uint8_t type = 0;
    std::vector<F::Cell> cells;
    int64_t unreadCells = 0;
    uint64_t rightChild = 0;
};

bool IndexTree::ReadAs(const std::vector<uint8_t>& bytes, uint64_t number, uint8_t type,
                       const ConnectionPages& pages, Page& out) {
    out = Page();
    out.type = type;
    const BtreePage::Geometry& g = pages.Geometry();
    const F::PageHeader h = F::ReadPageHeader(bytes.data(), number, type);
    const uint64_t lastPage = std::max(g.pageCount, g.pagesBeforeCut);
    const auto inFile = [&](uint64_t child) { return child >= 2 && child <= lastPage && child != number; };
    if (F::PointersEnd(h) > g.usable) return false;
    if (type == F::kIndexInterior) {
        if (!inFile(h.rightChild)) return false;
        out.rightChild = h.rightChild;
    }
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(bytes.data() + h.pointers + 2 * i);
        F::Cell cell;
        if (at < F::PointersEnd(h) || !F::ReadCell(bytes.data(), at, g.usable, type, g.usable, cell) ||
            cell.payload == 0 || (type == F::kIndexInterior && !inFile(cell.child))) {
            ++out.unreadCells;
            continue;
        }
        out.cells.push_back(cell);
    }
    // A page of this kind has cells most of which read (a page of another kind or of no
    // kind reads as garbage nearly everywhere).
    return out.unreadCells == 0 || uint64_t(out.cells.size()) > uint64_t(out.unreadCells) * 2;
}

bool IndexTree::Read(const std::vector<uint8_t>& bytes, uint64_t number, const ConnectionPages& pages,
                     Page& page) {
    // The kind the type byte gives first, then the other (for a type byte of neither
    // kind, the one whose cells read).
    const uint8_t own = bytes[F::HeaderOffset(number)];
    const uint8_t first = own == F::kIndexInterior ? F::kIndexInterior : F::kIndexLeaf;
    bool held = ReadAs(bytes, number, first, pages, page);
    if (!held || (own != F::kIndexLeaf && own != F::kIndexInterior && page.cells.empty())) {
        Page other;
        const uint8_t second = first == F::kIndexLeaf ? F::kIndexInterior : F::kIndexLeaf;
        if (ReadAs(bytes, number, second, pages, other) && !other.cells.empty()) {
            page = std::move(other);
            held = true;
        }
    }
    return held;
}

uint8_t IndexTree::KindOf(const ConnectionPages& pages, uint64_t number) {
    std::vector<uint8_t> bytes;
    Page page;
    if (number < 1 || !pages.Read(number, bytes) || bytes.size() < 112 || !Read(bytes, number, pages, page))
        return 0;
    return page.type;
}

void IndexTree::WalkPage(const ConnectionPages& pages, uint64_t number, int depth, std::vector<bool>& met,
                         const OnEntry& onEntry, Outcome& out) {
    std::vector<uint8_t> bytes;
    if (number >= met.size() || met[number] || depth > kMaxDepth || !pages.Read(number, bytes) ||
        bytes.size() < 112) {
        ++out.lost;
        out.lostAtLeast = true;
        return;
    }
    met[number] = true;
    Page page;
    const bool held = Read(bytes, number, pages, page);
    if (depth == 0 && held) out.read = true;
    if (!held) {
        const F::PageHeader h = F::ReadPageHeader(bytes.data(), number);
        const bool countFits = F::PointersEnd(h) <= pages.Geometry().usable && h.cells > 0;
        out.lost += countFits ? h.cells : 1;
        out.lostAtLeast = out.lostAtLeast || !countFits;
        return;
    }
    out.lost += page.unreadCells;
    for (const F::Cell& cell : page.cells) {
        if (page.type == F::kIndexInterior) WalkPage(pages, cell.child, depth + 1, met, onEntry, out);
        ++out.entries;
        onEntry(bytes, cell);
    }
    if (page.type == F::kIndexInterior) WalkPage(pages, page.rightChild, depth + 1, met, onEntry, out);
}

IndexTree::Outcome IndexTree::Walk(const ConnectionPages& pages, uint64_t root, const OnEntry& onEntry) {
    Outcome out;
    const BtreePage::Geometry& g = pages.Geometry();
    const uint64_t lastPage = std::max(g.pageCount, g.pagesBeforeCut);
    if (root < 1 || root > lastPage) return out;
    std::vector<bool> met(size_t(lastPage) + 1, false);
    WalkPage(pages, root, 0, met, onEntry, out);
    return out;
}
