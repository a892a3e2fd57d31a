/*
 * Damages SQLite database files for tests by editing their bytes. Each public call reads the whole
 * file, finds its target by walking a b-tree from the root page that sqlite_master reports,
 * changes a few bytes and writes the whole file back. Every call therefore sees the file as the
 * previous call left it. A call that finds no matching rowid or entry returns false or 0 without
 * writing.
 */
#include "tests/kit/RecordDamage.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace kit {

namespace {

// Reads a big-endian 16-bit value, e.g. bytes 0x04 0x00 give 1024; past the end of the string it
// gives 0.
uint32_t be16(const std::string& b, size_t at) {
    return at + 2 <= b.size() ? (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]) : 0;
}
uint32_t be32(const std::string& b, size_t at) {
    return at + 4 <= b.size() ? (be16(b, at) << 16) | be16(b, at + 2) : 0;
}

// A SQLite varint at `at`; advances `at`.
uint64_t varint(const std::string& b, size_t& at) {
    // Seven bits per byte while the high bit is set, and a ninth byte adds all eight bits: 0x81
    // 0x00 gives 128; a varint cut short by the string's end gives the bits read so far.
    uint64_t v = 0;
    for (int i = 0; i < 9 && at < b.size(); ++i) {
        const uint8_t x = uint8_t(b[at++]);
        if (i == 8) return (v << 8) | x;
        v = (v << 7) | (x & 0x7f);
        if (x < 0x80) break;
    }
    return v;
}

// One leaf cell of a table b-tree as cellsOf finds it, `record` lying just past the payload-length
// and rowid varints.
struct Cell {
    uint32_t page;
    size_t record; // file offset of the record (its header-size varint)
    int64_t rowid;
    uint64_t payload; // the record's length
};

// Queries sqlite_master through a read-only connection and gives 0 when the file cannot be opened,
// the query fails or no such name exists; walkTree then finds no cells.
int64_t rootPage(const std::filesystem::path& db, const std::string& table, const char* type = "table") {
    sqlite3* c = nullptr;
    int64_t root = 0;
    if (sqlite3_open_v2(db.string().c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c, "select rootpage from sqlite_master where type=?2 and name=?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, type, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(c);
    return root;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Walks the b-tree rooted at `root` in key order and hands `cell` each cell that holds a
// record: every cell of a leaf page, and on an index's interior page each entry between
// its children (`at` is past the child pointer there). A fixture's tree is sound.
void walkTree(const std::string& file, int64_t root,
              const std::function<void(uint32_t page, uint8_t type, size_t at)>& cell) {
    if (file.size() < 100 || root < 1) return;
    // Offset 16 of the file header holds the page size, where 1 stands for 65536.
    uint32_t pageSize = be16(file, 16);
    if (pageSize == 1) pageSize = 65536;
    std::function<void(uint32_t, int)> walk = [&](uint32_t page, int depth) {
        // Pages are numbered from 1; the depth limit and the bounds check end the walk on a page
        // loop or a pointer past the file.
        if (page < 1 || depth > 20 || size_t(page) * pageSize > file.size()) return;
        const size_t base = size_t(page - 1) * pageSize;
        // Page 1 starts with the 100-byte file header, so its b-tree header sits after it.
        const size_t header = base + (page == 1 ? 100 : 0);
        const uint8_t type = uint8_t(file[header]);
        const uint32_t count = be16(file, header + 3);
        // Types 13 and 10 are table and index leaves with 8-byte headers; interior pages (5 and 2)
        // have 12, the last four holding the right-most child.
        const bool leaf = type == 13 || type == 10;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = base + be16(file, header + (leaf ? 8 : 12) + 2 * i);
            if (leaf) {
                cell(page, type, at);
                continue;
            }
            // Each interior cell starts with its left child's page number; that child is walked
            // first so cells come in key order, and only index interior cells (type 2) carry a
            // record after it.
            walk(be32(file, at), depth + 1);
            if (type == 2) cell(page, type, at + 4);
        }
        if (!leaf) walk(be32(file, header + 8), depth + 1);
    };
    walk(uint32_t(root), 0);
}

// Every cell of a table b-tree in key order.
std::vector<Cell> cellsOf(const std::string& file, int64_t root) {
    std::vector<Cell> cells;
    walkTree(file, root, [&](uint32_t page, uint8_t type, size_t at) {
        if (type != 13) return;
        // After the payload-length and rowid varints are read, `at` is the record's start.
        const uint64_t payload = varint(file, at);
        const int64_t rowid = int64_t(varint(file, at));
        cells.push_back({page, at, rowid, payload});
    });
    return cells;
}

// The record offsets (their header-size varint) of every entry of an index b-tree in
// key order.
std::vector<size_t> keyedEntriesOf(const std::string& file, int64_t root) {
    std::vector<size_t> entries;
    walkTree(file, root, [&](uint32_t, uint8_t type, size_t at) {
        if (type != 10 && type != 2) return;
        varint(file, at); // payload size
        entries.push_back(at);
    });
    return entries;
}

} // namespace

bool RecordDamage::DamageRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid) {
    std::string file = readAll(db);
    for (const Cell& c : cellsOf(file, rootPage(db, table))) {
        if (c.rowid != rowid) continue;
        // A header of one byte (the header-size varint alone): no column at all, while
        // the record's payload is longer.
        file[c.record] = 1;
        writeAll(db, file);
        return true;
    }
    return false;
}

