// The page map of a database file: every page's kind and owner as SQLite's own page
// statistics give them on an intact file, and on damaged copies the kind a page's place
// and content give, whatever its type byte says.
#include "core/sqlite/PageMap.h"

#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/RecordDamage.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Kind = PageMap::Kind;

namespace {

constexpr uint32_t kPage = 1024;

// Two tables and an index over more than one level, rows long enough to spill onto
// overflow pages, and a dropped table and deleted rows that leave a freelist.
fs::path buildFile(const fs::path& path) {
    kit::FixtureDb db(path, int(kPage));
    db.exec("PRAGMA auto_vacuum=NONE;"
            "CREATE TABLE a(id INTEGER PRIMARY KEY, s TEXT, v BLOB);"
            "CREATE TABLE b(id INTEGER PRIMARY KEY, n INTEGER, t TEXT);"
            "CREATE INDEX a_s ON a(s);"
            "CREATE TABLE gone(x TEXT); BEGIN");
    for (int i = 1; i <= 200; ++i) {
        const std::string s = "key " + std::to_string((i * 37) % 200) + std::string(30, 's');
        db.insert("a", {"s", "v"}, {s, kit::Blob{std::string(i % 17 == 0 ? 2500 : 40, char('a' + i % 26))}});
        db.insert("b", {"n", "t"}, {int64_t(i), "text " + std::to_string(i) + std::string(20, 't')});
        db.insert("gone", {"x"}, {std::string(300, 'g')});
    }
    db.exec("COMMIT; DROP TABLE gone; DELETE FROM b WHERE id % 3 = 0");
    db.close();
    return path;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Table t (200 rows on several leaves under an interior root) and table one (one row)
// created after it, `pads` tables between them (so many make the schema outgrow its
// root): the file's bytes and the two roots.
struct TwoTables {
    std::vector<uint8_t> bytes;
    uint64_t t = 0, one = 0;
};
TwoTables twoTablesFile(const fs::path& path, int pads) {
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                "CREATE TABLE one(name TEXT, seq INTEGER); INSERT INTO one VALUES('only', 7)");
        for (int i = 0; i < pads; ++i)
            db.exec("CREATE TABLE pad" + std::to_string(i) + "(a TEXT, b TEXT, c TEXT, d TEXT, e TEXT)");
        db.exec("BEGIN");
        for (int i = 1; i <= 200; ++i)
            db.insert("t", {"s"}, {"text " + std::to_string(i) + std::string(30, 't')});
        db.exec("COMMIT");
        db.close();
    }
    return {fileBytes(path), uint64_t(kit::RecordDamage::RootPage(path, "t")),
            uint64_t(kit::RecordDamage::RootPage(path, "one"))};
}

// Writes page number `page` over the four bytes at `at`: the number they held.
uint64_t pointAt(uint8_t* at, uint64_t page) {
    const uint64_t was = PageFormat::Be32(at);
    at[0] = uint8_t(page >> 24), at[1] = uint8_t(page >> 16), at[2] = uint8_t(page >> 8),
    at[3] = uint8_t(page);
    return was;
}

// Points the left child of cell `cell` of interior page `page` at `target`: the page it
// named.
uint64_t pointChildAt(std::vector<uint8_t>& bytes, uint64_t page, uint32_t cell, uint64_t target) {
    uint8_t* data = bytes.data() + (page - 1) * kPage;
    const PageFormat::PageHeader h = PageFormat::ReadPageHeader(data, page);
    return pointAt(data + PageFormat::Be16(data + h.pointers + 2 * cell), target);
}

// The map of the file `bytes` holds, with the roots of the intact file's schema (those of
// its tables with a rowid `rowidTables`).
PageMap mapOf(const std::vector<uint8_t>& bytes, const std::vector<uint64_t>& roots,
              const std::vector<uint64_t>& rowidTables = {}, const PageMap::LeafVisitor* onLeaf = nullptr) {
    PageFormat::FileHeader header;
    EXPECT_TRUE(PageFormat::ReadFileHeader(bytes.data(), header));
    BtreePage::Geometry g{header.pageSize, header.usable, bytes.size() / header.pageSize, 0};
    PageMap map;
    map.Build(
        g, header, roots,
        [&](uint64_t page, std::vector<uint8_t>& out) {
            if (page == 0 || page > g.pageCount) return false;
            out.assign(bytes.begin() + std::ptrdiff_t((page - 1) * kPage),
                       bytes.begin() + std::ptrdiff_t(page * kPage));
            return true;
        },
        onLeaf, rowidTables);
    return map;
}

struct Stat {
    std::string name;
    std::string type; // internal, leaf, overflow
};

struct File {
    kit::ScratchFolder dir{"pagemap"};
    fs::path path = buildFile(dir.path() / "m.db");
    std::vector<uint8_t> bytes = fileBytes(path);
    std::map<std::string, uint64_t> roots; // by name; the schema's own is page 1
    std::map<uint64_t, Stat> stats;        // by page, as SQLite counts them
    int64_t freelist = 0;
    std::vector<uint64_t> rowidTables; // the roots of the tables with a rowid

