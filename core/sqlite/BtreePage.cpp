#include "core/sqlite/BtreePage.h"

#include <algorithm>

namespace {

using F = PageFormat;

bool childInFile(uint64_t child, uint64_t self, const BtreePage::Geometry& g) {
    return child >= 2 && child <= std::max(g.pageCount, g.pagesBeforeCut) && child != self;
}

// SQLite gives every cell at least four bytes of the content area.
uint32_t cellBytes(const F::Cell& c) {
    return std::max<uint32_t>(c.end - c.offset, 4);
}

// The largest record header a cell found without its pointer is read with: far more
// columns than any table the readers know, and a bound on the work a damaged page costs.
constexpr uint64_t kMaxFoundHeader = 1024;

// The cell of a page of `type` at `at`, whole (its four bytes at least) within the usable
// bytes, its overflow page inside the file, its child not 0. `strict` (a cell no pointer
// leads to) also wants its child inside the file and its record header to read and to
// account for its payload exactly.
bool cellAt(const uint8_t* data, uint32_t at, const BtreePage::Geometry& g, uint8_t type, bool strict,
            F::Cell& out) {
    if (!F::ReadCell(data, at, g.usable, type, g.usable, out) || uint64_t(at) + cellBytes(out) > g.usable)
        return false;
    const uint64_t pages = std::max(g.pageCount, g.pagesBeforeCut);
    if (type == F::kTableInterior || type == F::kIndexInterior)
        if (out.child == 0 || (strict && (out.child < 2 || out.child > pages))) return false;
    if (type == F::kTableInterior) return true;
    if (out.payload == 0 || (out.overflow != 0 && (out.overflow < 2 || out.overflow > pages))) return false;
    if (!strict) return true;
    uint64_t headerSize = 0;
    if (F::Varint(data, out.record, uint64_t(out.record) + out.local, headerSize) == 0 ||
        headerSize > kMaxFoundHeader)
        return false;
    F::RecordHeader header;
    return F::ReadRecordHeader(data + out.record, out.local, header, false) &&
           header.content <= UINT64_MAX - header.size && header.size + header.content == out.payload;
}

// The freeblocks of a page from `first` on, each [offset, end), while the chain holds
// together (ascending, whole inside the content area, no overlap). `broken`: where the
// chain stops holding together, the offset past which the blocks it no longer reaches
// lie (the end of the last block read, or `start`); 0 where it ends as written.
std::vector<std::pair<uint32_t, uint32_t>> freeblocks(const uint8_t* data, uint32_t first, uint32_t start,
                                                      uint32_t usable, uint32_t& broken) {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    uint64_t at = first;
    while (at != 0) {
        if (at < start || at + 4 > usable) break;
        const uint64_t size = F::Be16(data + at + 2), next = F::Be16(data + at);
        if (size < 4 || at + size > usable) break;
        blocks.emplace_back(uint32_t(at), uint32_t(at + size));
        if (next != 0 && next < at + size) break;
        at = next;
    }
    broken = at == 0 ? 0 : std::max(start, blocks.empty() ? start : blocks.back().second);
    return blocks;
}

} // namespace

void BtreePage::Clear(bool keepHeader) {
    kind = Kind::None;
    typeDamaged = sound = pointersMoved = headerCellsFit = childNamedTwice = false;
    movedKeys.clear();
    cells.clear();
    leftOutKeys.clear();
    children.clear();
    keys.clear();
    allChildren.clear();
    allKeys.clear();
    sharedFirst = sharedLast = 0;
    if (keepHeader) return;
    headerCells = 0;
    interiorChildren = -1;
}

BtreePage BtreePage::Read(const uint8_t* data, uint64_t number, const Geometry& g, Kind expect) {
    BtreePage page;
    ReadInto(page, data, number, g, expect);
    return page;
}

