#include "core/sqlite/BtreePage.h"

#include <algorithm>

namespace {

using F = PageFormat;

bool childInFile(uint64_t child, uint64_t self, const BtreePage::Geometry& g) {
    return child >= 2 && child <= std::max(g.pageCount, g.pagesBeforeCut) && child != self;
}

// The cell of a table leaf at `at`, whole inside the page's usable bytes.
bool readLeafCell(const uint8_t* data, uint32_t at, const BtreePage::Geometry& g, BtreePage::Cell& cell) {
    if (!F::ReadCell(data, at, g.usable, F::kTableLeaf, g.usable, cell) || cell.payload == 0) return false;
    return cell.overflow == 0 || (cell.overflow >= 2 && cell.overflow <= g.pageCount);
}

} // namespace

BtreePage BtreePage::Read(const uint8_t* data, uint64_t number, const Geometry& g, Kind expect) {
    BtreePage page;
    if (!data || number == 0 || g.pageSize < 512 || g.usable < 480 || g.usable > g.pageSize) return page;
    const uint32_t header = F::HeaderOffset(number);
    const uint8_t type = data[header];
    if (type == F::kIndexInterior || type == F::kIndexLeaf) return page; // a page of an index
    page.headerCells = F::Be16(data + header + 3);
    // The children an interior page's header gives, where it fits the page.
    const uint64_t right = F::Be32(data + header + 8);
    if (header + 12 + 2 * uint64_t(page.headerCells) <= g.usable && childInFile(right, number, g))
        page.interiorChildren = int64_t(page.headerCells) + 1;
    // The kind the type byte gives is tried first. A table page whose cells do not hold
    // together as that kind but do as the other (the one bit between 0x05 and 0x0D
    // flipped) is the other; a damaged type byte is whatever its header and cells hold
    // together as, the kind `expect` gives first.
    const bool typed = type == F::kTableLeaf || type == F::kTableInterior;
    const Kind first = type == F::kTableLeaf       ? Kind::Leaf
                       : type == F::kTableInterior ? Kind::Interior
                       : expect == Kind::Interior  ? Kind::Interior
                                                   : Kind::Leaf;
    const Kind second = first == Kind::Leaf ? Kind::Interior : Kind::Leaf;
    BtreePage own;
    for (const Kind kind : {first, second}) {
        BtreePage trial;
        trial.headerCells = page.headerCells;
        trial.interiorChildren = page.interiorChildren;
        bool held = kind == Kind::Leaf ? trial.ReadLeaf(data, header, g)
                                       : trial.ReadInterior(data, header, number, g);
        if (kind == Kind::Leaf) page.headerCellsFit = trial.headerCellsFit;
        trial.kind = kind;
        if (typed && kind == first) {
            trial.sound = held;
            if (held) return trial;
            own = std::move(trial); // unsound as its type says: kept unless the other kind holds
            continue;
        }
        if (!held || (kind == Kind::Leaf ? trial.cells.empty() : trial.keys.empty())) continue;
        trial.typeDamaged = true;
        trial.sound = true;
        return trial;
    }
    if (typed) return own;
    // No cell of a page that reads as neither is handed on: its pointers may be anything.
    page.typeDamaged = true;
    return page;
}

bool BtreePage::ReadLeaf(const uint8_t* data, uint32_t header, const Geometry& g) {
    const uint64_t pointers = header + 8;
    const uint64_t pointersEnd = pointers + 2 * uint64_t(headerCells);
    if (pointersEnd > g.usable) return false;
    uint32_t contentStart = F::Be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    bool sound = contentStart >= pointersEnd && contentStart <= g.usable && data[header + 7] <= 60;
    bool fit = headerCells > 0;
    for (uint32_t i = 0; i < headerCells; ++i) {
        const uint32_t at = F::Be16(data + pointers + 2 * i);
        if (at < pointersEnd || at >= g.usable) {
            fit = sound = false;
            continue;
        }
        Cell cell;
        if (at < contentStart || !readLeafCell(data, at, g, cell) ||
            (!cells.empty() && cell.key <= cells.back().key)) {
            sound = false;
            continue;
        }
        cells.push_back(cell);
    }
    headerCellsFit = fit;
    return sound;
}

bool BtreePage::ReadInterior(const uint8_t* data, uint32_t header, uint64_t number, const Geometry& g) {
    const uint64_t pointers = header + 12;
    const uint64_t pointersEnd = pointers + 2 * uint64_t(headerCells);
    if (pointersEnd > g.usable) return false;
    uint32_t contentStart = F::Be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    if (contentStart < pointersEnd || contentStart > g.usable || data[header + 7] > 60) return false;
    for (uint32_t i = 0; i < headerCells; ++i) {
        const uint32_t at = F::Be16(data + pointers + 2 * i);
        uint64_t key = 0;
        if (at < contentStart || uint64_t(at) + 4 >= g.usable || F::Varint(data, at + 4, g.usable, key) == 0)
            return false;
        const uint64_t child = F::Be32(data + at);
        if (!childInFile(child, number, g) || (!keys.empty() && int64_t(key) <= keys.back())) return false;
        children.push_back(child);
        keys.push_back(int64_t(key));
    }
    const uint64_t right = F::Be32(data + header + 8);
    if (!childInFile(right, number, g)) return false;
    children.push_back(right);
    std::vector<uint64_t> distinct = children;
    std::sort(distinct.begin(), distinct.end());
    return std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end();
}
