// The cells of a b-tree page decided once from its pointers, its freeblocks and its
// content area together: every page of an intact tree is decided whole, and a cell
// pointer moved anywhere (into another cell, off a cell's start, onto another cell, into
// the unallocated area, off the page) costs no cell and offers none that is not there.
#include "core/sqlite/BtreePage.h"

#include "tests/kit/FixtureDb.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using F = PageFormat;

namespace {

constexpr uint32_t kPageSize = 1024;

// A table over many 1024-byte leaves under two levels of interior pages, rows of many
// lengths, some deleted (freeblocks) and some rewritten shorter (fragments).
std::string buildFile(const fs::path& path) {
    {
        kit::FixtureDb db(path, int(kPageSize));
        db.exec("PRAGMA secure_delete=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT); BEGIN");
        for (int i = 1; i <= 2500; ++i)
            db.insert("t", {"s"}, {"row " + std::to_string(i) + std::string(size_t((i * 13) % 90), 'x')});
        db.exec("COMMIT; DELETE FROM t WHERE id % 7 = 0; UPDATE t SET s = substr(s, 1, length(s) - 1) "
                "WHERE id % 11 = 0");
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct File {
    kit::ScratchFolder dir{"btreepage"};
    std::string bytes = buildFile(dir.path() / "t.db");
    BtreePage::Geometry geometry{kPageSize, kPageSize, bytes.size() / kPageSize};

    uint8_t* Page(uint64_t n) { return reinterpret_cast<uint8_t*>(bytes.data()) + (n - 1) * kPageSize; }
    // The pages of the table's tree (page 1 holds the schema).
    std::vector<uint64_t> TreePages(uint8_t type) {
        std::vector<uint64_t> pages;
        for (uint64_t n = 2; n <= geometry.pageCount; ++n)
            if (Page(n)[0] == type) pages.push_back(n);
        return pages;
    }
};

bool sameCells(const std::vector<F::Cell>& a, const std::vector<F::Cell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].key != b[i].key || a[i].end != b[i].end ||
            a[i].child != b[i].child)
            return false;
    return true;
}

} // namespace

// Every table page of an intact file, freeblocks and fragments included, is decided whole:
// each pointer's cell, nothing moved, nothing lost.
TEST(BtreePageCells, EveryPageOfAnIntactTreeIsDecidedWhole) {
    File f;
    int withFreeblocks = 0, withFragments = 0, pages = 0;
    for (const uint8_t type : {F::kTableLeaf, F::kTableInterior})
        for (const uint64_t n : f.TreePages(type)) {
            SCOPED_TRACE("page " + std::to_string(n));
            const F::PageHeader h = F::ReadPageHeader(f.Page(n), n);
            const BtreePage::CellLayout layout = BtreePage::DecideCells(f.Page(n), n, f.geometry);
            EXPECT_TRUE(layout.intact);
            EXPECT_TRUE(layout.moved.empty());
            EXPECT_TRUE(layout.lost.empty());
            ASSERT_EQ(h.cells, layout.cells.size());
            for (uint32_t i = 0; i < h.cells; ++i)
                EXPECT_EQ(F::Be16(f.Page(n) + h.pointers + 2 * i), layout.cells[i].offset);
            withFreeblocks += h.firstFreeblock != 0;
            withFragments += h.fragmented != 0;
            ++pages;
        }
    EXPECT_GT(pages, 60);
    EXPECT_GT(withFreeblocks, 0);
    EXPECT_GT(withFragments, 0);
}