void BtreePage::ReadInto(BtreePage& page, const uint8_t* data, uint64_t number, const Geometry& g,
                         Kind expect) {
    page.Clear(false);
    if (!data || number == 0 || g.pageSize < 512 || g.usable < 480 || g.usable > g.pageSize) return;
    const uint32_t header = F::HeaderOffset(number);
    const uint8_t type = data[header];
    if (type == F::kIndexInterior || type == F::kIndexLeaf) return; // a page of an index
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
    // `exact`: tried as a kind its type byte does not give. Held as another kind, a page
    // is that kind only with cells.
    const auto tryKind = [&](BtreePage& trial, Kind kind, bool exact) {
        const bool held = kind == Kind::Leaf ? trial.ReadLeaf(data, number, g, exact)
                                             : trial.ReadInterior(data, number, g, exact);
        trial.kind = kind;
        return held && (!exact || !(kind == Kind::Leaf ? trial.cells.empty() : trial.keys.empty()));
    };
    // The first kind is read into the page itself.
    const bool held = tryKind(page, first, !typed);
    if (held) {
        page.typeDamaged = !typed;
        page.sound = true;
        return;
    }
    if (typed) {
        // Unsound as its type says: kept unless the other kind holds.
        BtreePage other;
        other.headerCells = page.headerCells;
        other.interiorChildren = page.interiorChildren;
        if (tryKind(other, second, true)) {
            other.typeDamaged = other.sound = true;
            page = std::move(other);
        } else if (second == Kind::Interior && other.childNamedTwice) {
            // Its cells hold together as an interior page's but for a child named twice:
            // the type byte and a child pointer both damaged. Read as the interior page
            // it is, the walk meets the changed pointer as it does on a page of its type.
            other.typeDamaged = other.sound = true;
            page = std::move(other);
        }
        return;
    }
    bool fit = first == Kind::Leaf && page.headerCellsFit;
    page.Clear(true);
    if (tryKind(page, second, true)) {
        page.typeDamaged = page.sound = true;
        return;
    }
    if (second == Kind::Leaf) fit = page.headerCellsFit;
    // No cell of a page that reads as neither is handed on: its pointers may be anything.
    page.Clear(true);
    page.headerCellsFit = fit;
    page.typeDamaged = true;
}

bool BtreePage::ReadLeaf(const uint8_t* data, uint64_t number, const Geometry& g, bool exact) {
    const uint32_t header = F::HeaderOffset(number);
    const uint64_t pointers = header + 8;
    const uint64_t pointersEnd = pointers + 2 * uint64_t(headerCells);
    if (pointersEnd > g.usable) return false;
    uint32_t contentStart = F::Be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    bool sound = contentStart >= pointersEnd && contentStart <= g.usable && data[header + 7] <= 60;
    DecideCells(data, number, g, F::kTableLeaf, layout);
    // An intact layout's pointers all lead inside the page.
    bool fit = headerCells > 0;
    for (uint32_t i = 0; i < headerCells && fit && !layout.intact; ++i) {
        const uint32_t at = F::Be16(data + pointers + 2 * i);
        if (at < pointersEnd || at >= g.usable) fit = false;
    }
    headerCellsFit = fit;
    pointersMoved = !layout.moved.empty();
    if (!layout.intact) sound = false;
    if (exact && pointersMoved) return false;
    for (const uint32_t i : layout.moved) {
        Cell misread;
        const uint32_t at = F::Be16(data + pointers + 2 * uint64_t(i));
        if (at < g.usable) {
            F::ReadCell(data, at, g.usable, F::kTableLeaf, g.usable, misread);
            if (misread.end != 0) movedKeys.push_back(misread.key);
        }
    }
    // The layout's cells were read whole inside the usable bytes with a payload and an
    // overflow page past page 1; a leaf's cells also want that page inside the file as it
    // is now and their keys rising.
    cells.swap(layout.cells);
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        if ((cell.overflow != 0 && cell.overflow > g.pageCount) ||
            (kept != 0 && cell.key <= cells[kept - 1].key)) {
            sound = false;
            leftOutKeys.push_back(cell.key);
            continue;
        }
        if (kept != i) cells[kept] = cell;
        ++kept;
    }
    cells.resize(kept);
    return sound;
}