int64_t RecordDamage::NthRowid(const std::filesystem::path& db, const std::string& table, int64_t n) {
    const std::vector<Cell> cells = cellsOf(readAll(db), rootPage(db, table));
    // `n` counts from 1 in key order; out of range gives 0, e.g. n = 3 with two rows.
    return n >= 1 && n <= int64_t(cells.size()) ? cells[size_t(n - 1)].rowid : 0;
}

int RecordDamage::DamageLeafOf(const std::filesystem::path& db, const std::string& table, int64_t rowid) {
    std::string file = readAll(db);
    const std::vector<Cell> cells = cellsOf(file, rootPage(db, table));
    for (const Cell& c : cells) {
        // A row on page 1 is passed over, since that page begins with the file header, which these
        // bytes would overwrite.
        if (c.rowid != rowid || c.page == 1) continue;
        // The count returned is the number of rows sharing the damaged leaf.
        int rows = 0;
        for (const Cell& d : cells)
            rows += d.page == c.page ? 1 : 0;
        uint32_t pageSize = be16(file, 16);
        if (pageSize == 1) pageSize = 65536;
        const size_t base = size_t(c.page - 1) * pageSize;
        // No b-tree page type, and a cell count past the page.
        for (size_t i = 0; i < 8; ++i)
            file[base + i] = char(0xEE);
        writeAll(db, file);
        return rows;
    }
    return 0;
}

namespace {

// Zeroes the part of a record that lies on its page.
void zeroRecord(std::string& file, const Cell& cell) {
    uint32_t pageSize = be16(file, 16);
    if (pageSize == 1) pageSize = 65536;
    const size_t pageEnd = size_t(cell.page) * pageSize;
    const size_t end = size_t(std::min<uint64_t>(pageEnd, cell.record + cell.payload));
    for (size_t i = cell.record; i < end && i < file.size(); ++i)
        file[i] = 0;
}

} // namespace

int RecordDamage::ZeroLeafRecordsOf(const std::filesystem::path& db, const std::string& table,
                                    int64_t rowid) {
    std::string file = readAll(db);
    const std::vector<Cell> cells = cellsOf(file, rootPage(db, table));
    for (const Cell& c : cells) {
        if (c.rowid != rowid) continue;
        // Every record on the leaf holding `rowid` is zeroed, not only that row's, and the number
        // zeroed is returned.
        int rows = 0;
        for (const Cell& d : cells) {
            if (d.page != c.page) continue;
            ++rows;
            zeroRecord(file, d);
        }
        writeAll(db, file);
        return rows;
    }
    return 0;
}

bool RecordDamage::ZeroRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid) {
    std::string file = readAll(db);
    for (const Cell& c : cellsOf(file, rootPage(db, table))) {
        if (c.rowid != rowid) continue;
        zeroRecord(file, c);
        writeAll(db, file);
        return true;
    }
    return false;
}

bool RecordDamage::RewriteRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid,
                                 const std::string& record) {
    std::string file = readAll(db);
    if (file.size() < 100) return false;
    uint32_t pageSize = be16(file, 16);
    if (pageSize == 1) pageSize = 65536;
    // Offset 20 is the reserved bytes at each page's end; a table leaf keeps a payload whole only
    // up to the usable size minus 35, larger ones spilling to overflow pages.
    const uint64_t usable = pageSize - uint8_t(file[20]);
    for (const Cell& c : cellsOf(file, rootPage(db, table))) {
        if (c.rowid != rowid) continue;
        // Only a record kept whole on its page is rewritten: its bytes are the payload.
        if (c.payload != record.size() || c.payload > usable - 35) return false;
        file.replace(c.record, record.size(), record);
        writeAll(db, file);
        return true;
    }
    return false;
}

bool RecordDamage::GarbleKeyedEntry(const std::filesystem::path& db, const std::string& tree, int64_t n) {
    std::string file = readAll(db);
    int64_t root = rootPage(db, tree, "index");
    // When no index has that name the table's own root is used, as a WITHOUT ROWID table's rows
    // are index b-tree entries listed as a table.
    if (root < 1) root = rootPage(db, tree, "table");
    const std::vector<size_t> entries = keyedEntriesOf(file, root);
    if (n < 1 || n > int64_t(entries.size())) return false;
    size_t at = entries[size_t(n - 1)];
    size_t p = at;
    const uint64_t headerSize = varint(file, p);
    varint(file, p); // the key's type
    const size_t secondType = p;
    // The byte right after the header is the first byte of the key's value; the second column's
    // type byte is changed next.
    file[at + size_t(headerSize)] = char(0xFF);
    file[secondType] = 0x7f; // a text of 57 bytes
    writeAll(db, file);
    return true;
}

int64_t RecordDamage::RootPage(const std::filesystem::path& db, const std::string& table) {
    return rootPage(db, table);
}

