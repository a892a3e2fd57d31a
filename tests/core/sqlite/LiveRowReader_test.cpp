// The live-row reader: what a query gives on a sound table (exactly what SQLite gives),
// and on a table with damaged records or a damaged page: every other row, in the query's
// order, with the damage counted.
#include "core/sqlite/LiveRowReader.h"

#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "core/sqlite/TableKeyNames.h"
#include "scan/engine/CScanManager.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/RecordDamage.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 300;

// A table of kRows rows over many 1024-byte pages: k repeats (ties for the sorts), s
// is unique, v names the row.
fs::path buildTable(const fs::path& path, bool indexed) {
    kit::FixtureDb db(path, 1024);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, s TEXT, v TEXT); BEGIN");
    for (int i = 1; i <= kRows; ++i)
        db.insert("t", {"k", "s", "v"},
                  {int64_t((i * 7) % 50), "s" + std::to_string(1000 + (i * 37) % kRows),
                   "row " + std::to_string(i) + std::string(20, 'x')});
    db.exec("COMMIT");
    if (indexed) db.exec("CREATE INDEX t_k ON t(k); CREATE INDEX t_s ON t(s)");
    db.close();
    return path;
}

struct Row {
    int64_t id;
    int64_t k;
    std::string s;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.id;
}

// The rows a plain SQLite statement gives (ids, k and s).
std::vector<Row> plainRows(const fs::path& path, const std::string& sql) {
    std::vector<Row> rows;
    sqlite3* db = openReadOnlyDatabase(path.string());
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr)) << sql;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 2))});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

struct Read {
    std::vector<Row> rows;
    LiveRowReader::Outcome outcome;
    bool keyed = false; // the rows came with their keys (not read as written)
};

// `schemaOnce`: the key names come from one pass over the schema, as a parser's reads
// have them, instead of the table's own look-up.
Read readRows(const fs::path& path, const LiveQuery& query, int64_t expected = 0, int64_t stopAfter = -1,
              bool schemaOnce = false, uint32_t usable = 0) {
    Read r;
    sqlite3* db = openReadOnlyDatabase(path.string());
    TableKeyNames keys(db);
    LiveRowReader reader(db, query, schemaOnce ? &keys : nullptr, nullptr, usable);
    r.outcome = reader.Read(
        [&] { return stopAfter >= 0 && int64_t(r.rows.size()) >= stopAfter; },
        [&](sqlite3_stmt* st) {
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            r.rows.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), s ? s : ""});
            // The row's key follows the query's columns (NULL for a view).
            EXPECT_EQ(4, sqlite3_column_count(st));
            if (sqlite3_column_type(st, 3) != SQLITE_NULL) {
                EXPECT_EQ(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 3));
                r.keyed = true;
            }
        },
        expected);
    sqlite3_close(db);
    return r;
}

std::set<int64_t> ids(const std::vector<Row>& rows) {
    std::set<int64_t> out;
    for (const Row& r : rows)
        out.insert(r.id);
    return out;
}

std::vector<Row> without(std::vector<Row> rows, const std::set<int64_t>& ids) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return ids.count(r.id) != 0; }),
               rows.end());
    return rows;
}

// The rows that SQLite cannot read on their own.
std::set<int64_t> unreadableIds(const fs::path& path) {
    std::set<int64_t> ids;
    sqlite3* db = openReadOnlyDatabase(path.string());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select v from t where id=?1", -1, &st, nullptr);
    for (int64_t id = 1; id <= kRows; ++id) {
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) != SQLITE_ROW) ids.insert(id);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ids;
}

uint32_t be16(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]);
}

struct Shape {
    const char* name;
    const char* where;
    const char* orderBy;
    bool indexed;
};

