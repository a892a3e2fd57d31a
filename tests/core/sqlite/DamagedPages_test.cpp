// Whole damaged pages of a table's b-tree, as a disk or a copy damages them: the first,
// the last or a middle leaf, two leaves with a readable one between, the root. The live
// read costs only the rows on a damaged page, and not even those where its cells
// survive; what it tells as lost is true (exact where the page says, a lower bound where
// it cannot); the carver lists none of those rows as deleted.
#include "core/sqlite/LiveRowReader.h"

#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/HeaderMend.h"
#include "core/sqlite/PageFormat.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "core/util/RegularFile.h"
#include "scan/engine/CScanManager.h"
#include "tests/core/sqlite/CarverTestSupport.h"
#include "tests/kit/DamageGenerator.h"
#include "tests/kit/DamageProbe.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/RecordDamage.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using Damage = kit::RecordDamage::PageDamage;

namespace {

constexpr int kRows = 300;

// A table over about fifteen 1024-byte leaves under one root; every tenth row deleted,
// so the pages hold deleted rows for the carver too. s is unique, k repeats.
// `indexed`: k has an index. `alsoDelete`: a statement run last.
fs::path buildTable(const fs::path& path, bool indexed = false, const std::string& alsoDelete = "") {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT);");
    if (indexed) db.exec("CREATE INDEX tk ON t(k)");
    db.exec("BEGIN");
    for (int i = 1; i <= kRows; ++i)
        db.insert("t", {"k", "s", "v"},
                  {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                   "row " + std::to_string(i) + std::string(20, 'x')});
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    if (!alsoDelete.empty()) db.exec(alsoDelete);
    db.close();
    return path;
}

struct Row {
    int64_t id;
    std::string s;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.id;
}

struct Read {
    std::vector<Row> rows;
    LiveRowReader::Outcome outcome;
};

// `withFileMap`: the read is handed the map of the whole file's pages, as a parser that
// carves the file too hands it. `usable`: the bytes of each page the read is told the
// cells lie within (0: it finds them).
Read readRows(const fs::path& path, const LiveQuery& query, bool withFileMap = false, uint32_t usable = 0) {
    Read r;
    sqlite3* db = openReadOnlyDatabase(path.string());
    PageMap map;
    ConnectionPages pages(db);
    if (withFileMap) EXPECT_TRUE(pages.Open() && map.Build(pages, db));
    LiveRowReader reader(db, query, nullptr, withFileMap ? &map : nullptr, usable);
    // A read that would go on without end is stopped, and fails the test.
    constexpr int64_t kStopAfter = 100000;
    int64_t asked = 0;
    r.outcome = reader.Read([&] { return ++asked > kStopAfter; },
                            [&](sqlite3_stmt* st) {
                                const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                                r.rows.push_back({sqlite3_column_int64(st, 0), s ? s : ""});
                            });
    EXPECT_LE(asked, kStopAfter) << "the read did not end on its own";
    sqlite3_close(db);
    return r;
}

// The rows a plain statement gives on the intact file.
std::vector<Row> plainRows(const fs::path& path, const std::string& sql) {
    std::vector<Row> rows;
    sqlite3* db = openReadOnlyDatabase(path.string());
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sql;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(
            {sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1))});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

using Place = kit::RecordDamage::Place;

struct Case {
    const char* name;
    Place place;
    Damage damage;
};

const Case kCases[] = {
    {"first leaf, type byte", Place::FirstLeaf, Damage::TypeByte},
    {"middle leaf, type byte", Place::MiddleLeaf, Damage::TypeByte},
    {"last leaf, type byte", Place::LastLeaf, Damage::TypeByte},
    {"two leaves one between, type byte", Place::TwoLeavesOneBetween, Damage::TypeByte},
    {"root, type byte", Place::Root, Damage::TypeByte},
    {"first leaf, records", Place::FirstLeaf, Damage::TypeAndRecords},
    {"middle leaf, records", Place::MiddleLeaf, Damage::TypeAndRecords},
    {"last leaf, records", Place::LastLeaf, Damage::TypeAndRecords},
    {"two leaves one between, records", Place::TwoLeavesOneBetween, Damage::TypeAndRecords},
    {"root, records", Place::Root, Damage::TypeAndRecords},
    {"first leaf, header", Place::FirstLeaf, Damage::Header},
    {"middle leaf, header", Place::MiddleLeaf, Damage::Header},
    {"last leaf, header", Place::LastLeaf, Damage::Header},
    {"two leaves one between, header", Place::TwoLeavesOneBetween, Damage::Header},
    {"root, header", Place::Root, Damage::Header},
    {"first leaf, header saying interior", Place::FirstLeaf, Damage::HeaderSaysInterior},
    {"middle leaf, header saying interior", Place::MiddleLeaf, Damage::HeaderSaysInterior},
    {"first leaf, kind flipped", Place::FirstLeaf, Damage::KindFlipped},
    {"middle leaf, kind flipped", Place::MiddleLeaf, Damage::KindFlipped},
    {"two leaves one between, kind flipped", Place::TwoLeavesOneBetween, Damage::KindFlipped},
    {"root, kind flipped", Place::Root, Damage::KindFlipped},
    {"middle leaf, index's type", Place::MiddleLeaf, Damage::IndexType},
    {"root, index's type", Place::Root, Damage::IndexType},
};

struct Shape {
    const char* name;
    const char* where;
    const char* orderBy;
};

const Shape kShapes[] = {
    {"table order", "", ""},
    {"condition", "k % 3 = 0", ""},
    {"sorted", "", "s"},
    {"sorted descending with a condition", "k < 25", "s DESC"},
};

// The damaged table of one case: its pages damaged, the rows they held.
struct DamagedTable {
    kit::ScratchFolder dir{"damagedpages"};
    fs::path db = buildTable(dir.path() / "t.db");
    std::vector<uint32_t> pages;
    std::set<int64_t> held;

    explicit DamagedTable(const Case& c) {
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
        EXPECT_GE(leaves.size(), 8u) << "the table must span many leaves";
        pages = kit::RecordDamage::PagesAt(db, "t", c.place);
        // Every row lies under the root.
        for (uint32_t page : c.place == Place::Root ? leaves : pages)
            for (int64_t id : kit::RecordDamage::RowidsOn(db, "t", page))
                held.insert(id);
        for (uint32_t page : pages)
            EXPECT_TRUE(kit::RecordDamage::DamagePage(db, page, c.damage));
    }
};

std::string plainSql(const Shape& shape) {
    std::string sql = "select id,s from t";
    if (*shape.where) sql += std::string(" where ") + shape.where;
    return sql + " order by " + (*shape.orderBy ? shape.orderBy : "id");
}

// The rows SQLite reads of table t of `db` in each query shape, in kShapes' order.
std::vector<std::vector<Row>> rowsOfEveryShape(const fs::path& db) {
    std::vector<std::vector<Row>> rows;
    for (const Shape& shape : kShapes)
        rows.push_back(plainRows(db, plainSql(shape)));
    return rows;
}

std::vector<Row> without(std::vector<Row> rows, const std::set<int64_t>& ids) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return ids.count(r.id) != 0; }),
               rows.end());
    return rows;
}

// Whether `a` comes before `b` in the order of `shape`.
bool before(const Shape& shape, const Row& a, const Row& b) {
    if (!*shape.orderBy) return a.id < b.id;
    return std::string(shape.orderBy).find("DESC") != std::string::npos ? a.s > b.s : a.s < b.s;
}

class DamagedPages : public ::testing::TestWithParam<Case> {};

} // namespace

// Every query shape reads every row the damaged pages do not take: those on both sides
// of a damaged first leaf, between two damaged leaves, under a damaged root. Where a
// page's cells survive (its type byte alone damaged; a root whose leaves are intact),
// its rows are read from the file's bytes and handed on as the others are, in order;
// where they do not, the count told is the page's own (its header), or, when nothing
// on the page says it, a lower bound no larger than the rows it held.
TEST_P(DamagedPages, CostOnlyTheRowsOnThem) {
    const Case& c = GetParam();
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        kit::ScratchFolder sound{"damagedpages"};
        const std::vector<Row> intact = plainRows(buildTable(sound.path() / "t.db"), plainSql(shape));
        DamagedTable t(c);
        ASSERT_FALSE(t.held.empty());
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        const Read r = readRows(t.db, q);
        ASSERT_TRUE(r.outcome.prepared);
        if (c.place == Place::Root && c.damage == Damage::TypeAndRecords) {
            // A root whose cells are gone names its last leaf alone (in its header): that
            // leaf's rows are read, in order; the others are lost, at least one told.
            std::vector<Row> read = r.rows;
            EXPECT_FALSE(read.empty());
            EXPECT_TRUE(std::includes(intact.begin(), intact.end(), read.begin(), read.end(),
                                      [&](const Row& a, const Row& b) { return before(shape, a, b); }));
            EXPECT_EQ(int64_t(read.size()), r.outcome.recovered);
            EXPECT_LT(read.size(), intact.size());
            EXPECT_TRUE(r.outcome.lostAtLeast);
            EXPECT_GE(r.outcome.lost, 1);
            continue;
        }
        const bool cellsSurvive = c.damage == Damage::TypeByte || c.damage == Damage::KindFlipped ||
                                  c.damage == Damage::IndexType || c.place == Place::Root;
        if (cellsSurvive) {
            EXPECT_EQ(intact, r.rows);
            EXPECT_EQ(0, r.outcome.lost);
            int64_t read = 0;
            for (const Row& row : intact)
                read += int64_t(t.held.count(row.id));
            EXPECT_EQ(read, r.outcome.recovered);
            continue;
        }
        EXPECT_EQ(without(intact, t.held), r.rows);
        EXPECT_EQ(0, r.outcome.recovered);
        if (c.damage == Damage::TypeAndRecords) {
            // The header's cell count: every row the pages held, met the condition or not.
            EXPECT_EQ(int64_t(t.held.size()), r.outcome.lost);
            EXPECT_FALSE(r.outcome.lostAtLeast);
        } else {
            EXPECT_TRUE(r.outcome.lostAtLeast);
            EXPECT_GE(r.outcome.lost, int64_t(t.pages.size()));
            EXPECT_LE(r.outcome.lost, int64_t(t.held.size()));
        }
    }
}

namespace {

// The texts of column v of every record the carver finds in table t of `db`.
// `readLiveFirst`: the table's live rows are read first, as a parser reads them.
// `pages`, when given, receives the page each record was found on.
// The records the carver finds in table t of `db` (its text column printable), after a
// live read when `readLiveFirst`.
std::vector<carvertest::Carved> carvedRecords(const fs::path& db, bool readLiveFirst = false) {
    kit::ScratchFolder out{"damagedpages"};
    const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver carver(&manager);
    carver.check = [](int column, uint32_t kind, const CarvedValue& v, uint32_t size) {
        return column != 3 || (kind == KindText && carvertest::IsPrintable(v, size) && size > 4);
    };
    EXPECT_TRUE(carver.Open(db.c_str(), false));
    if (readLiveFirst) carver.ReadLive(LiveQuery("t", "id,s"));
    EXPECT_TRUE(carver.BuildLiveCellMap());
    EXPECT_TRUE(carver.CarveTable("t"));
    return carver.records;
}

std::set<std::string> carvedTexts(const fs::path& db, bool readLiveFirst = false,
                                  std::set<uint32_t>* pages = nullptr) {
    std::set<std::string> carved;
    for (const carvertest::Carved& r : carvedRecords(db, readLiveFirst)) {
        carved.insert(r.texts[3]);
        if (pages) pages->insert(r.page);
    }
    return carved;
}

std::string textOf(int64_t id) {
    return "row " + std::to_string(id) + std::string(20, 'x');
}

} // namespace

// The carver lists none of the rows of a damaged page as deleted (they are live rows
// of the table, read or lost): only what it finds in the intact file too (a stale copy
// a page split left behind), while the rows deleted elsewhere are still found.
TEST_P(DamagedPages, CarverListsNoLiveRowOfThemAsDeleted) {
    const Case& c = GetParam();
    kit::ScratchFolder sound{"damagedpages"};
    const std::set<std::string> intact = carvedTexts(buildTable(sound.path() / "t.db"));
    DamagedTable t(c);
    const std::set<std::string> carved = carvedTexts(t.db);
    for (int64_t id : t.held)
        if (carved.count(textOf(id))) EXPECT_EQ(1u, intact.count(textOf(id))) << "live row " << id;
    // Deleted rows of intact leaves are still carved.
    EXPECT_TRUE(carved.count(textOf(10)) || c.place == Place::FirstLeaf);
    EXPECT_TRUE(carved.count(textOf(290)) || c.place == Place::LastLeaf);
}

namespace {

// Table t of rows written in no order of their keys (k 0, s "s<id>", v textOf(id)), every
// tenth row then deleted.
void buildScatteredTable(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 0; i < kRows; ++i) {
        const int id = 1 + (i * 131) % kRows; // every key once, in a scattered order
        db.exec("INSERT INTO t(id,k,s,v) VALUES(" + std::to_string(id) + ",0,'s" + std::to_string(id) +
                "','" + textOf(id) + "')");
    }
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    db.close();
}

// A SQLite varint of `v` (below 2^14).
std::string varint(uint64_t v) {
    return v < 0x80 ? std::string(1, char(v)) : std::string{char(0x80 | (v >> 7)), char(v & 0x7f)};
}

// The cell of row `id` of the table above: its payload size, its key, its record.
std::string scatteredCell(int64_t id) {
    const std::string s = "s" + std::to_string(id), v = textOf(id);
    std::string record{char(5), char(0), char(8), char(13 + 2 * s.size()), char(13 + 2 * v.size())};
    record += s + v;
    return varint(record.size()) + varint(uint64_t(id)) + record;
}

// Of the rows deleted from the table above (every tenth) that the intact file's carve
// finds, those off the leaf whose rows are `held` that the damaged file's carve finds too.
size_t deletedFoundOffTheLeaf(const std::vector<int64_t>& held, const std::set<std::string>& intact,
                              const std::set<std::string>& carved) {
    size_t found = 0;
    for (int id = 10; id <= kRows; id += 10)
        if (std::find(held.begin(), held.end(), id) == held.end() && intact.count(textOf(id)))
            found += carved.count(textOf(id));
    return found;
}

} // namespace

// Rows written in no order of their keys split pages in the middle, and each split
// leaves copies of the rows it moved in the free space of the page they left. With a
// leaf's header garbled its rows are lost (the live read tells them); their stale copies
// elsewhere are not offered as deleted rows, while rows really deleted from intact
// leaves still are.
TEST(DamagedPagesStale, CopiesOfALostLeafsRowsAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildScatteredTable(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::set<std::string> intact = carvedTexts(path);
    // The leaf whose rows have the most stale copies in the intact file.
    uint32_t page = 0;
    size_t copies = 0;
    for (uint32_t leaf : leaves) {
        size_t n = 0;
        for (int64_t id : kit::RecordDamage::RowidsOn(path, "t", leaf))
            n += intact.count(textOf(id));
        if (n > copies) copies = n, page = leaf;
    }
    ASSERT_GT(copies, 0u) << "the fixture leaves no stale copy";
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", page);
    ASSERT_TRUE(kit::RecordDamage::DamagePage(path, page, Damage::Header));
    const std::set<std::string> carved = carvedTexts(path);
    for (int64_t id : held)
        EXPECT_EQ(0u, carved.count(textOf(id))) << "live row " << id << " listed as deleted";
    // Rows deleted from the other leaves are still found.
    EXPECT_GT(deletedFoundOffTheLeaf(held, intact, carved), 0u);
}

// A page rebuilt by a split leaves the cells it had side by side in its free space. An
// old copy there of a row of a leaf later lost whose key a later write took (here: its
// cell's payload size and key zeroed, as a freed block's header overwrites them) is known
// by the old cell that follows it, a row of that leaf inside its keys: the copy is not
// offered as a deleted row, while rows really deleted elsewhere still are.
TEST(DamagedPagesStale, ACopyWithoutItsKeyFollowedByAnotherOfTheLostLeafsRowsIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildScatteredTable(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::string bytes = carvertest::ReadFile(path);
    // An old copy, off its leaf, of a row of a leaf, followed by the old cell of another
    // row of that leaf that is neither its first nor its last.
    uint32_t page = 0;
    int64_t copied = 0;
    size_t at = 0, keyBytes = 0;
    for (uint32_t leaf : leaves) {
        std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
        std::sort(ids.begin(), ids.end());
        if (ids.size() < 3) continue;
        for (int64_t id : ids) {
            const std::string cell = scatteredCell(id);
            for (size_t pos = bytes.find(cell); pos != std::string::npos && page == 0;
                 pos = bytes.find(cell, pos + 1)) {
                if (pos / 1024 + 1 == leaf) continue;
                for (size_t i = 1; i + 1 < ids.size() && page == 0; ++i)
                    if (ids[i] != id && bytes.compare(pos + cell.size(), scatteredCell(ids[i]).size(),
                                                      scatteredCell(ids[i])) == 0)
                        page = leaf, copied = id, at = pos,
                        keyBytes = 1 + varint(uint64_t(id)).size(); // the payload size is one byte
            }
        }
        if (page != 0) break;
    }
    ASSERT_NE(0u, page) << "the fixture leaves no run of old cells of one leaf";
    kit::ScratchFolder sound{"damagedpages"};
    const fs::path intactCopy = sound.path() / "t.db";
    fs::copy_file(path, intactCopy);
    const std::set<std::string> intact = carvedTexts(intactCopy);
    carvertest::Patch(path, at, std::string(keyBytes, '\0'));
    std::mt19937 random(page);
    std::string noise(1024, '\0');
    for (char& c : noise)
        c = char(random() & 0xff);
    carvertest::Patch(path, uint64_t(page - 1) * 1024, noise);
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(copied))) << "live row " << copied << " listed as deleted";
    // Rows deleted from the other leaves are still found.
    EXPECT_GT(deletedFoundOffTheLeaf(kit::RecordDamage::RowidsOn(intactCopy, "t", page), intact, carved), 0u);
}

// A balance that hands a leaf's top cells (its lowest keys) to the leaf before it frees
// them as one block up to the page's end, then writes the leaf's new cells from the end
// down. The lowest of the handed cells can outlive that in the unallocated area, its
// payload size and key under the block's header. With the leaf before lost (zeroed),
// that old copy of one of its live rows is not offered as a deleted row, while rows
// really deleted from the other leaves still are.
TEST(DamagedPagesStale, ACopyWithoutItsKeyThatALeafHandedToTheLostLeafBeforeItIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildTable(path);
    {
        // A run of rows deleted: the leaves under it merge with the ones after them.
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                          "PRAGMA secure_delete=OFF; "
                                          "DELETE FROM t WHERE id % 5 = 0 OR id BETWEEN 118 AND 137",
                                          nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::string bytes = carvertest::ReadFile(path);
    const auto be16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]); };
    // A live row of a leaf whose old copy lies in the unallocated area of the next leaf,
    // under a freed block's header that reaches that page's end.
    uint32_t lost = 0;
    int64_t copied = 0;
    for (size_t i = 0; i + 1 < leaves.size() && lost == 0; ++i) {
        const size_t base = size_t(leaves[i + 1] - 1) * 1024;
        const size_t pointersEnd = 8 + 2 * be16(base + 3), contentStart = be16(base + 5);
        const std::string unallocated = bytes.substr(base + pointersEnd, contentStart - pointersEnd);
        for (int64_t id : kit::RecordDamage::RowidsOn(path, "t", leaves[i])) {
            const size_t at = unallocated.find(textOf(id));
            if (at == std::string::npos) continue;
            for (size_t block = pointersEnd + (at > 40 ? at - 40 : 0); block < pointersEnd + at; ++block)
                if (be16(base + block) == 0 && block + be16(base + block + 2) == 1024)
                    lost = leaves[i], copied = id;
        }
    }
    ASSERT_NE(0u, lost) << "the fixture leaves no keyless copy in the next leaf";
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", lost);
    kit::ScratchFolder sound{"damagedpages"};
    const fs::path intactCopy = sound.path() / "t.db";
    fs::copy_file(path, intactCopy);
    const std::set<std::string> intact = carvedTexts(intactCopy);
    carvertest::Patch(path, uint64_t(lost - 1) * 1024, std::string(1024, '\0'));
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(copied))) << "live row " << copied << " listed as deleted";
    // Rows deleted from the other leaves are still found.
    EXPECT_GT(deletedFoundOffTheLeaf(held, intact, carved), 0u);
    EXPECT_EQ(1u, carved.count(textOf(290)));
}

namespace {

// Row `id`'s tag: the text column of the table below holds it, as do long rows' every
// piece.
std::string tagOf(int64_t id) {
    return "<t:" + std::to_string(id) + ">";
}

// Table t of sixteen columns as a message store keeps them on 512-byte pages (small
// numbers of every width, two dates, four short texts, the third with the row's tag and
// every ninth row's running over pages of its own), `rows` rows written in the order of
// their keys, then the rows `deleted` names (by default every fifth row and a run of
// them) deleted: the leaves a run emptied are balanced with their neighbours.
void buildMessageTable(const fs::path& path, int64_t rows = 220,
                       const std::string& deleted = "id % 5 = 0 OR id BETWEEN 61 AND 78") {
    kit::FixtureDb db(path, 512);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c0 INTEGER, c1 INTEGER, c2 INTEGER, c3 INTEGER, "
            "c4 INTEGER, c5 INTEGER, c6 INTEGER, c7 INTEGER, c8 INTEGER, d0 REAL, d1 REAL, s0 TEXT, s1 TEXT, "
            "v TEXT, s3 TEXT); CREATE INDEX t_c6 ON t(c6); BEGIN");
    for (int64_t id = 1; id <= rows; ++id) {
        const std::string n = std::to_string(id);
        std::string sql = "INSERT INTO t VALUES(" + n;
        for (int64_t c = 0; c < 9; ++c) {
            const int64_t values[] = {0, id % 7 + 1, id * 131 + c, 1600000000 + id * 977};
            sql += "," + std::to_string(values[(id + c) % 4]);
        }
        std::string text = tagOf(id) + " row " + n;
        if (id % 9 == 4)
            while (text.size() < 1280)
                text += " " + tagOf(id);
        sql += "," + std::to_string(600000000 + id * 3600) + ".25," + std::to_string(600000001 + id * 3600) +
               ".25,'s0-" + n + "','s1-" + n + "','" + text + "','s3-" + n + "')";
        db.exec(sql);
    }
    db.exec("COMMIT; DELETE FROM t WHERE " + deleted);
    db.close();
}

// The keys of the rows whose tags the records the carver finds in table t of `db` hold,
// in any column (a record read from a wrong start holds a row's text in another).
std::multiset<int64_t> carvedTags(const fs::path& db) {
    kit::ScratchFolder out{"damagedpages"};
    const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver carver(&manager);
    carver.check = [](int column, uint32_t kind, const CarvedValue&, uint32_t) {
        return column != 14 || kind == KindText;
    };
    EXPECT_TRUE(carver.Open(db.c_str(), false));
    EXPECT_TRUE(carver.BuildLiveCellMap());
    EXPECT_TRUE(carver.CarveTable("t"));
    // A whole tag: a text cut short inside one ("<t:7" of "<t:75>") names no row.
    const auto tagIn = [](const std::string& text) -> int64_t {
        for (size_t at = text.find("<t:"); at != std::string::npos; at = text.find("<t:", at + 1)) {
            const size_t end = text.find_first_not_of("0123456789", at + 3);
            if (end != std::string::npos && end > at + 3 && text[end] == '>')
                return std::atoll(text.c_str() + at + 3);
        }
        return 0;
    };
    std::multiset<int64_t> tags;
    for (const carvertest::Carved& r : carver.records)
        for (const std::string& text : r.texts)
            if (const int64_t id = tagIn(text)) {
                tags.insert(id);
                break;
            }
    return tags;
}

} // namespace

// The copy a rebuilt leaf kept of a cell it handed to the leaf before it (under the old
// freed block's header that reaches its page's end, see the test above) is read from
// every start the carver tries: from the bytes just past its own start, and from inside
// its texts, as records of other columns that run on over the leaf's live cells. With the
// leaf before lost, none of those reads is offered as a deleted row, while the rows
// deleted from the other leaves, the one the copy lies on among them, still are.
TEST(DamagedPagesStale, ReadsFromInsideACopyALeafHandedToTheLostLeafBeforeItAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildMessageTable(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 20u);
    const std::string bytes = carvertest::ReadFile(path);
    const auto be16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]); };
    const std::multiset<int64_t> intact = carvedTags(path);
    // Every leaf of whose rows the next leaf keeps such a copy, lost in turn.
    size_t copies = 0;
    for (size_t i = 0; i + 1 < leaves.size(); ++i) {
        const size_t base = size_t(leaves[i + 1] - 1) * 512;
        const size_t pointersEnd = 8 + 2 * be16(base + 3), contentStart = be16(base + 5);
        const std::string unallocated = bytes.substr(base + pointersEnd, contentStart - pointersEnd);
        const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", leaves[i]);
        int64_t copied = 0;
        for (int64_t id : held) {
            const size_t at = unallocated.find(tagOf(id) + " row");
            for (size_t block = at > 100 ? at - 100 : 0; at != std::string::npos && block < at; ++block)
                if (be16(base + pointersEnd + block) == 0 &&
                    pointersEnd + block + be16(base + pointersEnd + block + 2) == 512)
                    copied = id;
        }
        if (copied == 0) continue;
        ++copies;
        SCOPED_TRACE("lost leaf " + std::to_string(leaves[i]) + ", copy of row " + std::to_string(copied));
        kit::ScratchFolder damaged{"damagedpages"};
        const fs::path copy = damaged.path() / "t.db";
        fs::copy_file(path, copy);
        carvertest::Patch(copy, uint64_t(leaves[i] - 1) * 512, std::string(512, '\0'));
        const std::multiset<int64_t> carved = carvedTags(copy);
        for (int64_t id : held)
            EXPECT_EQ(0u, carved.count(id)) << "live row " << id << " listed as deleted";
        // Rows deleted from the leaf the copy lies on and the ones past it are still found.
        const int64_t high = *std::max_element(held.begin(), held.end());
        size_t found = 0;
        for (int64_t id = high + 1; id <= 220; ++id)
            if (id % 5 == 0 && intact.count(id)) {
                EXPECT_NE(0u, carved.count(id)) << "deleted row " << id << " not found";
                ++found;
            }
        EXPECT_GT(found, 0u);
    }
    EXPECT_GT(copies, 0u) << "the fixture leaves no keyless copy in the next leaf";
}

// Whichever leaf of the table above is lost (zeroed), no record the carver finds holds a
// live row of it, from whatever start it reads the old copies of its rows other leaves
// keep (the carver tries every one: inside a whole old cell's header, before the start
// its key gives, reads its values a column or two off; inside the texts of a copy whose
// key a freed block's header took, it reads records that run on over the cells after
// it), while rows deleted off its keys are still found. Each table deletes rows and runs of them its own way,
// which leaves such copies in other places.
TEST(DamagedPagesStale, NoReadOfTheCopiesOfALostLeafsRowsIsListedAsDeleted) {
    struct Table {
        int64_t rows;
        std::string deleted;
    };
    const Table tables[] = {
        {220, "id % 5 = 0 OR id BETWEEN 61 AND 78"},
        // A leaf's cell pointer past its last names the old cell of a row now on the
        // leaf after it, whose key a freed block's header took.
        {300, "id % 3 = 0 OR id BETWEEN 100 AND 140"},
        // A freelist trunk's page numbers read as a record's header, its values the old
        // bytes of a lost leaf's long row after them.
        {220, "id % 5 = 1 OR id BETWEEN 120 AND 150 OR id BETWEEN 40 AND 44"},
        // A record read from inside an old row's text runs over a live cell into the old
        // copy of a lost leaf's row that a freed block keeps past it.
        {300, "id % 5 = 1 OR id BETWEEN 120 AND 150 OR id BETWEEN 40 AND 44"},
        // A freed leaf (now a freelist trunk) keeps the old copy of a lost leaf's long row,
        // which records read from inside the deleted row before it run on into; and the
        // leaf after a lost one keeps the copy of a row it handed on in a freed block its
        // old block merged with, a cell since written at that block's end.
        {220, "id % 3 = 2 OR id BETWEEN 98 AND 123"},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.deleted);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path path = dir.path() / "t.db";
        buildMessageTable(path, table.rows, table.deleted);
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
        ASSERT_GE(leaves.size(), 20u);
        const std::multiset<int64_t> intact = carvedTags(path);
        // Each leaf's lowest and highest key, and the live rows.
        std::vector<std::pair<int64_t, int64_t>> keys;
        std::set<int64_t> live;
        for (uint32_t leaf : leaves) {
            const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
            keys.emplace_back(ids.empty() ? 0 : *std::min_element(ids.begin(), ids.end()),
                              ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end()));
            live.insert(ids.begin(), ids.end());
        }
        for (size_t i = 0; i < leaves.size(); ++i) {
            const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", leaves[i]);
            if (held.empty()) continue;
            SCOPED_TRACE("lost leaf " + std::to_string(leaves[i]));
            // Each copy in a folder of its own, all kept to the end: a copy made where one
            // just removed lay may pass for it.
            const fs::path copy = dir.path() / ("lost" + std::to_string(leaves[i])) / "t.db";
            fs::create_directories(copy.parent_path());
            fs::copy_file(path, copy);
            carvertest::Patch(copy, uint64_t(leaves[i] - 1) * 512, std::string(512, '\0'));
            const std::multiset<int64_t> carved = carvedTags(copy);
            for (int64_t id : held)
                EXPECT_EQ(0u, carved.count(id)) << "live row " << id << " listed as deleted";
            // Rows deleted below the keys of the leaf before and above those of the leaf
            // after (the lost leaf's keys run between them) are still found.
            const int64_t below = i > 0 ? keys[i - 1].second : 0;
            const int64_t above = i + 1 < leaves.size() ? keys[i + 1].first : table.rows + 1;
            size_t found = 0;
            for (int64_t id = 1; id <= table.rows; ++id)
                if ((id < below || id > above) && !live.count(id) && intact.count(id) && carved.count(id))
                    ++found;
            EXPECT_GT(found, 0u);
        }
    }
}