    File() {
        sqlite3* db = openReadOnlyDatabase(path.string());
        rowidTables = PageMap::RowidTableRoots(db);
        sqlite3_stmt* st = nullptr;
        roots["sqlite_schema"] = 1;
        sqlite3_prepare_v2(db, "select name, rootpage from sqlite_master where rootpage>0", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            roots[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "select name, pageno, pagetype from dbstat", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            stats[uint64_t(sqlite3_column_int64(st, 1))] = {
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                reinterpret_cast<const char*>(sqlite3_column_text(st, 2))};
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "pragma freelist_count", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) freelist = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    std::vector<uint64_t> rootList() const {
        std::vector<uint64_t> out;
        for (const auto& [name, root] : roots)
            if (root != 1) out.push_back(root);
        return out;
    }
    // The pages SQLite gives `name` of one type, in page order.
    std::vector<uint64_t> pagesOf(const std::string& name, const std::string& type) const {
        std::vector<uint64_t> out;
        for (const auto& [page, s] : stats)
            if (s.name == name && s.type == type) out.push_back(page);
        return out;
    }
    uint8_t* page(uint64_t n) { return bytes.data() + (n - 1) * kPage; }
};

Kind expectedKind(const Stat& s, bool index) {
    if (s.type == "overflow") return Kind::Overflow;
    if (s.type == "leaf") return index ? Kind::IndexLeaf : Kind::TableLeaf;
    return index ? Kind::IndexInterior : Kind::TableInterior;
}

} // namespace

TEST(PageMap, AnIntactFileIsMappedAsSqliteCountsItsPages) {
    File f;
    ASSERT_FALSE(f.pagesOf("a", "overflow").empty());
    ASSERT_FALSE(f.pagesOf("a", "internal").empty());
    ASSERT_FALSE(f.pagesOf("a_s", "internal").empty());
    ASSERT_GT(f.freelist, 0);
    const PageMap map = mapOf(f.bytes, f.rootList());
    EXPECT_FALSE(map.Damaged());
    EXPECT_TRUE(map.FreelistComplete());
    int64_t free = 0;
    for (uint64_t page = 1; page <= map.PageCount(); ++page) {
        const PageMap::Page& p = map.At(page);
        const auto s = f.stats.find(page);
        if (s == f.stats.end()) {
            EXPECT_TRUE(p.kind == Kind::FreelistTrunk || p.kind == Kind::FreelistLeaf) << "page " << page;
            free += 1;
            continue;
        }
        EXPECT_EQ(expectedKind(s->second, s->second.name == "a_s"), p.kind) << "page " << page;
        EXPECT_EQ(f.roots.at(s->second.name), p.owner) << "page " << page;
        EXPECT_FALSE(p.typeDamaged) << "page " << page;
        if (PageMap::IsTree(p.kind)) {
            EXPECT_TRUE(p.sound) << "page " << page;
        }
    }
    EXPECT_EQ(f.freelist, free);
    // A table's leaves left to right, their key ranges rising and adjoining.
    const std::vector<uint64_t>& leaves = map.Leaves(f.roots.at("a"));
    ASSERT_EQ(f.pagesOf("a", "leaf").size(), leaves.size());
    EXPECT_EQ(INT64_MIN, map.At(leaves.front()).low);
    EXPECT_EQ(INT64_MAX, map.At(leaves.back()).high);
    for (size_t i = 1; i < leaves.size(); ++i)
        EXPECT_EQ(map.At(leaves[i - 1]).high + 1, map.At(leaves[i]).low);
}

TEST(PageMap, APagesKindIsItsPlaceAndContentNotItsTypeByte) {
    struct Case {
        const char* name;
        const char* table;
        const char* type; // the page of `table` damaged: its first of this type, or its root
        uint8_t byte;     // written over its type byte
        Kind kind;        // what it still is
    };
    const Case cases[] = {
        // The schema names the root as a table's with a rowid: it is no index's tree.
        {"table root given an index interior's type", "a", "root", 0x02, Kind::TableInterior},
        {"table root given an index leaf's type", "b", "root", 0x0A, Kind::TableInterior},
        {"table leaf flipped to interior", "a", "leaf", 0x05, Kind::TableLeaf},
        {"table leaf given an index's type", "b", "leaf", 0x0A, Kind::TableLeaf},
        {"table leaf given no type", "b", "leaf", 0x00, Kind::TableLeaf},
        {"table interior flipped to leaf", "a", "internal", 0x0D, Kind::TableInterior},
        {"index leaf flipped to interior", "a_s", "leaf", 0x02, Kind::IndexLeaf},
        {"index interior flipped to leaf", "a_s", "internal", 0x0A, Kind::IndexInterior},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f;
        const PageMap intact = mapOf(f.bytes, f.rootList(), f.rowidTables);
        const uint64_t page =
            std::string(c.type) == "root" ? f.roots.at(c.table) : f.pagesOf(c.table, c.type).front();
        f.page(page)[0] = c.byte;
        const PageMap map = mapOf(f.bytes, f.rootList(), f.rowidTables);
        EXPECT_TRUE(map.Damaged());
        EXPECT_EQ(c.kind, map.At(page).kind);
        EXPECT_TRUE(map.At(page).typeDamaged);
        // Every other page is what it was, its overflow pages and the leaves below an
        // interior page included.
        for (uint64_t p = 1; p <= map.PageCount(); ++p) {
            EXPECT_EQ(intact.At(p).kind, map.At(p).kind) << "page " << p;
            EXPECT_EQ(intact.At(p).owner, map.At(p).owner) << "page " << p;
        }
    }
}

TEST(PageMap, AChildPointingIntoAnotherTreeLeavesThatPageToItsOwnTree) {
    File f;
    const PageMap intact = mapOf(f.bytes, f.rootList());
    // The right child of table a's root made a leaf of table b.
    const uint64_t root = f.roots.at("a");
    const uint64_t stolen = f.pagesOf("b", "leaf")[1];
    ASSERT_EQ(Kind::TableInterior, intact.At(root).kind);
    const uint64_t lost = pointAt(f.page(root) + 8, stolen);
    const PageMap map = mapOf(f.bytes, f.rootList());
    EXPECT_TRUE(map.Damaged());
    EXPECT_EQ(Kind::TableLeaf, map.At(stolen).kind);
    EXPECT_EQ(f.roots.at("b"), map.At(stolen).owner);
    // The child no tree names any more is no tree's; its chains with it.
    EXPECT_EQ(Kind::Unreached, map.At(lost).kind);
    for (const uint64_t leaf : intact.Leaves(f.roots.at("b")))
        EXPECT_EQ(f.roots.at("b"), map.At(leaf).owner) << "page " << leaf;
}

// A child pointer changed to name the root of a table walked after it, a root of one row
// whose key lies outside the child's range: that page is its own table's, and the rows
// read from it through the pointer are none of the first table's.
TEST(PageMap, AChildPointingAtALaterTablesRootOfOneRowLeavesItToThatTable) {
    kit::ScratchFolder dir{"pagemap"};
    auto [bytes, t, one] = twoTablesFile(dir.path() / "r.db", 0);
    ASSERT_LT(t, one);
    const std::vector<uint64_t> rowidTables{1, t, one};
    const PageMap intact = mapOf(bytes, {t, one}, rowidTables);
    ASSERT_EQ(Kind::TableInterior, intact.At(t).kind);
    ASSERT_GT(intact.Leaves(t).size(), 3u);
    // The third child of t's root (keys well past 1) made the other table's root.
    const uint64_t lost = pointChildAt(bytes, t, 2, one);
    const PageMap map = mapOf(bytes, {t, one}, rowidTables);
    EXPECT_TRUE(map.Damaged());
    EXPECT_EQ(Kind::TableLeaf, map.At(one).kind);
    EXPECT_EQ(one, map.At(one).owner);
    EXPECT_EQ((std::vector<uint64_t>{one}), map.Leaves(one));
    EXPECT_EQ((std::vector<int64_t>{1}), map.MisreadKeys(t));
    const std::vector<PageMap::Part>& parts = map.Parts(t);
    ASSERT_EQ(intact.Parts(t).size(), parts.size());
    EXPECT_FALSE(parts[2].leaf);
    EXPECT_TRUE(parts[2].elsewhere);
    EXPECT_TRUE(parts[2].misread);
    EXPECT_EQ(intact.Parts(t)[2].low, parts[2].low);
    EXPECT_EQ(Kind::Unreached, map.At(lost).kind);
}

// A child pointer changed to name a page no tree of this table can hold: the root of a
// table of one row (whose key the child's range allows), or the schema's own root, an
// interior page once the schema outgrows it. The page stays its own tree's, the part
// stands for a leaf found elsewhere, and the rows SQLite reads through the pointer (every
// leaf below an interior page) are none of this table's.
TEST(PageMap, AChildPointingAtAnotherTablesRootOrTheSchemasLeavesItToItsOwnTree) {
    struct Case {
        const char* what;
        bool toSchema;
    };
    for (const Case c : {Case{"one-row table's root", false}, Case{"schema's root", true}}) {
        SCOPED_TRACE(c.what);
        kit::ScratchFolder dir{"pagemap"};
        auto [bytes, t, one] = twoTablesFile(dir.path() / "r.db", 30);
        ASSERT_LT(t, one);
        const std::vector<uint64_t> rowidTables{1, t, one};
        const PageMap intact = mapOf(bytes, {t, one}, rowidTables);
        ASSERT_EQ(Kind::TableInterior, intact.At(t).kind);
        ASSERT_EQ(Kind::TableInterior, intact.At(1).kind);
        // The first child of t's root, whose keys start at 1, made the other page.
        const uint64_t target = c.toSchema ? 1 : one;
        const uint64_t lost = pointChildAt(bytes, t, 0, target);
        const PageMap map = mapOf(bytes, {t, one}, rowidTables);
        EXPECT_TRUE(map.Damaged());
        EXPECT_EQ(Kind::TableLeaf, map.At(one).kind);
        EXPECT_EQ(one, map.At(one).owner);
        EXPECT_EQ((std::vector<uint64_t>{one}), map.Leaves(one));
        EXPECT_EQ(1u, map.At(1).owner);
        // The schema's rows: one for each table.
        std::vector<int64_t> keys = map.MisreadKeys(t);
        std::sort(keys.begin(), keys.end());
        std::vector<int64_t> expected{1};
        if (c.toSchema)
            for (int64_t k = 2; k <= 32; ++k)
                expected.push_back(k);
        EXPECT_EQ(expected, keys);
        const std::vector<PageMap::Part>& parts = map.Parts(t);
        ASSERT_EQ(intact.Parts(t).size(), parts.size());
        EXPECT_FALSE(parts[0].leaf);
        EXPECT_TRUE(parts[0].elsewhere);
        EXPECT_TRUE(parts[0].misread);
        EXPECT_EQ(Kind::Unreached, map.At(lost).kind);
    }
}

TEST(PageMap, AnOverflowChainPointingAtALiveLeafEndsThere) {
    File f;
    const PageMap intact = mapOf(f.bytes, f.rootList());
    // The first overflow page of a cell of table a made a leaf of table b.
    const uint64_t target = f.pagesOf("b", "leaf")[2];
    uint64_t changed = 0;
    for (const uint64_t leaf : intact.Leaves(f.roots.at("a"))) {
        uint8_t* data = f.page(leaf);
        const PageFormat::PageHeader h = PageFormat::ReadPageHeader(data, leaf);
        for (uint32_t i = 0; i < h.cells && !changed; ++i) {
            PageFormat::Cell cell;
            const uint32_t at = PageFormat::Be16(data + h.pointers + 2 * i);
            if (!PageFormat::ReadCell(data, at, kPage, h.type, kPage, cell) || cell.overflow == 0) continue;
            changed = cell.overflow;
            pointAt(data + cell.record + cell.local, target);
        }
        if (changed) break;
    }
    ASSERT_NE(0u, changed);
    ASSERT_EQ(Kind::Overflow, intact.At(changed).kind);
    const PageMap map = mapOf(f.bytes, f.rootList());
    EXPECT_EQ(Kind::TableLeaf, map.At(target).kind);
    EXPECT_EQ(f.roots.at("b"), map.At(target).owner);
    // The chain's own pages are no chain's now: nothing names them.
    EXPECT_EQ(Kind::Unreached, map.At(changed).kind);
}

TEST(PageMap, AConnectionsFileIsMappedFromItsSchema) {
    File f;
    sqlite3* db = openReadOnlyDatabase(f.path.string());
    ConnectionPages pages(db);
    ASSERT_TRUE(pages.Open());
    PageMap map;
    ASSERT_TRUE(map.Build(pages, db));
    sqlite3_close(db);
    const PageMap same = mapOf(f.bytes, f.rootList());
    ASSERT_EQ(same.PageCount(), map.PageCount());
    for (uint64_t p = 1; p <= map.PageCount(); ++p) {
        EXPECT_EQ(same.At(p).kind, map.At(p).kind) << "page " << p;
        EXPECT_EQ(same.At(p).owner, map.At(p).owner) << "page " << p;
    }
}

// Which roots are tables' with a rowid is the schema's to say: a table WITHOUT ROWID
// keeps its rows in an index's tree, and stays one; a table with a rowid whose root's
// type byte says index is still mapped as the table's tree from a connection.
TEST(PageMap, TheSchemaSaysWhichRootsAreTablesWithARowid) {
    kit::ScratchFolder dir{"pagemap"};
    const fs::path path = dir.path() / "w.db";
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                "CREATE TABLE w(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
                "CREATE VIEW v AS SELECT s FROM t; BEGIN");
        for (int i = 1; i <= 200; ++i) {
            db.insert("t", {"s"}, {"text " + std::to_string(i) + std::string(30, 't')});
            db.insert("w", {"k", "v"}, {"key " + std::to_string(i), std::string(30, 'w')});
        }
        db.exec("COMMIT");
        db.close();
    }
    std::vector<uint8_t> bytes = fileBytes(path);
    sqlite3* db = openReadOnlyDatabase(path.string());
    const int64_t t = kit::RecordDamage::RootPage(path, "t"), w = kit::RecordDamage::RootPage(path, "w");
    EXPECT_EQ((std::vector<uint64_t>{1, uint64_t(t)}), PageMap::RowidTableRoots(db));
    EXPECT_TRUE(PageMap::IsRowidTable(db, uint64_t(t)));
    EXPECT_FALSE(PageMap::IsRowidTable(db, uint64_t(w)));
    sqlite3_close(db);
    bytes[size_t(t - 1) * kPage] = 0x02;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    db = openReadOnlyDatabase(path.string());
    ConnectionPages pages(db);
    ASSERT_TRUE(pages.Open());
    PageMap map;
    ASSERT_TRUE(map.Build(pages, db));
    sqlite3_close(db);
    EXPECT_EQ(Kind::TableInterior, map.At(uint64_t(t)).kind);
    EXPECT_TRUE(map.At(uint64_t(t)).typeDamaged);
    EXPECT_GT(map.Leaves(uint64_t(t)).size(), 2u);
    for (const uint64_t leaf : map.Leaves(uint64_t(t)))
        EXPECT_EQ(Kind::TableLeaf, map.At(leaf).kind) << "page " << leaf;
    EXPECT_EQ(Kind::IndexInterior, map.At(uint64_t(w)).kind);
    EXPECT_FALSE(map.At(uint64_t(w)).typeDamaged);
}