// Each pointer of a sample of leaves and interior pages moved by a random step, onto
// another cell's start, into the unallocated area and off the page: the page's cells are
// those of the intact page in the same order (the moved one found where it lies, in its
// pointer's place), the pointer is told moved and its cell's bytes lost, never free.
TEST(BtreePageCells, AMovedPointerLeavesEveryCellFoundInItsPlace) {
    File f;
    std::mt19937 rng(40);
    int cases = 0;
    for (const uint8_t type : {F::kTableLeaf, F::kTableInterior}) {
        const std::vector<uint64_t> all = f.TreePages(type);
        for (size_t p = 0; p < all.size(); p += type == F::kTableLeaf ? 15 : 1) {
            const uint64_t n = all[p];
            uint8_t* page = f.Page(n);
            const BtreePage::CellLayout intact = BtreePage::DecideCells(page, n, f.geometry);
            ASSERT_TRUE(intact.intact);
            const F::PageHeader h = F::ReadPageHeader(page, n);
            for (uint32_t i = 0; i < h.cells; ++i) {
                const uint32_t old = intact.cells[i].offset;
                const uint32_t other = intact.cells[(i + 1) % h.cells].offset;
                std::vector<int64_t> targets = {int64_t(old) + 1 + int64_t(rng() % 40),
                                                int64_t(old) - 1 - int64_t(rng() % 40), int64_t(other),
                                                int64_t(F::PointersEnd(h)), int64_t(kPageSize) + 3};
                for (const int64_t target : targets) {
                    if (target == old || target < 0 || target > 0xffff || (target == other && h.cells < 2))
                        continue;
                    SCOPED_TRACE("page " + std::to_string(n) + " pointer " + std::to_string(i) + ": " +
                                 std::to_string(old) + " -> " + std::to_string(target));
                    uint8_t* pointer = page + h.pointers + 2 * i;
                    pointer[0] = uint8_t(target >> 8);
                    pointer[1] = uint8_t(target);
                    const BtreePage::CellLayout moved = BtreePage::DecideCells(page, n, f.geometry);
                    pointer[0] = uint8_t(old >> 8);
                    pointer[1] = uint8_t(old);
                    ++cases;
                    EXPECT_FALSE(moved.intact);
                    EXPECT_TRUE(sameCells(intact.cells, moved.cells));
                    EXPECT_EQ(std::vector<uint32_t>{i}, moved.moved);
                    EXPECT_EQ(std::vector<uint32_t>{i}, moved.found);
                    const uint32_t bytes = std::max<uint32_t>(intact.cells[i].end - old, 4);
                    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{old, old + bytes}}), moved.lost);
                }
            }
        }
    }
    EXPECT_GT(cases, 500);
}

// A page read as a leaf or interior page keeps the cells of its moved pointers; a leaf
// with one is no sound page (SQLite misreads it) and tells the key SQLite reads there.
TEST(BtreePageCells, AReadPageTakesTheCellsFoundAndTellsThePointersMoved) {
    File f;
    for (const uint8_t type : {F::kTableLeaf, F::kTableInterior}) {
        const uint64_t n = f.TreePages(type)[1];
        uint8_t* page = f.Page(n);
        const BtreePage before = BtreePage::Read(page, n, f.geometry);
        ASSERT_TRUE(before.sound);
        const F::PageHeader h = F::ReadPageHeader(page, n);
        uint8_t* pointer = page + h.pointers + 2;
        const uint32_t old = F::Be16(pointer);
        pointer[1] = uint8_t(pointer[1] + 3);
        const BtreePage after = BtreePage::Read(page, n, f.geometry);
        pointer[0] = uint8_t(old >> 8);
        pointer[1] = uint8_t(old);
        EXPECT_TRUE(after.pointersMoved);
        EXPECT_FALSE(after.typeDamaged);
        ASSERT_EQ(before.cells.size(), after.cells.size());
        for (size_t i = 0; i < before.cells.size(); ++i)
            EXPECT_EQ(before.cells[i].key, after.cells[i].key);
        EXPECT_EQ(before.children, after.children);
        EXPECT_EQ(before.keys, after.keys);
        if (type == F::kTableLeaf) {
            EXPECT_FALSE(after.sound);
            EXPECT_EQ(1u, after.movedKeys.size());
        } else {
            EXPECT_TRUE(after.sound); // every child found: the tree below it is read
        }
    }
}