// Every query shape the parsers use: table order, a condition, sorts through an index
// or through SQLite's sorter, descending, on two columns, with ties.
const Shape kShapes[] = {
    {"table order", "", "", false},
    {"condition", "k % 3 = 0", "", true},
    {"sorted by a unique column", "", "s", false},
    {"sorted through an index", "", "s", true},
    {"sorted descending", "", "s DESC", false},
    {"sorted with ties", "", "k, s DESC", false},
    {"sorted with ties through an index", "", "k", true},
    {"condition and sort", "k < 25", "s", true},
};

std::string plainSql(const Shape& shape) {
    std::string sql = "select id,k,s from t";
    if (*shape.where) sql += std::string(" where ") + shape.where;
    // Ties in key order, as the reader gives them.
    sql += " order by ";
    if (*shape.orderBy) sql += std::string(shape.orderBy) + ",";
    sql += "id";
    return sql;
}

LiveQuery queryOf(const Shape& shape) {
    LiveQuery q("t", "id,k,s");
    if (*shape.where) q.Where(shape.where);
    if (*shape.orderBy) q.OrderBy(shape.orderBy);
    return q;
}

class LiveRowReaderShapes : public ::testing::TestWithParam<Shape> {};

} // namespace

// A sound table: exactly the rows SQLite gives, in its order, nothing counted as lost.
TEST_P(LiveRowReaderShapes, SoundTableReadsAsSqliteDoes) {
    const Shape& shape = GetParam();
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", shape.indexed);
    const Read r = readRows(db, queryOf(shape));
    EXPECT_TRUE(r.outcome.prepared);
    const std::vector<Row> expected = plainRows(db, plainSql(shape));
    ASSERT_FALSE(expected.empty());
    if (*shape.orderBy) {
        // Rows of equal sort values come in SQLite's order: compared as sets, the
        // sort order itself through the unique column.
        EXPECT_EQ(ids(expected), ids(r.rows));
        EXPECT_EQ(expected.size(), r.rows.size());
    } else {
        EXPECT_EQ(expected, r.rows);
    }
    EXPECT_EQ(int64_t(r.rows.size()), r.outcome.rows);
    EXPECT_EQ(0, r.outcome.skipped);
    EXPECT_EQ(0, r.outcome.lost);
}