std::vector<uint32_t> RecordDamage::LeafPages(const std::filesystem::path& db, const std::string& table) {
    std::vector<uint32_t> pages;
    for (const Cell& c : cellsOf(readAll(db), rootPage(db, table)))
        if (pages.empty() || pages.back() != c.page) pages.push_back(c.page);
    return pages;
}

std::vector<int64_t> RecordDamage::RowidsOn(const std::filesystem::path& db, const std::string& table,
                                            uint32_t page) {
    std::vector<int64_t> rowids;
    for (const Cell& c : cellsOf(readAll(db), rootPage(db, table)))
        if (c.page == page) rowids.push_back(c.rowid);
    return rowids;
}

bool RecordDamage::RewriteRowid(const std::filesystem::path& db, const std::string& table, int64_t rowid,
                                int64_t larger) {
    std::string file = readAll(db);
    for (const Cell& c : cellsOf(file, rootPage(db, table))) {
        if (c.rowid != rowid) continue;
        // The rowid's varint ends right before the record; it is written again in place.
        size_t length = 1;
        // Old and new rowid must need the same number of varint bytes, e.g. 200 and 300 both take
        // two, so the record does not move; negative rowids and nine-byte varints are refused.
        for (uint64_t v = uint64_t(rowid); v >= 0x80; v >>= 7)
            ++length;
        size_t need = 1;
        for (uint64_t v = uint64_t(larger); v >= 0x80; v >>= 7)
            ++need;
        if (rowid < 0 || larger < 0 || need != length || length > 8 || c.record < length) return false;
        const size_t at = c.record - length;
        // The new value is written high bits first, with the continuation bit on every byte but
        // the last: 300 becomes 0x82 0x2C.
        for (size_t i = 0; i < length; ++i) {
            const uint8_t bits = uint8_t((uint64_t(larger) >> (7 * (length - 1 - i))) & 0x7f);
            file[at + i] = char(i + 1 < length ? bits | 0x80 : bits);
        }
        writeAll(db, file);
        return true;
    }
    return false;
}

bool RecordDamage::DamagePage(const std::filesystem::path& db, uint32_t page, PageDamage damage) {
    std::string file = readAll(db);
    uint32_t pageSize = be16(file, 16);
    if (pageSize == 1) pageSize = 65536;
    // Page 1 is refused, since its b-tree header follows the file header while these offsets start
    // at the page's first byte.
    if (page < 2 || size_t(page) * pageSize > file.size()) return false;
    const size_t base = size_t(page - 1) * pageSize;
    switch (damage) {
    case PageDamage::TypeByte:
        file[base] = 0;
        break;
    case PageDamage::TypeAndRecords: {
        file[base] = 0;
        // Offset 5 of the page header is where the cell content area starts, 0 meaning 65536;
        // every byte from there up to the reserved bytes is zeroed.
        uint32_t content = be16(file, base + 5);
        if (content == 0) content = 65536;
        for (size_t i = content; i < pageSize - uint8_t(file[20]); ++i)
            file[base + i] = 0;
        break;
    }
    case PageDamage::Header:
        for (size_t i = 0; i < 8; ++i)
            file[base + i] = char(0xEE);
        break;
    case PageDamage::HeaderSaysInterior:
        file[base] = char(0x05);
        for (size_t i = 1; i < 8; ++i)
            file[base + i] = char(0xEE);
        break;
    case PageDamage::KindFlipped:
        // Toggles the leaf bit of the page type: a table leaf (13) becomes a table interior page
        // (5), an index leaf (10) an index interior page (2), and back.
        file[base] = char(uint8_t(file[base]) ^ 0x08);
        break;
    case PageDamage::IndexType:
        // A table interior page becomes an index interior page; any other page becomes an index
        // leaf.
        file[base] = char(uint8_t(file[base]) == 0x05 ? 0x02 : 0x0A);
        break;
    }
    writeAll(db, file);
    return true;
}

std::vector<uint32_t> RecordDamage::PagesAt(const std::filesystem::path& db, const std::string& table,
                                            Place place) {
    // Leaves are in key order: with leaves 3, 4, 7, 9, 12 the middle is 7, and two leaves with one
    // between are 4 and 9; fewer than four leaves give an empty list for that case.
    const std::vector<uint32_t> leaves = LeafPages(db, table);
    switch (place) {
    case Place::FirstLeaf:
        return leaves.empty() ? leaves : std::vector<uint32_t>{leaves.front()};
    case Place::MiddleLeaf:
        return leaves.empty() ? leaves : std::vector<uint32_t>{leaves[leaves.size() / 2]};
    case Place::LastLeaf:
        return leaves.empty() ? leaves : std::vector<uint32_t>{leaves.back()};
    case Place::TwoLeavesOneBetween:
        return leaves.size() < 4 ? std::vector<uint32_t>{} : std::vector<uint32_t>{leaves[1], leaves[3]};
    case Place::Root:
        break;
    }
    // Root falls through to the table's root page, which is 0 when the table is not found.
    return {uint32_t(RootPage(db, table))};
}

} // namespace kit