// A leaf that handed its top cells to the leaf before it in a balance freed them as one
// block, whose header took the start of the lowest; a row deleted below them later merged
// that block with its own, leaving the old header inside the new block. With the leaf
// before it filled with random bytes, neither that copy of its live row nor the records
// read from starts inside the copy (a byte past its start reads its values a column off,
// the row's tag among them) is offered as a deleted row, while the deleted rows the intact
// file gives whose bytes the lost leaf did not hold are still found.
TEST(DamagedPagesStale, ReadsFromInsideACopyInAMergedFreedBlockAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const kit::GeneratedTable& t =
        kit::DamageGenerator::Intact(kit::TableShape::WhatsApp, dir.path() / "intact");
    const std::string& bytes = t.bytes;
    const size_t size = t.pageSize;
    const auto be16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]); };
    std::map<uint32_t, std::vector<std::string>> liveOn;
    for (const auto& [tag, row] : t.rows)
        if (row.live) liveOn[row.leaf].push_back(tag);
    // The leaves of a live row of which another leaf keeps such a copy: in a block of its
    // chain, past the block's start, under an old header of a block reaching the page's end.
    std::set<uint32_t> lost;
    for (const auto& [leaf, tags] : liveOn)
        for (uint32_t other : t.leaves) {
            const size_t base = size_t(other - 1) * size;
            size_t block = be16(base + 1);
            for (size_t n = 0; other != leaf && block != 0 && block + 4 <= size && n < size / 4; ++n) {
                const size_t end = std::min(size, block + be16(base + block + 2));
                for (const std::string& tag : tags) {
                    const size_t at = bytes.find(tag + " row", base + block);
                    if (at == std::string::npos || at >= base + end) continue;
                    for (size_t old = std::max(base + block + 1, at > 100 ? at - 100 : 0); old + 4 <= at;
                         ++old)
                        if (be16(old) == 0 && old - base + be16(old + 2) == size) lost.insert(leaf);
                }
                block = be16(base + block);
            }
        }
    ASSERT_FALSE(lost.empty()) << "the table leaves no copy in a merged freed block";
    const auto probe = [&](const std::string& name, const std::string& file) {
        const fs::path path = dir.path() / name / "t.db";
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
        const kit::ProbeResult read =
            kit::DamageProbe::Run(path, t.table, t.columns, t.columns[size_t(t.tagColumn)], 0);
        return std::multiset<std::string>(read.carved.begin(), read.carved.end());
    };
    const std::multiset<std::string> intact = probe("sound", bytes);
    for (uint32_t leaf : lost) {
        SCOPED_TRACE("lost leaf " + std::to_string(leaf));
        std::string damaged = bytes;
        std::mt19937 random(leaf);
        for (size_t i = 0; i < size; ++i)
            damaged[size_t(leaf - 1) * size + i] = char(random());
        const std::multiset<std::string> carved = probe("lost" + std::to_string(leaf), damaged);
        for (const std::string& tag : liveOn[leaf])
            EXPECT_EQ(0u, carved.count(tag)) << "live row " << tag << " listed as deleted";
        // Keys between the live rows of the leaves next to it may be its rows: those may be
        // held back.
        int64_t above = INT64_MIN, below = INT64_MAX;
        for (const auto& [tag, row] : t.rows)
            if (row.live && row.leaf != leaf) {
                const bool before = t.rows.at(liveOn[leaf].front()).rowid > row.rowid;
                if (before) above = std::max(above, row.rowid);
                if (!before) below = std::min(below, row.rowid);
            }
        size_t found = 0;
        for (const std::string& tag : intact) {
            const auto row = t.rows.find(tag);
            if (row == t.rows.end() || row->second.live || row->second.pages.count(leaf) ||
                (row->second.rowid > above && row->second.rowid < below))
                continue;
            EXPECT_NE(0u, carved.count(tag)) << "deleted row " << tag << " not found";
            ++found;
        }
        EXPECT_GT(found, 0u);
    }
}

namespace {

// Whether row `id` of the table below was deleted.
bool balancedDeleted(int64_t id) {
    return id % 10 == 0 || (id >= 61 && id <= 78);
}

// Table t of rows written in the order of their keys (k 0, s "s<id>", v textOf(id)), then
// every tenth row and a run of them deleted: the leaves the run emptied are balanced with
// their neighbours.
void buildBalancedTable(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int id = 1; id <= kRows; ++id)
        db.exec("INSERT INTO t(id,k,s,v) VALUES(" + std::to_string(id) + ",0,'s" + std::to_string(id) +
                "','" + textOf(id) + "')");
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0 OR id BETWEEN 61 AND 78");
    db.close();
}

} // namespace

// A balance that empties a leaf moves the last cells of the leaf before it onto it: their
// old bytes stay in the free space of the leaf they left, each cell's start (its payload
// size and key) under a freed block's header, and the slot past that leaf's last cell
// pointer still names the last of them. With the leaf they moved to lost, that old copy is
// not offered as a deleted row, while every row deleted whose key lies outside the keys
// the lost leaf may hold still is.
TEST(DamagedPagesStale, ALeafsLastCellABalanceMovedOntoALostLeafIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildBalancedTable(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::string bytes = carvertest::ReadFile(path);
    const auto be16 = [&](size_t at) {
        return PageFormat::Be16(reinterpret_cast<const uint8_t*>(&bytes[at]));
    };
    // A leaf whose slot past its last pointer names the old cell of a row the next leaf
    // holds.
    size_t lost = 0, at = 0;
    int64_t moved = 0;
    for (size_t i = 0; i + 2 < leaves.size() && lost == 0; ++i) {
        const size_t page = size_t(leaves[i] - 1) * 1024;
        const size_t slot = page + be16(page + 8 + 2 * be16(page + 3));
        for (int64_t id : kit::RecordDamage::RowidsOn(path, "t", leaves[i + 1]))
            if (bytes.compare(slot, scatteredCell(id).size(), scatteredCell(id)) == 0)
                lost = i + 1, at = slot, moved = id;
    }
    ASSERT_NE(0u, lost) << "the fixture's balance moved no cell";
    // Its payload size and key overwritten, as a freed block's header does (no next
    // block, the cell's size).
    const std::string cell = scatteredCell(moved);
    carvertest::Patch(path, at, std::string{0, 0, 0, char(cell.size())});
    const std::vector<int64_t> before = kit::RecordDamage::RowidsOn(path, "t", leaves[lost - 1]);
    const std::vector<int64_t> after = kit::RecordDamage::RowidsOn(path, "t", leaves[lost + 1]);
    ASSERT_FALSE(before.empty() || after.empty());
    const int64_t low = *std::max_element(before.begin(), before.end());
    const int64_t high = *std::min_element(after.begin(), after.end());
    const std::set<std::string> intact = carvedTexts(path);
    carvertest::Patch(path, uint64_t(leaves[lost] - 1) * 1024, std::string(1024, '\0'));
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(moved))) << "live row " << moved << " listed as deleted";
    // The rows deleted from the leaves before and after it (the last of a leaf, whose old
    // cell that slot names, among them) are still found.
    size_t found = 0;
    for (int64_t id = 1; id <= kRows; ++id)
        if (balancedDeleted(id) && intact.count(textOf(id)) && (id < low || id > high)) {
            EXPECT_EQ(1u, carved.count(textOf(id))) << "deleted row " << id << " not found";
            ++found;
        }
    EXPECT_GT(found, 0u);
}

namespace {

// Table t as buildTable makes it, every fourth row long (textOf(id) then 900 bytes of
// 'y', most of a page): the balances a long row at the end of the table brings move rows
// between the last leaves.
void buildTableWithManyLongRows(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= kRows; ++i)
        db.insert("t", {"k", "s", "v"},
                  {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                   i % 4 == 0 ? textOf(i) + std::string(900, 'y') : textOf(i)});
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    db.close();
}

// An old copy of a row of leaf `lost` in the leaf after it (`page`): its cell lay right
// above that leaf's lowest cell, and a freed block's header now takes its first bytes.
struct CopyAboveFirstCell {
    uint32_t lost = 0, page = 0;
    int64_t copied = 0;
};

CopyAboveFirstCell findCopyAboveFirstCell(const fs::path& path) {
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    const std::string file = carvertest::ReadFile(path);
    const auto cellsOf = [&](uint32_t page) {
        std::vector<PageFormat::Cell> cells;
        const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + uint64_t(page - 1) * 1024;
        const PageFormat::PageHeader h = PageFormat::ReadPageHeader(p, page);
        for (uint32_t i = 0; i < h.cells; ++i) {
            PageFormat::Cell cell;
            if (PageFormat::ReadCell(p, PageFormat::Be16(p + h.pointers + 2 * i), 1024,
                                     PageFormat::kTableLeaf, 1024, cell))
                cells.push_back(cell);
        }
        return cells;
    };
    for (size_t i = 1; i < leaves.size() && uint64_t(leaves[i]) * 1024 <= file.size(); ++i) {
        const std::vector<PageFormat::Cell> cells = cellsOf(leaves[i]);
        if (cells.empty()) continue;
        const auto first = std::min_element(cells.begin(), cells.end(),
                                            [](const auto& a, const auto& b) { return a.key < b.key; });
        const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + uint64_t(leaves[i] - 1) * 1024;
        for (uint32_t block = PageFormat::ReadPageHeader(p, leaves[i]).firstFreeblock, n = 0;
             block != 0 && block + 16 <= 1024 && n < 256; block = PageFormat::Be16(p + block), ++n) {
            if (block != first->end) continue;
            // The block holds a whole cell of the leaf before, but for its first four bytes.
            const uint32_t size = PageFormat::Be16(p + block + 2);
            const size_t at = uint64_t(leaves[i] - 1) * 1024 + block + 4;
            for (const PageFormat::Cell& c : cellsOf(leaves[i - 1]))
                if (c.end - c.offset <= size &&
                    file.compare(at, c.end - c.offset - 4, file,
                                 uint64_t(leaves[i - 1] - 1) * 1024 + c.offset + 4,
                                 c.end - c.offset - 4) == 0)
                    return {leaves[i - 1], leaves[i], c.key};
        }
    }
    return {};
}

} // namespace

// A balance that moves a leaf's lowest rows to the leaf before it frees their cells where
// they lay, right above the cells that stay, and a freed block's header takes the start
// of the lowest (its key with it). With the leaf before it filled with random bytes, such
// an old copy of one of its rows is known by the live cell below it, the first key past
// the lost leaf's: it is not offered as a deleted row, while rows really deleted from the
// other leaves still are.
TEST(DamagedPagesStale, ACopyWithoutItsKeyAboveTheFirstRowOfTheLeafAfterALostLeafIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildTableWithManyLongRows(path);
    const CopyAboveFirstCell copy = findCopyAboveFirstCell(path);
    ASSERT_NE(0u, copy.page) << "the fixture leaves no copy above a leaf's first cell";
    kit::ScratchFolder sound{"damagedpages"};
    const fs::path intactCopy = sound.path() / "t.db";
    fs::copy_file(path, intactCopy);
    const std::set<std::string> intact = carvedTexts(intactCopy);
    const auto listed = [](const std::set<std::string>& carved, int64_t id) {
        return std::any_of(carved.begin(), carved.end(), [&](const std::string& t) {
            return t.rfind("row " + std::to_string(id) + "x", 0) == 0;
        });
    };
    ASSERT_TRUE(listed(intact, copy.copied))
        << "the intact file's carve finds no copy of row " << copy.copied;
    std::mt19937 random(copy.lost);
    std::string noise(1024, '\0');
    for (char& c : noise)
        c = char(random() & 0xff);
    carvertest::Patch(path, uint64_t(copy.lost - 1) * 1024, noise);
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_FALSE(listed(carved, copy.copied)) << "live row " << copy.copied << " listed as deleted";
    // Rows deleted from the other leaves are still found (the start of their long text).
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(intactCopy, "t", copy.lost);
    size_t deleted = 0;
    for (int id = 10; id <= kRows; id += 10)
        if (std::find(held.begin(), held.end(), id) == held.end() && listed(intact, id))
            deleted += listed(carved, id) ? 1 : 0;
    EXPECT_GT(deleted, 0u);
}

namespace {

// The guid of row `id` of the table of unique guids below.
std::string guidOf(int64_t id) {
    return "guid-" + std::to_string(id);
}

// Table t of rows whose column g is unique, written in no order of their keys, each row
// rewritten longer once a later row went in: the old version's cell is freed (its start
// under the freed block's header, its key with it) and later splits move the row itself
// to other leaves. Every tenth row is then deleted.
void buildUniqueTable(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, g TEXT UNIQUE NOT NULL, v TEXT); BEGIN");
    int previous = 0;
    for (int i = 0; i < kRows; ++i) {
        const int id = 1000 + (i * 131) % kRows;
        db.run("INSERT INTO t(id,g,v) VALUES(?1,?2,?3)", {int64_t(id), guidOf(id), textOf(id)});
        if (previous != 0)
            db.run("UPDATE t SET v = v || ?2 WHERE id = ?1", {int64_t(previous), std::string(90, 'y')});
        previous = id;
    }
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    db.close();
}

// Every record carved from table t of `db`: its key (0 when lost) and its guid.
std::vector<std::pair<int32_t, std::string>> carvedGuids(const fs::path& db) {
    kit::ScratchFolder out{"damagedpages"};
    const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver carver(&manager);
    carver.check = [](int column, uint32_t kind, const CarvedValue& v, uint32_t size) {
        return column != 1 || (kind == KindText && carvertest::IsPrintable(v, size) && size > 5);
    };
    EXPECT_TRUE(carver.Open(db.c_str(), false));
    carver.ReadLive(LiveQuery("t", "id,g"));
    EXPECT_TRUE(carver.BuildLiveCellMap());
    EXPECT_TRUE(carver.CarveTable("t"));
    std::vector<std::pair<int32_t, std::string>> guids;
    for (const carvertest::Carved& r : carver.records)
        guids.emplace_back(r.rowid, r.texts[1]);
    return guids;
}

} // namespace

// A leaf filled with random bytes takes its rows with it, and with them every trace by
// which the carver tells their old versions elsewhere from deleted rows: neither the
// leaf's bytes nor, where a freed block's header overwrote a cell's start, the key. The
// table's unique index still holds the lost rows' guids (a deleted row's entry went with
// it): a record with one of them is a copy of a live row, not offered as deleted. Rows
// really deleted are still offered.
TEST(DamagedPagesStale, CopiesWithoutTheirKeysOfALostLeafsRowsAreKnownByTheirUniqueValue) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildUniqueTable(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    // The leaf whose rows have the most copies without a key in the intact file.
    const std::vector<std::pair<int32_t, std::string>> intact = carvedGuids(path);
    uint32_t page = 0;
    size_t copies = 0;
    for (uint32_t leaf : leaves) {
        size_t n = 0;
        for (int64_t id : kit::RecordDamage::RowidsOn(path, "t", leaf))
            n += size_t(std::count(intact.begin(), intact.end(), std::make_pair(int32_t(0), guidOf(id))));
        if (n > copies) copies = n, page = leaf;
    }
    ASSERT_GT(copies, 0u) << "the fixture leaves no copy without its key";
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", page);
    std::mt19937 random(page);
    std::string noise(1024, '\0');
    for (char& c : noise)
        c = char(random() & 0xff);
    carvertest::Patch(path, uint64_t(page - 1) * 1024, noise);
    const std::vector<std::pair<int32_t, std::string>> carved = carvedGuids(path);
    for (const auto& [rowid, guid] : carved)
        for (int64_t id : held)
            EXPECT_NE(guidOf(id), guid) << "live row " << id << " listed as deleted (key " << rowid << ")";
    // Rows deleted from the other leaves are still found.
    size_t deleted = 0;
    for (int id = 1000; id < 1000 + kRows; id += 10)
        if (std::find(held.begin(), held.end(), id) == held.end())
            deleted += size_t(std::count_if(carved.begin(), carved.end(),
                                            [&](const auto& r) { return r.second == guidOf(id); }));
    EXPECT_GT(deleted, 0u);
}

// A row deleted when a later row took its unique value (an insert that replaces it) is a
// deleted row, whatever became of the later one: with the later row's leaf lost, the
// record of the row deleted, its own key read, is still offered.
TEST(DamagedPagesStale, ARowWhoseUniqueValueALostRowTookIsStillDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, g TEXT UNIQUE NOT NULL, v TEXT); BEGIN");
        for (int id = 1000; id < 1000 + kRows; ++id)
            db.run("INSERT INTO t(id,g,v) VALUES(?1,?2,?3)", {int64_t(id), guidOf(id), textOf(id)});
        db.exec("COMMIT");
        db.close();
    }
    // A row in the middle of a middle leaf, and the row written after it deleted first:
    // the row's cell then joins the freed block before it, whose header lies on that
    // row's cell, and keeps its own key.
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::vector<int64_t> middle = kit::RecordDamage::RowidsOn(path, "t", leaves[leaves.size() / 2]);
    ASSERT_GE(middle.size(), 4u);
    const int64_t replaced = middle[middle.size() / 2];
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        const std::string sql =
            "PRAGMA secure_delete=OFF; DELETE FROM t WHERE id = " + std::to_string(replaced + 1) +
            "; INSERT OR REPLACE INTO t(id,g,v) VALUES(9000,'" + guidOf(replaced) + "','" + textOf(9000) +
            "')";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    const std::pair<int32_t, std::string> deleted{int32_t(replaced), guidOf(replaced)};
    const std::vector<std::pair<int32_t, std::string>> intact = carvedGuids(path);
    ASSERT_EQ(1, std::count(intact.begin(), intact.end(), deleted)) << "the fixture keeps no key of the row";
    // The leaf of the row that took its value, filled with random bytes.
    const std::vector<uint32_t> now = kit::RecordDamage::LeafPages(path, "t");
    uint32_t page = 0;
    for (uint32_t leaf : now) {
        const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
        if (std::find(ids.begin(), ids.end(), 9000) != ids.end()) page = leaf;
    }
    ASSERT_NE(0u, page);
    std::mt19937 random(page);
    std::string noise(1024, '\0');
    for (char& c : noise)
        c = char(random() & 0xff);
    carvertest::Patch(path, uint64_t(page - 1) * 1024, noise);
    const std::vector<std::pair<int32_t, std::string>> carved = carvedGuids(path);
    EXPECT_EQ(1, std::count(carved.begin(), carved.end(), deleted));
}

// A freed page holding whole old cells of a leaf's rows (a table of their copies,
// dropped) has zeros before its first cell, as a page's unused bytes are. Read from an
// offset among those zeros, a cell's payload size, key and header pass for a record's
// last serial types and its record for their values, a record without its key. With the
// leaf lost (zeroed), the cells are read from their own start, with their keys inside
// the leaf's: none of them is offered as a deleted row, while rows really deleted from
// the other leaves still are.
TEST(DamagedPagesStale, WholeOldCellsAfterZerosAreReadWithTheirKeys) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    const std::string columns =
        "(id INTEGER PRIMARY KEY, e INTEGER, o INTEGER, f INTEGER, st INTEGER, ty INTEGER, "
        "ge INTEGER, cs INTEGER, gm INTEGER, mi INTEGER, d1 TIMESTAMP, d2 TIMESTAMP, "
        "a VARCHAR, b VARCHAR, v VARCHAR, c VARCHAR)";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t" + columns + "; BEGIN");
        for (int id = 1; id <= kRows; ++id)
            db.run(
                "INSERT INTO t VALUES(?1,20698,1600154366,0,5,20702,1600154366,0,5,20706,?2,?3,?4,?5,?6,?7)",
                {int64_t(id), 6.0e8 + id + 0.25, 6.0e8 + id + 1.25, "a-" + std::to_string(id),
                 "b-" + std::to_string(id), textOf(id), "c-" + std::to_string(id)});
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
        db.close();
    }
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 8u);
    const uint32_t leaf = leaves[leaves.size() / 2];
    std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
    std::sort(ids.begin(), ids.end());
    ASSERT_GE(ids.size(), 4u);
    const std::vector<int64_t> copied(ids.begin() + 1, ids.begin() + 3); // inside the leaf's keys
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        const std::string sql = "PRAGMA secure_delete=OFF; CREATE TABLE u" + columns +
                                "; INSERT INTO u SELECT * FROM t WHERE id IN (" + std::to_string(copied[0]) +
                                "," + std::to_string(copied[1]) + "); DROP TABLE u";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    carvertest::Patch(path, uint64_t(leaf - 1) * 1024, std::string(1024, '\0'));
    kit::ScratchFolder out{"damagedpages"};
    const std::string outDir = out.path().string() + "/", inDir = path.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver carver(&manager);
    ASSERT_TRUE(carver.Open(path.c_str(), false));
    carver.ReadLive(LiveQuery("t", "id,v"));
    ASSERT_TRUE(carver.BuildLiveCellMap());
    ASSERT_TRUE(carver.CarveTable("t"));
    std::string carvedBytes; // every value carved, side by side
    size_t deleted = 0;
    for (const carvertest::Carved& r : carver.records) {
        for (const std::string& b : r.bytes)
            carvedBytes += b;
        for (int id = 10; id <= kRows; id += 10)
            deleted += r.texts.size() > 14 && r.texts[14] == textOf(id);
    }
    for (int64_t id : copied) {
        const std::string tail = std::to_string(id) + std::string(20, 'x');
        EXPECT_EQ(std::string::npos, carvedBytes.find(tail)) << "live row " << id << " listed as deleted";
    }
    EXPECT_GT(deleted, 0u);
}

// A leaf freed when a merge moved its rows to a sibling keeps its header, its cells and
// its freed blocks. A row deleted from it before (its cell's start under its freed
// block's header, its key with it) lies among its cells, followed by the cell of the row
// next to it in key order. With the sibling lost (zeroed), that cell's key lies inside
// the lost leaf's keys, but being one of the freed leaf's own cells it tells that the
// record before it was deleted from that leaf: the row is still offered as deleted, while
// the freed leaf's copies of the lost rows are not.
TEST(DamagedPagesStale, ARowDeletedFromAFreedLeafBeforeOneOfItsCellsIsStillDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildTable(path);
    const std::vector<uint32_t> before = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(before.size(), 8u);
    // A dropped table's pages freed first, so that the leaf the merge frees joins the
    // freelist as it is. Then the leaf two to its left is thinned and the one next to it all
    // but emptied: the three merge into two, and the rightmost of them is the one let go.
    const uint32_t freed = before[6];
    const std::vector<int64_t> onFreed = kit::RecordDamage::RowidsOn(path, "t", freed);
    std::string sql = "PRAGMA secure_delete=OFF; CREATE TABLE u(x); INSERT INTO u VALUES(zeroblob(3000)),"
                      "(zeroblob(3000)),(zeroblob(3000)); DROP TABLE u;";
    const std::vector<int64_t> thinned = kit::RecordDamage::RowidsOn(path, "t", before[4]);
    for (size_t i = 8; i < thinned.size(); ++i)
        sql += "DELETE FROM t WHERE id = " + std::to_string(thinned[i]) + ";";
    const std::vector<int64_t> emptied = kit::RecordDamage::RowidsOn(path, "t", before[5]);
    for (size_t i = 1; i < emptied.size(); ++i)
        sql += "DELETE FROM t WHERE id = " + std::to_string(emptied[i]) + ";";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    const std::vector<uint32_t> after = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_EQ(after.end(), std::find(after.begin(), after.end(), freed)) << "the merge freed no leaf";
    // A row deleted from the freed leaf with both its neighbours live, the one before it
    // inside the keys of the leaf that holds it now.
    uint32_t lost = 0;
    int64_t deletedRow = 0;
    std::vector<int64_t> lostRows;
    for (int64_t id = 10; id <= kRows && lost == 0; id += 10) {
        if (std::find(onFreed.begin(), onFreed.end(), id - 1) == onFreed.end() ||
            std::find(onFreed.begin(), onFreed.end(), id + 1) == onFreed.end())
            continue;
        for (uint32_t leaf : after) {
            std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
            std::sort(ids.begin(), ids.end());
            if (ids.size() >= 3 && ids.front() < id - 1 && id - 1 < ids.back() &&
                std::binary_search(ids.begin(), ids.end(), id - 1))
                lost = leaf, deletedRow = id, lostRows = ids;
        }
    }
    ASSERT_NE(0u, lost) << "the fixture leaves no deleted row before a moved row's cell";
    const std::string bytes = carvertest::ReadFile(path);
    ASSERT_NE(std::string::npos, bytes.substr(uint64_t(freed - 1) * 1024, 1024).find(textOf(deletedRow)));
    kit::ScratchFolder sound{"damagedpages"};
    const fs::path intactCopy = sound.path() / "t.db";
    fs::copy_file(path, intactCopy);
    ASSERT_EQ(1u, carvedTexts(intactCopy).count(textOf(deletedRow)));
    carvertest::Patch(path, uint64_t(lost - 1) * 1024, std::string(1024, '\0'));
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(1u, carved.count(textOf(deletedRow))) << "deleted row " << deletedRow << " not found";
    for (int64_t id : lostRows)
        EXPECT_EQ(0u, carved.count(textOf(id))) << "live row " << id << " listed as deleted";
    EXPECT_EQ(1u, carved.count(textOf(290)));
}

// A table's root whose type byte says index page, in a file whose index holds the texts
// the carver asks for: the schema names the root as the table's, so its leaves stay the
// table's (their rows live, read through the file's pages) and the index's pages stay the
// index's; none of the index's entries is offered as a deleted row of the table, while
// the rows really deleted still are.
TEST(DamagedPagesRoot, ARootReadAsAnIndexPageKeepsItsRowsLive) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT, b BLOB);"
                "CREATE INDEX t_v ON t(v); BEGIN");
        // Every seventh row long enough to spill onto overflow pages.
        for (int i = 1; i <= kRows; ++i)
            db.insert("t", {"k", "s", "v", "b"},
                      {int64_t(i % 50), "s" + std::to_string(1000 + i), textOf(i),
                       kit::Blob{std::string(i % 7 == 0 ? 1500 : 10, char('a' + i % 26))}});
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
        db.close();
    }
    const std::set<std::string> intact = carvedTexts(path, true);
    const std::vector<Row> rows = plainRows(path, "select id,s from t order by id");
    ASSERT_TRUE(intact.count(textOf(10)));
    // The index's pages: those whose type byte is an index page's.
    std::set<uint32_t> indexPages;
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        for (size_t at = 1024; at < bytes.size(); at += 1024)
            if (bytes[at] == 0x02 || bytes[at] == 0x0A) indexPages.insert(uint32_t(at / 1024 + 1));
    }
    ASSERT_GT(indexPages.size(), 2u);
    for (const uint8_t type : {uint8_t(0x02), uint8_t(0x0A)}) {
        SCOPED_TRACE(int(type));
        kit::ScratchFolder copyDir{"damagedpages"};
        const fs::path copy = copyDir.path() / "t.db";
        fs::copy_file(path, copy);
        std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(kit::RecordDamage::RootPage(copy, "t") - 1) * 1024);
        f.put(char(type));
        f.close();
        for (const bool withFileMap : {false, true}) {
            const Read r = readRows(copy, LiveQuery("t", "id,s"), withFileMap);
            EXPECT_EQ(rows, r.rows);
            EXPECT_EQ(0, r.outcome.lost);
        }
        std::set<uint32_t> pages;
        const std::set<std::string> carved = carvedTexts(copy, true, &pages);
        for (const uint32_t page : pages)
            EXPECT_EQ(0u, indexPages.count(page)) << "a record carved from the index's page " << page;
        for (const Row& row : rows)
            if (carved.count(textOf(row.id)))
                EXPECT_EQ(1u, intact.count(textOf(row.id))) << "live row " << row.id;
        EXPECT_TRUE(carved.count(textOf(10)));
    }
}

// A zeroed root leaves every leaf of its table whole but out of SQLite's reach: their
// rows are live, though no read lists them. An old copy of one of them whose bytes differ
// from the row's live cell (a row since changed, a leaf a merge freed) is still that
// live row by its key (as are records read from inside such a copy on a freed leaf), no
// deleted row; the rows deleted from the leaves are still found.
TEST(DamagedPagesRoot, OldCopiesOfTheRowsOfAZeroedRootsLeavesAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int i = 1; i <= kRows; ++i)
            db.insert("t", {"k", "s", "v"}, {int64_t(i % 50), "s" + std::to_string(1000 + i), textOf(i)});
        // Rows deleted in the middle merge leaves (the freed ones keep their old cells),
        // and the rows left there are changed in place: their old copies no longer match
        // them.
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0;"
                "DELETE FROM t WHERE id > 100 AND id <= 200 AND id % 4 != 1;"
                "UPDATE t SET s = 'S' || substr(s, 2) WHERE id > 100 AND id <= 200");
        db.close();
    }
    const std::vector<Row> rows = plainRows(path, "select id,s from t order by id");
    // The intact file holds old copies of live rows (its carve offers them: nothing there
    // is lost).
    const std::set<std::string> intact = carvedTexts(path);
    ASSERT_TRUE(
        std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return intact.count(textOf(r.id)); }));
    kit::ScratchFolder copyDir{"damagedpages"};
    const fs::path copy = copyDir.path() / "t.db";
    fs::copy_file(path, copy);
    {
        std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(kit::RecordDamage::RootPage(copy, "t") - 1) * 1024);
        const std::string zeros(1024, '\0');
        f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    // The pages the merge freed: the freelist's trunks and the leaves they list.
    std::set<uint32_t> freed;
    {
        std::ifstream in(copy, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                   uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
        };
        for (uint32_t trunk = be32(32);
             trunk != 0 && size_t(trunk) * 1024 <= bytes.size() && freed.insert(trunk).second;
             trunk = be32(size_t(trunk - 1) * 1024)) {
            const size_t at = size_t(trunk - 1) * 1024;
            for (uint32_t i = 0; i < be32(at + 4) && i < 254; ++i)
                freed.insert(be32(at + 8 + 4 * i));
        }
    }
    ASSERT_FALSE(freed.empty());
    std::set<int64_t> live;
    for (const Row& row : rows)
        live.insert(row.id);
    for (const bool readLiveFirst : {false, true}) {
        SCOPED_TRACE(readLiveFirst);
        std::set<std::string> carved;
        for (const carvertest::Carved& r : carvedRecords(copy, readLiveFirst)) {
            carved.insert(r.texts[3]);
            EXPECT_EQ(0u, live.count(r.rowid)) << "live row " << r.rowid << " on page " << r.page;
            if (freed.count(r.page))
                for (const int64_t id : live)
                    EXPECT_EQ(std::string::npos, r.texts[3].find(textOf(id)))
                        << "live row " << id << " on freed page " << r.page;
        }
        EXPECT_TRUE(carved.count(textOf(10)));
        EXPECT_TRUE(carved.count(textOf(290)));
    }
}