TEST(PageMap, ReservedBytesTheTreesDoNotLeaveAreReadPast) {
    File f;
    // The header's reserved-bytes field damaged: the cells near each page's end would
    // lie in the reserved bytes. The trees hold together only read whole.
    f.bytes[20] = 40;
    const PageMap map = mapOf(f.bytes, f.rootList());
    EXPECT_EQ(kPage, map.Usable());
    EXPECT_FALSE(map.Damaged());
    for (const auto& [page, s] : f.stats)
        EXPECT_EQ(expectedKind(s, s.name == "a_s"), map.At(page).kind) << "page " << page;
}

// The same with a leaf's type byte damaged as well: the trees are damaged read either
// way, but read whole only that leaf's type byte is wrong, where read as the header lays
// them out hardly a page holds together. They are read whole.
TEST(PageMap, ReservedBytesDamagedBesideAnotherDamageAreReadPast) {
    File f;
    const PageMap intact = mapOf(f.bytes, f.rootList());
    const uint64_t root = f.roots.at("b");
    const std::vector<uint64_t> leaves = intact.Leaves(root);
    ASSERT_GT(leaves.size(), 2u);
    const uint64_t damaged = leaves[1];
    f.page(damaged)[PageFormat::HeaderOffset(damaged)] = PageFormat::kIndexInterior;
    f.bytes[20] = 40;
    const PageMap map = mapOf(f.bytes, f.rootList());
    EXPECT_EQ(kPage, map.Usable());
    EXPECT_EQ(leaves, map.Leaves(root));
    for (const uint64_t leaf : leaves)
        EXPECT_EQ(Kind::TableLeaf, map.At(leaf).kind) << "page " << leaf;
    EXPECT_TRUE(map.At(damaged).typeDamaged);
}