bool BtreePage::ReadInterior(const uint8_t* data, uint64_t number, const Geometry& g, bool exact) {
    const uint32_t header = F::HeaderOffset(number);
    const uint64_t pointersEnd = header + 12 + 2 * uint64_t(headerCells);
    if (pointersEnd > g.usable) return false;
    uint32_t contentStart = F::Be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    if (contentStart < pointersEnd || contentStart > g.usable || data[header + 7] > 60) return false;
    // Cells whose pointers were moved are read from where they lie, when every one of
    // them is found there; the page then holds, though SQLite misreads it.
    DecideCells(data, number, g, F::kTableInterior, layout);
    pointersMoved = !layout.moved.empty();
    if (layout.cells.size() != headerCells || (!layout.intact && (exact || layout.lost.empty())))
        return false;
    // The bytes no pointer claims are those cells, whole: no byte of the page is unknown.
    // Or no pointer was moved and they all lie past where the freeblock chain stops
    // holding together: free space whose link was damaged, which SQLite never reads to
    // find the page's cells.
    const uint32_t broken = layout.chainBroken;
    const bool freeSpaceUnlinked = broken != 0 && layout.moved.empty() &&
                                   std::all_of(layout.lost.begin(), layout.lost.end(),
                                               [&](const auto& range) { return range.first >= broken; });
    uint64_t lost = 0, found = 0;
    for (const std::pair<uint32_t, uint32_t>& range : layout.lost)
        lost += range.second - range.first;
    for (const uint32_t f : layout.found)
        found += cellBytes(layout.cells[f]);
    if (lost != found && !freeSpaceUnlinked) return false;
    // A child out of the file on a page of its own type is a changed child pointer, which
    // the walk of the tree meets; on a page tried as another kind it is none of its.
    const auto child = [&](uint64_t c) { return exact ? childInFile(c, number, g) : c != 0; };
    for (size_t i = 0; i < layout.cells.size(); ++i) {
        const Cell& cell = layout.cells[i];
        if (!child(cell.child)) return false;
        if (!keys.empty() && cell.key <= keys.back()) {
            if (!exact) OneKeyOutOfOrder(data, number, g, i);
            return false;
        }
        children.push_back(cell.child);
        keys.push_back(cell.key);
    }
    const uint64_t right = F::Be32(data + header + 8);
    if (!child(right)) return false;
    children.push_back(right);
    // A child named twice by a page of its own type is a changed child pointer, which
    // the walk of the tree meets; a page tried as another kind than its type holds only
    // with distinct children.
    if (!exact) return true;
    std::vector<uint64_t> distinct = children;
    std::sort(distinct.begin(), distinct.end());
    childNamedTwice = std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end();
    return !childNamedTwice;
}

void BtreePage::OneKeyOutOfOrder(const uint8_t* data, uint64_t number, const Geometry& g, size_t at) {
    // Only a page whose content area SQLite wrote as it stands, every child inside the
    // file and named once.
    if (!layout.intact || at == 0) return;
    const uint64_t right = F::Be32(data + F::HeaderOffset(number) + 8);
    std::vector<uint64_t> named;
    named.reserve(layout.cells.size() + 1);
    for (const Cell& cell : layout.cells)
        named.push_back(cell.child);
    named.push_back(right);
    std::vector<uint64_t> distinct = named;
    std::sort(distinct.begin(), distinct.end());
    if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end() ||
        !std::all_of(named.begin(), named.end(), [&](uint64_t c) { return childInFile(c, number, g); }))
        return;
    // The keys rise but for the one of cell `at` or of the cell before it: that one is out
    // of order where the others rise without it (either may be, when both do).
    const std::vector<Cell>& cells = layout.cells;
    const auto risesWithout = [&](size_t skip) {
        int64_t last = 0;
        bool any = false;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i == skip) continue;
            if (any && cells[i].key <= last) return false;
            last = cells[i].key;
            any = true;
        }
        return true;
    };
    const bool before = risesWithout(at - 1), self = risesWithout(at);
    if (!before && !self) return;
    // The key of cell i bounds children i and i + 1: those on both sides of the keys that
    // may be out of order share the range between the keys around them.
    sharedFirst = before ? at - 1 : at;
    sharedLast = (self ? at : at - 1) + 1;
    allChildren = std::move(named);
    allKeys.reserve(cells.size());
    for (const Cell& cell : cells)
        allKeys.push_back(cell.key);
}