// Two tables' roots zeroed: the leaves of both are reached by no tree, and a live row of
// the other table (of other columns) says nothing of this table's keys. The rows deleted
// from this table whose keys the other's live rows share are still found on the leaves
// their deletion freed.
TEST(DamagedPagesRoot, AnotherTablesLeavesReachedByNoTreeHoldBackNoDeletedRow) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT);"
                "CREATE TABLE u(id INTEGER PRIMARY KEY, w TEXT); BEGIN");
        for (int i = 1; i <= kRows; ++i) {
            db.insert("t", {"k", "s", "v"}, {int64_t(i % 50), "s" + std::to_string(1000 + i), textOf(i)});
            db.insert("u", {"w"}, {"u" + std::to_string(i) + std::string(30, 'y')});
        }
        // Whole leaves of t freed, their cells (keys with them) left as they were.
        db.exec("COMMIT; DELETE FROM t WHERE id > 100 AND id <= 200");
        db.close();
    }
    const auto deletedCarved = [](const fs::path& db) {
        std::set<int64_t> ids;
        for (const carvertest::Carved& r : carvedRecords(db))
            for (int64_t id = 101; id <= 200; ++id)
                if (r.texts[3] == textOf(id)) ids.insert(id);
        return ids;
    };
    const std::set<int64_t> intact = deletedCarved(path);
    ASSERT_FALSE(intact.empty());
    kit::ScratchFolder copyDir{"damagedpages"};
    const fs::path copy = copyDir.path() / "t.db";
    fs::copy_file(path, copy);
    {
        const std::string zeros(1024, '\0');
        std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
        for (const char* table : {"t", "u"}) {
            f.seekp(std::streamoff(kit::RecordDamage::RootPage(copy, table) - 1) * 1024);
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
    }
    EXPECT_EQ(intact, deletedCarved(copy));
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedPages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A rowid rewritten larger on its leaf (the same length, the record whole) puts the
// leaf's keys out of order. SQLite's own walk along the leaves still gives every row:
// each is read, the changed one under its new key, and nothing is told lost, in the
// table's order and sorted alike.
TEST(DamagedKeys, ARowidMadeLargerCostsNoRow) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<Row> expected = plainRows(db, plainSql(shape));
        // Two varint bytes before and after: every row past it on the leaves has a
        // smaller key.
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", 201, 16000));
        for (Row& row : expected)
            if (row.id == 201) row.id = 16000;
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        const Read r = readRows(db, q);
        ASSERT_TRUE(r.outcome.prepared);
        std::vector<Row> read = r.rows;
        if (!*shape.orderBy) {
            // The table's order is its leaves' order, the changed key where it lies.
            std::sort(read.begin(), read.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
            std::sort(expected.begin(), expected.end(),
                      [](const Row& a, const Row& b) { return a.id < b.id; });
        }
        EXPECT_EQ(expected, read);
        EXPECT_EQ(0, r.outcome.lost);
    }
}

namespace {

// `rows` sorted by key, then text: two reads that list the same rows, in whatever order,
// compare equal.
std::vector<Row> byKeyAndText(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return std::tie(a.id, a.s) < std::tie(b.id, b.s); });
    return rows;
}

} // namespace

// A rowid rewritten on its leaf to the key another row has: two rows share the key, and
// both are listed (the changed one under the key it now holds), in the table's order and
// sorted alike. Nothing is told lost.
TEST(DamagedKeys, ARowidRewrittenToAnotherRowsKeyCostsNoRow) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<Row> expected = plainRows(db, plainSql(shape));
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", 201, 151));
        for (Row& row : expected)
            if (row.id == 201) row.id = 151;
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        const Read r = readRows(db, q);
        ASSERT_TRUE(r.outcome.prepared);
        EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
        EXPECT_EQ(0, r.outcome.lost);
    }
}

// The same with a leaf damaged before the two rows sharing the key, between them or after
// them, or the leaf that holds the row whose key the other was given (no search by that key
// then reads a row, and the row in its place is read from the leaf's cells): the walk in
// the table's order has stepped past a damage (a scan of the table meets it too), and a
// sorted query fails at it, its rows then found by a walk over their keys and read again.
// The key rewritten is made smaller (the row the key finds comes first along the leaves)
// or larger (the changed row comes first). Both rows of the key are listed, sorted as the
// query says, and the loss told is the damaged leaf's rows: none where its cells survive
// (its type byte damaged), all of them where its records are gone.
TEST(DamagedKeys, ARowidRewrittenToAnotherRowsKeyPastADamagedLeafCostsNoRow) {
    enum class Leaf { First, Between, Last, OfTheKey };
    struct Case {
        const char* name;
        Leaf leaf;
        Damage damage;
    };
    const Case cases[] = {
        {"first leaf, type byte", Leaf::First, Damage::TypeByte},
        {"first leaf, records", Leaf::First, Damage::TypeAndRecords},
        {"a leaf between, type byte", Leaf::Between, Damage::TypeByte},
        {"a leaf between, records", Leaf::Between, Damage::TypeAndRecords},
        {"last leaf, type byte", Leaf::Last, Damage::TypeByte},
        {"last leaf, records", Leaf::Last, Damage::TypeAndRecords},
        {"the key's leaf, type byte", Leaf::OfTheKey, Damage::TypeByte},
        {"the key's leaf, records", Leaf::OfTheKey, Damage::TypeAndRecords},
    };
    const std::pair<int64_t, int64_t> rewrites[] = {{201, 151}, {151, 201}};
    for (const Case& c : cases)
        for (const auto& [rowid, to] : rewrites)
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rowid) + " to " +
                             std::to_string(to) + ", " + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                std::vector<Row> expected = plainRows(db, plainSql(shape));
                const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                ASSERT_GT(leaves.size(), 4u);
                const auto holds = [&](uint32_t leaf, int64_t id) {
                    return std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaf), id) != 0;
                };
                size_t at = 0;
                while (at < leaves.size() && !holds(leaves[at], 151))
                    ++at;
                size_t ofTheKey = 0;
                while (ofTheKey < leaves.size() && !holds(leaves[ofTheKey], to))
                    ++ofTheKey;
                ASSERT_LT(ofTheKey, leaves.size());
                const uint32_t damaged = c.leaf == Leaf::First ? leaves.front()
                                         : c.leaf == Leaf::Between
                                             ? leaves[std::min(at + 1, leaves.size() - 1)]
                                         : c.leaf == Leaf::Last ? leaves.back()
                                                                : leaves[ofTheKey];
                ASSERT_EQ(c.leaf == Leaf::OfTheKey, holds(damaged, 151) || holds(damaged, 201));
                const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(db, "t", damaged);
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", rowid, to));
                ASSERT_TRUE(kit::RecordDamage::DamagePage(db, damaged, c.damage));
                const bool rowsGone = c.damage == Damage::TypeAndRecords;
                if (rowsGone) expected = without(expected, {held.begin(), held.end()});
                for (Row& row : expected)
                    if (row.id == rowid) row.id = to;
                LiveQuery q("t", "id,s");
                if (*shape.where) q.Where(shape.where);
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                const Read r = readRows(db, q);
                ASSERT_TRUE(r.outcome.prepared);
                EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                if (*shape.orderBy)
                    EXPECT_TRUE(std::ranges::is_sorted(
                        r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                EXPECT_EQ(rowsGone ? int64_t(held.size()) : 0, r.outcome.lost);
                EXPECT_FALSE(r.outcome.lostAtLeast);
            }
}

// The last row of a leaf given a larger key, with the leaf after it damaged: the walk
// meets the larger key and fails right after it. Where no row has that key (one of a row
// deleted further on), a search from past the last key in its place lands on that same
// key, the leaf's keys running past its range: the rows past the damaged leaf are read
// still, those of the damaged leaf read from its cells where they survive, and what is
// told lost is that leaf's rows where its records are gone. Where a live row on a later
// leaf has it, the walk past the damaged leaf comes to the row the key finds in the tree,
// which is another row of that key (its values differ), not the changed one met again:
// both rows are listed where both meet the condition, and only the one that does where
// the other does not (a sorted read reads each row again, and the row its key finds is
// not the one the walk met). So too where the key is that of a row of the damaged leaf
// itself: the changed row is listed, and the row in its place where its cells survive.
// What is told lost is the damaged leaf's rows (no more than those where its header is
// gone), the row of the changed key among them and the changed row on the leaf before
// it not. With the file's map and without.
TEST(DamagedKeys, ALeafsLastRowidMadeLargerBeforeADamagedLeafCostsOnlyThatLeaf) {
    enum class To { NoRowsKey, LaterLeafsRow, DamagedLeafsRow };
    for (const To toWhat : {To::NoRowsKey, To::LaterLeafsRow, To::DamagedLeafsRow})
        for (const Damage damage : {Damage::TypeByte, Damage::TypeAndRecords, Damage::Header})
            for (const Shape& shape : kShapes)
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(std::string(toWhat == To::NoRowsKey ? "a key no row has, "
                                             : toWhat == To::LaterLeafsRow
                                                 ? "another live row's key, "
                                                 : "the key of a row of the damaged leaf, ") +
                                 (damage == Damage::TypeByte         ? "type byte"
                                  : damage == Damage::TypeAndRecords ? "records"
                                                                     : "header") +
                                 ", " + shape.name + (withFileMap ? ", with the file's map" : ""));
                    kit::ScratchFolder dir{"damagedpages"};
                    const fs::path db = buildTable(dir.path() / "t.db");
                    std::vector<Row> expected = plainRows(db, plainSql(shape));
                    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                    // The first leaf whose last key takes two varint bytes, as the key it is
                    // given does.
                    size_t at = 0;
                    while (at + 3 < leaves.size() &&
                           kit::RecordDamage::RowidsOn(db, "t", leaves[at]).back() < 128)
                        ++at;
                    ASSERT_LT(at + 3, leaves.size());
                    const int64_t changed = kit::RecordDamage::RowidsOn(db, "t", leaves[at]).back();
                    const uint32_t damaged = leaves[at + 1];
                    const int64_t to = toWhat == To::LaterLeafsRow
                                           ? kit::RecordDamage::RowidsOn(db, "t", leaves[at + 2]).front()
                                       : toWhat == To::DamagedLeafsRow
                                           ? kit::RecordDamage::RowidsOn(db, "t", damaged)[3]
                                           : 250;
                    ASSERT_LT(to, 16384);
                    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(db, "t", damaged);
                    ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", changed, to));
                    ASSERT_TRUE(kit::RecordDamage::DamagePage(db, damaged, damage));
                    const bool rowsGone = damage != Damage::TypeByte;
                    if (rowsGone) expected = without(expected, {held.begin(), held.end()});
                    for (Row& row : expected)
                        if (row.id == changed) row.id = to;
                    LiveQuery q("t", "id,s");
                    if (*shape.where) q.Where(shape.where);
                    if (*shape.orderBy) q.OrderBy(shape.orderBy);
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                    if (*shape.orderBy)
                        EXPECT_TRUE(std::ranges::is_sorted(
                            r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                    if (damage == Damage::Header) {
                        EXPECT_GE(r.outcome.lost, 1);
                        EXPECT_LE(r.outcome.lost, int64_t(held.size()));
                    } else {
                        EXPECT_EQ(rowsGone ? int64_t(held.size()) : 0, r.outcome.lost);
                    }
                }
}

// Reads t's id and s in `shape`'s order, with the file's map and without: `expected`, and
// exactly one row told lost.
void expectOneRowToldLost(const fs::path& db, const Shape& shape, const std::vector<Row>& expected) {
    LiveQuery q("t", "id,s");
    if (*shape.orderBy) q.OrderBy(shape.orderBy);
    for (const bool withFileMap : {false, true}) {
        SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
        const Read r = readRows(db, q, withFileMap);
        ASSERT_TRUE(r.outcome.prepared);
        EXPECT_EQ(expected, r.rows);
        EXPECT_EQ(1, r.outcome.lost);
        EXPECT_FALSE(r.outcome.lostAtLeast);
    }
}

// Makes row `id`'s text run over two overflow pages of 'y'.
void lengthenText(const fs::path& db, int64_t id) {
    sqlite3* w = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &w, SQLITE_OPEN_READWRITE, nullptr));
    const std::string update =
        "update t set s='s" + std::string(2500, 'y') + "' where id=" + std::to_string(id);
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(w, update.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(w);
}

// Zeroes the first overflow page wholly of that text (its link to the next one first), so
// that the chain ends there; false where there is none.
bool zeroFirstPageOfLongText(const fs::path& db) {
    std::string bytes;
    {
        std::ifstream in(db, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t page = 0;
    while (page * 1024 < bytes.size() && bytes.compare(page * 1024 + 4, 1020, std::string(1020, 'y')) != 0)
        ++page;
    if (page * 1024 >= bytes.size() ||
        PageFormat::Be32(reinterpret_cast<const uint8_t*>(bytes.data() + page * 1024)) == 0)
        return false;
    std::fill(bytes.begin() + std::ptrdiff_t(page * 1024), bytes.begin() + std::ptrdiff_t(page * 1024 + 1024),
              '\0');
    std::ofstream out(db, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// A rowid rewritten smaller on its leaf, to a key no row has, where SQLite cannot read
// the row's record (its record damaged; its overflow chain broken): only a walk along
// the leaves meets the row, and a search by any key passes it by. It is told lost; every
// other row is read, and nothing else is told lost, with the file's map or without.
TEST(DamagedKeys, AnUnreadableRowWhoseRowidWasMadeSmallerIsToldLost) {
    enum class Record { Damaged, ChainBroken };
    for (const Record damage : {Record::Damaged, Record::ChainBroken})
        for (const Shape& shape : {kShapes[0], kShapes[2]}) {
            SCOPED_TRACE(std::string(damage == Record::Damaged ? "record damaged, " : "chain broken, ") +
                         shape.name);
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const int64_t victim = 201;
            // The row's text made to run over two overflow pages, the first then zeroed.
            if (damage == Record::ChainBroken) lengthenText(db, victim);
            const std::vector<Row> intact = plainRows(db, plainSql(shape));
            if (damage == Record::Damaged) {
                ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", victim));
            } else {
                ASSERT_TRUE(zeroFirstPageOfLongText(db));
            }
            // 150: a key no live row has (a deleted row's), of the same varint length.
            ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, 150));
            expectOneRowToldLost(db, shape, without(intact, {victim}));
        }
}

// A rowid rewritten larger on its leaf where SQLite cannot read the row (its overflow chain
// broken): the leaf is read from the file's pages, and its cells after the changed one,
// whose keys now lie below it, are still the rows of that leaf. Rewritten to a key no row
// has or to a key a later leaf holds, only the changed row is lost, and told; every other
// row is read, some of them past SQLite (a search by key no longer finds them on the leaf).
TEST(DamagedKeys, AnUnreadableRowWhoseRowidWasMadeLargerCostsNoOtherRowOfItsLeaf) {
    for (const int64_t to : {int64_t(16000), int64_t(251)})
        for (const Shape& shape : {kShapes[0], kShapes[2]}) {
            SCOPED_TRACE("to " + std::to_string(to) + ", " + shape.name);
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            // The first row of a leaf halfway, its text made to run over two overflow pages.
            const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
            ASSERT_GT(leaves.size(), 8u);
            const int64_t victim = kit::RecordDamage::RowidsOn(db, "t", leaves[leaves.size() / 2]).front();
            lengthenText(db, victim);
            // Rows follow the changed one on its leaf.
            std::vector<int64_t> onLeaf;
            for (const uint32_t leaf : kit::RecordDamage::LeafPages(db, "t"))
                if (std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaf), victim))
                    onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
            ASSERT_GE(std::ranges::count_if(onLeaf, [&](int64_t id) { return id > victim; }), 3)
                << "victim " << victim;
            ASSERT_LT(onLeaf.back(), to);
            const std::vector<Row> intact = plainRows(db, plainSql(shape));
            // The first overflow page of the text zeroed: the chain ends there.
            ASSERT_TRUE(zeroFirstPageOfLongText(db));
            ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, to));
            expectOneRowToldLost(db, shape, without(intact, {victim}));
        }
}

// A rowid rewritten larger on its leaf where SQLite cannot read the row's record (its
// record damaged): the walk fails on it, and a search from the key after the last row it
// met lands on the changed cell (its key seems in its place to the search) while the rows
// after it on the leaf lie below its key. Made a key past every row, a deleted row's key on
// a later leaf, or another row's key on its own leaf: the row is told lost, once, and every
// other row is read (none past it skipped untold), in the table's order and sorted, with
// the file's map or without.
TEST(DamagedKeys, AnUnreadableRowWhoseRowidWasMadeLargerIsToldLostAndTheRowsAfterItRead) {
    const std::pair<int64_t, const char*> tos[] = {
        {16000, "past every row"},
        {250, "a deleted row's key on a later leaf"},
        {205, "another row's key on its leaf"},
    };
    for (const auto& [to, toName] : tos)
        for (const Shape& shape : {kShapes[0], kShapes[2]}) {
            SCOPED_TRACE(std::string(toName) + ", " + shape.name);
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const int64_t victim = 203;
            const std::vector<Row> expected = without(plainRows(db, plainSql(shape)), {victim});
            ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", victim));
            ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, to));
            expectOneRowToldLost(db, shape, expected);
        }
}

// A row SQLite cannot read (its record damaged) and, right after it on its leaf, a row
// SQLite still reads whose rowid was rewritten smaller (the same length): below the failed
// row's key within the leaf's keys, another row's key on that leaf, below the leaf's keys,
// another row's key on an earlier leaf, or the failed row's own key. A search past the
// failed row's key passes the changed row by, while a scan of the table reads it; a search
// by the failed row's own key may read the changed row in its stead. Where the failed row
// follows the last row met at once (201 after 199), the search from past that row lands on
// a changed row given the key between (200) and reads it, and then no longer comes to the
// failed row. The changed row is listed under the key it now holds, the failed row alone is
// told lost, and every other row is read, in the table's order and sorted, with the file's
// map or without.
TEST(DamagedKeys, ARowRewrittenSmallerRightAfterAnUnreadableRowIsRead) {
    struct Pair {
        int64_t failed, changed;
        const char* name;
    };
    const Pair pairs[] = {
        {203, 204, "after another row"},
        {201, 202, "after a deleted row's key"},
    };
    // 0: the failed row's own key.
    const std::pair<int64_t, const char*> tos[] = {
        {200, "below the failed row's key, within its leaf's keys"},
        {195, "another row's key on its leaf"},
        {150, "below its leaf's keys"},
        {151, "another row's key on an earlier leaf"},
        {0, "the failed row's key"},
    };
    for (const Pair& pair : pairs)
        for (const auto& [toIn, toName] : tos)
            for (const Shape& shape : {kShapes[0], kShapes[2]}) {
                SCOPED_TRACE(std::string(pair.name) + ", " + toName + ", " + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                const auto leafOf = [&](int64_t id) {
                    for (const uint32_t leaf : leaves) {
                        const std::vector<int64_t> rows = kit::RecordDamage::RowidsOn(db, "t", leaf);
                        const auto at = std::ranges::find(rows, id);
                        if (at != rows.end()) return std::make_pair(leaf, rows);
                    }
                    return std::make_pair(uint32_t(0), std::vector<int64_t>{});
                };
                const auto [leaf, onLeaf] = leafOf(pair.failed);
                ASSERT_NE(0u, leaf);
                // The two rows next to each other on one leaf, which holds 195 and not 150, 151.
                const auto failedAt = std::ranges::find(onLeaf, pair.failed);
                ASSERT_TRUE(failedAt + 1 != onLeaf.end() && failedAt[1] == pair.changed);
                ASSERT_TRUE(onLeaf.front() < 195 && 200 < pair.failed);
                ASSERT_LT(leafOf(151).first, leaf);
                ASSERT_TRUE(leafOf(150).first == 0 && leafOf(200).first == 0);
                const int64_t to = toIn == 0 ? pair.failed : toIn;
                std::vector<Row> expected = without(plainRows(db, plainSql(shape)), {pair.failed});
                for (Row& row : expected)
                    if (row.id == pair.changed) row.id = to;
                ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", pair.failed));
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", pair.changed, to));
                LiveQuery q("t", "id,s");
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                    if (*shape.orderBy)
                        EXPECT_TRUE(std::ranges::is_sorted(
                            r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                    EXPECT_EQ(1, r.outcome.lost);
                    EXPECT_FALSE(r.outcome.lostAtLeast);
                }
            }
}

// The same with the row SQLite cannot read damaged in its overflow chain (its first
// overflow page zeroed): its leaf is read from the file's pages, the row as far as its
// leaf and chain give it soundly. Lengthening the row splits its leaf where it is 203: it
// ends one leaf and the changed row begins the next, below that leaf's keys, and the walk
// starting again past the first leaf's keys passes it by; it is read by a scan back from
// there. The failed row is listed cut short and not told lost; every other row is read,
// and the changed row is listed under the key it now holds or, where it is not, told lost
// (never passed untold), in the table's order and sorted, with the file's map or without.
TEST(DamagedKeys, ARowRewrittenSmallerRightAfterARowWhoseChainBreaksIsReadOrToldLost) {
    struct Pair {
        int64_t failed, changed;
        bool oneLeaf;
        const char* name;
    };
    const Pair pairs[] = {
        {203, 204, false, "the changed row first on the next leaf"},
        {201, 202, true, "on one leaf"},
    };
    // 0: the failed row's own key.
    const std::pair<int64_t, const char*> tos[] = {
        {200, "below the failed row's key"}, {195, "another row's key on the failed row's leaf"},
        {150, "below that leaf's keys"},     {151, "another row's key on an earlier leaf"},
        {0, "the failed row's key"},
    };
    for (const Pair& pair : pairs)
        for (const auto& [toIn, toName] : tos)
            for (const Shape& shape : {kShapes[0], kShapes[2]}) {
                SCOPED_TRACE(std::string(pair.name) + ", " + toName + ", " + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                lengthenText(db, pair.failed);
                const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                size_t at = 0;
                while (at < leaves.size() &&
                       !std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), pair.failed))
                    ++at;
                ASSERT_LT(at + 1, leaves.size());
                const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaves[at]);
                const std::vector<int64_t> onNext = kit::RecordDamage::RowidsOn(db, "t", leaves[at + 1]);
                if (pair.oneLeaf) {
                    const auto failedAt = std::ranges::find(onLeaf, pair.failed);
                    ASSERT_TRUE(failedAt + 1 != onLeaf.end() && failedAt[1] == pair.changed);
                } else {
                    ASSERT_EQ(pair.failed, onLeaf.back());
                    ASSERT_EQ(pair.changed, onNext.front());
                }
                ASSERT_TRUE(std::ranges::count(onLeaf, 195) && !std::ranges::count(onLeaf, 151));
                const int64_t to = toIn == 0 ? pair.failed : toIn;
                const std::vector<Row> intact = plainRows(db, plainSql(shape));
                const auto changedAt = std::ranges::find(intact, pair.changed, &Row::id);
                ASSERT_NE(intact.end(), changedAt);
                const std::string changedText = changedAt->s;
                const std::string failedText = std::ranges::find(intact, pair.failed, &Row::id)->s;
                const std::vector<Row> others = without(intact, {pair.failed, pair.changed});
                ASSERT_TRUE(zeroFirstPageOfLongText(db));
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", pair.changed, to));
                LiveQuery q("t", "id,s");
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    std::vector<Row> rest;
                    int64_t failedRows = 0, changedRows = 0;
                    for (const Row& row : r.rows) {
                        if (row.s == changedText) {
                            EXPECT_EQ(to, row.id);
                            ++changedRows;
                        } else if (row.id == pair.failed && row.s != failedText &&
                                   failedText.compare(0, row.s.size(), row.s) == 0) {
                            ++failedRows;
                        } else {
                            rest.push_back(row);
                        }
                    }
                    EXPECT_EQ(byKeyAndText(others), byKeyAndText(rest));
                    EXPECT_EQ(1, failedRows);
                    EXPECT_LE(changedRows, 1);
                    // Passed by the search on the next leaf, it is read there by a scan
                    // back, in the table's order; a sorted read, which reads each row again
                    // by its key, reads it so where no other row holds its key.
                    const bool read = (pair.oneLeaf && toIn == 200) ||
                                      (!pair.oneLeaf && (!*shape.orderBy || toIn == 200 || toIn == 150));
                    if (read) EXPECT_EQ(1, changedRows);
                    if (*shape.orderBy)
                        EXPECT_TRUE(std::ranges::is_sorted(
                            r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                    EXPECT_EQ(changedRows == 1 ? 0 : 1, r.outcome.lost);
                    EXPECT_FALSE(r.outcome.lostAtLeast);
                }
            }
}

// A row whose rowid was made smaller on its leaf, to a key no row has, on a leaf read
// again from the file's bytes after the walk met it: the leaf's last row was deleted (the
// key its parent gives it lies past its last live row) and the leaf after it damaged (its
// type byte), so the keys past its last row cannot be read. The key given lies within the
// leaf's keys, or below them (the leaf's first row or a later one). Where SQLite cannot
// read the row's record, the walk fails on it and tells it lost; where it can, the walk
// hands it on. Either way the leaf's count of its rows does not tell it lost (again). The
// rows of the damaged leaf read from its cells, every other row is read, and no more is
// told lost than the one row, in the table's order and sorted, with the file's map or
// without.
TEST(DamagedKeys, ARowMadeSmallerIsNotToldLostAgainWithItsLeafReadFromThePages) {
    enum class To { WithinItsLeaf, BelowItsLeaf, FirstBelowItsLeaf };
    const std::pair<To, const char*> tos[] = {
        {To::WithinItsLeaf, "within its leaf's keys"},
        {To::BelowItsLeaf, "below its leaf's keys"},
        {To::FirstBelowItsLeaf, "the leaf's first row, below its keys"},
    };
    for (const bool recordDamaged : {true, false})
        for (const auto& [to, toName] : tos)
            for (const Shape& shape : {kShapes[0], kShapes[2]}) {
                SCOPED_TRACE(std::string(recordDamaged ? "record damaged, " : "record whole, ") + toName +
                             ", " + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                size_t at = 0;
                while (at < leaves.size() &&
                       !std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), 201))
                    ++at;
                ASSERT_LT(at + 1, leaves.size());
                const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaves[at]);
                // A deleted row's key, of the same varint length, below the row before the
                // victim on the leaf: the first deleted one past the leaf's first row (the
                // victim the first row past the next deleted one), or one below the leaf's
                // first row.
                const int64_t key =
                    to == To::WithinItsLeaf ? (onLeaf.front() / 10 + 1) * 10 : (onLeaf.front() / 10 - 2) * 10;
                const int64_t victim =
                    to == To::FirstBelowItsLeaf ? onLeaf.front()
                    : to == To::BelowItsLeaf
                        ? onLeaf[1]
                        : *std::ranges::find_if(onLeaf, [&](int64_t id) { return id > key + 10; });
                ASSERT_GE(key, 128);
                // Rows after the victim on the leaf once its last is deleted.
                ASSERT_LT(std::ranges::find(onLeaf, victim) - onLeaf.begin() + 2,
                          std::ptrdiff_t(onLeaf.size()));
                {
                    sqlite3* w = nullptr;
                    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &w, SQLITE_OPEN_READWRITE, nullptr));
                    const std::string del = "delete from t where id=" + std::to_string(onLeaf.back());
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(w, del.c_str(), nullptr, nullptr, nullptr));
                    sqlite3_close(w);
                }
                ASSERT_EQ(std::vector<int64_t>(onLeaf.begin(), onLeaf.end() - 1),
                          kit::RecordDamage::RowidsOn(db, "t", leaves[at]));
                std::vector<Row> expected = plainRows(db, plainSql(shape));
                if (recordDamaged) {
                    ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", victim));
                    expected = without(expected, {victim});
                }
                for (Row& row : expected)
                    if (row.id == victim) row.id = key;
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, key));
                ASSERT_TRUE(kit::RecordDamage::DamagePage(db, leaves[at + 1], Damage::TypeByte));
                LiveQuery q("t", "id,s");
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                    EXPECT_EQ(recordDamaged ? 1 : 0, r.outcome.lost);
                    EXPECT_FALSE(r.outcome.lostAtLeast);
                }
            }
}

// A rowid rewritten smaller on its leaf to the key of another live row, on the leaf before
// or just before it on its own leaf, the leaf then read from the file's pages: its changed
// cell is not taken there (its key lies outside the keys the leaf's parents give it, or a
// row taken there holds it). The walk's handing on of the other row of that key does not
// make the changed one dealt with:
// - the root read as a leaf (every leaf read from the pages): the changed row is told
//   lost, once;
// - the leaf's last row deleted and the leaf after it damaged (its type byte), the leaf
//   read again after SQLite's walk met both rows of the key and handed both on: nothing
//   is told lost.
// Every other row is read, with the file's map or without.
TEST(DamagedKeys, ARowGivenAnotherLiveRowsKeyIsToldLostOnlyWhereNotHandedOn) {
    for (const bool onLeafBefore : {true, false})
        for (const bool rootMisread : {true, false})
            for (const Shape& shape : {kShapes[0], kShapes[2]}) {
                SCOPED_TRACE(
                    std::string(onLeafBefore ? "a key of the leaf before, " : "a key of its leaf, ") +
                    (rootMisread ? "root read as a leaf, " : "the leaf after damaged, ") + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                size_t at = 0;
                while (at < leaves.size() &&
                       !std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), 201))
                    ++at;
                ASSERT_TRUE(at > 0 && at + 1 < leaves.size());
                const std::vector<int64_t> before = kit::RecordDamage::RowidsOn(db, "t", leaves[at - 1]);
                const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaves[at]);
                ASSERT_GE(before.size(), 2u);
                ASSERT_GE(onLeaf.size(), 4u);
                // The second row of the leaf takes the key of the second row of the leaf
                // before, or of the first row of its own leaf (keys of the same varint
                // length).
                const int64_t victim = onLeaf[1], key = onLeafBefore ? before[1] : onLeaf[0];
                ASSERT_GE(key, 128);
                if (!rootMisread) {
                    sqlite3* w = nullptr;
                    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &w, SQLITE_OPEN_READWRITE, nullptr));
                    const std::string del = "delete from t where id=" + std::to_string(onLeaf.back());
                    EXPECT_EQ(SQLITE_OK, sqlite3_exec(w, del.c_str(), nullptr, nullptr, nullptr));
                    sqlite3_close(w);
                }
                std::vector<Row> expected = plainRows(db, plainSql(shape));
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, key));
                if (rootMisread) {
                    ASSERT_TRUE(kit::RecordDamage::DamagePage(
                        db, uint32_t(kit::RecordDamage::RootPage(db, "t")), Damage::KindFlipped));
                    expectOneRowToldLost(db, shape, without(expected, {victim}));
                    continue;
                }
                ASSERT_TRUE(kit::RecordDamage::DamagePage(db, leaves[at + 1], Damage::TypeByte));
                for (Row& row : expected)
                    if (row.id == victim) row.id = key;
                LiveQuery q("t", "id,s");
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                    EXPECT_EQ(0, r.outcome.lost);
                    EXPECT_FALSE(r.outcome.lostAtLeast);
                }
            }
}