// A root one of whose children is named twice, its type byte intact or saying leaf (then
// nothing of it holds as a leaf, and all but the child named twice as an interior page):
// the interior page it is, the changed pointer met by the walk.
TEST(PageMap, AnInteriorPageThatDoesNotHoldTogetherStillGivesItsChildren) {
    for (const bool typeLeaf : {false, true}) {
        SCOPED_TRACE(typeLeaf ? "type byte says leaf" : "type byte intact");
        File f;
        const PageMap intact = mapOf(f.bytes, f.rootList());
        // The first cell of table a's root made to name its second cell's child: two cells
        // name one page, which SQLite's reading of the page refuses.
        const uint64_t root = f.roots.at("a");
        uint8_t* data = f.page(root);
        const PageFormat::PageHeader h = PageFormat::ReadPageHeader(data, root);
        ASSERT_GE(h.cells, 2u);
        uint8_t* first = data + PageFormat::Be16(data + h.pointers);
        const uint8_t* second = data + PageFormat::Be16(data + h.pointers + 2);
        const uint64_t lost = PageFormat::Be32(first);
        std::copy(second, second + 4, first);
        if (typeLeaf) data[PageFormat::HeaderOffset(root)] = PageFormat::kTableLeaf;
        const PageMap map = mapOf(f.bytes, f.rootList());
        EXPECT_TRUE(map.Damaged());
        EXPECT_EQ(Kind::TableInterior, map.At(root).kind);
        EXPECT_EQ(typeLeaf, map.At(root).typeDamaged);
        // The page named twice is met twice: the second part stands for a leaf that lies
        // elsewhere (the one no longer named).
        const std::vector<PageMap::Part>& parts = map.Parts(root);
        EXPECT_TRUE(
            std::any_of(parts.begin(), parts.end(), [](const PageMap::Part& p) { return p.elsewhere; }));
        EXPECT_EQ(Kind::Unreached, map.At(lost).kind);
        for (const uint64_t leaf : intact.Leaves(root))
            if (leaf != lost) {
                EXPECT_EQ(Kind::TableLeaf, map.At(leaf).kind) << "page " << leaf;
                EXPECT_EQ(root, map.At(leaf).owner) << "page " << leaf;
            }
    }
}

