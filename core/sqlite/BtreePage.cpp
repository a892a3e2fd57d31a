#include "core/sqlite/BtreePage.h"

#include <algorithm>

namespace {

constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;
constexpr uint8_t kIndexInterior = 2;
constexpr uint8_t kIndexLeaf = 10;

uint32_t be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t be32(const uint8_t* p) {
    return (be16(p) << 16) | be16(p + 2);
}

bool childInFile(uint64_t child, uint64_t self, const BtreePage::Geometry& g) {
    return child >= 2 && child <= g.pageCount && child != self;
}

// The cell of a table leaf at `at`, whole inside the page's usable bytes.
bool readLeafCell(const uint8_t* data, uint32_t at, const BtreePage::Geometry& g, BtreePage::Cell& cell) {
    uint64_t payload = 0, key = 0;
    const uint32_t a = BtreePage::Varint(data, at, g.usable, payload);
    if (a == 0 || payload == 0) return false;
    const uint32_t b = BtreePage::Varint(data, at + a, g.usable, key);
    if (b == 0) return false;
    const uint64_t record = uint64_t(at) + a + b;
    const uint64_t local = BtreePage::LocalPayload(payload, g.usable);
    const uint64_t end = record + local + (local < payload ? 4 : 0);
    if (end > g.usable) return false;
    cell.key = int64_t(key);
    cell.offset = at;
    cell.end = uint32_t(end);
    cell.payload = payload;
    cell.record = uint32_t(record);
    cell.local = uint32_t(local);
    cell.overflow = local < payload ? be32(data + record + local) : 0;
    return local == payload || (cell.overflow >= 2 && cell.overflow <= g.pageCount);
}

} // namespace

uint32_t BtreePage::Varint(const uint8_t* data, uint64_t at, uint64_t end, uint64_t& value) {
    value = 0;
    for (uint32_t i = 0; i < 9 && at + i < end; ++i) {
        const uint8_t b = data[at + i];
        if (i == 8) {
            value = (value << 8) | b;
            return 9;
        }
        value = (value << 7) | (b & 0x7f);
        if (b < 0x80) return i + 1;
    }
    return 0;
}

uint64_t BtreePage::LocalPayload(uint64_t payload, uint32_t usable) {
    // The file format's rule for the part of a table leaf's payload kept on the page.
    if (usable < 480) return payload;
    const uint64_t maxLocal = usable - 35;
    if (payload <= maxLocal) return payload;
    const uint64_t minLocal = (uint64_t(usable - 12) * 32 / 255) - 23;
    const uint64_t k = minLocal + ((payload - minLocal) % (usable - 4));
    return k <= maxLocal ? k : minLocal;
}

BtreePage BtreePage::Read(const uint8_t* data, uint64_t number, const Geometry& g, Kind expect) {
    BtreePage page;
    if (!data || number == 0 || g.pageSize < 512 || g.usable < 480 || g.usable > g.pageSize) return page;
    const uint32_t header = number == 1 ? 100 : 0;
    const uint8_t type = data[header];
    page.headerCells = be16(data + header + 3);
    if (type == kTableLeaf) {
        page.kind = Kind::Leaf;
        page.sound = page.ReadLeaf(data, header, g);
        return page;
    }
    // The children an interior page's header gives, where it fits the page.
    const uint64_t right = be32(data + header + 8);
    if (header + 12 + 2 * uint64_t(page.headerCells) <= g.usable && childInFile(right, number, g))
        page.interiorChildren = int64_t(page.headerCells) + 1;
    if (type == kTableInterior) {
        page.kind = Kind::Interior;
        page.sound = page.ReadInterior(data, header, number, g);
        return page;
    }
    if (type == kIndexInterior || type == kIndexLeaf) return page; // a page of an index
    // A damaged type byte: the page is what its header and cells hold together as.
    const Kind order[2] = {expect == Kind::Interior ? Kind::Interior : Kind::Leaf,
                           expect == Kind::Interior ? Kind::Leaf : Kind::Interior};
    for (const Kind kind : order) {
        BtreePage trial;
        trial.headerCells = page.headerCells;
        const bool held = kind == Kind::Leaf
                              ? trial.ReadLeaf(data, header, g) && !trial.cells.empty()
                              : trial.ReadInterior(data, header, number, g) && !trial.keys.empty();
        if (kind == Kind::Leaf) page.headerCellsFit = trial.headerCellsFit;
        if (!held) continue;
        trial.kind = kind;
        trial.typeDamaged = true;
        trial.sound = true;
        return trial;
    }
    // No cell of a page that reads as neither is handed on: its pointers may be anything.
    page.typeDamaged = true;
    page.cells.clear();
    return page;
}

bool BtreePage::ReadLeaf(const uint8_t* data, uint32_t header, const Geometry& g) {
    const uint64_t pointers = header + 8;
    const uint64_t pointersEnd = pointers + 2 * uint64_t(headerCells);
    if (pointersEnd > g.usable) return false;
    uint32_t contentStart = be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    bool sound = contentStart >= pointersEnd && contentStart <= g.usable && data[header + 7] <= 60;
    bool fit = headerCells > 0;
    for (uint32_t i = 0; i < headerCells; ++i) {
        const uint32_t at = be16(data + pointers + 2 * i);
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
    uint32_t contentStart = be16(data + header + 5);
    if (contentStart == 0) contentStart = 65536;
    if (contentStart < pointersEnd || contentStart > g.usable || data[header + 7] > 60) return false;
    for (uint32_t i = 0; i < headerCells; ++i) {
        const uint32_t at = be16(data + pointers + 2 * i);
        uint64_t key = 0;
        if (at < contentStart || uint64_t(at) + 4 >= g.usable || Varint(data, at + 4, g.usable, key) == 0)
            return false;
        const uint64_t child = be32(data + at);
        if (!childInFile(child, number, g) || (!keys.empty() && int64_t(key) <= keys.back())) return false;
        children.push_back(child);
        keys.push_back(int64_t(key));
    }
    const uint64_t right = be32(data + header + 8);
    if (!childInFile(right, number, g)) return false;
    children.push_back(right);
    std::vector<uint64_t> distinct = children;
    std::sort(distinct.begin(), distinct.end());
    return std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end();
}