// The second row of a leaf rewritten smaller, below every key of its leaf (the key of a
// live row of an earlier leaf, or of none), and the leaf before damaged (its type byte):
// read from the file's pages, that leaf is read past, and the walk started again at the
// next leaf's first key lands past the first two cells there, whose keys are now out of
// order. That leaf's rows are read all the same, and the changed row, which no search by
// its key finds, is told lost, once.
TEST(DamagedKeys, ARowMadeSmallerOnTheLeafAfterALeafReadFromThePagesIsToldLost) {
    for (const bool liveKey : {true, false})
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(std::string(liveKey ? "a live row's key, " : "no row's key, ") + shape.name);
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
            size_t at = 0;
            while (at < leaves.size() &&
                   !std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), 201))
                ++at;
            ASSERT_TRUE(at > 1 && at < leaves.size());
            const std::vector<int64_t> earlier = kit::RecordDamage::RowidsOn(db, "t", leaves[at - 2]);
            const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaves[at]);
            ASSERT_GE(earlier.size(), 2u);
            ASSERT_GE(onLeaf.size(), 4u);
            // Keys of the same varint length: a live row's, or a deleted row's (every tenth).
            const int64_t victim = onLeaf[1], key = liveKey ? earlier[1] : (earlier[1] / 10) * 10;
            ASSERT_GE(key, 128);
            std::vector<Row> expected = plainRows(db, plainSql(shape));
            ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, key));
            ASSERT_TRUE(kit::RecordDamage::DamagePage(db, leaves[at - 1], Damage::TypeByte));
            LiveQuery q("t", "id,s");
            if (*shape.where) q.Where(shape.where);
            if (*shape.orderBy) q.OrderBy(shape.orderBy);
            for (const bool withFileMap : {false, true}) {
                SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                const Read r = readRows(db, q, withFileMap);
                ASSERT_TRUE(r.outcome.prepared);
                EXPECT_EQ(without(expected, {victim}), r.rows);
                EXPECT_EQ(1, r.outcome.lost);
                EXPECT_FALSE(r.outcome.lostAtLeast);
            }
        }
}

// A rowid rewritten on its leaf beside a leaf read from the file's pages (its child
// pointer now names a page past the end, or a later leaf, whose rows SQLite then reads
// in its place too). Made larger, the key is met out of order before that leaf: it says
// nothing of where the walk is, and the rows between are still read. Made another row's
// key past that leaf (the walk started again past the damage), the two rows sharing the
// key are both listed, the lost leaf's own key among them. Nothing is told lost.
TEST(DamagedKeys, ARowidRewrittenBesideALeafReadFromThePagesCostsNoRow) {
    struct Case {
        const char* name;
        int64_t to;  // 0: the last key of the leaf whose pointer changes
        int changed; // the leaf whose pointer changes, counted from the rewritten row's
        int names;   // the leaf the pointer names instead, counted alike (0: a page past the end)
    };
    const Case cases[] = {
        {"made larger, a later leaf's pointer changed", 16000, 2, 0},
        {"another row's key, an earlier leaf's pointer changed", 199, -2, 0},
        {"the key of a row on the leaf before, whose pointer names a later leaf", 0, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<Row> expected = plainRows(db, plainSql(kShapes[0]));
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
        size_t at = 0;
        while (at < leaves.size() &&
               !std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), 201))
            ++at;
        ASSERT_LT(at, leaves.size());
        const int64_t changed = int64_t(at) + c.changed;
        ASSERT_TRUE(changed > 0 && changed + 1 < int64_t(leaves.size()));
        ASSERT_LT(at + size_t(c.names), leaves.size());
        const int64_t to = c.to ? c.to : kit::RecordDamage::RowidsOn(db, "t", leaves[size_t(changed)]).back();
        ASSERT_GE(to, 128);
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", 201, to));
        for (Row& row : expected)
            if (row.id == 201) row.id = to;
        // The root's cell naming that leaf names a page past the end, or a later leaf.
        const int64_t root = kit::RecordDamage::RootPage(db, "t");
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<uint8_t> page(1024);
        f.seekg(std::streamoff(root - 1) * 1024);
        ASSERT_TRUE(f.read(reinterpret_cast<char*>(page.data()), 1024));
        ASSERT_EQ(5, page[0]);
        bool named = false;
        for (uint32_t i = 0; i < PageFormat::Be16(page.data() + 3); ++i) {
            uint8_t* child = page.data() + PageFormat::Be16(page.data() + 12 + 2 * i);
            if (PageFormat::Be32(child) != leaves[size_t(changed)]) continue;
            const uint32_t target =
                c.names ? leaves[at + size_t(c.names)] : uint32_t(fs::file_size(db) / 1024 + 2);
            for (int b = 0; b < 4; ++b)
                child[b] = uint8_t(target >> (24 - 8 * b));
            named = true;
        }
        ASSERT_TRUE(named);
        f.seekp(std::streamoff(root - 1) * 1024);
        ASSERT_TRUE(f.write(reinterpret_cast<const char*>(page.data()), 1024));
        f.close();
        const Read r = readRows(db, LiveQuery("t", "id,s"));
        ASSERT_TRUE(r.outcome.prepared);
        EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
        EXPECT_EQ(0, r.outcome.lost);
    }
}

// A row SQLite cannot read whose overflow chain was broken (its first overflow page zeroed),
// so that its leaf is read from the file's pages, and on the leaf after it a rowid
// rewritten smaller (the same length) on the cell a search by key tries first: to a key
// no row has, or to another live row's key on an earlier leaf. The broken row is its
// leaf's first (the walk fails on it) or comes after other rows there (the walk meets
// the leaf before it fails). The walk goes on past the leaf read from the pages by a
// search that passes the changed cell and the cells before it by, while the walk alone
// would meet them: they are read all the same (the changed row under the key it now
// holds), and every other row is read, in the table's order and sorted, with the file's
// map or without. The broken row is listed with what its leaf holds of it, or told lost;
// nothing else is told lost.
TEST(DamagedKeys, RowsASearchPastALeafReadFromThePagesPassesByAreRead) {
    const std::pair<int64_t, const char*> tos[] = {
        {150, "a key no row has"},
        {151, "another row's key on an earlier leaf"},
    };
    for (const bool firstOfLeaf : {true, false})
        for (const auto& [to, toName] : tos)
            for (const Shape& shape : {kShapes[0], kShapes[2]}) {
                SCOPED_TRACE(
                    std::string(firstOfLeaf ? "its leaf's first row, " : "after rows of its leaf, ") +
                    toName + ", " + shape.name);
                kit::ScratchFolder dir{"damagedpages"};
                const fs::path db = buildTable(dir.path() / "t.db");
                const auto leafAt = [&](const std::vector<uint32_t>& leaves, int64_t id) {
                    for (size_t at = 0; at < leaves.size(); ++at)
                        if (std::ranges::count(kit::RecordDamage::RowidsOn(db, "t", leaves[at]), id))
                            return at;
                    return leaves.size();
                };
                std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
                ASSERT_LT(leafAt(leaves, 201), leaves.size());
                const int64_t victim =
                    firstOfLeaf ? kit::RecordDamage::RowidsOn(db, "t", leaves[leafAt(leaves, 201)]).front()
                                : 201;
                lengthenText(db, victim);
                leaves = kit::RecordDamage::LeafPages(db, "t");
                const size_t at = leafAt(leaves, victim);
                ASSERT_LT(at + 1, leaves.size());
                ASSERT_LT(leafAt(leaves, 151), at);
                ASSERT_EQ(firstOfLeaf, kit::RecordDamage::RowidsOn(db, "t", leaves[at]).front() == victim);
                // The cell a search by key tries first on the leaf after: the middle one,
                // with cells before it.
                const std::vector<int64_t> next = kit::RecordDamage::RowidsOn(db, "t", leaves[at + 1]);
                ASSERT_GE(next.size(), 4u);
                const int64_t changed = next[(next.size() - 1) / 2];
                std::vector<Row> expected = plainRows(db, plainSql(shape));
                const std::string text = std::ranges::find(expected, victim, &Row::id)->s;
                expected = without(expected, {victim});
                for (Row& row : expected)
                    if (row.id == changed) row.id = to;
                ASSERT_TRUE(zeroFirstPageOfLongText(db));
                ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", changed, to));
                LiveQuery q("t", "id,s");
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                for (const bool withFileMap : {false, true}) {
                    SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                    const Read r = readRows(db, q, withFileMap);
                    ASSERT_TRUE(r.outcome.prepared);
                    std::vector<Row> others, broken;
                    for (const Row& row : r.rows)
                        (row.id == victim ? broken : others).push_back(row);
                    EXPECT_EQ(byKeyAndText(expected), byKeyAndText(others));
                    ASSERT_LE(broken.size(), 1u);
                    if (!broken.empty()) EXPECT_EQ(0u, text.find(broken[0].s));
                    if (*shape.orderBy)
                        EXPECT_TRUE(std::ranges::is_sorted(
                            r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                    EXPECT_EQ(broken.empty() ? 1 : 0, r.outcome.lost);
                    EXPECT_FALSE(r.outcome.lostAtLeast);
                }
            }
}

// A short readable leaf between two damaged ones (a few long rows on it) is read whole:
// the walk knows each leaf's keys from the pages above, where a search for readable keys
// by growing steps would leap from the first damaged leaf into the second.
TEST(DamagedPagesBetween, AShortReadableLeafBetweenTwoDamagedOnesIsRead) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT); BEGIN");
        for (int i = 1; i <= 200; ++i)
            db.insert("t", {"s"}, {std::string(i == 101 || i == 102 ? 450 : 30, char('a' + i % 26))});
        db.exec("COMMIT");
    }
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    size_t shortLeaf = 0;
    for (size_t i = 1; i + 1 < leaves.size() && !shortLeaf; ++i)
        if (kit::RecordDamage::RowidsOn(path, "t", leaves[i]).size() <= 5) shortLeaf = i;
    ASSERT_GT(shortLeaf, 0u);
    const std::vector<int64_t> between = kit::RecordDamage::RowidsOn(path, "t", leaves[shortLeaf]);
    std::set<int64_t> held;
    for (size_t i : {shortLeaf - 1, shortLeaf + 1}) {
        for (int64_t id : kit::RecordDamage::RowidsOn(path, "t", leaves[i]))
            held.insert(id);
        ASSERT_TRUE(kit::RecordDamage::DamagePage(path, leaves[i], Damage::Header));
    }
    const Read r = readRows(path, LiveQuery("t", "id,s"));
    std::set<int64_t> read;
    for (const Row& row : r.rows)
        read.insert(row.id);
    for (int64_t id : between)
        EXPECT_EQ(1u, read.count(id)) << "row " << id << " of the readable leaf between";
    EXPECT_EQ(size_t(200) - held.size(), r.rows.size());
}

// Leaves no tree reaches that the damaged root does not name (here those of a table
// whose schema entry is gone, of the same shape) are no rows of the damaged table: they
// are not read as its rows. Its own leaves, which the root's cells still name, are.
TEST(DamagedPagesBetween, LeavesTheDamagedRootDoesNotNameAreNotTakenIn) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT); CREATE TABLE gone(id INTEGER PRIMARY KEY, s "
                "TEXT);"
                "BEGIN");
        for (int i = 1; i <= 200; ++i) {
            db.insert("t", {"s"}, {"kept " + std::to_string(i) + std::string(30, 'k')});
            db.insert("gone", {"s"}, {"foreign " + std::to_string(i) + std::string(30, 'f')});
        }
        db.exec("COMMIT; PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name='gone';"
                "PRAGMA writable_schema=OFF");
    }
    ASSERT_TRUE(kit::RecordDamage::DamagePage(path, uint32_t(kit::RecordDamage::RootPage(path, "t")),
                                              Damage::Header));
    const Read r = readRows(path, LiveQuery("t", "id,s"));
    ASSERT_EQ(200u, r.rows.size());
    for (const Row& row : r.rows)
        EXPECT_EQ(0u, row.s.rfind("kept ", 0)) << row.s;
    EXPECT_EQ(200, r.outcome.recovered);
}

// A record on a damaged leaf whose header's sizes add up past 2^64: two texts of
// 2^63 - 7 bytes and a blob of 34 come, modulo 2^64, to the 20 bytes it holds. It is no
// row (SQLite refuses it too); the leaf's other rows are read and the one told lost.
TEST(DamagedPagesRecord, SizesThatWrapAroundAreNoRow) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    constexpr int64_t kId = 151;
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        // Row kId's record is 40 bytes: a header of 5, then 1 + 5 + 29 content bytes.
        for (int64_t i = 1; i <= kRows; ++i)
            db.insert("t", {"k", "s", "v"},
                      {int64_t(7), "s" + std::to_string(1000 + i), std::string(i == kId ? 29 : 40, 'w')});
        db.exec("COMMIT");
    }
    const std::vector<Row> intact = plainRows(path, "select id,s from t order by id");
    std::string record = "\x14" + std::string(18, '\xff') + "\x50";
    record += std::string(20, 'z');
    ASSERT_TRUE(kit::RecordDamage::RewriteRecord(path, "t", kId, record));
    uint32_t leaf = 0;
    for (uint32_t page : kit::RecordDamage::LeafPages(path, "t")) {
        const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", page);
        if (std::find(ids.begin(), ids.end(), kId) != ids.end()) leaf = page;
    }
    ASSERT_NE(0u, leaf);
    ASSERT_TRUE(kit::RecordDamage::DamagePage(path, leaf, Damage::TypeByte));
    const Read r = readRows(path, LiveQuery("t", "id,s"));
    ASSERT_TRUE(r.outcome.prepared);
    EXPECT_EQ(without(intact, {kId}), r.rows);
    EXPECT_EQ(1, r.outcome.lost);
    EXPECT_FALSE(r.outcome.lostAtLeast);
}

// A leaf zeroed whole tells nothing of its rows; a count of the table through its index
// (reading none of the table's pages) does: the rows it counts that were not read are
// those the leaf held. So too where another leaf's type byte makes it read as an
// interior page, whose rows SQLite misreads and are read from its bytes: that count
// reads no page SQLite misreads, and the second damage changes nothing of what is told.
// (A lower bound still where the keys leave room for more rows than it counts.)
TEST(DamagedPagesCounted, RowsOfAZeroedLeafAreCountedThroughAnIndexBesideALeafReadAsInterior) {
    kit::ScratchFolder sound{"damagedpages"};
    const fs::path intactDb = buildTable(sound.path() / "t.db", true);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(intactDb, "t");
    ASSERT_GE(leaves.size(), 8u);
    const uint32_t zeroed = leaves[3];
    const std::vector<int64_t> onZeroed = kit::RecordDamage::RowidsOn(intactDb, "t", zeroed);
    const std::set<int64_t> held(onZeroed.begin(), onZeroed.end());
    ASSERT_FALSE(held.empty());
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path zeroedOnly = dir.path() / "zeroed.db", both = dir.path() / "both.db";
    fs::copy_file(intactDb, zeroedOnly);
    carvertest::Patch(zeroedOnly, uint64_t(zeroed - 1) * 1024, std::string(1024, '\0'));
    fs::copy_file(zeroedOnly, both);
    ASSERT_TRUE(kit::RecordDamage::DamagePage(both, leaves[6], Damage::KindFlipped));
    for (size_t s = 0; s < std::size(kShapes) * 2; ++s) {
        const bool withFileMap = s >= std::size(kShapes);
        const Shape& shape = kShapes[s % std::size(kShapes)];
        SCOPED_TRACE(std::string(shape.name) + (withFileMap ? ", with the file's map" : ""));
        const std::vector<Row> intact = plainRows(intactDb, plainSql(shape));
        const std::vector<Row> want = without(intact, held);
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        const Read one = readRows(zeroedOnly, q, withFileMap), two = readRows(both, q, withFileMap);
        ASSERT_TRUE(one.outcome.prepared && two.outcome.prepared);
        EXPECT_EQ(want, one.rows);
        EXPECT_EQ(want, two.rows);
        EXPECT_GT(two.outcome.recovered, 0);
        EXPECT_EQ(int64_t(intact.size() - want.size()), one.outcome.lost);
        EXPECT_EQ(int64_t(intact.size() - want.size()), two.outcome.lost);
        EXPECT_EQ(one.outcome.lostAtLeast, two.outcome.lostAtLeast);
    }
}

// A parser's read notes the rows it read past a damaged page (nothing lost), and rows
// it lost with whether the count is a lower bound.
TEST(DamagedPagesNoted, ParserNotesRowsReadPastAndLost) {
    for (const Damage damage : {Damage::TypeByte, Damage::TypeAndRecords, Damage::Header}) {
        SCOPED_TRACE(int(damage));
        DamagedTable t({"", Place::MiddleLeaf, damage});
        const std::string outDir = (t.dir.path() / "out").string() + "/", inDir = t.dir.path().string() + "/";
        CScanManager manager(0x20, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
        carvertest::TestCarver parser(&manager, 0x20);
        ASSERT_TRUE(parser.Open(t.db.c_str(), false));
        const int intact = kRows - kRows / 10;
        const int lost = damage == Damage::TypeByte ? 0 : int(t.held.size());
        EXPECT_EQ(intact - lost, parser.ReadLive(LiveQuery("t", "id,s")));
        ASSERT_EQ(1u, manager.losses.size());
        const ScanLoss& loss = manager.losses[0];
        EXPECT_EQ(0x20u, loss.dataType);
        EXPECT_NE(std::string::npos, loss.what.find("t.db, table t"));
        if (damage == Damage::TypeByte) {
            EXPECT_EQ(ScanLoss::Kind::ReadPastDamage, loss.kind);
            EXPECT_EQ(int64_t(t.held.size()), loss.count);
        } else {
            EXPECT_EQ(ScanLoss::Kind::UnreadableRows, loss.kind);
            EXPECT_EQ(damage == Damage::Header, loss.atLeast);
            if (damage == Damage::TypeAndRecords) {
                EXPECT_EQ(lost, loss.count);
            }
        }
    }
}

// A connection that reads a write-ahead log sees the log's newest committed copy of a
// page: so do the pages a read past damage works from. Bytes appended to the log that
// are no frame of it change nothing.
TEST(DamagedPagesLog, PagesTheLogHoldsAreReadFromIt) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "w.db";
    {
        sqlite3* w = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &w));
        sqlite3_db_config(w, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(w,
                               "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;"
                               "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<80)"
                               " INSERT INTO t(s) SELECT 'stored text ' || i FROM n;"
                               "PRAGMA wal_checkpoint(TRUNCATE);"
                               "UPDATE t SET s='logged text' WHERE id=40;",
                               nullptr, nullptr, nullptr));
        sqlite3_close(w);
    }
    ASSERT_GT(fs::file_size(dir.path() / "w.db-wal"), 0u);
    uint32_t leaf = 0;
    for (uint32_t page : kit::RecordDamage::LeafPages(path, "t")) {
        const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", page);
        if (std::count(ids.begin(), ids.end(), 40)) leaf = page;
    }
    ASSERT_GT(leaf, 1u);
    std::ofstream(dir.path() / "w.db-wal", std::ios::binary | std::ios::app) << std::string(1048, 'z');

    sqlite3* db = openReadOnlyDatabaseWithLog(path.string());
    ASSERT_NE(nullptr, db);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr));
    ConnectionPages pages(db);
    ASSERT_TRUE(pages.Open());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pages.Read(leaf, bytes));
    const std::string page(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos, page.find("logged text"));
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, file.find("logged text")) << "the change must lie in the log alone";
    sqlite3_close(db);
}

// Where the file's pages cannot be read (here the header names no text encoding, which
// SQLite reads as UTF-8 while a read of the pages refuses it), the rows past a damaged
// first leaf are found by searching for the first key readable again, from the smallest
// key there is: the search must reach past every key below zero to the table's own.
TEST(DamagedPagesWithoutTheFile, RowsPastADamagedFirstLeafAreFoundByTheirKeys) {
    kit::ScratchFolder sound{"damagedpages"};
    const std::vector<Row> intact =
        plainRows(buildTable(sound.path() / "t.db"), "select id,s from t order by id");
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = buildTable(dir.path() / "t.db");
    const uint32_t leaf = kit::RecordDamage::PagesAt(path, "t", Place::FirstLeaf).front();
    const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", leaf);
    const std::set<int64_t> held(ids.begin(), ids.end());
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(kit::RecordDamage::DamagePage(path, leaf, Damage::Header));
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(56);
        f.write("\0\0\0\0", 4);
    }
    const Read r = readRows(path, LiveQuery("t", "id,s"));
    ASSERT_TRUE(r.outcome.prepared);
    EXPECT_EQ(without(intact, held), r.rows);
    EXPECT_EQ(0, r.outcome.recovered) << "the rows were to be read without the file's pages";
    EXPECT_TRUE(r.outcome.lostAtLeast);
    EXPECT_GE(r.outcome.lost, 1);
    EXPECT_LE(r.outcome.lost, int64_t(held.size()));
}

// Reads table t of the cut file at `path`: `remaining` rows live, only rows told lost,
// no live row carved as deleted (of those the intact file did not carve already), the
// deleted rows of the leaves that remain still carved.
static void expectCutFileRead(const fs::path& dir, const fs::path& path, int64_t remaining,
                              const std::set<std::string>& intactCarved) {
    const std::string outDir = (dir / "out").string() + "/", inDir = dir.string() + "/";
    CScanManager manager(0x20, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver parser(&manager, 0x20);
    ASSERT_TRUE(parser.Open(path.c_str(), false));
    EXPECT_EQ(remaining, parser.ReadLive(LiveQuery("t", "id,s")));
    ASSERT_FALSE(manager.losses.empty());
    for (const ScanLoss& loss : manager.losses)
        EXPECT_EQ(ScanLoss::Kind::UnreadableRows, loss.kind) << loss.what;
    const std::set<std::string> carved = carvedTexts(path);
    for (int64_t id = 1; id <= kRows; ++id)
        if (id % 10 != 0 && carved.count(textOf(id)))
            EXPECT_EQ(1u, intactCarved.count(textOf(id))) << "live row " << id << " carved";
    EXPECT_TRUE(carved.count(textOf(10)));
}

// A file cut at a page (a copy that stopped early), alone or with its page size field
// damaged too: SQLite refuses it whole, yet the rows of every leaf that remains are read
// live, the rows of the leaves cut off are told lost, and none of them is carved as a
// deleted row.
TEST(DamagedPagesCut, RowsOfTheLeavesThatRemainAreReadLive) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path sound = buildTable(dir.path() / "sound.db");
    const std::set<std::string> intactCarved = carvedTexts(sound);
    std::ifstream in(sound, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t pages = uint32_t(whole.size() / 1024);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(sound, "t");
    for (const uint32_t kept : {pages / 2, pages * 3 / 4}) {
        for (const bool sizeDamaged : {false, true}) {
            SCOPED_TRACE("cut after " + std::to_string(kept) + " of " + std::to_string(pages) + " pages" +
                         (sizeDamaged ? ", page size field zeroed" : ""));
            std::string bytes = whole.substr(0, size_t(kept) * 1024);
            if (sizeDamaged) bytes[16] = bytes[17] = 0;
            const fs::path path = dir.path() / "t.db";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            int64_t remaining = 0;
            for (uint32_t leaf : leaves)
                if (leaf <= kept) remaining += int64_t(kit::RecordDamage::RowidsOn(sound, "t", leaf).size());
            ASSERT_GT(remaining, 0);

            expectCutFileRead(dir.path(), path, remaining, intactCarved);
        }
    }
}

// A balance that hands a leaf's last cell to the leaf after it frees the cell where it
// lies, at the start of the leaf's cells: the leaf's cells then start past it, the freed
// block's header takes the cell's payload size and key, and the slot past the leaf's
// last cell pointer names it still. With the file cut right after that leaf, the leaf the
// cell went to and the interior page above both are gone, so no parent bounds the leaf's
// keys any more; the entries of the table's index (one of no unique values) name keys past
// the leaf's own that no leaf left holds, so a leaf the cut took follows it, and the old
// copy is not offered as a deleted row. The rows deleted from the leaves that remain
// still are.
TEST(DamagedPagesCut, ALeafsLastCellHandedToALeafTheCutTookIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    constexpr int kMany = 1200;
    constexpr uint64_t kPage = 512;
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT);"
                "CREATE INDEX ts ON t(s); BEGIN");
        for (int id = 1; id <= kMany; ++id)
            db.exec("INSERT INTO t(id,k,s,v) VALUES(" + std::to_string(id) + ",0,'s" + std::to_string(id) +
                    "','" + textOf(id) + "')");
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    }
    std::string bytes = carvertest::ReadFile(path);
    const auto page = [&](uint64_t number) {
        return reinterpret_cast<uint8_t*>(&bytes[(number - 1) * kPage]);
    };
    // The root's children are interior pages (three levels), written after the leaves
    // they held first.
    const uint64_t root = uint64_t(kit::RecordDamage::RootPage(path, "t"));
    const PageFormat::PageHeader rh = PageFormat::ReadPageHeader(page(root), root);
    ASSERT_EQ(PageFormat::kTableInterior, rh.type);
    uint64_t interior = rh.rightChild;
    for (uint32_t i = 0; i < rh.cells; ++i) {
        const uint8_t* cell = page(root) + PageFormat::Be16(page(root) + rh.pointers + 2 * i);
        interior = std::min<uint64_t>(interior,
                                      (uint64_t(PageFormat::Be16(cell)) << 16) | PageFormat::Be16(cell + 2));
    }
    ASSERT_EQ(PageFormat::kTableInterior, page(interior)[0]) << "the table has three levels";
    // A leaf in the middle of that interior page's, whose next leaf lies after it in the
    // file.
    const PageFormat::PageHeader ih = PageFormat::ReadPageHeader(page(interior), interior);
    ASSERT_GT(ih.cells, 8u);
    const uint8_t* const named =
        page(interior) + PageFormat::Be16(page(interior) + ih.pointers + 2 * (ih.cells / 2));
    const uint32_t leaf = (uint32_t(PageFormat::Be16(named)) << 16) | PageFormat::Be16(named + 2);
    ASSERT_LT(leaf, interior);
    const std::vector<int64_t> kept = kit::RecordDamage::RowidsOn(path, "t", leaf);
    ASSERT_GT(kept.size(), 2u);
    const int64_t moved = kept.back(), highest = kept[kept.size() - 2];
    ASSERT_GE(moved, 128) << "the cell's payload size, key and header size lie under the block's header";
    const std::set<std::string> intact = carvedTexts(path);

    // The leaf's last cell, at the start of its cells, handed on.
    uint8_t* const p = page(leaf);
    const PageFormat::PageHeader h = PageFormat::ReadPageHeader(p, leaf);
    const uint32_t start = PageFormat::Be16(p + h.pointers + 2 * (h.cells - 1));
    ASSERT_EQ(h.contentStart, start);
    const uint32_t size = uint32_t(scatteredCell(moved).size());
    ASSERT_EQ(0, bytes.compare(size_t(leaf - 1) * kPage + start, size, scatteredCell(moved)));
    const auto put16 = [](uint8_t* at, uint32_t v) {
        at[0] = uint8_t(v >> 8);
        at[1] = uint8_t(v);
    };
    put16(p + 3, h.cells - 1);
    put16(p + 5, start + size);
    put16(p + start, 0);
    put16(p + start + 2, size);
    // The cut.
    bytes.resize(size_t(leaf) * kPage);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(moved))) << "live row " << moved << " listed as deleted";
    size_t found = 0;
    for (int64_t id = 10; id <= highest; id += 10)
        if (intact.count(textOf(id))) {
            EXPECT_EQ(1u, carved.count(textOf(id))) << "deleted row " << id << " not found";
            ++found;
        }
    EXPECT_GT(found, 0u);
}

// A file cut between a leaf and the overflow chain of one of its rows: the leaf's cells
// all read, that row alone is lost, and the rows deleted from the leaf (their keys among
// its live ones) are still found. Only the lost row's key may be a live row's, not the
// leaf's whole range.
TEST(DamagedPagesCut, RowsDeletedFromALeafWhoseLongRowsChainTheCutTookAreFound) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    constexpr uint64_t kPage = 512;
    constexpr int kRows = 120, kLong = 43;
    uint32_t leaf = 0;
    std::vector<int64_t> onLeaf, deleted;
    {
        kit::FixtureDb db(path, int(kPage));
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int id = 1; id <= kRows; ++id)
            db.exec("INSERT INTO t(id,k,s,v) VALUES(" + std::to_string(id) + ",0,'s" + std::to_string(id) +
                    "','" + textOf(id) + (id == kLong ? std::string(1500, 'y') : std::string()) + "')");
        db.exec("COMMIT");
        for (const uint32_t l : kit::RecordDamage::LeafPages(path, "t")) {
            const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(path, "t", l);
            if (std::find(ids.begin(), ids.end(), kLong) != ids.end()) leaf = l, onLeaf = ids;
        }
        ASSERT_NE(0u, leaf);
        ASSERT_GT(onLeaf.size(), 4u);
        // A few rows deleted from the leaf (not so many that it is balanced), highest first:
        // each cell freed next to the block the one before it left keeps its start, its key
        // with it.
        for (auto id = onLeaf.rbegin(); id != onLeaf.rend() && deleted.size() < 3; ++id)
            if (*id != kLong && *id != onLeaf.front() && *id != onLeaf.back()) {
                deleted.push_back(*id);
                db.exec("DELETE FROM t WHERE id = " + std::to_string(*id));
            }
    }
    std::string bytes = carvertest::ReadFile(path);
    const uint8_t* const p = reinterpret_cast<const uint8_t*>(&bytes[(leaf - 1) * kPage]);
    const PageFormat::PageHeader h = PageFormat::ReadPageHeader(p, leaf);
    uint64_t chain = 0;
    for (uint32_t i = 0; i < h.cells; ++i) {
        PageFormat::Cell cell;
        ASSERT_TRUE(PageFormat::ReadCell(p, PageFormat::Be16(p + h.pointers + 2 * i), uint32_t(kPage),
                                         PageFormat::kTableLeaf, uint32_t(kPage), cell));
        if (cell.key == kLong) chain = cell.overflow;
    }
    ASSERT_GT(chain, uint64_t(leaf)) << "the long row's chain lies after its leaf";
    const std::set<std::string> intact = carvedTexts(path);
    size_t found = 0;
    for (const int64_t id : deleted)
        found += intact.count(textOf(id));
    ASSERT_GT(found, 0u);

    bytes.resize(size_t(chain - 1) * kPage);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::set<std::string> carved = carvedTexts(path, true);
    for (const int64_t id : deleted)
        if (intact.count(textOf(id)))
            EXPECT_EQ(1u, carved.count(textOf(id))) << "deleted row " << id << " not found";
    for (const int64_t id : onLeaf)
        if (std::find(deleted.begin(), deleted.end(), id) == deleted.end())
            EXPECT_EQ(intact.count(textOf(id)), carved.count(textOf(id)))
                << "live row " << id << " listed as deleted";
}