TEST(PageMap, ATablesPartsAreItsLeavesAndThePagesThatDoNotRead) {
    File f;
    const uint64_t root = f.roots.at("b");
    const PageMap intact = mapOf(f.bytes, f.rootList());
    const std::vector<PageMap::Part>& parts = intact.Parts(root);
    ASSERT_EQ(intact.Leaves(root).size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(intact.Leaves(root)[i], parts[i].page);
        EXPECT_TRUE(parts[i].leaf && parts[i].sound);
        EXPECT_EQ(intact.At(parts[i].page).low, parts[i].low);
        EXPECT_EQ(intact.At(parts[i].page).high, parts[i].high);
    }
    // The first or a middle leaf zeroed: an unknown part over the keys it held, among
    // leaves (it stands for one leaf, no subtree); the rest as they were.
    for (const size_t zeroed : {size_t(0), parts.size() / 2}) {
        File copy;
        std::fill(copy.page(parts[zeroed].page), copy.page(parts[zeroed].page) + kPage, uint8_t(0));
        const PageMap map = mapOf(copy.bytes, copy.rootList());
        const std::vector<PageMap::Part>& damaged = map.Parts(root);
        ASSERT_EQ(parts.size(), damaged.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].page, damaged[i].page);
            EXPECT_EQ(parts[i].low, damaged[i].low);
            EXPECT_EQ(parts[i].high, damaged[i].high);
            EXPECT_EQ(i != zeroed, damaged[i].leaf);
        }
        EXPECT_FALSE(damaged[zeroed].subtree) << "leaf " << zeroed;
        EXPECT_EQ(Kind::Unreadable, map.At(parts[zeroed].page).kind);
    }
}