BtreePage::CellLayout BtreePage::DecideCells(const uint8_t* data, uint64_t number, const Geometry& g,
                                             uint8_t type) {
    CellLayout out;
    DecideCells(data, number, g, type, out);
    return out;
}

void BtreePage::DecideCells(const uint8_t* data, uint64_t number, const Geometry& g, uint8_t type,
                            CellLayout& out) {
    out.cells.clear();
    out.moved.clear();
    out.found.clear();
    out.lost.clear();
    out.intact = false;
    out.chainBroken = 0;
    if (!data || number == 0 || g.usable < 480 || g.usable > g.pageSize) return;
    const F::PageHeader h = F::ReadPageHeader(data, number, type);
    if (!F::IsTreeType(h.type)) return;
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (pointersEnd > g.usable) return;
    const uint32_t usable = g.usable;
    // Where the content area starts: the header's word, where it lies between the
    // pointers and the page's end; else the first cell a pointer leads to.
    uint64_t start = h.contentStart;
    // The pointers' cells are read into the layout's own buffer: on an intact page they
    // are its cells.
    std::vector<F::Cell>& cells = out.cells;
    cells.resize(h.cells);
    // A pointer whose cell does not read keeps an empty cell (at offset 0, inside the
    // page's header, where no cell lies).
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(data + h.pointers + 2 * uint64_t(i));
        if (at < pointersEnd || at >= usable || !cellAt(data, at, g, h.type, false, cells[i]))
            cells[i] = F::Cell();
    }
    const auto isRead = [&](uint32_t i) { return cells[i].offset != 0; };
    if (start < pointersEnd || start > usable) {
        start = usable;
        for (uint32_t i = 0; i < h.cells; ++i)
            if (isRead(i)) start = std::min<uint64_t>(start, cells[i].offset);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> blocks =
        freeblocks(data, h.firstFreeblock, uint32_t(start), usable, out.chainBroken);

    // Whether every pointer's cell lies in the content area from `from` on, and the cells
    // with the freeblocks `chain` tile it, with no more bytes between them than the header
    // counts as fragments.
    std::vector<std::pair<uint32_t, uint32_t>> sorted;
    const auto tiles = [&](uint64_t from, const std::vector<std::pair<uint32_t, uint32_t>>& chain) {
        for (uint32_t i = 0; i < h.cells; ++i)
            if (!isRead(i) || cells[i].offset < from) return false;
        // SQLite writes a page's cells from its end down, the first pointer's last: taken
        // from the last pointer on they mostly lie in order already (else they are sorted).
        bool ordered = true;
        for (uint32_t i = 1; i < h.cells && ordered; ++i)
            ordered = cells[i - 1].offset >= cells[i].offset;
        if (!ordered) {
            sorted.clear();
            sorted.reserve(h.cells);
            for (const F::Cell& c : cells)
                sorted.emplace_back(c.offset, c.offset + cellBytes(c));
            std::sort(sorted.begin(), sorted.end());
        }
        const auto cellPiece = [&](size_t k) {
            if (!ordered) return sorted[k];
            const F::Cell& c = cells[h.cells - 1 - k];
            return std::pair<uint32_t, uint32_t>(c.offset, c.offset + cellBytes(c));
        };
        // The cells and the freeblocks (in order as the chain holds them) met in order.
        uint64_t p = from, gaps = 0;
        size_t c = 0, b = 0;
        while (c < h.cells || b < chain.size()) {
            const std::pair<uint32_t, uint32_t> next = c < h.cells ? cellPiece(c) : chain[b];
            const bool cellFirst = b == chain.size() || (c < h.cells && next < chain[b]);
            const std::pair<uint32_t, uint32_t> piece = cellFirst ? next : chain[b];
            if (cellFirst)
                ++c;
            else
                ++b;
            if (piece.first < p) return false;
            gaps += piece.first - p;
            p = piece.second;
        }
        return usable >= p && gaps + (usable - p) <= h.fragmented;
    };
    // The common case: the content area from the header's start holds the cells whole.
    if (tiles(start, blocks)) {
        out.intact = true;
        return;
    }
    // A header whose content start lies past the first cell its pointers lead to, where
    // from that cell on the cells and freeblocks tile the page as written: the header's
    // word alone is wrong (SQLite reads the cells through their pointers, never by it).
    // A start short of the first cell is not taken for this: the bytes between may be a
    // cell whose pointer the header's count no longer holds.
    uint64_t lowest = usable;
    for (uint32_t i = 0; i < h.cells; ++i)
        if (isRead(i)) lowest = std::min<uint64_t>(lowest, cells[i].offset);
    if (lowest < start) {
        uint32_t broken = 0;
        const std::vector<std::pair<uint32_t, uint32_t>> chain =
            freeblocks(data, h.firstFreeblock, uint32_t(lowest), usable, broken);
        if (tiles(lowest, chain)) {
            out.chainBroken = broken;
            out.intact = true;
            return;
        }
    }

    // The layout is built anew below from the pointers' cells.
    std::vector<bool> read(h.cells, false);
    for (uint32_t i = 0; i < h.cells; ++i)
        read[i] = cells[i].offset != 0;
    const std::vector<F::Cell> byPointer = std::move(cells);
    cells.clear();

    // Otherwise the tiling that keeps the most pointers' cells: from the content area's
    // start to its end, each step a pointer's cell, a freeblock, a cell no pointer leads
    // to, or a fragment; bytes that are none of them are stepped over one by one, at a
    // cost no cell outweighs. A pointer's cell never pays for the fragment bytes it would
    // take to reach it (a moved pointer into a freeblock). Fragments past the count the
    // header gives are lost bytes.
    constexpr int64_t kNone = INT64_MIN / 4;
    constexpr int64_t kPointer = 1000, kFound = -1, kFragmentByte = -1002, kUnknownByte = -2000;
    const size_t span = size_t(usable - start) + 1;
    // Per offset: the pointer (its index) whose cell starts there, the first one read;
    // the end of the freeblock that starts there.
    std::vector<uint32_t> freeEnd(span, 0);
    for (const auto& [from, to] : blocks)
        freeEnd[from - start] = to;
    std::vector<int64_t> pointerAt(span, -1);
    for (uint32_t i = 0; i < h.cells; ++i)
        if (read[i] && byPointer[i].offset >= start && pointerAt[byPointer[i].offset - start] < 0)
            pointerAt[byPointer[i].offset - start] = i;
    enum Step : uint8_t { kEnd, kCell, kFree, kFoundCell, kFragment, kUnknown };
    struct Best {
        int64_t score = kNone;
        Step step = kEnd;
        uint32_t next = 0;
    };
    // best[p]: from offset p to the end.
    std::vector<Best> best(span);
    std::vector<F::Cell> foundAt(span);
    best[span - 1] = {0, kEnd, usable};
    for (size_t k = span - 1; k-- > 0;) {
        const uint32_t p = uint32_t(start + k);
        Best b;
        auto offer = [&](int64_t score, Step step, uint64_t next) {
            if (next > usable || best[next - start].score == kNone) return;
            score += best[next - start].score;
            if (score > b.score) b = {score, step, uint32_t(next)};
        };
        if (pointerAt[k] >= 0) {
            const F::Cell& c = byPointer[size_t(pointerAt[k])];
            offer(kPointer, kCell, uint64_t(p) + cellBytes(c));
        }
        if (freeEnd[k]) {
            offer(0, kFree, freeEnd[k]);
        } else if (pointerAt[k] < 0 && cellAt(data, p, g, h.type, true, foundAt[k])) {
            offer(kFound, kFoundCell, uint64_t(p) + cellBytes(foundAt[k]));
        }
        offer(kUnknownByte, kUnknown, uint64_t(p) + 1);
        offer(kFragmentByte, kFragment, uint64_t(p) + 1);
        best[k] = b;
    }

    // Follows the tiling: the pointers' cells on it, the cells found, the bytes unknown.
    std::vector<bool> onPath(span, false);
    std::vector<F::Cell> found;
    auto addLost = [&](uint32_t from, uint32_t to) {
        if (!out.lost.empty() && out.lost.back().second == from)
            out.lost.back().second = to;
        else
            out.lost.emplace_back(from, to);
    };
    std::vector<std::pair<uint32_t, uint32_t>> fragments;
    uint64_t fragmentBytes = 0;
    for (uint64_t p = start; p < usable;) {
        const Best& b = best[p - start];
        if (b.step == kCell) onPath[p - start] = true;
        if (b.step == kFoundCell) {
            found.push_back(foundAt[p - start]);
            addLost(uint32_t(p), b.next);
        }
        if (b.step == kUnknown) addLost(uint32_t(p), b.next);
        if (b.step == kFragment) {
            ++fragmentBytes;
            if (!fragments.empty() && fragments.back().second == p)
                fragments.back().second = b.next;
            else
                fragments.emplace_back(uint32_t(p), b.next);
        }
        if (b.next <= p) break;
        p = b.next;
    }
    if (fragmentBytes > h.fragmented) {
        for (const auto& [from, to] : fragments)
            if (to - from > 3) addLost(from, to);
        std::sort(out.lost.begin(), out.lost.end());
    }

    // Each pointer whose cell lies on the tiling keeps it; of two pointers to one cell,
    // the one that leaves the cells found without pointers a place (the first, when
    // either does). The others were moved. A cell found without its pointer takes a moved
    // pointer's place where its key lies between its neighbours' keys (table pages).
    const bool keyed = h.type == F::kTableLeaf || h.type == F::kTableInterior;
    std::sort(found.begin(), found.end(), [](const F::Cell& a, const F::Cell& b) { return a.key < b.key; });
    const auto place = [&](const std::vector<bool>& sound, CellLayout& layout) {
        layout.cells.clear();
        layout.moved.clear();
        layout.found.clear();
        std::vector<bool> taken(found.size(), false);
        for (uint32_t i = 0; i < h.cells; ++i) {
            if (sound[i]) {
                layout.cells.push_back(byPointer[i]);
                continue;
            }
            layout.moved.push_back(i);
            if (!keyed) continue;
            const int64_t low = layout.cells.empty() ? INT64_MIN : layout.cells.back().key;
            int64_t high = INT64_MAX;
            for (uint32_t j = i + 1; j < h.cells; ++j)
                if (sound[j]) {
                    high = byPointer[j].key;
                    break;
                }
            for (size_t f = 0; f < found.size(); ++f)
                if (!taken[f] && (layout.cells.empty() || found[f].key > low) && found[f].key < high) {
                    taken[f] = true;
                    layout.found.push_back(uint32_t(layout.cells.size()));
                    layout.cells.push_back(found[f]);
                    break;
                }
        }
    };
    // Per cell on the tiling, the pointers that lead to it.
    std::vector<std::vector<uint32_t>> claimants(span);
    for (uint32_t i = 0; i < h.cells; ++i)
        if (read[i] && byPointer[i].offset >= start && onPath[byPointer[i].offset - start])
            claimants[byPointer[i].offset - start].push_back(i);
    std::vector<bool> sound(h.cells, false);
    std::vector<std::vector<uint32_t>*> shared;
    for (std::vector<uint32_t>& c : claimants) {
        if (!c.empty()) sound[c.front()] = true;
        if (c.size() > 1) shared.push_back(&c);
    }
    for (std::vector<uint32_t>* c : shared) {
        uint32_t best = c->front();
        size_t most = 0;
        for (const uint32_t i : *c) {
            for (const uint32_t other : *c)
                sound[other] = other == i;
            CellLayout trial;
            place(sound, trial);
            if (trial.found.size() > most) {
                most = trial.found.size();
                best = i;
            }
        }
        for (const uint32_t other : *c)
            sound[other] = other == best;
    }
    place(sound, out);
}