namespace {

// Page `number` of the file at `path` (pages of `size` bytes), read to be changed and
// written back.
struct PageEdit {
    PageEdit(const fs::path& path, int64_t number, size_t size = 1024)
        : path(path), number(number), bytes(size) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(number - 1) * std::streamoff(size));
        read = bool(in.read(bytes.data(), std::streamsize(size)));
    }
    uint32_t Be16(size_t at) const { return (uint32_t(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]); }
    uint32_t Be32(size_t at) const { return (Be16(at) << 16) | Be16(at + 2); }
    // Where the cell of an interior page's pointer `i` starts: its child's page number.
    size_t Cell(size_t i) const { return Be16(12 + 2 * i); }
    void SetBe16(size_t at, uint32_t v) {
        bytes[at] = char(v >> 8);
        bytes[at + 1] = char(v);
    }
    void SetBe32(size_t at, uint32_t v) {
        SetBe16(at, v >> 16);
        SetBe16(at + 2, v);
    }
    bool Write() const {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(number - 1) * std::streamoff(bytes.size()));
        return bool(f.write(bytes.data(), std::streamsize(bytes.size())));
    }

    fs::path path;
    int64_t number;
    std::vector<char> bytes;
    bool read = false;
};

// The root page of table t of the file at `db`.
PageEdit rootOfT(const fs::path& db) {
    return PageEdit(db, kit::RecordDamage::RootPage(db, "t"));
}

// Moves cell pointer `slot` of leaf `page` of the file at `path` to `target` (a target
// below 0: onto the next cell's start); false when the page has no such pointer.
bool movePointer(const fs::path& path, uint32_t page, uint32_t slot, int64_t target) {
    PageEdit leaf(path, page);
    if (!leaf.read || leaf.bytes[0] != 13) return false;
    const uint32_t cells = leaf.Be16(3);
    if (slot + 1 >= cells) return false;
    const int64_t to = target < 0 ? int64_t(leaf.Be16(8 + 2 * (slot + 1))) : target;
    leaf.SetBe16(8 + 2 * slot, uint32_t(to));
    return leaf.Write();
}

// Moves the third cell pointer of table t's root (an interior page) two bytes on: into
// its cell's child page number. False when the root is no interior page.
bool moveRootPointer(const fs::path& path) {
    PageEdit root = rootOfT(path);
    if (!root.read || root.bytes[0] != 5) return false;
    root.SetBe16(16, root.Be16(16) + 2);
    return root.Write();
}

// Reads table t of `db` in every query shape and expects the rows `expected` gives for
// it (rows of equal sort values in any order), and nothing told lost; `in` names the case.
void expectEveryShapeRead(const fs::path& db, const std::vector<std::vector<Row>>& expected,
                          const std::string& in) {
    for (size_t s = 0; s < std::size(kShapes) * 2; ++s) {
        // Each shape read alone and with the file's map.
        const bool withFileMap = s >= std::size(kShapes);
        const Shape& shape = kShapes[s % std::size(kShapes)];
        SCOPED_TRACE(std::string(shape.name) + ", " + in + (withFileMap ? ", with the file's map" : ""));
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        const Read r = readRows(db, q, withFileMap);
        ASSERT_TRUE(r.outcome.prepared);
        std::vector<Row> read = r.rows, want = expected[s % std::size(kShapes)];
        if (*shape.orderBy) {
            auto byAll = [](const Row& a, const Row& b) { return std::tie(a.s, a.id) < std::tie(b.s, b.id); };
            std::sort(read.begin(), read.end(), byAll);
            std::sort(want.begin(), want.end(), byAll);
        }
        EXPECT_EQ(want, read);
        EXPECT_EQ(0, r.outcome.lost);
    }
}

// Moves the second cell pointer of leaf `leaf` of `db` by `move` bytes (-1: onto the third
// cell), then expects every query shape to read `expected` with nothing told lost (`in`
// names the case), and the carver to offer none of the leaf's rows `onLeaf` that it does
// not offer from the intact file (`intactCarved`).
void expectAMovedPointerCostsNoRow(const fs::path& db, uint32_t leaf, int64_t move,
                                   const std::vector<std::vector<Row>>& expected,
                                   const std::vector<int64_t>& onLeaf,
                                   const std::set<std::string>& intactCarved, const std::string& in) {
    const std::vector<char> page = PageEdit(db, leaf).bytes;
    ASSERT_GE(page.size(), 12u);
    const int64_t old = (int64_t(uint8_t(page[10])) << 8) | uint8_t(page[11]);
    ASSERT_TRUE(movePointer(db, leaf, 1, move == -1 ? -1 : old + move));
    expectEveryShapeRead(db, expected, in);
    const std::set<std::string> carved = carvedTexts(db);
    for (int64_t id : onLeaf)
        if (carved.count(textOf(id)))
            EXPECT_EQ(1u, intactCarved.count(textOf(id))) << in << ": live row " << id;
}

} // namespace

// A cell pointer moved into its own cell, into the one before it, or onto the next cell
// (SQLite then reads a cell that is no row, or fails there, or reads a row twice): every
// row is listed with its values, the cell that lost its pointer among them, no row is
// made up, nothing is told lost, and the carver offers none of the leaf's rows as
// deleted.
TEST(DamagedPagesPointers, AMovedCellPointerCostsNoRowAndOffersNone) {
    kit::ScratchFolder sound{"damagedpages"};
    const std::set<std::string> intactCarved = carvedTexts(buildTable(sound.path() / "t.db"));
    const std::vector<int64_t> moves = {+5, -9, -1};
    for (const Place place : {Place::FirstLeaf, Place::MiddleLeaf, Place::LastLeaf})
        for (const int64_t move : moves) {
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const uint32_t leaf = kit::RecordDamage::PagesAt(db, "t", place).front();
            const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
            std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
            expectAMovedPointerCostsNoRow(db, leaf, move, expected, onLeaf, intactCarved,
                                          "leaf " + std::to_string(leaf) + ", move " + std::to_string(move));
        }
}

// One key of the root changed so that the root's keys no longer rise (below the key two
// before it; between the two before it, so either of those may be the changed one; the
// key before it made larger than the one after), with a cell pointer moved on a leaf:
// the leaf SQLite misreads is still known as such, so every row is listed with its
// values, none made up from the moved pointer, nothing is told lost, and the carver
// offers none of the leaf's rows as deleted.
TEST(DamagedPagesPointers, AMovedCellPointerBelowARootWithAKeyOutOfOrderCostsNoRow) {
    kit::ScratchFolder sound{"damagedpages"};
    const std::set<std::string> intactCarved = carvedTexts(buildTable(sound.path() / "t.db"));
    enum class Change { BelowBoth, BetweenBoth, BeforeAboveNext };
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"below the two keys before it", Change::BelowBoth},
                   {"between the two keys before it", Change::BetweenBoth},
                   {"the key before it above the next", Change::BeforeAboveNext}};
    for (const Place place : {Place::FirstLeaf, Place::LastLeaf})
        for (const auto& c : changes) {
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const uint32_t leaf = kit::RecordDamage::PagesAt(db, "t", place).front();
            const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
            std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
            // The root's keys of one byte: the fourth cell's key and those around it.
            PageEdit root = rootOfT(db);
            ASSERT_TRUE(root.read);
            ASSERT_EQ(5, root.bytes[0]);
            ASSERT_GE(root.Be16(3), 6u);
            const auto keyAt = [&](size_t i) -> char& { return root.bytes[root.Cell(i) + 4]; };
            const size_t at = 3;
            for (size_t i = at - 2; i <= at + 1; ++i)
                ASSERT_LT(uint8_t(keyAt(i)), 0x80) << "a key of more than one byte";
            const int before2 = keyAt(at - 2), before = keyAt(at - 1), next = keyAt(at + 1);
            ASSERT_GT(before - before2, 1);
            if (c.change == Change::BelowBoth)
                keyAt(at) = char(before2 - 1);
            else if (c.change == Change::BetweenBoth)
                keyAt(at) = char((before2 + before) / 2);
            else
                keyAt(at - 1) = char(next + 1);
            ASSERT_TRUE(root.Write());
            expectAMovedPointerCostsNoRow(db, leaf, 5, expected, onLeaf, intactCarved,
                                          std::string(c.name) + ", leaf " + std::to_string(leaf));
        }
}

// A parser's live reads share the one map of its file's pages; a file that changed after
// it was mapped (here between the reads of two tables: the root of the second had a cell
// pointer moved, which SQLite follows without an error) is not read with that map: every
// row, once.
TEST(DamagedPagesPointers, AFileChangedAfterItWasMappedIsNotReadWithThatMap) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    {
        sqlite3* w = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &w));
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(w, "CREATE TABLE u(a); INSERT INTO u VALUES(1)", nullptr, nullptr, nullptr));
        sqlite3_close(w);
    }
    std::vector<int64_t> expected;
    for (const Row& row : plainRows(db, "select id,s from t order by id"))
        expected.push_back(row.id);
    const std::string inDir = db.parent_path().string() + "/";
    CScanManager manager(0x8, "/tmp/", inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver parser(&manager);
    ASSERT_TRUE(parser.Open(db.c_str(), false));
    // The first read has the file mapped.
    int64_t a = 0;
    EXPECT_TRUE(
        parser.ReadRows(LiveQuery("u", "a"), [&](sqlite3_stmt* st) { a = sqlite3_column_int64(st, 0); }));
    EXPECT_EQ(1, a);
    ASSERT_TRUE(moveRootPointer(db));
    fs::last_write_time(db, fs::last_write_time(db) + std::chrono::seconds(2));
    std::vector<int64_t> ids;
    EXPECT_TRUE(parser.ReadRows(LiveQuery("t", "id,s"),
                                [&](sqlite3_stmt* st) { ids.push_back(sqlite3_column_int64(st, 0)); }));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(expected, ids);
}

namespace {

// Where leaf `page` of the file at `db` says its content area starts (the lowest cell a
// pointer leads to), changed by `change` to another offset within the page. False when
// the page is no such leaf or the offset no other one within it.
bool changeContentStart(const fs::path& db, uint32_t page,
                        const std::function<uint32_t(uint32_t lowest)>& change) {
    PageEdit leaf(db, page);
    if (!leaf.read || leaf.bytes[0] != 13) return false;
    const uint32_t cells = leaf.Be16(3);
    uint32_t lowest = uint32_t(leaf.bytes.size());
    for (uint32_t i = 0; i < cells; ++i)
        lowest = std::min(lowest, leaf.Be16(8 + 2 * i));
    if (cells < 2 || leaf.Be16(5) != lowest) return false;
    const uint32_t to = change(lowest);
    if (to == lowest || to > leaf.bytes.size()) return false;
    leaf.SetBe16(5, to);
    return leaf.Write();
}

} // namespace

// A leaf whose header word for the start of its content area was changed (its cells,
// their pointers and its freeblocks as written): SQLite reads its cells through their
// pointers and never by that word, so every row is still read, whether the word now lies
// inside the first cell, past several cells or at the page's end; nothing is told lost,
// and the carver offers none of the leaf's rows as deleted while its deleted ones are
// still found.
TEST(DamagedPagesContentStart, AWrongContentStartCostsNoRow) {
    struct Change {
        const char* name;
        std::function<uint32_t(uint32_t)> to;
    };
    const Change changes[] = {
        {"inside the first cell", [](uint32_t lowest) { return lowest + 8; }},
        {"past several cells", [](uint32_t lowest) { return lowest + 300; }},
        {"at the page's end", [](uint32_t) { return 1024u; }},
    };
    kit::ScratchFolder sound{"damagedpages"};
    const std::vector<carvertest::Carved> intactRecords = carvedRecords(buildTable(sound.path() / "t.db"));
    std::set<std::string> intactCarved;
    for (const carvertest::Carved& r : intactRecords)
        intactCarved.insert(r.texts[3]);
    for (const Place place : {Place::FirstLeaf, Place::MiddleLeaf, Place::LastLeaf})
        for (const Change& change : changes) {
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const uint32_t leaf = kit::RecordDamage::PagesAt(db, "t", place).front();
            const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
            std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
            ASSERT_TRUE(changeContentStart(db, leaf, change.to));
            const std::string in = "leaf " + std::to_string(leaf) + ", " + change.name;
            expectEveryShapeRead(db, expected, in);
            SCOPED_TRACE(in);
            const std::set<std::string> carved = carvedTexts(db);
            for (const int64_t id : onLeaf)
                if (carved.count(textOf(id)))
                    EXPECT_EQ(1u, intactCarved.count(textOf(id))) << "live row " << id;
            for (const carvertest::Carved& r : intactRecords)
                if (r.page == leaf && r.texts[3].rfind("row ", 0) == 0)
                    EXPECT_EQ(1u, carved.count(r.texts[3])) << "deleted row " << r.texts[3];
        }
}

// The header's reserved-bytes field damaged: the file's trees hold together only read
// whole, which the map finds; the carving then knows the trees are damaged to SQLite
// and lists none of the live rows as deleted, whether it had the map built or a live
// read before it did.
TEST(DamagedPagesReserved, NoLiveRowIsCarvedWhoeverHadThePagesMapped) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    std::vector<int64_t> live;
    for (const Row& row : plainRows(db, "select id,s from t"))
        live.push_back(row.id);
    // The intact file's own carving lists the stale copies a page split left of some.
    const std::set<std::string> intact = carvedTexts(db);
    {
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        f.put(char(24));
    }
    for (const bool readLiveFirst : {false, true}) {
        SCOPED_TRACE(readLiveFirst ? "live read first" : "carved first");
        const std::set<std::string> carved = carvedTexts(db, readLiveFirst);
        for (const int64_t id : live)
            if (carved.count(textOf(id))) EXPECT_EQ(1u, intact.count(textOf(id))) << "live row " << id;
    }
}

namespace {

// A table like buildTable's in a file that reserves `reserved` bytes at the end of each
// page, every seventh row long enough to spill onto overflow pages.
fs::path buildReservingTable(const fs::path& path, int reserved) {
    kit::FixtureDb fixture(path, 1024);
    EXPECT_EQ(SQLITE_OK,
              sqlite3_file_control(fixture.handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved));
    fixture.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= kRows; ++i)
        fixture.insert("t", {"k", "s", "v"},
                       {int64_t(i % 50), "s" + std::to_string(1000 + i),
                        textOf(i) + std::string(i % 7 == 0 ? 1500 : 0, 'y')});
    fixture.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    fixture.close();
    return path;
}

void writeByte(const fs::path& path, std::streamoff at, uint8_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.put(char(value));
}

// What the header mend finds of a file's layout from the header the file holds.
struct FoundLayout {
    bool found = false;
    uint32_t pageSize = 0;
    uint8_t reserved = 0xff;
    bool reservedDamaged = false;
    bool layoutDamaged = false;
    std::vector<uint8_t> mended;
};

FoundLayout findLayout(const fs::path& path) {
    FoundLayout layout;
    RegularFile file;
    uint8_t header[100];
    if (!file.OpenStoredPath(path.string()) || !file.ReadAt(0, header, sizeof header)) return layout;
    const int fd = file.Descriptor();
    layout.found = HeaderMend::FindLayout(fd, file.Size(), header, layout.pageSize, layout.reserved);
    layout.reservedDamaged = HeaderMend::ReservedDamaged(fd, file.Size(), header);
    layout.layoutDamaged = HeaderMend::LayoutDamaged(fd, file.Size(), header);
    layout.mended = HeaderMend::Mend(fd, file.Size(), header);
    return layout;
}

// Table t of `db` read through the carver: `live` rows read, and nothing told lost or
// read past damage.
void expectEveryLiveRowAndNothingTold(const fs::path& db, size_t live) {
    kit::ScratchFolder out{"damagedpages"};
    const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver carver(&manager);
    ASSERT_TRUE(carver.Open(db.c_str(), false));
    EXPECT_EQ(int(live), carver.ReadLive(LiveQuery("t", "id,s")));
    for (const ScanLoss& loss : manager.losses)
        ADD_FAILURE() << "told " << int(loss.kind) << ": " << loss.what;
}

} // namespace

// The bytes reserved at the end of each page are those page 1's schema holds together
// with: the header's own where they do (a file that really reserves some included),
// otherwise those page 1's content ends at; the mended header then says so.
TEST(DamagedPagesReserved, TheReservedBytesThePagesHoldTogetherWithAreFound) {
    struct Case {
        int reserved;   // what the file was written with
        uint8_t header; // what its header says
    };
    for (const Case c : {Case{0, 0}, Case{0, 40}, Case{0, 1}, Case{32, 32}, Case{32, 0}, Case{32, 8}}) {
        SCOPED_TRACE(std::to_string(c.reserved) + " reserved, header " + std::to_string(c.header));
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path path = buildReservingTable(dir.path() / "t.db", c.reserved);
        {
            std::ifstream in(path, std::ios::binary);
            in.seekg(20);
            ASSERT_EQ(c.reserved, in.get()) << "the file reserves what it was written with";
        }
        writeByte(path, 20, c.header);
        const FoundLayout layout = findLayout(path);
        ASSERT_TRUE(layout.found);
        EXPECT_EQ(1024u, layout.pageSize);
        EXPECT_EQ(c.reserved, int(layout.reserved));
        const bool damaged = c.header != c.reserved;
        EXPECT_EQ(damaged, layout.reservedDamaged);
        EXPECT_EQ(damaged, layout.layoutDamaged);
        if (damaged) {
            ASSERT_EQ(100u, layout.mended.size());
            EXPECT_EQ(c.reserved, int(layout.mended[20]));
        }
    }
}

// A header whose reserved bytes put the cells near each page's end in them: the table is
// read through the header mended, every live row read (the long ones on overflow pages
// too) and nothing told lost.
TEST(DamagedPagesReserved, EveryLiveRowIsReadWhateverTheHeaderReserves) {
    for (const uint8_t header : {uint8_t(24), uint8_t(45)}) {
        SCOPED_TRACE(int(header));
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildReservingTable(dir.path() / "t.db", 0);
        const size_t live = plainRows(db, "select id,s from t").size();
        writeByte(db, 20, header);
        // SQLite reads them all: no row was lost or read past damage.
        expectEveryLiveRowAndNothingTold(db, live);
    }
}

// A schema that grew past page 1 and shrank again can leave page 1 an interior page
// without cells, its one child the schema's leaf (which does not fit on page 1, shorter
// by the file's header): page 1 then holds together at any reserved bytes, and the leaf
// below it tells them. With the header's reserved bytes changed (its page count too, or
// not), the layout found is the file's own, the header mended to it, and every live row
// of the table read with nothing told lost (no row of the schema taken for damaged).
TEST(DamagedPagesReserved, ThePageBelowASchemaRootWithoutCellsTellsTheReservedBytes) {
    for (const uint8_t header : {uint8_t(12), uint8_t(40)})
        for (const bool countOne : {false, true}) {
            SCOPED_TRACE(std::to_string(header) + (countOne ? ", page count 1" : ""));
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = dir.path() / "t.db";
            {
                kit::FixtureDb fixture(db, 1024);
                fixture.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT)");
                for (int i = 0; i < 12; ++i)
                    fixture.exec("CREATE TABLE p" + std::to_string(i) + "(a TEXT DEFAULT '" +
                                 std::string(160, 'x') + "')");
                for (int i = 3; i < 12; ++i)
                    fixture.exec("DROP TABLE p" + std::to_string(i));
                fixture.exec("BEGIN");
                for (int i = 1; i <= kRows; ++i)
                    fixture.insert("t", {"k", "s", "v"},
                                   {int64_t(i % 50), "s" + std::to_string(1000 + i), textOf(i)});
                fixture.exec("COMMIT");
            }
            std::string bytes;
            {
                std::ifstream in(db, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            ASSERT_GT(bytes.size(), 1024u);
            const PageFormat::PageHeader root =
                PageFormat::ReadPageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), 1);
            ASSERT_EQ(PageFormat::kTableInterior, root.type);
            ASSERT_EQ(0u, root.cells) << "page 1 an interior page without cells";
            const size_t live = plainRows(db, "select id,s from t").size();
            writeByte(db, 20, header);
            if (countOne)
                for (int i = 0; i < 4; ++i)
                    writeByte(db, 28 + i, i == 3 ? 1 : 0);

            const FoundLayout layout = findLayout(db);
            ASSERT_TRUE(layout.found);
            EXPECT_EQ(1024u, layout.pageSize);
            EXPECT_EQ(0, int(layout.reserved));
            EXPECT_TRUE(layout.reservedDamaged);
            expectEveryLiveRowAndNothingTold(db, live);
        }
}

// The header's page size doubled, its page count halved too or not: page 1 read at twice
// its size still shows SQLite its schema (its cells lie in its first half), but every other
// page would be misread. The size page 1 holds together at is found, so every live row is
// read, nothing is told lost, and the rows carved are those of the intact file. A sound
// header is trusted.
TEST(DamagedPagesHeader, APageSizeDoubledIsFoundFromThePages) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path sound = buildTable(dir.path() / "sound.db");
    const std::vector<Row> live = plainRows(sound, "select id,s from t");
    const std::set<std::string> intactCarved = carvedTexts(sound);
    ASSERT_FALSE(intactCarved.empty());
    std::ifstream in(sound, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t pages = uint32_t(whole.size() / 1024);
    ASSERT_GT(pages, 8u);
    {
        RegularFile file;
        ASSERT_TRUE(file.OpenStoredPath(sound.string()));
        EXPECT_FALSE(HeaderMend::PageSizeDamaged(file.Descriptor(), file.Size(),
                                                 reinterpret_cast<const uint8_t*>(whole.data())));
        EXPECT_FALSE(HeaderMend::LayoutDamaged(file.Descriptor(), file.Size(),
                                               reinterpret_cast<const uint8_t*>(whole.data())));
    }
    for (const bool countHalved : {false, true}) {
        SCOPED_TRACE(countHalved ? "page count halved too" : "page count kept");
        std::string bytes = whole;
        bytes[16] = char(0x08); // 2048
        bytes[17] = 0;
        if (countHalved)
            for (int i = 0; i < 4; ++i)
                bytes[size_t(28 + i)] = char(((pages / 2) >> (8 * (3 - i))) & 0xff);
        const fs::path db = dir.path() / "t.db";
        std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
        {
            RegularFile file;
            ASSERT_TRUE(file.OpenStoredPath(db.string()));
            EXPECT_TRUE(HeaderMend::PageSizeDamaged(file.Descriptor(), file.Size(),
                                                    reinterpret_cast<const uint8_t*>(bytes.data())));
            EXPECT_TRUE(HeaderMend::LayoutDamaged(file.Descriptor(), file.Size(),
                                                  reinterpret_cast<const uint8_t*>(bytes.data())));
        }
        {
            kit::ScratchFolder out{"damagedpages"};
            const std::string outDir = out.path().string() + "/", inDir = dir.path().string() + "/";
            CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
            carvertest::TestCarver carver(&manager);
            ASSERT_TRUE(carver.Open(db.c_str(), false));
            EXPECT_EQ(int(live.size()), carver.ReadLive(LiveQuery("t", "id,s")));
            for (const ScanLoss& loss : manager.losses)
                ADD_FAILURE() << "told " << int(loss.kind) << ": " << loss.what;
        }
        EXPECT_EQ(intactCarved, carvedTexts(db));
    }
}

// A child pointer of the root changed to another leaf of the tree (read twice then) or to
// a page past the file's end: the leaf no longer named is found where it lies, so every
// row is read with its values, once, in every query shape, and nothing is told lost.
TEST(DamagedPagesChildren, ALeafWhoseChildPointerWasChangedIsFoundWhereItLies) {
    for (const bool pastEnd : {false, true}) {
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
        ASSERT_GE(leaves.size(), 8u);
        PageEdit root = rootOfT(db);
        ASSERT_TRUE(root.read);
        ASSERT_EQ(5, root.bytes[0]);
        // The child of the cell whose leaf holds the fewest rows, changed to the leaf that
        // holds the most (a count of the table then counts more rows than it has), or to
        // a page past the end.
        size_t cell = 0, fewest = SIZE_MAX, most = 0;
        uint32_t fullest = 0;
        for (size_t i = 0; i < root.Be16(3); ++i) {
            const size_t at = root.Cell(i);
            const uint32_t child = root.Be32(at);
            const size_t rows = kit::RecordDamage::RowidsOn(db, "t", child).size();
            if (rows < fewest) std::tie(fewest, cell) = std::make_pair(rows, at);
            if (rows > most) std::tie(most, fullest) = std::make_pair(rows, child);
        }
        ASSERT_LT(fewest, most);
        const uint32_t to = pastEnd ? uint32_t(fs::file_size(db) / 1024 + 2) : fullest;
        root.SetBe32(cell, to);
        ASSERT_TRUE(root.Write());
        expectEveryShapeRead(db, expected, pastEnd ? "past the end" : "another leaf");
    }
}

// The same below a root whose freeblock chain no longer holds together (the link of its
// first block changed to lead past its last cell's start, as a flipped bit does): SQLite
// reads the root by its cell pointers alone, so the root is still walked, the leaf no
// longer named is found where it lies, and every row is read once in every query shape
// with nothing told lost.
TEST(DamagedPagesChildren, ALeafWhoseChildPointerWasChangedBelowARootWithABrokenFreeChainIsFound) {
    kit::ScratchFolder dir{"damagedpages"};
    // Two stretches of rows deleted whole: their leaves are freed, and the root's cells
    // that named them leave two freeblocks behind.
    const fs::path db = buildTable(dir.path() / "t.db", false,
                                   "DELETE FROM t WHERE id BETWEEN 60 AND 100 OR id BETWEEN 160 AND 200");
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    PageEdit root = rootOfT(db);
    ASSERT_TRUE(root.read);
    ASSERT_EQ(5, root.bytes[0]);
    const uint32_t firstBlock = root.Be16(1);
    ASSERT_NE(0u, firstBlock) << "the root has no free space in blocks";
    ASSERT_NE(0u, root.Be16(firstBlock)) << "the root's free space is one block";
    const size_t cells = root.Be16(3);
    ASSERT_GE(cells, 6u);
    root.SetBe16(firstBlock, 1022);
    // A middle cell's child changed to the leaf two cells before it (read twice then).
    const size_t changed = root.Cell(cells / 2);
    const uint32_t named = root.Be32(changed), twice = root.Be32(root.Cell(cells / 2 - 2));
    ASSERT_FALSE(kit::RecordDamage::RowidsOn(db, "t", named).empty());
    root.SetBe32(changed, twice);
    ASSERT_TRUE(root.Write());
    expectEveryShapeRead(db, expected,
                         "leaf " + std::to_string(named) + " named as " + std::to_string(twice));
}

namespace {

// The child of the root's third cell (a leaf in the middle of the keys) changed to the
// first cell's; the rows of the leaf no longer named, and its range of keys.
struct Renamed {
    std::vector<int64_t> held;
    int64_t low = 0, high = 0;
};

Renamed nameTheFirstLeafForTheThird(const fs::path& db) {
    Renamed r;
    PageEdit root = rootOfT(db);
    EXPECT_TRUE(root.read);
    EXPECT_EQ(5, root.bytes[0]);
    if (root.Be16(3) < 3) {
        ADD_FAILURE() << "the root names too few leaves";
        return r;
    }
    const size_t first = root.Cell(0), second = root.Cell(1), third = root.Cell(2);
    EXPECT_NE(root.Be32(first), root.Be32(third));
    r.held = kit::RecordDamage::RowidsOn(db, "t", root.Be32(third));
    // The keys the root gives the third child: above the second cell's, up to its own.
    uint64_t low = 0, high = 0;
    PageFormat::Varint(reinterpret_cast<const uint8_t*>(root.bytes.data()), second + 4, 1024, low);
    PageFormat::Varint(reinterpret_cast<const uint8_t*>(root.bytes.data()), third + 4, 1024, high);
    r.low = int64_t(low) + 1;
    r.high = int64_t(high);
    root.SetBe32(third, root.Be32(first));
    EXPECT_TRUE(root.Write());
    return r;
}

// The root's child pointer to `leaf` made to name `page` in its place.
void pointRootChildAt(const fs::path& db, uint32_t leaf, uint64_t page) {
    PageEdit root = rootOfT(db);
    ASSERT_TRUE(root.read);
    ASSERT_EQ(5, root.bytes[0]);
    size_t cell = 0;
    for (size_t i = 0; i < root.Be16(3); ++i)
        if (root.Be32(root.Cell(i)) == leaf) cell = root.Cell(i);
    ASSERT_NE(0u, cell) << "the row's leaf is the root's right child";
    root.SetBe32(cell, uint32_t(page));
    ASSERT_TRUE(root.Write());
}

// The rows deleted from between a leaf's live rows `held` (every tenth id) lie in its free
// space and are still carved; none of its live rows is.
void expectLeafsDeletedRowsAloneCarved(const fs::path& db, const std::vector<int64_t>& held) {
    const std::set<std::string> carved = carvedTexts(db);
    size_t deleted = 0;
    for (int64_t id = held.front() + 1; id < held.back(); ++id)
        if (id % 10 == 0) {
            ++deleted;
            EXPECT_EQ(1u, carved.count(textOf(id))) << "deleted row " << id;
        }
    EXPECT_GT(deleted, 0u);
    for (int64_t id : held)
        EXPECT_EQ(0u, carved.count(textOf(id))) << "live row " << id << " listed as deleted";
}

} // namespace
// A child pointer of the root changed to the first overflow page of a row on the very
// leaf it named: no tree reaches that chain any more, so its first page reads as no page
// of any tree. It names its next page, which no tree reaches either: the part stands
// for a leaf found elsewhere, the leaf it lost is found, its rows are read live and its
// deleted rows are still carved.
TEST(DamagedPagesChildren, ALeafWhosePointerNowNamesItsOwnRowsChainIsFoundWhereItLies) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = dir.path() / "t.db";
    constexpr int kLong = 101; // the one row that spills onto overflow pages
    {
        // The table buildTable makes, that one row's value long.
        kit::FixtureDb rw(db, 1024);
        rw.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int i = 1; i <= kRows; ++i)
            rw.insert("t", {"k", "s", "v"},
                      {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                       i == kLong ? std::string(2600, 'y') : textOf(i)});
        rw.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
        rw.close();
    }
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    uint32_t leaf = 0;
    for (uint32_t l : kit::RecordDamage::LeafPages(db, "t")) {
        const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(db, "t", l);
        if (std::find(ids.begin(), ids.end(), kLong) != ids.end()) leaf = l;
    }
    ASSERT_NE(0u, leaf);
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(db, "t", leaf);
    // The chain's first page: an overflow page no other one names as its next.
    uint64_t first = 0;
    {
        sqlite3* c = openReadOnlyDatabase(db.string());
        ConnectionPages pages(c);
        PageMap map;
        ASSERT_TRUE(pages.Open() && map.Build(pages, c));
        std::set<uint64_t> chain, named;
        std::vector<uint8_t> bytes;
        for (uint64_t p = 2; p <= pages.Geometry().pageCount; ++p)
            if (map.At(p).kind == PageMap::Kind::Overflow && pages.Read(p, bytes)) {
                chain.insert(p);
                named.insert(PageFormat::OverflowNext(bytes.data()));
            }
        sqlite3_close(c);
        ASSERT_GE(chain.size(), 2u);
        for (uint64_t p : chain)
            if (!named.count(p)) first = p;
    }
    ASSERT_NE(0u, first);
    ASSERT_NO_FATAL_FAILURE(pointRootChildAt(db, leaf, first));
    expectEveryShapeRead(db, expected, "a chain's first page");
    expectLeafsDeletedRowsAloneCarved(db, held);
}