// A file cut short after the freelist's trunk: the leaves the trunk lists past the cut
// went with it, and the list read up to the cut is whole there, so the map knows every
// freed page before the cut (their deleted rows are freed space to carve). Not so where
// the trunk itself was cut off, nor where the file is not known to be cut short (a leaf
// past the end is then damage).
TEST(PageMap, AFileCutShortStillKnowsTheFreedPagesItHolds) {
    File f;
    const uint64_t trunk = PageFormat::Be32(f.bytes.data() + 32);
    ASSERT_NE(0u, trunk);
    const uint8_t* t = f.page(trunk);
    ASSERT_EQ(0u, PageFormat::Be32(t)) << "the fixture's freelist has one trunk";
    std::vector<uint64_t> freed;
    for (uint32_t i = 0; i < PageFormat::Be32(t + 4); ++i)
        freed.push_back(PageFormat::Be32(t + 8 + 4 * i));
    std::sort(freed.begin(), freed.end());
    // The cut: past the trunk and the first half of the freed leaves.
    const uint64_t cut = std::max(trunk, freed[freed.size() / 2]);
    ASSERT_LT(cut, freed.back());
    const uint64_t pages = f.bytes.size() / kPage;
    const auto mapCut = [&](uint64_t keep, uint64_t before) {
        std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(keep * kPage));
        PageFormat::FileHeader header;
        EXPECT_TRUE(PageFormat::ReadFileHeader(bytes.data(), header));
        const BtreePage::Geometry g{header.pageSize, header.usable, keep, before};
        PageMap map;
        map.Build(g, header, f.rootList(), [&](uint64_t page, std::vector<uint8_t>& out) {
            if (page == 0 || page > keep) return false;
            out.assign(bytes.begin() + std::ptrdiff_t((page - 1) * kPage),
                       bytes.begin() + std::ptrdiff_t(page * kPage));
            return true;
        });
        return map;
    };
    struct Case {
        const char* name;
        uint64_t keep;
        uint64_t before; // the pages the file held before the cut, where known
        bool knowsFreed;
    };
    const Case cases[] = {
        {"cut after the trunk", cut, pages, true},
        {"not known to be cut", cut, 0, false},
        {"cut before the trunk", trunk - 1, pages, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageMap map = mapCut(c.keep, c.before);
        EXPECT_FALSE(map.FreelistComplete());
        EXPECT_EQ(c.knowsFreed, map.FreelistCompleteBeforeCut());
        if (!c.knowsFreed) continue;
        EXPECT_EQ(Kind::FreelistTrunk, map.At(trunk).kind);
        for (uint64_t page : freed)
            if (page <= c.keep) EXPECT_EQ(Kind::FreelistLeaf, map.At(page).kind) << "page " << page;
    }
    // The whole file is complete either way.
    EXPECT_TRUE(mapCut(pages, pages).FreelistCompleteBeforeCut());
    // A child pointer of table a's root changed to name the trunk: in the file cut after
    // it, the trunk is still the freelist's, and the part it was named for stands for a
    // leaf found elsewhere.
    const uint64_t root = f.roots.at("a");
    ASSERT_LT(root, cut);
    pointAt(f.page(root) + 8, trunk);
    const PageMap named = mapCut(cut, pages);
    EXPECT_EQ(Kind::FreelistTrunk, named.At(trunk).kind);
    const std::vector<PageMap::Part>& parts = named.Parts(root);
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(parts.back().elsewhere);
}