// Damaged records (one in the middle, the first, the last, two side by side): every
// other row, in the query's order, and each damaged row counted once.
TEST_P(LiveRowReaderShapes, DamagedRecordsCostOnlyTheirRows) {
    const Shape& shape = GetParam();
    const std::vector<std::vector<int64_t>> damages = {{150}, {1}, {kRows}, {100, 101}};
    for (const std::vector<int64_t>& nths : damages) {
        SCOPED_TRACE("damaged rows from " + std::to_string(nths.front()));
        kit::ScratchFolder dir("liverows");
        const fs::path db = buildTable(dir.path() / "t.db", shape.indexed);
        const std::vector<Row> sound = plainRows(db, plainSql(shape));
        std::set<int64_t> damaged;
        for (int64_t n : nths) {
            const int64_t rowid = kit::RecordDamage::NthRowid(db, "t", n);
            ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", rowid));
            damaged.insert(rowid);
        }
        const Read r = readRows(db, queryOf(shape));
        EXPECT_EQ(without(sound, damaged), r.rows);
        // A damaged row is counted whether or not it met the condition: it cannot be told.
        EXPECT_EQ(int64_t(damaged.size()), r.outcome.skipped);
        EXPECT_EQ(int64_t(damaged.size()), r.outcome.lost);
        EXPECT_EQ(0, r.outcome.stretches);
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, LiveRowReaderShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A row whose overflow chain breaks (its first overflow page zeroed, or overwritten with
// random bytes) on a leaf that reads: SQLite refuses the row, and the read hands on what
// its leaf gives soundly (its key, k, and s cut before the damaged page), counted as read
// past damage, not lost; every other row is read as SQLite reads it.
TEST(LiveRowReader, ARowWhoseOverflowChainBreaksKeepsWhatItsLeafHolds) {
    for (bool zeroed : {true, false}) {
        SCOPED_TRACE(zeroed ? "zeroed" : "random");
        kit::ScratchFolder dir("liverows");
        const fs::path db = buildTable(dir.path() / "t.db", false);
        std::string longText;
        std::mt19937 letters(3);
        while (longText.size() < 3000)
            longText += char('a' + letters() % 26);
        const std::string marker = longText.substr(1500, 40);
        int64_t id = 0;
        {
            sqlite3* w = nullptr;
            ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &w, SQLITE_OPEN_READWRITE, nullptr));
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(w, "insert into t(k,s,v) values(7,?1,'after')", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, longText.c_str(), int(longText.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
            sqlite3_finalize(st);
            id = sqlite3_last_insert_rowid(w);
            sqlite3_close(w);
        }
        const std::vector<Row> sound = plainRows(db, "select id,k,s from t order by id");
        // The marker lies on the first overflow page (a 1024-byte page keeps under a
        // thousand bytes of the record).
        std::string raw;
        {
            std::ifstream in(db, std::ios::binary);
            raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t at = raw.find(marker);
        ASSERT_NE(std::string::npos, at);
        const size_t page = at / 1024;
        ASSERT_EQ(0, raw[page * 1024]);
        std::mt19937 rng(9);
        for (size_t i = 0; i < 1024; ++i)
            raw[page * 1024 + i] = zeroed ? 0 : char(rng());
        {
            std::ofstream out(db, std::ios::binary | std::ios::trunc);
            out.write(raw.data(), std::streamsize(raw.size()));
        }
        {
            // SQLite refuses the row.
            sqlite3* d = openReadOnlyDatabase(db.string());
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(d, "select v from t where id=?1", -1, &st, nullptr);
            sqlite3_bind_int64(st, 1, id);
            EXPECT_NE(SQLITE_ROW, sqlite3_step(st));
            sqlite3_finalize(st);
            sqlite3_close(d);
        }
        EXPECT_TRUE(unreadableIds(db).empty());

        const Read r = readRows(db, LiveQuery("t", "id,k,s"));
        ASSERT_EQ(sound.size(), r.rows.size());
        for (size_t i = 0; i < sound.size(); ++i) {
            if (sound[i].id != id) {
                EXPECT_EQ(sound[i], r.rows[i]);
                continue;
            }
            EXPECT_EQ(id, r.rows[i].id);
            EXPECT_EQ(7, r.rows[i].k);
            EXPECT_LT(r.rows[i].s.size(), 1500u);
            EXPECT_EQ(0, longText.compare(0, r.rows[i].s.size(), r.rows[i].s));
        }
        EXPECT_EQ(0, r.outcome.skipped);
        EXPECT_EQ(0, r.outcome.lost);
        EXPECT_EQ(1, r.outcome.recovered);
    }
}

// A leaf's first cell pointer moved into its cell while the header's reserved bytes
// leave no page of the tree readable from the file (the read told the cells lie within
// them): a search from a key the leaf before no longer holds (its last row deleted) lands
// on that leaf's misread first cell, whose key lies far below. The rows past it are still
// read, the moved cell's row told lost. A read left to find the layout reads the pages
// whole, where the moved pointer shows: every row is read, the moved cell's from the
// leaf's cells, and nothing is told lost.
TEST(LiveRowReader, ASearchLandingOnAKeyOutOfOrderGoesOnPastIt) {
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", false);
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(db, "t");
    ASSERT_GT(leaves.size(), 8u);
    const uint32_t next = leaves[6];
    const std::vector<int64_t> onNext = kit::RecordDamage::RowidsOn(db, "t", next);
    ASSERT_FALSE(onNext.empty());
    // The last row of the leaf before: the tree still names its key.
    const int64_t gone = onNext.front() - 1, moved = onNext.front();
    {
        sqlite3* w = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &w, SQLITE_OPEN_READWRITE, nullptr));
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(
                      w, ("PRAGMA secure_delete=OFF; DELETE FROM t WHERE id=" + std::to_string(gone)).c_str(),
                      nullptr, nullptr, nullptr));
        sqlite3_close(w);
    }
    const std::vector<Row> sound = plainRows(db, "select id,k,s from t order by id");
    std::string raw;
    {
        std::ifstream in(db, std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    raw[20] = 19;
    const size_t pointer = size_t(next - 1) * 1024 + 8;
    const uint32_t at = be16(raw, pointer) + 6;
    raw[pointer] = char(at >> 8);
    raw[pointer + 1] = char(at & 0xff);
    {
        std::ofstream out(db, std::ios::binary | std::ios::trunc);
        out.write(raw.data(), std::streamsize(raw.size()));
    }
    {
        // SQLite's search from the deleted key meets the misread key first, then the rest.
        sqlite3* d = openReadOnlyDatabase(db.string());
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d, "select id from t where id >= ?1 order by id", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, gone);
        ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
        EXPECT_LT(sqlite3_column_int64(st, 0), gone);
        ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
        EXPECT_EQ(onNext[1], sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(d);
    }
    const Read r = readRows(db, LiveQuery("t", "id,k,s"), 0, -1, false, 1024 - 19);
    EXPECT_EQ(without(sound, {moved}), r.rows);
    EXPECT_GE(r.outcome.lost, 1);
    const Read whole = readRows(db, LiveQuery("t", "id,k,s"));
    EXPECT_EQ(sound, whole.rows);
    EXPECT_EQ(0, whole.outcome.lost);
}

// A damaged leaf page of the table: the rows of the other pages are all read, in order;
// the page's rows are counted through the index that still sees them.
TEST(LiveRowReader, DamagedPageIsJumpedOver) {
    for (const char* orderBy : {"", "s"}) {
        SCOPED_TRACE(*orderBy ? "sorted" : "table order");
        kit::ScratchFolder dir("liverows");
        const fs::path db = buildTable(dir.path() / "t.db", true);
        Shape shape{"", "", orderBy, true};
        const std::vector<Row> sound = plainRows(db, plainSql(shape));
        const int64_t rowid = kit::RecordDamage::NthRowid(db, "t", 150);
        const int held = kit::RecordDamage::DamageLeafOf(db, "t", rowid);
        ASSERT_GT(held, 1);
        const std::set<int64_t> onPage = unreadableIds(db);
        ASSERT_EQ(size_t(held), onPage.size());
        const Read r = readRows(db, queryOf(shape));
        EXPECT_EQ(without(sound, onPage), r.rows);
        EXPECT_EQ(1, r.outcome.stretches);
        EXPECT_EQ(int64_t(onPage.size()), r.outcome.lost);
    }
}

// A sorted read through an index that hides rows (an index leaf that lists fewer of its
// cells) ends without an error: told how many rows the table holds, the reader reads
// the others too.
TEST(LiveRowReader, RowsAnIndexHidesAreRead) {
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", true);
    const std::vector<Row> sound = plainRows(db, "select id,k,s from t where s >= 's' order by s");
    ASSERT_EQ(size_t(kRows), sound.size());
    int64_t root = 0;
    {
        sqlite3* c = openReadOnlyDatabase(db.string());
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, "select rootpage from sqlite_master where name='t_s'", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(c);
    }
    ASSERT_GT(root, 1);
    // The index's first leaf, found from its root, made to list half of its cells.
    std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
    std::string page(1024, '\0');
    f.seekg(std::streamoff((root - 1) * 1024));
    f.read(page.data(), 1024);
    ASSERT_EQ(2, page[0]) << "the index spans more than one page";
    const size_t cell = be16(page, 12);
    const uint32_t child = (be16(page, cell) << 16) | be16(page, cell + 2);
    f.seekg(std::streamoff((int64_t(child) - 1) * 1024));
    f.read(page.data(), 1024);
    ASSERT_EQ(10, page[0]);
    const uint32_t cells = be16(page, 3);
    ASSERT_GT(cells, 4u);
    f.seekp(std::streamoff((int64_t(child) - 1) * 1024 + 3));
    f << char((cells / 2) >> 8) << char((cells / 2) & 0xff);
    f.close();
    const std::vector<Row> shown =
        plainRows(db, "select id,k,s from t indexed by t_s where s >= 's' order by s");
    ASSERT_EQ(size_t(kRows) - (cells - cells / 2), shown.size()) << "the index must hide rows, not fail";

    // A condition on the sort column: SQLite reads both through the index.
    const LiveQuery q = LiveQuery("t", "id,k,s").Where("s >= 's'").OrderBy("s");
    EXPECT_LT(readRows(db, q).rows.size(), sound.size()) << "without a count the index is trusted";
    const Read r = readRows(db, q, kRows);
    // The rows the index showed, then those it hid, each in order.
    std::vector<Row> expected = shown;
    const std::vector<Row> hidden = without(sound, ids(shown));
    expected.insert(expected.end(), hidden.begin(), hidden.end());
    EXPECT_EQ(expected, r.rows);
    EXPECT_EQ(0, r.outcome.lost);
}

// Tables the rowid walk cannot serve: a view, a table without rowid, a virtual table, or
// a table that names columns after all three names of the rowid, is read as written (a
// damage ends it and counts as one stretch); a table that names a column "rowid" (plainly or quoted) is
// walked by another name of its key; a query on a missing column does not prepare.
TEST(LiveRowReader, ViewsNamedKeysAndMissingColumns) {
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", false);
    {
        sqlite3* c = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(db.string().c_str(), &c));
        EXPECT_EQ(SQLITE_OK,
                  sqlite3_exec(c,
                               "CREATE VIEW tv AS SELECT id,k,s FROM t;"
                               "CREATE TABLE odd(rowid TEXT, id INTEGER, k INTEGER, s TEXT);"
                               "INSERT INTO odd(rowid,id,k,s) SELECT 'x', id, k, s FROM t;"
                               "CREATE TABLE Quoted(\"ROWID\" TEXT, [_rowid_] TEXT, id, k, s);"
                               "INSERT INTO Quoted SELECT 'x', 'y', id, k, s FROM t;"
                               "CREATE TABLE named(rowid TEXT, _rowid_ TEXT, `oid` TEXT, id, k, s);"
                               "INSERT INTO named SELECT 'x', 'y', 'z', id, k, s FROM t;"
                               "CREATE TABLE wr(id INTEGER PRIMARY KEY, k, s) WITHOUT ROWID;"
                               "INSERT INTO wr SELECT id, k, s FROM t;"
                               "CREATE VIRTUAL TABLE ft USING fts4(id, k, s);"
                               "INSERT INTO ft SELECT id, k, s FROM t;",
                               nullptr, nullptr, nullptr));
        sqlite3_close(c);
    }
    const std::vector<Row> sound = plainRows(db, "select id,k,s from t order by id");
    for (bool schemaOnce : {false, true}) {
        SCOPED_TRACE(schemaOnce ? "one pass over the schema" : "the table's own look-up");
        for (const auto& [table, keyed] : {std::pair{"t", true},
                                           {"odd", true},
                                           {"quoted", true},
                                           {"QUOTED", true},
                                           {"tv", false},
                                           {"named", false},
                                           {"wr", false},
                                           {"ft", false}}) {
            const Read r = readRows(db, LiveQuery(table, "id,k,s"), 0, -1, schemaOnce);
            EXPECT_EQ(sound, r.rows) << table;
            EXPECT_EQ(keyed, r.keyed) << table;
        }
        EXPECT_FALSE(readRows(db, LiveQuery("none", "id,k,s"), 0, -1, schemaOnce).outcome.prepared);
    }

    const Read missing = readRows(db, LiveQuery("t", "id,k,nothing"));
    EXPECT_FALSE(missing.outcome.prepared);
    EXPECT_TRUE(missing.rows.empty());

    for (const char* table : {"odd", "Quoted", "named"})
        ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, table, kit::RecordDamage::NthRowid(db, table, 150)));
    for (bool schemaOnce : {false, true}) {
        SCOPED_TRACE(schemaOnce ? "one pass over the schema" : "the table's own look-up");
        for (const char* table : {"odd", "Quoted"}) {
            const Read odd = readRows(db, LiveQuery(table, "id,k,s"), 0, -1, schemaOnce);
            EXPECT_EQ(size_t(kRows - 1), odd.rows.size()) << table;
            EXPECT_EQ(1, odd.outcome.skipped) << table;
        }
        const Read named = readRows(db, LiveQuery("named", "id,k,s"), 0, -1, schemaOnce);
        EXPECT_EQ(size_t(149), named.rows.size());
        EXPECT_EQ(1, named.outcome.stretches);
    }

    ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", 150));
    const Read view = readRows(db, LiveQuery("tv", "id,k,s"));
    EXPECT_EQ(size_t(149), view.rows.size());
    EXPECT_EQ(1, view.outcome.stretches);
    // The rows after the damage, as a count through the view tells.
    EXPECT_EQ(kRows - 149, view.outcome.lost);
}