namespace {

// Table t as buildTable makes it, with rows 101 and 201 long (2,600 bytes of 'y' and of
// 'z'): each spills onto a chain of overflow pages.
void buildTableWithLongRows(const fs::path& path) {
    kit::FixtureDb rw(path, 1024);
    rw.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= kRows; ++i)
        rw.insert("t", {"k", "s", "v"},
                  {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                   i == 101   ? std::string(2600, 'y')
                   : i == 201 ? std::string(2600, 'z')
                              : textOf(i)});
    rw.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    rw.close();
}

// The overflow pages of the file at `db` that hold the long value of `fill`s, first to
// last.
std::vector<uint64_t> chainOf(const fs::path& db, char fill) {
    std::vector<uint64_t> chain;
    sqlite3* c = openReadOnlyDatabase(db.string());
    ConnectionPages pages(c);
    PageMap map;
    std::map<uint64_t, uint64_t> next;
    std::set<uint64_t> named;
    std::vector<uint8_t> bytes;
    if (pages.Open() && map.Build(pages, c))
        for (uint64_t p = 2; p <= pages.Geometry().pageCount; ++p)
            if (map.At(p).kind == PageMap::Kind::Overflow && pages.Read(p, bytes) &&
                bytes[4] == uint8_t(fill)) {
                next[p] = PageFormat::OverflowNext(bytes.data());
                named.insert(next[p]);
            }
    sqlite3_close(c);
    uint64_t first = 0;
    for (const auto& [page, to] : next)
        if (!named.count(page)) first = page;
    for (uint64_t p = first; next.count(p) && chain.size() < next.size(); p = next[p])
        chain.push_back(p);
    return chain;
}

} // namespace

// A leaf whose type byte says interior (the one bit between them flipped) and whose
// parent's child pointer now names a page of a row's overflow chain: SQLite reaches the
// leaf no more, the page named reads as no page of the tree, and the leaf, which no tree
// reaches, holds together only as a leaf. It is found where it lies: its rows are read
// live, none of them is listed as deleted, and the rows deleted from it are still found.
TEST(DamagedPagesChildren, ALeafTypedInteriorThatAChangedPointerLostIsFoundAndNoneOfItsRowsCarved) {
    struct Case {
        const char* name;
        char chain;
        bool last; // the chain's last page, else its first
    };
    const Case cases[] = {
        {"the first page of the chain of a row on the leaf", 'y', false},
        {"the last page of the chain of a row on another leaf", 'z', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = dir.path() / "t.db";
        buildTableWithLongRows(db);
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        uint32_t leaf = 0, other = 0;
        for (uint32_t l : kit::RecordDamage::LeafPages(db, "t")) {
            const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(db, "t", l);
            if (std::find(ids.begin(), ids.end(), 101) != ids.end()) leaf = l;
            if (std::find(ids.begin(), ids.end(), 201) != ids.end()) other = l;
        }
        ASSERT_NE(0u, leaf);
        ASSERT_NE(leaf, other);
        const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(db, "t", leaf);
        const std::vector<uint64_t> chain = chainOf(db, c.chain);
        ASSERT_GE(chain.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(pointRootChildAt(db, leaf, c.last ? chain.back() : chain.front()));
        ASSERT_TRUE(kit::RecordDamage::DamagePage(db, leaf, Damage::KindFlipped));
        expectEveryShapeRead(db, expected, c.name);
        expectLeafsDeletedRowsAloneCarved(db, held);
    }
}

// A leaf of two rows whose type byte says interior, its free space holding what then
// reads as its cells: the first names a leaf read before, the second a page past the end
// (as does its right child, the leaf's two cell pointers read as one page number). SQLite's
// walk meets the earlier leaf's rows again and then fails; those keys say nothing of where
// the walk is, so the rows of the leaf are read from the file's pages and the walk goes on
// past them: every row is read once, nothing is told lost, and the read ends.
TEST(DamagedPagesChildren, ALeafTypedInteriorThatLeadsBackToAnEarlierLeafCostsNoRow) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = dir.path() / "t.db";
    {
        // Two rows a leaf.
        kit::FixtureDb rw(db, 1024);
        rw.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int i = 1; i <= 40; ++i)
            rw.insert("t", {"k", "s", "v"},
                      {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % 40),
                       textOf(i) + std::string(380, 'x')});
        rw.exec("COMMIT");
        rw.close();
    }
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
    ASSERT_GE(leaves.size(), 10u);
    PageEdit leaf(db, leaves[6]);
    ASSERT_TRUE(leaf.read);
    ASSERT_EQ(13, leaf.bytes[0]);
    ASSERT_EQ(2u, leaf.Be16(3));
    ASSERT_GT(leaf.Be16(5), 32u) << "the cells written lie in the leaf's free space";
    const uint32_t past = uint32_t(fs::file_size(db) / 1024 + 2);
    ASSERT_GT(leaf.Be32(8), past);
    leaf.bytes[0] = 5;
    leaf.SetBe16(12, 16);
    leaf.SetBe16(14, 24);
    leaf.SetBe32(16, leaves[2]);
    leaf.bytes[20] = 1; // its key
    leaf.SetBe32(24, past);
    leaf.bytes[28] = 2;
    ASSERT_TRUE(leaf.Write());
    expectEveryShapeRead(db, expected, "leaf " + std::to_string(leaves[6]));
}

// The header's reserved bytes changed so that the root's cells lie past the pages' usable
// bytes, and a leaf's type byte zeroed, the read told the cells lie within the header's
// usable bytes: the file's pages give nothing of the tree (read as one unknown part), while
// SQLite, which reads the root's cells wherever they lie, finds every row of the other
// leaves by its key. Those rows are all listed. (A read left to find the layout reads the
// pages whole and the leaf's rows from its cells.)
TEST(DamagedPagesReserved, RowsSQLiteFindsPastALeafAreListedWhenThePagesGiveNone) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
    ASSERT_GE(leaves.size(), 8u);
    const uint32_t damaged = leaves[2];
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(db, "t", damaged);
    std::vector<Row> want;
    for (const Row& r : plainRows(db, "SELECT id, s FROM t ORDER BY id"))
        if (std::find(held.begin(), held.end(), r.id) == held.end()) want.push_back(r);
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    const char reserved = 43, zero = 0;
    f.seekp(20);
    ASSERT_TRUE(f.write(&reserved, 1));
    f.seekp(std::streamoff(damaged - 1) * 1024);
    ASSERT_TRUE(f.write(&zero, 1));
    f.close();
    for (const bool withFileMap : {false, true}) {
        SCOPED_TRACE(withFileMap ? "with the file's map" : "alone");
        const Read r = readRows(db, LiveQuery("t", "id,s"), withFileMap, 1024 - 43);
        ASSERT_TRUE(r.outcome.prepared);
        std::vector<Row> read = r.rows;
        std::sort(read.begin(), read.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
        read.erase(std::remove_if(
                       read.begin(), read.end(),
                       [&](const Row& x) { return std::find(held.begin(), held.end(), x.id) != held.end(); }),
                   read.end());
        EXPECT_EQ(want, read);
        EXPECT_GT(r.outcome.lost, 0);
    }
}

namespace {

// Damages the header's reserved-bytes field and page 1's first freed block pointer of the
// file at `db`, and expects page 1 then to tell no layout (no mended header).
void hideTheReservedBytes(const fs::path& db) {
    writeByte(db, 20, 24);
    writeByte(db, 101, 0);
    writeByte(db, 102, 5);
    RegularFile file;
    ASSERT_TRUE(file.OpenStoredPath(db.string()));
    uint8_t header[100];
    ASSERT_TRUE(file.ReadAt(0, header, sizeof header));
    ASSERT_TRUE(HeaderMend::Mend(file.Descriptor(), file.Size(), header).empty())
        << "page 1 must no longer tell the layout";
}

// Reads table t of `db` through a parser in every query shape and expects the rows
// `expected` gives for it (in any order) and nothing told lost.
void expectEveryShapeReadByAParser(const fs::path& db, const std::vector<std::vector<Row>>& expected) {
    for (size_t s = 0; s < std::size(kShapes); ++s) {
        const Shape& shape = kShapes[s];
        SCOPED_TRACE(std::string(shape.name) + ", by a parser");
        kit::ScratchFolder out{"damagedpages"};
        const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
        CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
        carvertest::TestCarver parser(&manager);
        ASSERT_TRUE(parser.Open(db.c_str(), false));
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        std::vector<Row> read;
        EXPECT_TRUE(parser.ReadRows(q, [&](sqlite3_stmt* st) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            read.push_back({sqlite3_column_int64(st, 0), text ? text : ""});
        }));
        EXPECT_EQ(byKeyAndText(expected[s]), byKeyAndText(read));
        for (const ScanLoss& loss : manager.losses)
            if (loss.kind == ScanLoss::Kind::UnreadableRows) ADD_FAILURE() << "told lost: " << loss.what;
    }
}

} // namespace

// The header's reserved-bytes field damaged and page 1's first freed block pointer too:
// page 1 no longer shows which bytes the pages reserve, so SQLite reads the file with the
// header's (it reads the cells that lie in them all the same), while the file's map
// finds the trees hold together read whole. A leaf SQLite cannot read besides (the type
// byte of no page, or a leaf's read as an interior page's) is read from the file's pages
// as far as the map found the cells to lie: every row is listed once, in every query
// shape, and nothing is told lost.
TEST(DamagedPagesReserved, ADamagedLeafIsReadFromItsCellsWherePage1CannotTellTheReservedBytes) {
    for (const Damage damage : {Damage::TypeByte, Damage::KindFlipped}) {
        SCOPED_TRACE(int(damage));
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
        ASSERT_GE(leaves.size(), 8u);
        ASSERT_TRUE(kit::RecordDamage::DamagePage(db, leaves[leaves.size() / 2], damage));
        ASSERT_NO_FATAL_FAILURE(hideTheReservedBytes(db));
        expectEveryShapeReadByAParser(db, expected);
        expectEveryShapeRead(db, expected, "damage " + std::to_string(int(damage)));
    }
}

// The same hidden reserved bytes, and a leaf's second cell pointer moved onto its third
// cell: SQLite reads the third row twice and the second not at all, without an error.
// Read at the header's reserved bytes the table's root holds together no more; the pages
// read whole show the pointer moved, so the leaf's rows are read from its cells: every row
// is listed once, in every query shape, and nothing is told lost.
TEST(DamagedPagesReserved, ACellPointerMovedOntoTheNextCellWherePage1CannotTellTheReservedBytesCostsNoRow) {
    for (const Place place : {Place::FirstLeaf, Place::MiddleLeaf, Place::LastLeaf}) {
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        const uint32_t leaf = kit::RecordDamage::PagesAt(db, "t", place).front();
        SCOPED_TRACE("leaf " + std::to_string(leaf));
        ASSERT_TRUE(movePointer(db, leaf, 1, -1));
        ASSERT_NO_FATAL_FAILURE(hideTheReservedBytes(db));
        expectEveryShapeReadByAParser(db, expected);
        expectEveryShapeRead(db, expected, "leaf " + std::to_string(leaf));
    }
}

// A child pointer of the root changed to name another leaf of the tree, in a file whose
// freelist does not read whole (its first trunk past the end): the leaf no longer named
// cannot be told from a freed one, so it is placed nowhere, and SQLite reads none of its
// rows. Those rows lie on it as they were, live: the carver lists none of them as
// deleted (the keys the part stood for hold them back), while rows deleted from the
// other leaves are still found.
TEST(DamagedPagesChildren, RowsOfALeafNoLongerNamedAndPlacedNowhereAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    ASSERT_GE(kit::RecordDamage::LeafPages(db, "t").size(), 8u);
    const Renamed lost = nameTheFirstLeafForTheThird(db);
    ASSERT_FALSE(lost.held.empty());
    {
        // The header's first freelist trunk, and the count of the list's pages.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t pastEnd = uint32_t(fs::file_size(db) / 1024 + 3);
        const char freelist[8] = {
            char(pastEnd >> 24), char(pastEnd >> 16), char(pastEnd >> 8), char(pastEnd), 0, 0, 0, 1};
        f.seekp(32);
        ASSERT_TRUE(f.write(freelist, sizeof freelist));
    }
    const std::set<std::string> carved = carvedTexts(db);
    for (int64_t id : lost.held)
        EXPECT_EQ(0u, carved.count(textOf(id))) << "live row " << id << " listed as deleted";
    size_t deleted = 0;
    for (int id = 10; id <= kRows; id += 10)
        if (id < lost.low || id > lost.high) deleted += carved.count(textOf(id));
    EXPECT_GT(deleted, 0u);
}

// The same leaf no longer named, in a file cut short after its freelist's trunk (the
// pages of a dropped table, written after the table's): the list read up to the cut
// gives every freed page before it, so the leaf is told from them and placed where its
// parent named another. The rows deleted from it are found (a row deleted after the one
// below it keeps its key, which would hold it back were the leaf not placed), its live
// rows are not listed as deleted.
TEST(DamagedPagesChildren, ALeafNoLongerNamedInAFileCutShortIsPlacedAndItsDeletedRowsFound) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    {
        sqlite3* w = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &w));
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(w,
                               "PRAGMA secure_delete=OFF; DELETE FROM t WHERE id % 10 = 9;"
                               "CREATE TABLE gone(x TEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<120)"
                               " INSERT INTO gone SELECT printf('%.300c', 'g') FROM n;"
                               "DROP TABLE gone",
                               nullptr, nullptr, nullptr));
        sqlite3_close(w);
    }
    const Renamed lost = nameTheFirstLeafForTheThird(db);
    ASSERT_FALSE(lost.held.empty());
    // The cut: after the trunk, before the last freed page.
    std::string bytes;
    {
        std::ifstream in(db, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto be32 = [&](size_t at) {
        return PageFormat::Be32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
    };
    const uint32_t trunk = be32(32), pages = uint32_t(bytes.size() / 1024);
    ASSERT_NE(0u, trunk);
    ASSERT_EQ(0u, be32(size_t(trunk - 1) * 1024)) << "one trunk";
    uint32_t lastFreed = 0;
    for (uint32_t i = 0; i < be32(size_t(trunk - 1) * 1024 + 4); ++i)
        lastFreed = std::max(lastFreed, be32(size_t(trunk - 1) * 1024 + 8 + 4 * i));
    ASSERT_LT(trunk + 2, lastFreed);
    for (uint32_t leaf : kit::RecordDamage::LeafPages(db, "t"))
        ASSERT_LT(leaf, trunk) << "the table lies before the cut";
    fs::resize_file(db, uint64_t(lastFreed - 1) * 1024);
    ASSERT_LT(lastFreed - 1, pages);
    const std::set<std::string> carved = carvedTexts(db);
    for (int64_t id : lost.held)
        EXPECT_EQ(0u, carved.count(textOf(id))) << "live row " << id << " listed as deleted";
    size_t deleted = 0, found = 0;
    for (int id = 9; id <= kRows; id += 10)
        if (id > lost.low && id < lost.high) {
            ++deleted;
            found += carved.count(textOf(id));
        }
    ASSERT_GT(deleted, 0u);
    EXPECT_EQ(deleted, found) << "rows deleted from the leaf no longer named";
}

// A child pointer of the root changed to name a leaf of another table: the interior
// page it named is reached by no tree, and its leaves are placed where their keys belong.
// One of those leaves zeroed: its rows are lost with it, and an old copy of one of them in
// a freed block of the leaf before it (as a rebuild of the leaves leaves one) is no deleted
// row, while a row deleted from that leaf still is.
TEST(DamagedPagesChildren, CopiesOfALostLeafsRowsBelowAPageNoTreeReachesAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        // Short rows in key order, enough for a root over interior pages over leaves.
        kit::FixtureDb db(path, 512);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); CREATE TABLE u(a, b, c, "
                "d, e);"
                "BEGIN");
        for (int64_t id = 1; id <= 2000; ++id)
            db.insert("t", {"k", "s", "v"}, {id % 50, "s" + std::to_string(id), textOf(id)});
        for (int i = 0; i < 40; ++i)
            db.run("INSERT INTO u VALUES (?1, ?1, ?1, ?1, ?1)", {std::string(100, 'u')});
        db.exec("COMMIT");
    }
    PageEdit root(path, kit::RecordDamage::RootPage(path, "t"), 512);
    ASSERT_EQ(5, root.bytes[0]);
    // The root's first child that is an interior page of a few leaves, and where the root
    // names it.
    size_t named = 0;
    for (size_t i = 0; i <= root.Be16(3) && named == 0; ++i) {
        const size_t at = i < root.Be16(3) ? root.Cell(i) : 8;
        const PageEdit child(path, root.Be32(at), 512);
        if (child.bytes[0] == 5 && child.Be16(3) >= 4) named = at;
    }
    ASSERT_NE(0u, named) << "no interior page below the root";
    const PageEdit middle(path, root.Be32(named), 512);
    const size_t cells = middle.Be16(3);
    const uint32_t before = middle.Be32(middle.Cell(cells / 2 - 1)),
                   lost = middle.Be32(middle.Cell(cells / 2));
    const std::vector<int64_t> lostRows = kit::RecordDamage::RowidsOn(path, "t", lost);
    const std::vector<int64_t> beforeRows = kit::RecordDamage::RowidsOn(path, "t", before);
    ASSERT_GE(beforeRows.size(), 9u);
    ASSERT_FALSE(lostRows.empty());
    // Two rows side by side deleted from the leaf before (one freed block), and one more.
    const int64_t deleted = beforeRows[7];
    {
        sqlite3* w = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &w));
        const std::string sql = "PRAGMA secure_delete=OFF; DELETE FROM t WHERE id IN (" +
                                std::to_string(beforeRows[2]) + "," + std::to_string(beforeRows[3]) + "," +
                                std::to_string(deleted) + ")";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(w, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(w);
    }
    ASSERT_EQ(beforeRows.size() - 3, kit::RecordDamage::RowidsOn(path, "t", before).size());
    // The lost leaf's first cell, whole, in the largest freed block of the leaf before it.
    const PageEdit from(path, lost, 512);
    const size_t cellAt = from.Be16(8);
    size_t end = cellAt;
    uint64_t payload = 0, key = 0;
    const auto* fromBytes = reinterpret_cast<const uint8_t*>(from.bytes.data());
    end += PageFormat::Varint(fromBytes, end, 512, payload);
    end += PageFormat::Varint(fromBytes, end, 512, key);
    end += payload;
    ASSERT_EQ(uint64_t(lostRows.front()), key);
    PageEdit leaf(path, before, 512);
    size_t block = 0;
    for (size_t b = leaf.Be16(1); b != 0; b = leaf.Be16(b))
        if (block == 0 || leaf.Be16(b + 2) > leaf.Be16(block + 2)) block = b;
    ASSERT_NE(0u, block);
    ASSERT_GE(leaf.Be16(block + 2), 4 + end - cellAt) << "the freed block holds the copy";
    std::copy(from.bytes.begin() + std::ptrdiff_t(cellAt), from.bytes.begin() + std::ptrdiff_t(end),
              leaf.bytes.begin() + std::ptrdiff_t(block + 4));
    ASSERT_TRUE(leaf.Write());
    // That child named as a leaf of u, and the lost leaf zeroed.
    const std::vector<uint32_t> uLeaves = kit::RecordDamage::LeafPages(path, "u");
    ASSERT_FALSE(uLeaves.empty());
    root.SetBe32(named, uLeaves.front());
    ASSERT_TRUE(root.Write());
    PageEdit zeroed(path, lost, 512);
    std::fill(zeroed.bytes.begin(), zeroed.bytes.end(), char(0));
    ASSERT_TRUE(zeroed.Write());

    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(lostRows.front())))
        << "live row " << lostRows.front() << " listed as deleted";
    EXPECT_EQ(1u, carved.count(textOf(deleted))) << "deleted row " << deleted;
}

// A cell pointer of the root moved into its own cell: SQLite follows a child pointer
// read from the wrong bytes, while the page's children, its cell found where it lies,
// all hold. Every leaf below it is read from the file's pages, each on its own: every
// row, once, and nothing told lost.
TEST(DamagedPagesPointers, ARootsMovedCellPointerCostsNoRow) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    ASSERT_TRUE(moveRootPointer(db));
    expectEveryShapeRead(db, expected, "root pointer moved");
}

// The root's header garbled, its right child pointer naming no page of the file, where a
// cell past the root's count (one a balance left behind) still names the leaf that is now
// its right child: every leaf is found below the cells, the right child among them (it
// holds keys above every cell's), so no row is told lost.
TEST(DamagedPagesChildren, ARightChildFoundPastAGarbledRootHeaderIsNoLoss) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
    ASSERT_GE(leaves.size(), 8u);
    const std::vector<Row> want = plainRows(db, "SELECT id, s FROM t ORDER BY id");
    std::string root(1024, '\0');
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(1024);
    ASSERT_TRUE(f.read(root.data(), std::streamsize(root.size())));
    auto be16 = [&](size_t at) { return size_t(uint8_t(root[at])) << 8 | uint8_t(root[at + 1]); };
    const size_t cells = be16(3), contentStart = be16(5);
    const uint32_t right = uint32_t(be16(8)) << 16 | uint32_t(be16(10));
    ASSERT_EQ(leaves.back(), right);
    const std::vector<int64_t> keys = kit::RecordDamage::RowidsOn(db, "t", right);
    ASSERT_GE(keys.size(), 2u);
    ASSERT_LT(keys.front(), 16384); // a two-byte key
    // The cell left behind: the right child, under the first key it holds now.
    const size_t at = contentStart - 6;
    ASSERT_GT(at, 12 + 2 * (cells + 1));
    const char cell[] = {0,
                         0,
                         char(right >> 8),
                         char(right & 0xff),
                         char(0x80 | (keys.front() >> 7)),
                         char(keys.front() & 0x7f)};
    std::copy(std::begin(cell), std::end(cell), root.begin() + std::ptrdiff_t(at));
    root[12 + 2 * cells] = char(at >> 8);
    root[13 + 2 * cells] = char(at & 0xff);
    std::fill(root.begin(), root.begin() + 12, '\xee');
    f.seekp(1024);
    ASSERT_TRUE(f.write(root.data(), std::streamsize(root.size())));
    f.close();
    for (const bool withFileMap : {false, true}) {
        SCOPED_TRACE(withFileMap ? "with the file's map" : "alone");
        const Read r = readRows(db, LiveQuery("t", "id,s"), withFileMap);
        ASSERT_TRUE(r.outcome.prepared);
        std::vector<Row> read = r.rows;
        std::sort(read.begin(), read.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
        EXPECT_EQ(want, read);
        EXPECT_EQ(0, r.outcome.lost);
    }
}

// The table's root page garbled so that it reads as no page of a tree, in a file where an
// index holds the rows' values: the schema gives the table a rowid, so its rows lie on
// table pages only, and the index's entries (a live row's values) are not carved as
// deleted rows.
TEST(DamagedPagesCarve, IndexEntriesAreNoRowsWhereTheTablesRootReadsAsNoTreePage) {
    kit::ScratchFolder sound{"damagedpages"}, dir{"damagedpages"};
    auto build = [](const fs::path& path) {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); CREATE INDEX tv ON "
                "t(v, s);"
                "BEGIN");
        for (int i = 1; i <= kRows; ++i)
            db.insert("t", {"k", "s", "v"}, {int64_t(i % 50), "s" + std::to_string(i), textOf(i)});
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
        db.close();
        return path;
    };
    const std::set<std::string> intact = carvedTexts(build(sound.path() / "t.db"));
    const fs::path db = build(dir.path() / "t.db");
    const std::vector<Row> live = plainRows(db, "SELECT id, s FROM t ORDER BY id");
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbled(12, '\xee');
    f.seekp(1024);
    ASSERT_TRUE(f.write(garbled.data(), std::streamsize(garbled.size())));
    f.close();
    const std::set<std::string> carved = carvedTexts(db);
    for (const Row& r : live)
        if (carved.count(textOf(r.id))) EXPECT_EQ(1u, intact.count(textOf(r.id))) << "live row " << r.id;
}

// A rowid rewritten larger on a leaf before one whose cell pointer was moved: the walk
// meets the larger key before it comes to the misread leaf, which is still read where it
// lies, and the rows between are read as ever: every row, nothing told lost.
TEST(DamagedPagesPointers, ARowidMadeLargerBeforeAMovedCellPointerCostsNoRow) {
    for (const int64_t move : {+5, -9, -1}) {
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildTable(dir.path() / "t.db");
        const uint32_t leaf = kit::RecordDamage::PagesAt(db, "t", Place::MiddleLeaf).front();
        const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
        ASSERT_FALSE(onLeaf.empty());
        // A row of the leaf before it, its key two varint bytes before and after.
        const int64_t victim = (onLeaf.front() - 11) % 10 == 0 ? onLeaf.front() - 12 : onLeaf.front() - 11;
        ASSERT_GE(victim, 128);
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", victim, 16000));
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        std::ifstream in(db, std::ios::binary);
        std::vector<char> page(1024);
        in.seekg(std::streamoff(leaf - 1) * 1024);
        ASSERT_TRUE(in.read(page.data(), 1024));
        in.close();
        const int64_t old = (int64_t(uint8_t(page[10])) << 8) | uint8_t(page[11]);
        ASSERT_TRUE(movePointer(db, leaf, 1, move == -1 ? -1 : old + move));
        expectEveryShapeRead(db, expected, "leaf " + std::to_string(leaf) + ", move " + std::to_string(move));
    }
}

// A leaf whose header is gone, whose row of the largest key was deleted last: its
// pointer stays past the leaf's count and its cell whole within the free block it was
// merged into (a row deleted just before it lay below it). The rows told lost are at
// least those the leaf still pointed to, and no more than it held.
TEST(DamagedPagesHeader, ARowDeletedLastIsNotToldAmongTheLeafsLostRows) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    // Three long rows a leaf, their keys ten apart, each leaf with room for two short ones.
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT); BEGIN");
    for (int i = 1; i <= 30; ++i)
        db.exec("INSERT INTO t VALUES(" + std::to_string(i * 10) + ", 's" + std::to_string(i) + "' || " +
                "printf('%.290c', 'x'))");
    db.exec("COMMIT");
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_GE(leaves.size(), 5u);
    const uint32_t leaf = leaves[leaves.size() / 2];
    const std::vector<int64_t> before = kit::RecordDamage::RowidsOn(path, "t", leaf);
    ASSERT_FALSE(before.empty());
    const int64_t last = before.back();
    // Two short rows below the last one's cell, the upper one deleted, then the last.
    db.exec("INSERT INTO t VALUES(" + std::to_string(last - 3) + ", 'f');" + "INSERT INTO t VALUES(" +
            std::to_string(last - 6) + ", 'c');" + "DELETE FROM t WHERE id = " + std::to_string(last - 3) +
            ";" + "DELETE FROM t WHERE id = " + std::to_string(last));
    db.close();
    const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(path, "t", leaf);
    ASSERT_EQ(before.size(), held.size()) << "the short rows are the leaf's";
    ASSERT_TRUE(kit::RecordDamage::DamagePage(path, leaf, Damage::Header));
    const Read r = readRows(path, LiveQuery("t", "id,s"));
    ASSERT_TRUE(r.outcome.prepared);
    for (const Row& row : r.rows)
        EXPECT_EQ(0, std::count(held.begin(), held.end(), row.id)) << row.id;
    EXPECT_EQ(int64_t(held.size()), r.outcome.lost);
}

namespace {

// Table t rebuilt from an older copy of itself: the rows went into t in the order they
// had, and the old table was dropped, so its freed leaves still hold every row of t with
// its key, on pages laid out as t's own. Rows alternate short and long (the long ones run
// on into overflow pages), leaving few cells on each leaf and zeros between its cell
// pointers and its cells.
void buildRebuiltTable(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE old(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= 60; ++i)
        db.run("INSERT INTO old(id,k,s,v) VALUES(?1,?2,?3,?4)",
               {int64_t(i), int64_t(0), "s" + std::to_string(i),
                textOf(i) + std::string(i % 2 ? 40 : 1400, char('a' + i % 26))});
    db.exec("COMMIT; CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT);"
            "INSERT INTO t SELECT * FROM old ORDER BY id; DROP TABLE old");
    db.close();
}

} // namespace