// A child pointer of a table's root changed to name a freed page that holds the old rows
// of a dropped table, their keys the very ones the child's range allows. SQLite reads
// that page as the child; the leaf the pointer named before is reached by no tree. That
// leaf is the child (the part stands for a leaf found elsewhere) and the freed page stays
// the freelist's, the keys SQLite reads from it rows of no page of the table. Only where
// no such leaf is left (zeroed) is the freed page taken as the child; a leaf of another
// table whose keys fit as well is that table's, also in a map of the one table's tree.
TEST(PageMap, AFreedPageAChildPointerNamesLeavesTheChildsOwnLeafItsPlace) {
    kit::ScratchFolder dir{"pagemap"};
    const fs::path path = dir.path() / "f.db";
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("PRAGMA auto_vacuum=NONE; PRAGMA secure_delete=OFF;"
                "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                "CREATE TABLE u(id INTEGER PRIMARY KEY, s TEXT);"
                "CREATE TABLE c(id INTEGER PRIMARY KEY, s TEXT); BEGIN");
        for (int i = 1; i <= 200; ++i)
            for (const char* table : {"t", "u", "c"})
                db.insert(table, {"s"},
                          {std::string(table) + " " + std::to_string(i) + std::string(40, 'x')});
        db.exec("COMMIT; DROP TABLE c");
        db.close();
    }
    const std::vector<uint8_t> intact = fileBytes(path);
    const uint64_t t = uint64_t(kit::RecordDamage::RootPage(path, "t"));
    const uint64_t u = uint64_t(kit::RecordDamage::RootPage(path, "u"));
    const auto pageOf = [&](const std::vector<uint8_t>& bytes, uint64_t n) {
        return bytes.data() + (n - 1) * kPage;
    };
    const BtreePage::Geometry g{kPage, kPage, intact.size() / kPage, 0};
    const BtreePage root = BtreePage::Read(pageOf(intact, t), t, g);
    ASSERT_EQ(BtreePage::Kind::Interior, root.kind);
    ASSERT_GT(root.keys.size(), 4u);
    // The middle child, and the freed page holding the dropped table's rows of its keys.
    const size_t child = root.keys.size() / 2;
    const int64_t low = root.keys[child - 1] + 1, high = root.keys[child];
    const uint64_t orphan = root.children[child];
    PageMap before = mapOf(intact, {t, u});
    uint64_t freed = 0;
    for (uint64_t p = 2; p <= g.pageCount && freed == 0; ++p) {
        if (before.At(p).kind != Kind::FreelistLeaf) continue;
        const BtreePage r = BtreePage::Read(pageOf(intact, p), p, g);
        if (r.kind == BtreePage::Kind::Leaf && r.sound && !r.cells.empty() && r.cells.front().key >= low &&
            r.cells.back().key <= high)
            freed = p;
    }
    ASSERT_NE(0u, freed) << "no freed leaf of the dropped table holds keys " << low << ".." << high;
    // The pointer to the middle child, in its cell on the root.
    const uint8_t* r = pageOf(intact, t);
    const size_t cell = PageFormat::Be16(r + 12 + 2 * child);
    ASSERT_EQ(orphan, PageFormat::Be32(r + cell));

    struct Case {
        const char* name;
        bool orphanZeroed;
        bool oneTree; // mapped from a connection with the table's own tree only
    };
    const Case cases[] = {
        {"the leaf no tree reaches fits", false, false},
        {"the same, the table's tree alone", false, true},
        {"that leaf zeroed", true, false},
        {"that leaf zeroed, the table's tree alone", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = intact;
        uint8_t* at = bytes.data() + (t - 1) * kPage + cell;
        at[0] = uint8_t(freed >> 24), at[1] = uint8_t(freed >> 16), at[2] = uint8_t(freed >> 8),
        at[3] = uint8_t(freed);
        if (c.orphanZeroed)
            std::fill(bytes.begin() + std::ptrdiff_t((orphan - 1) * kPage),
                      bytes.begin() + std::ptrdiff_t(orphan * kPage), uint8_t(0));
        PageMap map;
        // The leaves handed to the carver as live.
        std::set<uint64_t> visited;
        const PageMap::LeafVisitor onLeaf = [&](uint64_t page, const std::vector<uint8_t>&) {
            visited.insert(page);
        };
        if (c.oneTree) {
            const fs::path copy = dir.path() / "damaged.db";
            {
                std::ofstream out(copy, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
            sqlite3* db = openReadOnlyDatabase(copy.string());
            ConnectionPages pages(db);
            ASSERT_TRUE(pages.Open());
            ASSERT_TRUE(map.Build(pages, std::vector<uint64_t>{t}));
            sqlite3_close(db);
        } else {
            map = mapOf(bytes, {t, u}, {}, &onLeaf);
        }
        const std::vector<PageMap::Part>& parts = map.Parts(t);
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const PageMap::Part& p) {
            return p.low == low && p.high == high;
        });
        ASSERT_NE(parts.end(), part);
        const std::vector<int64_t>& misread = map.MisreadKeys(t);
        if (!c.orphanZeroed) {
            EXPECT_TRUE(part->elsewhere);
            EXPECT_FALSE(part->leaf);
            EXPECT_EQ(Kind::FreelistLeaf, map.At(freed).kind);
            EXPECT_EQ(Kind::Unreached, map.At(orphan).kind);
            EXPECT_EQ(0u, std::count(map.Leaves(t).begin(), map.Leaves(t).end(), freed));
            EXPECT_NE(misread.end(), std::find(misread.begin(), misread.end(), high));
            EXPECT_EQ(0u, visited.count(freed));
        } else {
            EXPECT_TRUE(part->leaf);
            EXPECT_EQ(freed, part->page);
            EXPECT_EQ(Kind::TableLeaf, map.At(freed).kind);
            EXPECT_EQ(t, map.At(freed).owner);
            EXPECT_EQ(misread.end(), std::find(misread.begin(), misread.end(), high));
            EXPECT_EQ(!c.oneTree, visited.count(freed) == 1);
        }
    }
}