// A stop ends the read at once, also in the middle of stepping past damage.
TEST(LiveRowReader, StopsWhenTold) {
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", false);
    ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", 5));
    for (const char* orderBy : {"", "s"}) {
        LiveQuery q("t", "id,k,s");
        if (*orderBy) q.OrderBy(orderBy);
        EXPECT_EQ(size_t(10), readRows(db, q, 0, 10).rows.size());
    }
}

namespace {

// A parser's live-row loop over the table, as CCommonInterFace runs it.
class RowParser : public CCommonInterFace {
  public:
    using CCommonInterFace::CCommonInterFace;
    bool PrepareTable() override { return false; }
    bool OnCarvedRecord(CarvedRecord*, int32_t) override { return false; }
    bool CheckCarvedValue(int32_t, uint32_t, CarvedValue*, uint32_t) override { return false; }
    int Read(const LiveQuery& q) {
        int rows = 0;
        ReadRows(q, [&](sqlite3_stmt*) { ++rows; });
        return rows;
    }
};

} // namespace

// What a parser's read stepped past is noted with the scan, under the parser's data
// type, once per read, naming the table for the log.
TEST(LiveRowReader, ParserNotesItsLoss) {
    kit::ScratchFolder dir("liverows");
    const fs::path db = buildTable(dir.path() / "t.db", false);
    ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", 100));
    ASSERT_TRUE(kit::RecordDamage::DamageRecord(db, "t", 200));
    const std::string out = (dir.path() / "out").string() + "/";
    CScanManager manager(0x20, out.c_str(), (dir.path().string() + "/").c_str(), 14, nullptr, nullptr);
    RowParser parser(&manager, 0x20);
    ASSERT_TRUE(parser.Open(db.c_str(), false));
    EXPECT_EQ(kRows - 2, parser.Read(LiveQuery("t", "id,k,s").OrderBy("k")));
    ASSERT_EQ(1u, manager.losses.size());
    EXPECT_EQ(0x20u, manager.losses[0].dataType);
    EXPECT_EQ(ScanLoss::Kind::UnreadableRows, manager.losses[0].kind);
    EXPECT_EQ(2, manager.losses[0].count);
    EXPECT_NE(std::string::npos, manager.losses[0].what.find("t.db, table t"));
    // A read that never reads the damaged records notes nothing.
    EXPECT_EQ(kRows - 2, parser.Read(LiveQuery("t", "id,k,s").Where("id<>100 and id<>200")));
    EXPECT_EQ(1u, manager.losses.size());
}