// A freed leaf of an old copy of the table, its header and cells whole, holds copies of
// the rows of a live leaf later filled with random bytes. Read from starts other than
// its cells' (the zeros before them, a byte inside them) the same bytes still make
// records: a live row's bytes, no deleted row. No record carved shares the bytes of such
// a cell.
TEST(DamagedPagesStale, RecordsReadAcrossAFreedLeafsCellsOfALostLeafsRowsAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path intactPath = dir.path() / "intact.db";
    buildRebuiltTable(intactPath);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(intactPath, "t");
    ASSERT_GE(leaves.size(), 4u);
    // The old copy's leaves: the pages besides t's that still read as table leaves.
    const std::string bytes = carvertest::ReadFile(intactPath);
    std::set<uint32_t> freed;
    for (uint32_t page = 2; uint64_t(page) * 1024 <= bytes.size(); ++page)
        if (bytes[size_t(page - 1) * 1024] == 13 &&
            std::find(leaves.begin(), leaves.end(), page) == leaves.end())
            freed.insert(page);
    ASSERT_GE(freed.size(), 4u);
    int breaches = 0;
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t leaf = leaves[i * (leaves.size() - 1) / 2]; // the first, a middle and the last
        const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(intactPath, "t", leaf);
        kit::ScratchFolder copyDir{"damagedpages"};
        const fs::path path = copyDir.path() / "t.db";
        fs::copy_file(intactPath, path);
        std::mt19937 random(leaf);
        std::string noise(1024, '\0');
        for (char& c : noise)
            c = char(random() & 0xff);
        carvertest::Patch(path, uint64_t(leaf - 1) * 1024, noise);
        for (const carvertest::Carved& r : carvedRecords(path, true))
            for (const std::string& text : r.texts)
                if (freed.count(r.page))
                    for (int64_t id : held)
                        if (text.find(textOf(id)) != std::string::npos) {
                            ++breaches;
                            ADD_FAILURE() << "leaf " << leaf << ": live row " << id << " carved on page "
                                          << r.page << " key " << r.rowid;
                        }
    }
    EXPECT_EQ(0, breaches);
}

// The same rebuilt table whose root is filled with random bytes: no tree reaches its
// leaves, which still hold its live rows. One of them has its type byte zeroed as well:
// its header and cells still read as a leaf's only, so it is as live as the others, and
// the copies the old table's freed leaves keep of its rows are no deleted rows.
TEST(DamagedPagesStale, CopiesOfTheRowsOfAnUnreachedLeafWhoseTypeByteIsLostAreNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path intactPath = dir.path() / "intact.db";
    buildRebuiltTable(intactPath);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(intactPath, "t");
    const int64_t root = kit::RecordDamage::RootPage(intactPath, "t");
    ASSERT_GE(leaves.size(), 4u);
    ASSERT_GT(root, 1);
    int breaches = 0;
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t leaf = leaves[i * (leaves.size() - 1) / 2]; // the first, a middle and the last
        const std::vector<int64_t> held = kit::RecordDamage::RowidsOn(intactPath, "t", leaf);
        ASSERT_FALSE(held.empty());
        kit::ScratchFolder copyDir{"damagedpages"};
        const fs::path path = copyDir.path() / "t.db";
        fs::copy_file(intactPath, path);
        std::mt19937 random(leaf);
        std::string noise(1024, '\0');
        for (char& c : noise)
            c = char(random() & 0xff);
        carvertest::Patch(path, uint64_t(root - 1) * 1024, noise);
        carvertest::Patch(path, uint64_t(leaf - 1) * 1024, std::string(1, '\0'));
        std::set<int64_t> copies;
        for (const carvertest::Carved& r : carvedRecords(path, true))
            for (const std::string& text : r.texts)
                for (int64_t id : held)
                    if (text.find(textOf(id)) != std::string::npos && copies.insert(id).second) {
                        ++breaches;
                        ADD_FAILURE() << "leaf " << leaf << ": live row " << id << " carved on page "
                                      << r.page << " key " << r.rowid;
                    }
    }
    EXPECT_EQ(0, breaches);
}

namespace {

// The overflow pages the cells of index leaf `page` of the file at `path` name.
std::vector<uint32_t> indexLeafOverflows(const fs::path& path, uint32_t page) {
    const PageEdit leaf(path, page);
    std::vector<uint32_t> out;
    if (!leaf.read || leaf.bytes[0] != 10) return out;
    const auto varint = [&](size_t& at) {
        uint64_t v = 0;
        for (int n = 0; n < 9 && at < leaf.bytes.size(); ++n) {
            const uint8_t b = uint8_t(leaf.bytes[at++]);
            v = n == 8 ? (v << 8) | b : (v << 7) | (b & 0x7f);
            if (n < 8 && b < 0x80) break;
        }
        return v;
    };
    // A page of 1024 usable bytes keeps an index entry whole up to 231 bytes; a longer
    // one keeps its first bytes and names its first overflow page after them.
    constexpr uint64_t usable = 1024, most = (usable - 12) * 64 / 255 - 23,
                       least = (usable - 12) * 32 / 255 - 23;
    for (uint32_t i = 0; i < leaf.Be16(3); ++i) {
        size_t at = leaf.Be16(8 + 2 * i);
        const uint64_t payload = varint(at);
        if (payload <= most) continue;
        const uint64_t kept = least + (payload - least) % (usable - 4);
        const size_t pointer = at + size_t(kept <= most ? kept : least);
        if (pointer + 4 <= leaf.bytes.size()) out.push_back(leaf.Be32(pointer));
    }
    return out;
}

} // namespace

// A file cut short whose header's page count was changed too, to a count between the cut
// and the pages the trees name: an index page those trees no longer reach (its parent
// names children past that count) whose long entries name overflow pages past the end
// is still an index's page. The records read from its entries are live rows' values, no
// deleted rows of the table.
TEST(DamagedPagesCut, AnIndexPageWhoseEntriesOverflowPastTheCutIsNoTablePage) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); CREATE INDEX tv ON t(v); "
                "BEGIN");
        for (int i = 1; i <= kRows; ++i)
            db.insert("t", {"k", "s", "v"},
                      {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                       textOf(i) + std::string(i % 7 == 0 ? 1500 : 0, 'y')});
        db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    }
    // The cut: after the index's first leaf and before an overflow page it names; the
    // count: one past the cut, below a child its root names.
    int64_t indexRoot = 0;
    if (sqlite3* db = openReadOnlyDatabase(path.string())) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'tv'", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            indexRoot = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    PageEdit root(path, indexRoot);
    ASSERT_TRUE(root.read && root.bytes[0] == 2) << "the index is no deeper than one level";
    std::vector<uint32_t> children;
    for (uint32_t i = 0; i < root.Be16(3); ++i)
        children.push_back(root.Be32(root.Cell(i)));
    const uint32_t leaf = children.front();
    const std::vector<uint32_t> overflows = indexLeafOverflows(path, leaf);
    ASSERT_FALSE(overflows.empty());
    const uint32_t cut = *std::max_element(overflows.begin(), overflows.end()) - 1;
    ASSERT_GT(cut, std::max<uint32_t>(leaf, uint32_t(root.number)));
    ASSERT_TRUE(std::any_of(children.begin(), children.end(), [&](uint32_t c) { return c > cut + 1; }));
    std::string bytes = carvertest::ReadFile(path).substr(0, size_t(cut) * 1024);
    const uint32_t counted = cut + 1;
    for (int b = 0; b < 4; ++b)
        bytes[size_t(28 + b)] = char(counted >> (8 * (3 - b)));
    carvertest::WriteFile(path, bytes);

    std::set<uint32_t> pages;
    const std::set<std::string> carved = carvedTexts(path, false, &pages);
    EXPECT_EQ(0u, pages.count(leaf)) << "records read from index page " << leaf << " listed as deleted rows";
    // Rows deleted from the table's leaves before the cut are still found.
    size_t deleted = 0;
    for (int id = 10; id <= kRows; id += 10)
        deleted += carved.count(textOf(id));
    EXPECT_GT(deleted, 0u);
}

namespace {

// Table t of 40 rows on two leaves of 1024-byte pages, row 5 and rows past 30 deleted: the
// second leaf, the file's last page, lost most of its rows, and a balance moved the first
// leaf's last rows on to it, leaving their old cells in the first leaf's free space.
void buildLeafThatGaveItsLastRowsOn(const fs::path& path) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= 40; ++i)
        db.insert("t", {"k", "s", "v"}, {int64_t((i * 7) % 50), "s" + std::to_string(1000 + i), textOf(i)});
    db.exec("COMMIT; DELETE FROM t WHERE id = 5; DELETE FROM t WHERE id > 30");
}

} // namespace

// A leaf that gave its last rows to the leaf after it in a balance (that one had lost most
// of its own rows) keeps their old cells below its own, the first of them ending where its
// last cell begins. With the file cut before the leaf that holds them now, those rows are
// lost; the old copy of the first, whose key a later write took, is known by the cell it
// ends at: the leaf's last, whose keys above it the cut took. It is not offered as a
// deleted row, while a row really deleted from the leaf still is.
TEST(DamagedPagesCut, ACopyWithoutItsKeyOfARowMovedOnToTheLeafCutOffIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildLeafThatGaveItsLastRowsOn(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_EQ(2u, leaves.size());
    const uint32_t kept = leaves[0], cutOff = leaves[1];
    ASSERT_EQ(uint64_t(cutOff) * 1024, fs::file_size(path)) << "the second leaf is the file's last page";
    std::vector<int64_t> moved = kit::RecordDamage::RowidsOn(path, "t", cutOff);
    std::sort(moved.begin(), moved.end());
    ASSERT_FALSE(moved.empty());
    // The cell of the first row moved on, as its leaf holds it (one-byte payload size and
    // key), and its old copy on the leaf kept.
    const PageEdit now(path, cutOff);
    std::string cell;
    for (uint32_t i = 0; i < now.Be16(3) && cell.empty(); ++i) {
        const size_t at = now.Be16(8 + 2 * i);
        ASSERT_LT(uint8_t(now.bytes[at]), 0x80);
        if (uint8_t(now.bytes[at + 1]) == moved.front())
            cell.assign(now.bytes.begin() + std::ptrdiff_t(at),
                        now.bytes.begin() + std::ptrdiff_t(at + 2 + uint8_t(now.bytes[at])));
    }
    ASSERT_FALSE(cell.empty());
    PageEdit old(path, kept);
    const std::string keptBytes(old.bytes.begin(), old.bytes.end());
    const size_t copy = keptBytes.find(cell);
    ASSERT_NE(std::string::npos, copy) << "the balance left no old copy";
    ASSERT_EQ(old.Be16(8 + 2 * (old.Be16(3) - 1)), copy + cell.size()) << "the copy ends at the last cell";
    kit::ScratchFolder sound{"damagedpages"};
    fs::copy_file(path, sound.path() / "t.db");
    ASSERT_TRUE(carvedTexts(sound.path() / "t.db").count(textOf(5)));

    old.bytes[copy] = old.bytes[copy + 1] = 0;
    ASSERT_TRUE(old.Write());
    fs::resize_file(path, uint64_t(kept) * 1024);
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(moved.front())))
        << "live row " << moved.front() << " listed as deleted";
    EXPECT_EQ(1u, carved.count(textOf(5)));
}

// The same leaf, the old copy of the first row moved on whole (its key with it) and that of
// the second without its key (the start of a freed block took it). The slots past the leaf's
// last pointer name both, in the order of their keys: the second's key lies above the
// first's, among the keys the cut took, and it is not offered as a deleted row.
TEST(DamagedPagesCut, AKeylessCopyNamedAfterTheCopyOfARowTheCutTookIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    buildLeafThatGaveItsLastRowsOn(path);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
    ASSERT_EQ(2u, leaves.size());
    const uint32_t kept = leaves[0], cutOff = leaves[1];
    ASSERT_EQ(uint64_t(cutOff) * 1024, fs::file_size(path)) << "the second leaf is the file's last page";
    std::vector<int64_t> moved = kit::RecordDamage::RowidsOn(path, "t", cutOff);
    std::sort(moved.begin(), moved.end());
    ASSERT_GE(moved.size(), 2u);
    PageEdit old(path, kept);
    // The slots past the last pointer, as the balance left them: the old cells of the first
    // two rows moved on.
    const size_t slot = 8 + 2 * size_t(old.Be16(3));
    const size_t first = old.Be16(slot), second = old.Be16(slot + 2);
    ASSERT_LT(uint8_t(old.bytes[first]), 0x80);
    ASSERT_EQ(moved[0], int64_t(uint8_t(old.bytes[first + 1])));
    ASSERT_LT(uint8_t(old.bytes[second]), 0x80);
    ASSERT_EQ(moved[1], int64_t(uint8_t(old.bytes[second + 1])));
    old.bytes[second] = old.bytes[second + 1] = 0;
    ASSERT_TRUE(old.Write());
    fs::resize_file(path, uint64_t(kept) * 1024);
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(textOf(moved[0]))) << "live row " << moved[0] << " listed as deleted";
    EXPECT_EQ(0u, carved.count(textOf(moved[1]))) << "live row " << moved[1] << " listed as deleted";
    EXPECT_EQ(1u, carved.count(textOf(5)));
}

namespace {

// v of row `id` of a table of wide rows, ten to a leaf of 1024 bytes.
std::string wideTextOf(int64_t id) {
    return "row " + std::to_string(id) + std::string(75, 'x');
}

// The old cell the slot past the last cell pointer of leaf `page` of the file at `path`
// names, where a freed block's header lies over its start (its payload size and key), and
// the row of `value` holds it; false otherwise.
bool keylessCopyPastLastPointer(const fs::path& path, uint32_t page, const std::string& value) {
    const PageEdit leaf(path, page);
    const size_t slot = 8 + 2 * size_t(leaf.Be16(3)), copy = leaf.Be16(slot);
    if (!leaf.read || copy < slot + 2 || copy + 4 > leaf.bytes.size() || leaf.Be16(copy) != 0) return false;
    const auto from = leaf.bytes.begin() + std::ptrdiff_t(copy);
    const auto at = std::search(from, leaf.bytes.end(), value.begin(), value.end());
    return at != leaf.bytes.end() && at - from < 32;
}

} // namespace

// A file cut right after a leaf below an interior page the cut took, while the root above
// that page remains. The leaf's last row was moved on by a balance to the leaf after it
// (which the cut took too): its old cell, its key lost, is named by the slot past the leaf's
// last cell pointer. No leaf found follows it below that page, whose keys the root bounds
// well past the leaf's: the leaves after it were cut off, the copy is a live row's and is
// not offered as a deleted row (the intact file's carve finds it too, but there the row
// itself is read live). An earlier leaf whose last row was deleted, a leaf found right
// after it, keeps that row's old cell named the same way: it may be that leaf's own deleted
// row, and is still offered.
TEST(DamagedPagesCut, AKeylessCopyOfARowALeafGaveTheLeafTheCutTookIsNotListedAsDeleted) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path path = dir.path() / "t.db";
    uint32_t kept = 0;
    int64_t moved = 0, deleted = 0;
    {
        kit::FixtureDb db(path, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int64_t id = 1; id <= 1500; ++id)
            db.insert("t", {"k", "s", "v"}, {int64_t(0), "s" + std::to_string(id), wideTextOf(id)});
        db.exec("COMMIT");
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(path, "t");
        ASSERT_GT(leaves.size(), 20u);
        // The last row of the sixth leaf deleted.
        deleted = kit::RecordDamage::RowidsOn(path, "t", leaves[5]).back();
        db.exec("DELETE FROM t WHERE id = " + std::to_string(deleted));
        // Rows deleted from the twelfth leaf, highest first, until a balance moves the last
        // row of the eleventh on to it.
        kept = leaves[10];
        const std::vector<int64_t> own = kit::RecordDamage::RowidsOn(path, "t", kept);
        std::vector<int64_t> next = kit::RecordDamage::RowidsOn(path, "t", leaves[11]);
        ASSERT_GT(leaves[11], kept);
        while (!next.empty() && kit::RecordDamage::RowidsOn(path, "t", kept) == own) {
            db.exec("DELETE FROM t WHERE id = " + std::to_string(next.back()));
            next.pop_back();
        }
        ASSERT_EQ(std::vector<int64_t>(own.begin(), own.end() - 1),
                  kit::RecordDamage::RowidsOn(path, "t", kept))
            << "the balance moved one row on";
        moved = own.back();
        ASSERT_TRUE(keylessCopyPastLastPointer(path, leaves[5], wideTextOf(deleted)));
        ASSERT_TRUE(keylessCopyPastLastPointer(path, kept, wideTextOf(moved)));
    }
    // The root has interior pages below it, written after the leaf kept.
    const PageEdit root = rootOfT(path);
    ASSERT_EQ(PageFormat::kTableInterior, uint8_t(root.bytes[0]));
    ASSERT_LT(root.number, int64_t(kept));
    ASSERT_GE(root.Be16(3), 1u);
    ASSERT_GT(root.Be32(root.Cell(0)), kept) << "the page above the leaf lies past the cut";
    ASSERT_EQ(PageFormat::kTableInterior, uint8_t(PageEdit(path, root.Be32(root.Cell(0))).bytes[0]));
    kit::ScratchFolder sound{"damagedpages"};
    fs::copy_file(path, sound.path() / "t.db");
    const std::set<std::string> intact = carvedTexts(sound.path() / "t.db");
    ASSERT_TRUE(intact.count(wideTextOf(moved))) << "the intact file's carve finds the copy (beside the row)";
    ASSERT_TRUE(intact.count(wideTextOf(deleted)));

    fs::resize_file(path, uint64_t(kept) * 1024);
    const std::set<std::string> carved = carvedTexts(path);
    EXPECT_EQ(0u, carved.count(wideTextOf(moved))) << "live row " << moved << " listed as deleted";
    EXPECT_EQ(1u, carved.count(wideTextOf(deleted))) << "deleted row " << deleted << " not found";
}

namespace {

// Table t (an index on s) grown one row at a time until its root's children are interior
// pages, so that the right one of them is the last page written; then `more` rows more
// (their leaves come after that page), and table u filled after them, its records of
// another width than t's. Returns the root's right child.
uint32_t buildDeepTable(const fs::path& path, int more) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, v TEXT); CREATE INDEX ts ON t(s);"
            "CREATE TABLE u(a, b, c, d, e); PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    const int64_t root = db.queryInt("SELECT rootpage FROM sqlite_master WHERE name = 't'");
    const auto rootsChild = [&](bool right) {
        PageEdit page(path, root);
        if (!page.read || page.bytes[0] != 5) return uint32_t(0);
        return right ? page.Be32(8) : page.Be32(page.Cell(0));
    };
    int64_t id = 0;
    const auto add = [&] {
        ++id;
        db.insert("t", {"s", "v"},
                  {"s" + std::to_string((id * 7919) % 100003) + std::string(60, 's'),
                   textOf(id) + std::string(200, 'v')});
    };
    for (int i = 0; i < 2000; ++i) {
        add();
        const uint32_t left = rootsChild(false);
        if (left != 0 && PageEdit(path, left).bytes[0] == 5) break;
    }
    for (int i = 0; i < more; ++i)
        add();
    for (int i = 0; i < 200; ++i)
        db.run("INSERT INTO u VALUES (?1, ?1, ?1, ?1, ?1)", {std::string(100, 'u')});
    db.close();
    return rootsChild(true);
}

// The rowids on each leaf of the two-level tree of interior pages rooted at `root`.
std::map<uint32_t, std::vector<int64_t>> leafRowids(const fs::path& path, int64_t root) {
    std::map<uint32_t, std::vector<int64_t>> out;
    const PageEdit top(path, root);
    for (size_t i = 0; i <= top.Be16(3); ++i) {
        const PageEdit middle(path, i < top.Be16(3) ? top.Be32(top.Cell(i)) : top.Be32(8));
        for (size_t j = 0; j <= middle.Be16(3); ++j) {
            const PageEdit leaf(path, j < middle.Be16(3) ? middle.Be32(middle.Cell(j)) : middle.Be32(8));
            for (size_t c = 0; c < leaf.Be16(3); ++c) {
                size_t at = leaf.Be16(8 + 2 * c);
                while (uint8_t(leaf.bytes[at]) & 0x80) // the payload's size
                    ++at;
                int64_t id = 0;
                do
                    id = (id << 7) | (uint8_t(leaf.bytes[++at]) & 0x7f);
                while (uint8_t(leaf.bytes[at]) & 0x80);
                out[uint32_t(leaf.number)].push_back(id);
            }
        }
    }
    return out;
}

// Reads table t of the cut file at `path` as a parser does: its rows and the rows told lost
// (at least where `atLeast` is given).
int64_t readCutFile(const fs::path& dir, const fs::path& path, int64_t& told, bool& atLeast) {
    const std::string outDir = (dir / "out").string() + "/", inDir = dir.string() + "/";
    CScanManager manager(0x20, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    carvertest::TestCarver parser(&manager, 0x20);
    if (!parser.Open(path.c_str(), false)) return -1;
    const int64_t rows = parser.ReadLive(LiveQuery("t", "id,s"));
    told = 0;
    atLeast = false;
    for (const ScanLoss& loss : manager.losses)
        if (loss.kind == ScanLoss::Kind::UnreadableRows) {
            told += loss.count;
            atLeast = atLeast || loss.atLeast;
        }
    return rows;
}

} // namespace

// A file cut just before the interior page that is its table's root's right child: the
// leaves below that page before the cut are read, and those past it are lost. Which they
// were, no page left tells; the table's index does, its entries naming rows of the part's
// keys that none of the leaves read holds: those rows are told lost. Where the index names
// no such row (every leaf of the part lies before the cut), nothing is.
TEST(DamagedPagesCut, RowsOfAPartWhosePageTheCutTookAreToldLostByTheIndex) {
    for (const int more : {200, 0}) {
        SCOPED_TRACE(std::to_string(more) + " rows written after the part's page");
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path sound = dir.path() / "sound.db";
        const uint32_t right = buildDeepTable(sound, more);
        ASSERT_GT(right, 0u);
        std::set<int64_t> before, after; // the rows of t on leaves before the cut, and past it
        for (const auto& [leaf, ids] : leafRowids(sound, kit::RecordDamage::RootPage(sound, "t")))
            (leaf < right ? before : after).insert(ids.begin(), ids.end());
        ASSERT_EQ(more > 0, !after.empty());
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, carvertest::ReadFile(sound).substr(0, size_t(right - 1) * 1024));

        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(int64_t(before.size()), readCutFile(dir.path(), path, told, atLeast));
        if (after.empty()) {
            EXPECT_EQ(0, told) << "told lost where nothing was";
        } else {
            EXPECT_GE(told, 1) << after.size() << " rows lost untold";
            EXPECT_TRUE(atLeast || told == int64_t(after.size()));
            EXPECT_LE(told, int64_t(after.size()));
        }
    }
}

// The root's right child pointer changed to name a leaf below the interior page it named:
// that page's other leaves are reached by no tree, and are read from where they lie. A
// header that counts more pages than a page number can name (no file SQLite wrote) tells
// of no cut: no leaf of that page went with one, and no row is told lost.
TEST(DamagedPagesCut, AHeaderCountNoFileCanHoldTellsOfNoCut) {
    for (const uint32_t count : {0u, 0xffffffffu}) {
        SCOPED_TRACE("page count " + std::to_string(count) + " (0: as written)");
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path path = dir.path() / "t.db";
        const uint32_t right = buildDeepTable(path, 200);
        ASSERT_GT(right, 0u);
        const int64_t rows = int64_t(plainRows(path, "SELECT id, s FROM t").size());
        PageEdit root = rootOfT(path);
        const PageEdit middle(path, right);
        ASSERT_EQ(5, middle.bytes[0]);
        ASSERT_GT(middle.Be16(3), 2u);
        root.SetBe32(8, middle.Be32(middle.Cell(middle.Be16(3) / 2)));
        ASSERT_TRUE(root.Write());
        if (count != 0) {
            PageEdit first(path, 1);
            first.SetBe32(28, count);
            ASSERT_TRUE(first.Write());
        }

        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(rows, readCutFile(dir.path(), path, told, atLeast));
        EXPECT_EQ(0, told) << "told lost where nothing was";
    }
}

// A child pointer of the root changed to name an earlier leaf, and the leaf after the one
// it named no longer a b-tree page (its type byte): the walk over the table meets the
// earlier leaf's rows a second time and then fails. It goes on past the damage from where
// it was, not from where the rows met again lie (it would meet the same damage there
// again, without end), asking whether to stop a bounded number of times: the two leaves'
// rows are read from the file's pages, so every query shape reads every row, each once,
// and nothing is told lost.
TEST(DamagedPagesChildren, AnEarlierLeafNamedAgainBeforeADamagedOneIsWalkedPast) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = buildTable(dir.path() / "t.db");
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    PageEdit root = rootOfT(db);
    ASSERT_TRUE(root.read);
    ASSERT_EQ(5, root.bytes[0]);
    ASSERT_GE(root.Be16(3), 8u);
    const uint32_t earlier = root.Be32(root.Cell(1)), damaged = root.Be32(root.Cell(6));
    root.SetBe32(root.Cell(5), earlier);
    ASSERT_TRUE(root.Write());
    ASSERT_TRUE(kit::RecordDamage::DamagePage(db, damaged, Damage::TypeByte));

    for (size_t s = 0; s < std::size(kShapes) * 2; ++s) {
        const bool withFileMap = s >= std::size(kShapes);
        const Shape& shape = kShapes[s % std::size(kShapes)];
        SCOPED_TRACE(std::string(shape.name) + (withFileMap ? ", with the file's map" : ""));
        LiveQuery q("t", "id,s");
        if (*shape.where) q.Where(shape.where);
        if (*shape.orderBy) q.OrderBy(shape.orderBy);
        sqlite3* c = openReadOnlyDatabase(db.string());
        PageMap map;
        ConnectionPages pages(c);
        if (withFileMap) ASSERT_TRUE(pages.Open() && map.Build(pages, c));
        LiveRowReader reader(c, q, nullptr, withFileMap ? &map : nullptr);
        // The read asks whether to stop at each row it meets: far fewer times than this
        // where it meets each page a few times.
        int64_t asked = 0;
        constexpr int64_t kBound = 20 * kRows;
        std::vector<Row> read;
        const LiveRowReader::Outcome out =
            reader.Read([&] { return ++asked > kBound; },
                        [&](sqlite3_stmt* st) {
                            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                            read.push_back({sqlite3_column_int64(st, 0), t ? t : ""});
                        });
        sqlite3_close(c);
        ASSERT_LE(asked, kBound) << "the read did not end";
        std::vector<Row> want = expected[s % std::size(kShapes)];
        if (*shape.orderBy) {
            auto byAll = [](const Row& a, const Row& b) { return std::tie(a.s, a.id) < std::tie(b.s, b.id); };
            std::sort(read.begin(), read.end(), byAll);
            std::sort(want.begin(), want.end(), byAll);
        }
        EXPECT_EQ(want, read);
        EXPECT_EQ(0, out.lost);
    }
}

namespace {

// Table t as buildTable makes it, its rows long enough (about three to a 1024-byte leaf,
// by default) for the root's children to be interior pages: a tree of three levels.
fs::path buildDeepKeyedTable(const fs::path& path, int pageSize = 1024, size_t pad = 300) {
    kit::FixtureDb db(path, pageSize);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= 600; ++i)
        db.insert("t", {"k", "s", "v"},
                  {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % 600),
                   "row " + std::to_string(i) + std::string(pad, 'x')});
    db.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
    db.close();
    return path;
}

// The interior page of table t that names `leaf`, below the root or the root itself; 0
// where none does.
uint32_t parentOf(const fs::path& path, uint32_t leaf) {
    std::vector<int64_t> pages{kit::RecordDamage::RootPage(path, "t")};
    for (size_t p = 0; p < pages.size(); ++p) {
        const PageEdit page(path, pages[p]);
        if (!page.read || page.bytes[0] != 5) continue;
        for (size_t i = 0; i <= page.Be16(3); ++i) {
            const uint32_t child = i < page.Be16(3) ? page.Be32(page.Cell(i)) : page.Be32(8);
            if (child == leaf) return uint32_t(page.number);
            pages.push_back(child);
        }
    }
    return 0;
}

// The rows of `want` that `got` lacks and those it has over, by key.
std::string rowsDiffering(const std::vector<Row>& want, const std::vector<Row>& got) {
    std::multiset<std::pair<int64_t, std::string>> a, b;
    for (const Row& r : want)
        a.insert({r.id, r.s});
    for (const Row& r : got)
        b.insert({r.id, r.s});
    std::string out = "missing:";
    for (const auto& r : a)
        if (b.count(r) < a.count(r)) out += " " + std::to_string(r.first);
    out += "; over:";
    for (const auto& r : b)
        if (a.count(r) < b.count(r)) out += " " + std::to_string(r.first);
    return out;
}

} // namespace

// The same in a tree of three levels: the third key of the root, whose children are interior
// pages, made smaller than the first, with a cell pointer moved on the first leaf. Every row is listed,
// nothing is told lost, and the carver offers none of that leaf's rows as deleted.
TEST(DamagedPagesPointers, AMovedCellPointerBelowADeepRootWithAKeyOutOfOrderCostsNoRow) {
    kit::ScratchFolder sound{"damagedpages"};
    // Table t as buildTable makes it, a row to a leaf but for the first few (the root then
    // names several interior pages).
    const auto build = [](const fs::path& path) {
        kit::FixtureDb f(path, 1024);
        f.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
        for (int i = 1; i <= 600; ++i)
            f.insert("t", {"k", "s", "v"},
                     {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % 600),
                      "row " + std::to_string(i) + std::string(i <= 8 ? 20 : 900, 'x')});
        f.exec("COMMIT; DELETE FROM t WHERE id % 10 = 0");
        f.close();
        return path;
    };
    const std::set<std::string> intactCarved = carvedTexts(build(sound.path() / "t.db"));
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path db = build(dir.path() / "t.db");
    uint32_t leaf = 0;
    for (const uint32_t page : kit::RecordDamage::LeafPages(db, "t"))
        if (kit::RecordDamage::RowidsOn(db, "t", page).size() >= 3) {
            leaf = page;
            break;
        }
    ASSERT_NE(0u, leaf);
    const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(db, "t", leaf);
    std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
    PageEdit root = rootOfT(db);
    ASSERT_TRUE(root.read);
    ASSERT_EQ(5, root.bytes[0]);
    ASSERT_GE(root.Be16(3), 4u);
    ASSERT_EQ(5, PageEdit(db, root.Be32(root.Cell(0))).bytes[0]) << "the root's children are interior pages";
    // The keys as one- or two-byte varints, a key rewritten in as many bytes as it had.
    const auto keyBytes = [&](size_t i) { return uint8_t(root.bytes[root.Cell(i) + 4]) < 0x80 ? 1 : 2; };
    const auto keyAt = [&](size_t i) {
        const size_t at = root.Cell(i) + 4;
        const uint32_t b0 = uint8_t(root.bytes[at]);
        return keyBytes(i) == 1 ? int64_t(b0) : int64_t(((b0 & 0x7f) << 7) | uint8_t(root.bytes[at + 1]));
    };
    ASSERT_GT(keyAt(0), 1);
    const size_t changed = 2, at = root.Cell(changed) + 4;
    const int64_t key = keyAt(0) - 1;
    if (keyBytes(changed) == 1) {
        root.bytes[at] = char(key);
    } else {
        root.bytes[at] = char(0x80 | (key >> 7));
        root.bytes[at + 1] = char(key & 0x7f);
    }
    ASSERT_TRUE(root.Write());
    expectAMovedPointerCostsNoRow(db, leaf, 5, expected, onLeaf, intactCarved,
                                  "leaf " + std::to_string(leaf));
}