// The same in a tree of three levels: the root's pointer to an interior page changed to
// name a freed leaf whose old keys that child's range allows. The freed page reads as a
// leaf a level above the tree's other leaves, so it is no leaf of the tree and stays the
// freelist's: none of its cells is handed to the carver as live (they are deleted rows).
TEST(PageMap, AFreedLeafAChildPointerNamesAboveTheTreesLeavesIsNoLiveLeaf) {
    kit::ScratchFolder dir{"pagemap"};
    const fs::path path = dir.path() / "f.db";
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("PRAGMA auto_vacuum=NONE; PRAGMA secure_delete=OFF;"
                "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                "CREATE TABLE c(id INTEGER PRIMARY KEY, s TEXT); BEGIN");
        for (int i = 1; i <= 3000; ++i)
            for (const char* table : {"t", "c"})
                db.insert(table, {"s"},
                          {std::string(table) + " " + std::to_string(i) + std::string(30, 'x')});
        db.exec("COMMIT; DROP TABLE c");
        db.close();
    }
    const std::vector<uint8_t> intact = fileBytes(path);
    const uint64_t t = uint64_t(kit::RecordDamage::RootPage(path, "t"));
    const auto pageOf = [&](uint64_t n) { return intact.data() + (n - 1) * kPage; };
    const BtreePage::Geometry g{kPage, kPage, intact.size() / kPage, 0};
    const BtreePage root = BtreePage::Read(pageOf(t), t, g);
    ASSERT_EQ(BtreePage::Kind::Interior, root.kind);
    ASSERT_GE(root.keys.size(), 1u);
    const uint64_t child = root.children[0];
    ASSERT_EQ(BtreePage::Kind::Interior, BtreePage::Read(pageOf(child), child, g).kind)
        << "the table must have three levels";
    const int64_t high = root.keys[0];
    PageMap before = mapOf(intact, {t});
    uint64_t freed = 0;
    for (uint64_t p = 2; p <= g.pageCount && freed == 0; ++p) {
        if (before.At(p).kind != Kind::FreelistLeaf) continue;
        const BtreePage r = BtreePage::Read(pageOf(p), p, g);
        if (r.kind == BtreePage::Kind::Leaf && r.sound && r.cells.size() > 1 && r.cells.back().key <= high)
            freed = p;
    }
    ASSERT_NE(0u, freed) << "no freed leaf of the dropped table holds keys up to " << high;

    // The root's first child pointer, in its first cell, named the freed leaf.
    std::vector<uint8_t> bytes = intact;
    uint8_t* r = bytes.data() + (t - 1) * kPage;
    const size_t cell = PageFormat::Be16(r + 12);
    ASSERT_EQ(child, PageFormat::Be32(r + cell));
    r[cell] = uint8_t(freed >> 24), r[cell + 1] = uint8_t(freed >> 16), r[cell + 2] = uint8_t(freed >> 8),
    r[cell + 3] = uint8_t(freed);
    std::set<uint64_t> visited;
    const PageMap::LeafVisitor onLeaf = [&](uint64_t page, const std::vector<uint8_t>&) {
        visited.insert(page);
    };
    const PageMap map = mapOf(bytes, {t}, {}, &onLeaf);
    EXPECT_TRUE(map.Damaged());
    EXPECT_EQ(Kind::FreelistLeaf, map.At(freed).kind);
    EXPECT_EQ(0u, std::count(map.Leaves(t).begin(), map.Leaves(t).end(), freed));
    EXPECT_EQ(0u, visited.count(freed)) << "the freed leaf's cells were handed on as live";
    EXPECT_FALSE(visited.empty());
}