// A rowid rewritten on a sound leaf to the key of a row on a leaf SQLite cannot reach (its
// type byte damaged, or the interior page above it read as a leaf), whose rows are read
// from the file's pages: the two rows share the key, and each is listed. Nothing is told
// lost.
TEST(DamagedKeys, ARowidRewrittenToTheKeyOfARowReadFromThePagesCostsNoRow) {
    enum class Above { Leaf, Parent };
    struct Case {
        const char* name;
        Above damaged;
        Damage damage;
    };
    const Case cases[] = {
        {"its leaf's type byte", Above::Leaf, Damage::TypeByte},
        {"its parent read as a leaf", Above::Parent, Damage::KindFlipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = c.damaged == Above::Parent ? buildDeepKeyedTable(dir.path() / "t.db")
                                                       : buildTable(dir.path() / "t.db");
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        std::map<int64_t, uint32_t> leafOf;
        for (const uint32_t leaf : kit::RecordDamage::LeafPages(db, "t"))
            for (const int64_t id : kit::RecordDamage::RowidsOn(db, "t", leaf))
                leafOf[id] = leaf;
        // In the deep table, a row below the root's last child (its key's varint as long).
        const int64_t to = c.damaged == Above::Parent ? 551 : 201;
        ASSERT_TRUE(leafOf.count(151) && leafOf.count(to));
        ASSERT_NE(leafOf[151], leafOf[to]);
        uint32_t damaged = leafOf[to];
        if (c.damaged == Above::Parent) {
            damaged = parentOf(db, damaged);
            ASSERT_NE(0u, damaged);
            ASSERT_NE(kit::RecordDamage::RootPage(db, "t"), int64_t(damaged));
            ASSERT_NE(parentOf(db, leafOf[151]), damaged);
        }
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(db, "t", 151, to));
        ASSERT_TRUE(kit::RecordDamage::DamagePage(db, damaged, c.damage));
        for (size_t s = 0; s < std::size(kShapes); ++s) {
            const Shape& shape = kShapes[s];
            SCOPED_TRACE(shape.name);
            std::vector<Row> want = expected[s];
            for (Row& row : want)
                if (row.id == 151) row.id = to;
            LiveQuery q("t", "id,s");
            if (*shape.where) q.Where(shape.where);
            if (*shape.orderBy) q.OrderBy(shape.orderBy);
            for (const bool withFileMap : {false, true}) {
                SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                const Read r = readRows(db, q, withFileMap);
                ASSERT_TRUE(r.outcome.prepared);
                EXPECT_EQ(byKeyAndText(want), byKeyAndText(r.rows)) << rowsDiffering(want, r.rows);
                if (*shape.orderBy)
                    EXPECT_TRUE(std::ranges::is_sorted(
                        r.rows, [&](const Row& a, const Row& b) { return before(shape, a, b); }));
                EXPECT_EQ(0, r.outcome.lost);
            }
        }
    }
}

// A long row whose overflow pages the cut took, on the last leaf the cut left, whose last
// row was deleted (the key its parent gives it lies past its last row), and the leaf after
// it cut off with its one row. The walk comes to the long row first: where the column read
// runs over the pages cut off it steps past it, told lost; where it does not, it reads it.
// It then meets the keys past the leaf's last row unreadable, and the leaf is read from
// the file's bytes, where the long row does not read: it is not told lost (again) with
// the leaf. Every other row is read, and no more rows are told lost than the cut took.
TEST(DamagedPagesCut, ARowTheWalkMetIsNotToldLostAgainWithItsLeaf) {
    for (const bool readColumnLong : {true, false}) {
        SCOPED_TRACE(readColumnLong ? "the column read runs over the cut"
                                    : "a column not read runs over the cut");
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path sound = dir.path() / "sound.db";
        int64_t longRow = 0, alone = 0;
        int64_t cut = 0; // the pages before the long row's overflow pages
        {
            kit::FixtureDb db(sound, 1024);
            db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, v TEXT)");
            int64_t id = 0;
            const auto add = [&](size_t size, bool inS) {
                ++id;
                const std::string s = "s" + std::to_string(1000 + id), v = textOf(id);
                return db.insert(
                    "t", {"s", "v"},
                    {inS ? s + std::string(size, 's') : s, inS ? v : v + std::string(size, 'v')});
            };
            // Rows until one begins a new leaf; the key of the row before it.
            const auto untilANewLeaf = [&] {
                int64_t before = 0;
                for (int i = 0; i < 100; ++i) {
                    const int64_t pages = db.queryInt("PRAGMA page_count");
                    const int64_t k = add(20, false);
                    if (db.queryInt("PRAGMA page_count") > pages) return before;
                    before = k;
                }
                return int64_t(0);
            };
            // A few leaves, the last with room for the long row's cell.
            for (int i = 0; i < 3; ++i)
                untilANewLeaf();
            cut = db.queryInt("PRAGMA page_count");
            longRow = add(2500, readColumnLong);
            ASSERT_GT(db.queryInt("PRAGMA page_count"), cut + 1) << "the long row runs over overflow pages";
            const int64_t last = untilANewLeaf();
            ASSERT_GT(last, longRow);
            alone = id;
            db.deleteWhere("t", "id = " + std::to_string(last));
        }
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(sound, "t");
        ASSERT_GE(leaves.size(), 4u);
        ASSERT_EQ(std::vector<int64_t>{alone}, kit::RecordDamage::RowidsOn(sound, "t", leaves.back()));
        ASSERT_GT(leaves.back(), uint32_t(cut));
        ASSERT_LE(leaves[leaves.size() - 2], uint32_t(cut));
        const std::vector<int64_t> onLeaf =
            kit::RecordDamage::RowidsOn(sound, "t", leaves[leaves.size() - 2]);
        ASSERT_NE(onLeaf.end(), std::find(onLeaf.begin(), onLeaf.end(), longRow));
        const int64_t live = int64_t(plainRows(sound, "select id,s from t").size());
        const int64_t lost = readColumnLong ? 2 : 1;
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, carvertest::ReadFile(sound).substr(0, size_t(cut) * 1024));

        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(live - lost, readCutFile(dir.path(), path, told, atLeast));
        EXPECT_GE(told, 1);
        EXPECT_LE(told, lost) << "a row told lost that was read, or told twice";
        EXPECT_TRUE(atLeast || told == lost);
    }
}

// A row rewritten on its leaf to the key of a row on an earlier leaf, the last row of the
// last leaf a cut left: the walk meets it right before the pages the cut took, and starts
// again behind it, where it meets it once more. It is listed once, with every other row of
// the leaves that remain, and no more rows are told lost than the cut took.
TEST(DamagedPagesCut, ARowGivenAnEarlierRowsKeyRightBeforeTheCutIsListedOnce) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path sound = buildTable(dir.path() / "sound.db");
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(sound, "t");
    ASSERT_GT(leaves.size(), 8u);
    ASSERT_TRUE(std::ranges::is_sorted(leaves)) << "the leaves lie in the order of their keys";
    const std::string whole = carvertest::ReadFile(sound);
    for (const size_t at : {size_t(6), leaves.size() - 2}) {
        SCOPED_TRACE("cut after leaf " + std::to_string(at) + " of " + std::to_string(leaves.size()));
        const std::vector<int64_t> onLeaf = kit::RecordDamage::RowidsOn(sound, "t", leaves[at]);
        ASSERT_FALSE(onLeaf.empty());
        // The smallest key of a two-byte varint, as the last row's is, on an earlier leaf.
        const int64_t to = 128;
        ASSERT_TRUE(
            std::ranges::any_of(leaves.begin(), leaves.begin() + std::ptrdiff_t(at), [&](uint32_t leaf) {
                return std::ranges::count(kit::RecordDamage::RowidsOn(sound, "t", leaf), to) != 0;
            }));
        ASSERT_GT(onLeaf.back(), to);
        int64_t remaining = 0, cutOff = 0;
        for (size_t i = 0; i < leaves.size(); ++i)
            (i <= at ? remaining : cutOff) +=
                int64_t(kit::RecordDamage::RowidsOn(sound, "t", leaves[i]).size());
        ASSERT_GT(cutOff, 0);
        const fs::path changed = dir.path() / "changed.db";
        carvertest::WriteFile(changed, whole);
        ASSERT_TRUE(kit::RecordDamage::RewriteRowid(changed, "t", onLeaf.back(), to));
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, carvertest::ReadFile(changed).substr(0, size_t(leaves[at]) * 1024));

        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(remaining, readCutFile(dir.path(), path, told, atLeast))
            << "a row listed twice, or one lost";
        EXPECT_GE(told, 1);
        EXPECT_LE(told, cutOff);
    }
}

// A file cut before both interior pages below its table's root (a three-level table, the
// two written after the leaves they held first): every leaf before the cut, of either
// part, is read live, and no more rows are told lost than the pages cut off held.
TEST(DamagedPagesCut, TheLeavesOfBothPartsWhosePagesTheCutTookAreReadLive) {
    for (const int more : {0, 60, 200}) {
        SCOPED_TRACE(std::to_string(more) + " rows written after the parts' pages");
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path sound = dir.path() / "sound.db";
        const uint32_t right = buildDeepTable(sound, more);
        ASSERT_GT(right, 0u);
        const PageEdit root(sound, kit::RecordDamage::RootPage(sound, "t"));
        uint32_t first = right;
        for (size_t i = 0; i < root.Be16(3); ++i)
            first = std::min(first, root.Be32(root.Cell(i)));
        ASSERT_EQ(1u, root.Be16(3)) << "two parts";
        const PageEdit rightPart(sound, right);
        ASSERT_LT(rightPart.Be32(rightPart.Cell(0)), first) << "a leaf of the right part lies before the cut";
        std::set<int64_t> before, after;
        for (const auto& [leaf, ids] : leafRowids(sound, kit::RecordDamage::RootPage(sound, "t")))
            (leaf < first ? before : after).insert(ids.begin(), ids.end());
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, carvertest::ReadFile(sound).substr(0, size_t(first - 1) * 1024));

        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(int64_t(before.size()), readCutFile(dir.path(), path, told, atLeast));
        EXPECT_LE(told, int64_t(after.size())) << "rows told lost that were read";
        EXPECT_TRUE(atLeast || told == int64_t(after.size())) << told << " of " << after.size();
        if (!after.empty()) EXPECT_GE(told, 1) << after.size() << " rows lost untold";
    }
}

// The same table (rows written past the parts' pages too) cut at pages all through it:
// wherever the cut falls, every row of a leaf before it is read live, and no more rows
// are told lost than the leaves past it held (all of them, unless told as "at least").
TEST(DamagedPagesCut, WhereverTheCutFallsTheLeavesBeforeItAreReadLive) {
    kit::ScratchFolder dir{"damagedpages"};
    const fs::path sound = dir.path() / "sound.db";
    ASSERT_GT(buildDeepTable(sound, 200), 0u);
    const auto rowids = leafRowids(sound, kit::RecordDamage::RootPage(sound, "t"));
    const std::string whole = carvertest::ReadFile(sound);
    const uint32_t pages = uint32_t(whole.size() / 1024);
    for (uint32_t kept = pages / 5; kept < pages; kept += 7) {
        SCOPED_TRACE("cut after " + std::to_string(kept) + " of " + std::to_string(pages) + " pages");
        std::set<int64_t> before, after;
        for (const auto& [leaf, ids] : rowids)
            (leaf <= kept ? before : after).insert(ids.begin(), ids.end());
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, whole.substr(0, size_t(kept) * 1024));
        int64_t told = 0;
        bool atLeast = false;
        EXPECT_EQ(int64_t(before.size()), readCutFile(dir.path(), path, told, atLeast));
        EXPECT_LE(told, int64_t(after.size())) << "rows told lost that were read";
        EXPECT_TRUE(atLeast || told == int64_t(after.size())) << told << " of " << after.size();
        if (!after.empty()) EXPECT_GE(told, 1) << after.size() << " rows lost untold";
    }
}

// A file cut inside its schema's tree, past the schema leaf that names table t and before
// the one that names table u, whose only leaf lies before the cut: SQLite knows t alone,
// whose leaves the cut took all, and u's leaf is a leaf no tree reaches whose keys fall
// in t's range. Its record is no row SQLite could have written to t (a value in the
// column that is t's rowid, which SQLite stores as NULL; a number in a column of text
// affinity, which SQLite stores as text), so it is not read as t's: no row is listed, and
// the rows the cut took are told lost.
TEST(DamagedPagesCut, AnotherTablesLeafWhoseSchemaRowTheCutTookIsNotReadAsTheTables) {
    struct ForeignRow {
        const char* name;
        const char* values; // u's row, as SQL
    };
    const ForeignRow kRows[] = {
        {"a value in t's rowid column", "'name','text'"},
        {"a number in t's text column", "NULL,160"},
    };
    for (const ForeignRow& foreign : kRows) {
        SCOPED_TRACE(foreign.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path sound = dir.path() / "sound.db";
        {
            // Definitions long enough that each takes a schema leaf of its own.
            kit::FixtureDb db(sound, 1024);
            db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, v TEXT /* " + std::string(600, 't') +
                    " */)");
            db.exec("CREATE TABLE u(a, b /* " + std::string(600, 'u') + " */)");
            db.exec(std::string("INSERT INTO u VALUES(") + foreign.values + ")");
            db.exec("BEGIN");
            for (int i = 1; i <= 200; ++i)
                db.insert("t", {"s", "v"},
                          {"s" + std::to_string(i), "row " + std::to_string(i) + std::string(40, 'x')});
            db.exec("COMMIT");
        }
        const std::string whole = carvertest::ReadFile(sound);
        ASSERT_EQ(2, kit::RecordDamage::RootPage(sound, "t"));
        ASSERT_EQ(3, kit::RecordDamage::RootPage(sound, "u"));
        const auto holds = [&](uint32_t page, const char* text) {
            return whole.find(text, size_t(page - 1) * 1024) < size_t(page) * 1024;
        };
        ASSERT_TRUE(holds(4, "TABLE t(") && holds(5, "TABLE u(")) << "the schema's leaves";
        const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(sound, "t");
        ASSERT_FALSE(leaves.empty());
        ASSERT_GT(*std::min_element(leaves.begin(), leaves.end()), 5u) << "t's leaves lie past the cut";
        const fs::path path = dir.path() / "t.db";
        carvertest::WriteFile(path, whole.substr(0, 4 * 1024));

        const std::string outDir = (dir.path() / "out").string() + "/", inDir = dir.path().string() + "/";
        CScanManager manager(0x20, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
        carvertest::TestCarver parser(&manager, 0x20);
        ASSERT_TRUE(parser.Open(path.c_str(), false));
        std::vector<std::string> listed;
        parser.ReadRows(LiveQuery("t", "id,s"), [&](sqlite3_stmt* st) {
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            listed.push_back(std::to_string(sqlite3_column_int64(st, 0)) + "|" + (s ? s : "NULL"));
        });
        EXPECT_EQ(std::vector<std::string>{}, listed) << "rows of u read as t's";
        int64_t told = 0;
        for (const ScanLoss& loss : manager.losses)
            if (loss.kind == ScanLoss::Kind::UnreadableRows) told += loss.count;
        EXPECT_GE(told, 1) << "the rows the cut took are not told lost";
    }
}

// A table's definition made one SQLite cannot parse (a space of it turned into '!'), in a
// file whose header's reserved bytes are damaged too or not, and the header damaged
// alone: SQLite, whatever header it reads the file through, no longer knows the table,
// so every row of it that is not read is told lost.
TEST(DamagedPagesReserved, ATableWhoseDefinitionNoLongerParsesIsToldLostThroughAMendedHeader) {
    struct Case {
        const char* name;
        bool definition;  // the table's definition damaged
        uint8_t reserved; // what the header then says it reserves (0: its own)
    };
    for (const Case c : {Case{"definition alone", true, 0}, Case{"reserved bytes alone", false, 27},
                         Case{"both", true, 27}}) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = buildReservingTable(dir.path() / "t.db", 0);
        {
            // Another table SQLite still knows when it refuses t's definition.
            sqlite3* raw = nullptr;
            ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
            EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, "CREATE TABLE other(x); INSERT INTO other VALUES(1)",
                                              nullptr, nullptr, nullptr));
            sqlite3_close(raw);
        }
        const size_t live = plainRows(db, "select id,s from t").size();
        ASSERT_GT(live, 0u);
        if (c.definition) {
            std::ifstream in(db, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = bytes.find("CREATE TABLE t(");
            ASSERT_NE(std::string::npos, at);
            ASSERT_LT(at, 1024u) << "t's definition lies on page 1";
            writeByte(db, std::streamoff(at + 12), '!');
        }
        if (c.reserved) writeByte(db, 20, c.reserved);
        kit::ScratchFolder out{"damagedpages"};
        const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
        CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
        carvertest::TestCarver carver(&manager);
        ASSERT_TRUE(carver.Open(db.c_str(), false));
        const int read = std::max(0, carver.ReadLive(LiveQuery("t", "id,s")));
        int64_t told = 0;
        bool atLeast = false;
        for (const ScanLoss& loss : manager.losses)
            if (loss.kind == ScanLoss::Kind::UnreadableRows ||
                loss.kind == ScanLoss::Kind::UnreadableDatabase) {
                told += loss.count;
                atLeast = atLeast || loss.atLeast || loss.kind == ScanLoss::Kind::UnreadableDatabase;
            }
        if (!c.definition) {
            EXPECT_EQ(int(live), read) << "the header mended, every row is read";
        } else if (size_t(read) < live) {
            EXPECT_GT(told, 0) << "rows lost untold: read " << read << " of " << live;
            if (!atLeast) EXPECT_GE(told, int64_t(live) - read);
        }
    }
}

namespace {

// The file at `path`, whole, and written back.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Swaps the whole contents of pages `a` and `b` of the file at `path` (pages of
// `pageSize` bytes).
void swapPages(const fs::path& path, size_t pageSize, uint32_t a, uint32_t b) {
    std::string bytes = fileBytes(path);
    ASSERT_LE(size_t(std::max(a, b)) * pageSize, bytes.size());
    std::swap_ranges(bytes.begin() + std::ptrdiff_t((a - 1) * pageSize),
                     bytes.begin() + std::ptrdiff_t(a * pageSize),
                     bytes.begin() + std::ptrdiff_t((b - 1) * pageSize));
    writeFile(path, bytes);
}

// The children interior page `page` of the file at `path` names, left to right (its right
// child last); none for another kind of page.
std::vector<uint32_t> childrenOf(const fs::path& path, size_t pageSize, uint32_t page) {
    const PageEdit interior(path, page, pageSize);
    if (!interior.read || interior.bytes[0] != 5) return {};
    std::vector<uint32_t> children;
    for (size_t i = 0; i < interior.Be16(3); ++i)
        children.push_back(interior.Be32(interior.Cell(i)));
    children.push_back(interior.Be32(8));
    return children;
}

} // namespace

// Two leaves whose whole contents swapped places (the parent's child order no longer that
// of the keys): SQLite's own scan still reads every row, and so does every query shape,
// with the file's map and without: each row listed once with its values, sorted as a
// sorted query says, nothing told lost or read past a damage. The carver finds the
// deleted rows it finds in the intact file, and no live row. Leaves apart, side by side,
// first and last, under one parent and (a tree of three levels) under two.
TEST(DamagedKeys, LeavesThatSwappedPlacesCostNoRow) {
    struct Case {
        const char* name;
        bool deep;
        // Which leaves swap: their indexes among the leaves, or (deep) the first leaf of
        // the first and of the second interior page below the root.
        size_t a, b;
    };
    const Case cases[] = {
        {"two apart", false, 1, 3},
        {"side by side", false, 4, 5},
        {"first and last", false, 0, SIZE_MAX},
        {"under two parents", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db =
            c.deep ? buildDeepKeyedTable(dir.path() / "t.db", 512, 80) : buildTable(dir.path() / "t.db");
        const size_t pageSize = c.deep ? 512 : 1024;
        std::vector<std::vector<Row>> expected = rowsOfEveryShape(db);
        const std::set<std::string> intactCarved = carvedTexts(db);
        uint32_t a = 0, b = 0;
        if (c.deep) {
            const std::vector<uint32_t> top =
                childrenOf(db, pageSize, uint32_t(kit::RecordDamage::RootPage(db, "t")));
            ASSERT_GE(top.size(), 2u) << "the tree has three levels";
            const std::vector<uint32_t> left = childrenOf(db, pageSize, top[0]),
                                        right = childrenOf(db, pageSize, top[1]);
            ASSERT_FALSE(left.empty() || right.empty()) << "the tree has three levels";
            a = left[1];
            b = right[1];
            const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
            ASSERT_TRUE(std::ranges::count(leaves, a) == 1 && std::ranges::count(leaves, b) == 1);
        } else {
            const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
            ASSERT_GE(leaves.size(), 8u);
            a = leaves[c.a];
            b = leaves[std::min(c.b, leaves.size() - 1)];
        }
        swapPages(db, pageSize, a, b);
        // SQLite's plain scan reads every row still.
        EXPECT_EQ(byKeyAndText(expected[0]), byKeyAndText(plainRows(db, "select id,s from t")));
        for (const bool withFileMap : {false, true})
            for (size_t s = 0; s < std::size(kShapes); ++s) {
                const Shape& shape = kShapes[s];
                SCOPED_TRACE(std::string(shape.name) + (withFileMap ? ", with the file's map" : ""));
                LiveQuery q("t", "id,s");
                if (*shape.where) q.Where(shape.where);
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                const Read r = readRows(db, q, withFileMap);
                ASSERT_TRUE(r.outcome.prepared);
                EXPECT_EQ(byKeyAndText(expected[s]), byKeyAndText(r.rows));
                if (*shape.orderBy)
                    EXPECT_TRUE(std::ranges::is_sorted(
                        r.rows, [&](const Row& x, const Row& y) { return before(shape, x, y); }));
                EXPECT_EQ(0, r.outcome.lost);
                EXPECT_EQ(0, r.outcome.recovered);
                EXPECT_FALSE(r.outcome.lostAtLeast);
            }
        // A parser's read notes nothing; the carver offers what it offers on the intact file.
        kit::ScratchFolder out{"damagedpages"};
        const std::string outDir = out.path().string() + "/", inDir = db.parent_path().string() + "/";
        CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
        carvertest::TestCarver carver(&manager);
        ASSERT_TRUE(carver.Open(db.c_str(), false));
        EXPECT_EQ(int(expected[0].size()), carver.ReadLive(LiveQuery("t", "id,s")));
        EXPECT_TRUE(manager.losses.empty());
        EXPECT_EQ(intactCarved, carvedTexts(db));
        EXPECT_EQ(intactCarved, carvedTexts(db, true));
    }
}

// The same with one row SQLite cannot read: on the leaf read last of the two, on the one
// read first, on a leaf after both or before both. A search by key never reaches a leaf in
// another's place, so the walk that steps past the row reads the two from the file's pages:
// every other row is listed once with its values, sorted as a sorted query says, and the
// row alone is told lost.
TEST(DamagedKeys, LeavesThatSwappedPlacesAndAnUnreadableRowCostThatRowAlone) {
    struct Case {
        const char* name;
        size_t leaf; // the row's leaf among the leaves, before the swap of the second and fourth
    };
    const Case cases[] = {
        {"on the leaf read last", 1},
        {"on the leaf read first", 3},
        {"after both", 6},
        {"before both", 0},
    };
    for (const Case& c : cases)
        for (size_t s = 0; s < std::size(kShapes); ++s) {
            const Shape& shape = kShapes[s];
            SCOPED_TRACE(std::string(c.name) + ", " + shape.name);
            kit::ScratchFolder dir{"damagedpages"};
            const fs::path db = buildTable(dir.path() / "t.db");
            const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
            ASSERT_GE(leaves.size(), 8u);
            const std::vector<int64_t> on = kit::RecordDamage::RowidsOn(db, "t", leaves[c.leaf]);
            const int64_t bad = on[on.size() / 2];
            const std::vector<Row> expected = without(plainRows(db, plainSql(shape)), {bad});
            ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", bad));
            swapPages(db, 1024, leaves[1], leaves[3]);
            for (const bool withFileMap : {false, true}) {
                SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
                LiveQuery q("t", "id,s");
                if (*shape.where) q.Where(shape.where);
                if (*shape.orderBy) q.OrderBy(shape.orderBy);
                const Read r = readRows(db, q, withFileMap);
                ASSERT_TRUE(r.outcome.prepared);
                EXPECT_EQ(byKeyAndText(expected), byKeyAndText(r.rows));
                if (*shape.orderBy)
                    EXPECT_TRUE(std::ranges::is_sorted(
                        r.rows, [&](const Row& x, const Row& y) { return before(shape, x, y); }));
                EXPECT_EQ(1, r.outcome.lost);
                EXPECT_FALSE(r.outcome.lostAtLeast);
            }
        }
}

// A row's overflow chain of two pages whose first page's link was changed to name a page
// of the table's tree, that page's type byte zeroed: its first bytes (the zeroed type
// byte, no free block, fewer than 256 cells) then read as a chain's last page, link 0.
// The row is read from the file's pages (its leaf's type byte zeroed too), and its text
// ends where the chain reaches the tree page: what the local part and the first overflow
// page hold, none of the tree page's bytes. Every other row reads whole, with the file's
// map or without (a leaf of another table is known for one only by the file's map).
TEST(DamagedPagesChains, AChainRunIntoATreePageEndsThere) {
    enum class Target { OwnLeaf, Root, OtherTablesLeaf };
    struct Case {
        const char* name;
        Target target;
    };
    const Case cases[] = {
        {"the row's own leaf", Target::OwnLeaf},
        {"the table's root, an interior page", Target::Root},
        {"a leaf of another table", Target::OtherTablesLeaf},
    };
    constexpr int64_t kLong = 101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScratchFolder dir{"damagedpages"};
        const fs::path db = dir.path() / "t.db";
        {
            // No row deleted: no leaf holds a free block.
            kit::FixtureDb rw(db, 1024);
            rw.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
            for (int i = 1; i <= 200; ++i)
                rw.insert("t", {"k", "s", "v"},
                          {int64_t(i % 50),
                           i == kLong ? "s" + std::string(2600, 'y') : "s" + std::to_string(i), textOf(i)});
            rw.exec("COMMIT; CREATE TABLE u(a TEXT); BEGIN");
            for (int i = 1; i <= 40; ++i)
                rw.insert("u", {"a"}, {"u" + std::to_string(i) + std::string(40, 'u')});
            rw.exec("COMMIT");
            rw.close();
        }
        const std::vector<Row> intact = plainRows(db, "select id,s from t order by id");
        uint32_t leaf = 0;
        for (const uint32_t l : kit::RecordDamage::LeafPages(db, "t")) {
            const std::vector<int64_t> ids = kit::RecordDamage::RowidsOn(db, "t", l);
            if (std::find(ids.begin(), ids.end(), kLong) != ids.end()) leaf = l;
        }
        ASSERT_NE(0u, leaf);
        const std::vector<uint64_t> chain = chainOf(db, 'y');
        ASSERT_EQ(2u, chain.size());
        const std::vector<uint32_t> others = kit::RecordDamage::LeafPages(db, "u");
        ASSERT_FALSE(others.empty());
        PageEdit target = c.target == Target::Root              ? rootOfT(db)
                          : c.target == Target::OtherTablesLeaf ? PageEdit(db, others.front())
                                                                : PageEdit(db, leaf);
        ASSERT_TRUE(target.read);
        ASSERT_EQ(c.target == Target::Root ? 5 : 13, target.bytes[0]);
        ASSERT_EQ(0u, target.Be16(1)) << "no free block";
        ASSERT_LT(target.Be16(3), 256u);
        target.bytes[0] = 0;
        ASSERT_TRUE(target.Write());
        PageEdit own(db, leaf);
        own.bytes[0] = 0;
        ASSERT_TRUE(own.Write());
        PageEdit first(db, int64_t(chain.front()));
        ASSERT_TRUE(first.read);
        first.SetBe32(0, uint32_t(target.number));
        ASSERT_TRUE(first.Write());
        for (const bool withFileMap : {false, true}) {
            if (c.target == Target::OtherTablesLeaf && !withFileMap) continue;
            SCOPED_TRACE(withFileMap ? "with the file's map" : "without");
            const Read r = readRows(db, LiveQuery("t", "id,s"), withFileMap);
            ASSERT_TRUE(r.outcome.prepared);
            ASSERT_EQ(intact.size(), r.rows.size());
            for (size_t i = 0; i < intact.size(); ++i) {
                SCOPED_TRACE(intact[i].id);
                EXPECT_EQ(intact[i].id, r.rows[i].id);
                if (intact[i].id != kLong) {
                    EXPECT_EQ(intact[i].s, r.rows[i].s);
                    continue;
                }
                // Cut after the first overflow page: 'y's alone, fewer than the row held.
                EXPECT_LT(r.rows[i].s.size(), intact[i].s.size());
                EXPECT_GT(r.rows[i].s.size(), 1020u);
                EXPECT_EQ(0, intact[i].s.compare(0, r.rows[i].s.size(), r.rows[i].s));
            }
        }
    }
}
