// Database file reader: open and header checks, varints, schema helpers and the
// live-cell map compared with SQLite's own page statistics.
#include "core/sqlite/PageFormat.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "tests/core/sqlite/CarverTestSupport.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/RecordDamage.h"
#include "core/util/ProtoWire.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

using namespace carvertest;

namespace {

// Each TestCarver here gets this manager as its owner. Its progress sink is null, so reports from
// these tests go nowhere, unlike ReportsThroughOwner below, which passes its own sink in that
// slot.
struct Owner {
    CScanManager manager{0x8, "/tmp", "/tmp", 14, nullptr, nullptr};
};

// Two bytes with the high byte first, as the header's page-size field and cell pointers store
// them: be16(1024) gives 0x04 0x00. Bits above 16 are dropped.
std::string be16(uint32_t v) {
    return std::string{char((v >> 8) & 0xff), char(v & 0xff)};
}

// A small database of a few pages with live and deleted rows.
fs::path SmallDb(const fs::path& dir, int pageSize = 1024) {
    fs::path p = dir / "small.db";
    kit::FixtureDb db(p, pageSize);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER); BEGIN");
    // Rows get ids 1 to 40 in one transaction. Deleting those with id % 3 == 0 removes 13 of them
    // (3, 6, ..., 39), which leaves 27 live rows and freed space on the table's pages.
    for (int i = 0; i < 40; ++i)
        db.insert("t", {"name", "n"}, {std::string("row-") + std::to_string(i), int64_t(i)});
    db.exec("COMMIT");
    db.deleteWhere("t", "id % 3 = 0");
    // The database is closed before the path is returned, so the carver reads the committed file
    // and not one the fixture still holds open.
    db.close();
    return p;
}

} // namespace

// Opening, mapping live cells and carving a table must leave the folder as it was: the snapshot
// taken before must match one taken after, with an empty diff.
TEST(ReaderOpen, ReadsHeaderAndLeavesBackupUntouched) {
    fs::path dir = TempDir("open");
    fs::path p = SmallDb(dir, 2048);
    auto before = kit::FolderSnapshot::Take(dir);
    Owner o;
    {
        TestCarver c(&o.manager);
        ASSERT_TRUE(c.Open(p.c_str(), false));
        EXPECT_EQ(2048u, c.pageSize);
        // pageCount is the file size divided by the page size that Open settled on.
        EXPECT_EQ(fs::file_size(p) / 2048, c.pageCount);
        EXPECT_NE(nullptr, c.Db());
        EXPECT_TRUE(c.BuildLiveCellMap());
        EXPECT_TRUE(c.CarveTable("t"));
        // Close resets the reader to page size 0, no database handle and descriptor -1. This is
        // the same state a refused Open leaves in HeaderFailuresTable.
        c.Close();
        EXPECT_EQ(0u, c.pageSize);
        EXPECT_EQ(nullptr, c.Db());
        EXPECT_EQ(-1, c.file);
    }
    EXPECT_EQ("", kit::FolderSnapshot::Take(dir).DiffFrom(before));
}

TEST(ReaderOpen, HeaderFailuresTable) {
    fs::path dir = TempDir("header");
    fs::path base = SmallDb(dir);
    // The intact bytes are read once. Each case mutates its own copy, so no damage carries over
    // from one case to the next.
    const std::string good = ReadFile(base);
    struct Case {
        const char* name;
        std::function<std::string(std::string)> mutate;
        bool opens;
        uint64_t pageSize;
    };
    // A page size field that is damaged (no valid size, or one at which page 1 does not
    // hold together) gives way to the size the pages hold together at.
    const Case cases[] = {
        {"intact", [](std::string s) { return s; }, true, 1024},
        {"99 bytes", [](std::string s) { return s.substr(0, 99); }, false, 0},
        {"empty", [](std::string) { return std::string(); }, false, 0},
        {"wrong magic",
         [](std::string s) {
             // The header no longer begins with SQLite's header string, so Open refuses the file
             // whatever else holds.
             s[0] = 'X';
             return s;
         },
         false, 0},
        {"page size 0", [](std::string s) { return s.replace(16, 2, be16(0)); }, true, 1024},
        {"page size 3", [](std::string s) { return s.replace(16, 2, be16(3)); }, true, 1024},
        {"page size 256", [](std::string s) { return s.replace(16, 2, be16(256)); }, true, 1024},
        {"page size 1000", [](std::string s) { return s.replace(16, 2, be16(1000)); }, true, 1024},
        {"page size 65535", [](std::string s) { return s.replace(16, 2, be16(65535)); }, true, 1024},
        {"page size 65536", [](std::string s) { return s.replace(16, 2, be16(1)); }, true, 1024},
        {"page size 512", [](std::string s) { return s.replace(16, 2, be16(512)); }, true, 1024},
        {"reserved bytes leave too little",
         [](std::string s) {
             // Byte 20 of the header is the count of reserved bytes at each page's end. With 40 of
             // them and a size field of 512, Open fails outright, whereas the field 512 alone is
             // recovered as 1024.
             s[20] = char(40);
             s.replace(16, 2, be16(512));
             return s;
         },
         false, 0},
        {"not a page multiple", [](std::string s) { return s.substr(0, s.size() - 100); }, true, 1024},
    };
    // Every case is written to the same path and opened by a fresh manager and carver, so no open
    // state reaches the next case. A refused file must leave no handle and no descriptor, and must
    // make BuildLiveCellMap and ReadPage(1) fail. An opened file's pageCount rounds down: the file
    // cut by 100 bytes loses its last partial page.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::path p = dir / "case.db";
        WriteFile(p, k.mutate(good));
        Owner o;
        TestCarver c(&o.manager);
        EXPECT_EQ(k.opens, c.Open(p.c_str(), false));
        EXPECT_EQ(k.pageSize, c.pageSize);
        if (k.opens) {
            EXPECT_EQ(fs::file_size(p) / k.pageSize, c.pageCount);
        } else {
            EXPECT_EQ(nullptr, c.Db());
            EXPECT_EQ(-1, c.file);
            EXPECT_FALSE(c.BuildLiveCellMap());
            EXPECT_FALSE(c.ReadPage(1));
        }
    }
    // Open must fail for a missing path without creating the file, for a null path, and for a path
    // that names a directory.
    Owner o;
    TestCarver c(&o.manager);
    EXPECT_FALSE(c.Open((dir / "missing.db").c_str(), false));
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
    EXPECT_FALSE(c.Open(nullptr, false));
    EXPECT_FALSE(c.Open(dir.c_str(), false));
}

// SQLite varints carry seven bits per byte while the high bit is set: 0x81 0x00 gives 1 << 7 | 0 =
// 128. The return is the count of bytes read.
TEST(ReaderVarint, SqliteVarints) {
    uint64_t v = 99;
    const uint8_t one[] = {0x7f};
    EXPECT_EQ(1, CCommonInterFace::ParseVarint(one, 1, &v));
    EXPECT_EQ(127u, v);
    const uint8_t two[] = {0x81, 0x00};
    EXPECT_EQ(2, CCommonInterFace::ParseVarint(two, 2, &v));
    EXPECT_EQ(128u, v);
    EXPECT_EQ(-1, CCommonInterFace::ParseVarint(two, 1, &v)); // ends past the limit
    // A failed parse sets the output to 0 rather than leaving the earlier 128.
    EXPECT_EQ(0u, v);
    EXPECT_EQ(-1, CCommonInterFace::ParseVarint(two, 0, &v));
}

// A varint of nine bytes takes all eight bits of its last byte, a high bit included; the
// reader of the page format and the carver's reader agree on every one.
TEST(ReaderVarint, NineByteVarintsTakeTheWholeLastByte) {
    struct Case {
        uint8_t last;
        uint64_t value;
    };
    // The eight 0xff bytes give 56 one-bits, and the ninth byte is shifted in whole: value = (2^56
    // - 1) << 8 | last, so 0x80 gives 0xFFFFFFFFFFFFFF80. The trailing 0x01 shows that parsing
    // stops at nine bytes.
    const Case cases[] = {{0x00, 0xFFFFFFFFFFFFFF00ull},
                          {0x7f, 0xFFFFFFFFFFFFFF7Full},
                          {0x80, 0xFFFFFFFFFFFFFF80ull},
                          {0xff, 0xFFFFFFFFFFFFFFFFull}};
    for (const Case& c : cases) {
        const uint8_t bytes[10] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, c.last, 0x01};
        uint64_t carver = 0, format = 0;
        EXPECT_EQ(9, CCommonInterFace::ParseVarint(bytes, 10, &carver)) << int(c.last);
        EXPECT_EQ(c.value, carver) << int(c.last);
        EXPECT_EQ(9u, PageFormat::Varint(bytes, 0, 9, format)) << int(c.last);
        EXPECT_EQ(c.value, format) << int(c.last);
        EXPECT_EQ(-1, CCommonInterFace::ParseVarint(bytes, 8, &carver)) << int(c.last); // cut before its end
        // PageFormat::Varint reports the same failure as 0 bytes read, where the carver's reader
        // returns -1.
        EXPECT_EQ(0u, PageFormat::Varint(bytes, 0, 8, format)) << int(c.last);
    }
    // -1 as a rowid: eight 0xff bytes, then 0xff.
    const uint8_t minusOne[9] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint64_t v = 0;
    // With all 64 bits set, the value is -1 as a signed rowid.
    ASSERT_EQ(9, CCommonInterFace::ParseVarint(minusOne, 9, &v));
    EXPECT_EQ(-1, int64_t(v));
}

TEST(ReaderVarint, ProtobufVarintsAndFields) {
    uint64_t v = 0;
    const uint8_t n300[] = {0xAC, 0x02};
    // Protobuf varints are little-endian in seven-bit groups: 0xAC 0x02 gives 0x2C + (2 << 7) = 44
    // + 256 = 300. With the last argument true, the same two bytes are refused.
    EXPECT_EQ(2, ProtoWire::Varint(n300, 2, &v, false));
    EXPECT_EQ(300u, v);
    EXPECT_EQ(-1, ProtoWire::Varint(n300, 2, &v, true));
    // Cut to one byte, the continuation bit of 0xAC points past the limit, so parsing fails.
    EXPECT_EQ(-1, ProtoWire::Varint(n300, 1, &v, false));
    // Eight 0xff bytes then 0x7f carry 63 bits of value.
    const uint8_t huge[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    EXPECT_EQ(-1, ProtoWire::Varint(huge, 11, &v, true)); // no wrap-around

    // field 2 "hello", then field 3 holding a nested field 1 "ab".
    const char msg[] = "\x12\x05hello\x1a\x04\x0a\x02"
                       "ab";
    // The literal holds 13 bytes once its closing NUL is left out. Tag 0x12 is field 2,
    // length-delimited (2 << 3 | 2), length 5, "hello". Tag 0x1a is field 3 (3 << 3 | 2), length
    // 4, holding tag 0x0a (field 1), length 2, "ab".
    const char* cur = msg;
    int32_t left = int32_t(sizeof msg - 1);
    std::string out;
    ASSERT_TRUE(ProtoWire::LengthDelimitedField(&cur, &left, &out, true));
    EXPECT_EQ("hello", out);
    // After the first field the cursor has passed tag, length and five bytes: 2 + 5 = 7.
    EXPECT_EQ(msg + 7, cur);
    ASSERT_TRUE(ProtoWire::LengthDelimitedField(&cur, &left, &out, true));
    EXPECT_EQ(msg + 9, cur); // stays at the nested message
    // Reading on from inside field 3 takes field 1 and ends at 9 + 2 + 2 = 13. Every byte is then
    // used, so left is 0 and a further call fails.
    ASSERT_TRUE(ProtoWire::LengthDelimitedField(&cur, &left, &out, true));
    EXPECT_EQ("ab", out);
    EXPECT_EQ(0, left);
    EXPECT_FALSE(ProtoWire::LengthDelimitedField(&cur, &left, &out, true));
    // The length byte asks for nine bytes where only five follow within the seven left, so the
    // field is refused.
    const char bad[] = "\x12\x09short";
    cur = bad;
    left = 7;
    EXPECT_FALSE(ProtoWire::LengthDelimitedField(&cur, &left, &out, true));
}

TEST(ReaderSchema, ColumnsRootsAndQuotedNames) {
    fs::path dir = TempDir("schema");
    fs::path p = dir / "s.db";
    {
        kit::FixtureDb db(p, 1024);
        // SQL's doubled quote inside a quoted name stands for one quote character, so this table's
        // name is the string held in weird below.
        db.exec("CREATE TABLE \"we'ird\"\"name\"(id INTEGER PRIMARY KEY, body TEXT)");
        db.exec("CREATE TABLE lower(id integer primary key, x)");
        db.exec("CREATE TABLE composite(a INTEGER, b TEXT, PRIMARY KEY(a, b))");
        db.exec("CREATE TABLE notalias(id INT PRIMARY KEY, x)");
        db.exec("CREATE INDEX i1 ON lower(x)");
        db.exec("CREATE VIEW v AS SELECT 1");
        db.run("INSERT INTO \"we'ird\"\"name\"(body) VALUES('a'),('b'),('c')");
    }
    Owner o;
    TestCarver c(&o.manager);
    ASSERT_TRUE(c.Open(p.c_str(), false));
    const char* weird = "we'ird\"name";
    // LoadColumns returns the column count and makes that table the one GetColumnIndex and
    // FirstColumnIsRowid answer for; "body" is the second column, index 1.
    EXPECT_EQ(2, c.LoadColumns(weird));
    EXPECT_EQ(1, c.GetColumnIndex("body"));
    EXPECT_EQ(-1, c.GetColumnIndex("nope"));
    EXPECT_TRUE(c.FirstColumnIsRowid());
    EXPECT_EQ(3, c.CountRows(weird, ""));
    EXPECT_EQ(1, c.CountRows(weird, "where body='b'"));
    // A name carrying quotes and SQL text is treated as a name only: no such table exists, so it
    // gives 0 rows and root page 0.
    EXPECT_EQ(0, c.CountRows("missing'); DROP TABLE x; --", ""));
    EXPECT_GT(c.GetTableRootPage(weird), 1);
    EXPECT_EQ(0, c.GetTableRootPage("x' OR '1'='1"));
    EXPECT_EQ(0, c.LoadColumns("missing"));

    EXPECT_EQ(2, c.LoadColumns("lower"));
    EXPECT_TRUE(c.FirstColumnIsRowid()); // the alias rule of SQLite ignores case
    // In SQLite, a primary key over two columns, or one declared INT rather than INTEGER, does not
    // alias the rowid.
    EXPECT_EQ(2, c.LoadColumns("composite"));
    EXPECT_FALSE(c.FirstColumnIsRowid());
    EXPECT_EQ(2, c.LoadColumns("notalias"));
    EXPECT_FALSE(c.FirstColumnIsRowid());

    // The three indexes are i1 plus the automatic indexes SQLite builds for the primary keys of
    // composite and notalias.
    std::vector<int32_t> roots;
    ASSERT_TRUE(c.GetAllRootPages(roots));
    EXPECT_EQ(7u, roots.size()); // four tables, three indexes; the view has none
    std::vector<TableEntry> tables;
    // Only the four tables are listed, ordered by root page.
    EXPECT_EQ(4, c.LoadTableList(tables));
    EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end(), [](const TableEntry& a, const TableEntry& b) {
        return a.rootPage < b.rootPage;
    }));
    CCommonInterFace::ClearTableList(tables);
    EXPECT_TRUE(tables.empty());

    sqlite3_stmt* st = nullptr;
    // The row holds text, an integer, NULL, a two-byte blob containing a zero byte, and an empty
    // blob.
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(c.Db(), "SELECT 'x', 12, NULL, x'00ff', x''", -1, &st, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    std::string out = "junk";
    // As the expectations show, CopyColumnText returns the byte count for text and blobs, zero
    // bytes included, and -1 for other types, clearing the output; an empty blob gives 0.
    EXPECT_EQ(1, CCommonInterFace::CopyColumnText(st, 0, &out));
    EXPECT_EQ("x", out);
    EXPECT_EQ(-1, CCommonInterFace::CopyColumnText(st, 1, &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(-1, CCommonInterFace::CopyColumnText(st, 2, &out));
    EXPECT_EQ(2, CCommonInterFace::CopyColumnText(st, 3, &out));
    EXPECT_EQ(std::string("\0\xff", 2), out);
    EXPECT_EQ(0, CCommonInterFace::CopyColumnText(st, 4, &out));
    sqlite3_finalize(st);
}

// A schema row SQLite refuses for its name (a table's stands in the name and table name
// columns and in its definition) or its type where one copy of it differs, its length
// kept: read under the name the other copies agree on, or the table an index's other copy
// names. Where two rows would then share a name, the row stays refused and the other
// table keeps its own rows.
TEST(ReaderSchema, ANameOrTypeDamagedInOneCopyIsReadAsItsOtherCopiesGiveIt) {
    fs::path dir = TempDir("schemaname");
    fs::path p = dir / "s.db";
    {
        kit::FixtureDb db(p, 1024);
        db.exec("CREATE TABLE betb(x); CREATE TABLE alpha(a); CREATE TABLE beta(b TEXT);"
                "CREATE TABLE \"gam ma\"(c); CREATE INDEX beta_b ON beta(b)");
        db.exec("INSERT INTO alpha VALUES(1),(2),(3); INSERT INTO beta VALUES('1'),('2'),('3'),('4'),('5');"
                "INSERT INTO betb VALUES(1),(2),(3),(4),(5),(6),(7); INSERT INTO \"gam ma\" VALUES(1),(2)");
    }
    const std::string good = ReadFile(p);
    // A schema record stores type, name and table name back to back. So "tablebetabeta" starts the
    // type column, +5 the name and +9 the table name. For the index, "indexbeta_b" is 11 bytes, so
    // +11 is its table name.
    const size_t beta = good.find("tablebetabeta"), betb = good.find("tablebetbbetb");
    // "CREATE TABLE " is 13 bytes and "CREATE INDEX beta_b ON " is 23, so those offsets land on
    // the name inside each definition. The opening quote of "gam ma" makes its offset 14.
    const size_t betaSql = good.find("CREATE TABLE beta("), betbSql = good.find("CREATE TABLE betb(");
    const size_t gamma = good.find("CREATE TABLE \"gam ma\"("), index = good.find("indexbeta_bbeta");
    const size_t indexSql = good.find("CREATE INDEX beta_b ON beta(");
    // Every column to be damaged must lie within the first 1024-byte page, the schema's.
    for (size_t at : {beta, betb, betaSql, betbSql, gamma, index, indexSql})
        ASSERT_LT(at, 1024u);
    // Each change overwrites exactly the length of its text, so every record keeps its length and
    // only the chosen bytes differ.
    auto with = [&](std::initializer_list<std::pair<size_t, const char*>> changes) {
        std::string b = good;
        for (const auto& [at, text] : changes)
            b.replace(at, std::strlen(text), text);
        return b;
    };
    // The helper gives -1 when the statement cannot be prepared or yields no row, as for a table
    // the carver's connection does not know.
    auto count = [](sqlite3* db, const char* sql) {
        sqlite3_stmt* st = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int betb = 7; // the rows read of it; -1: not read
        bool indexKnown = true;
    };
    // Each case damages one copy of a name or type while the other copies still agree. Only where
    // two rows would share one name does betb stay unread.
    const Case cases[] = {
        {"intact", good},
        {"name column", with({{beta + 5, "bfta"}})},
        {"table name column", with({{beta + 9, "bet\xe1"}})},
        {"definition", with({{betaSql + 13, "Beua"}})},
        {"definition, no longer read", with({{betaSql + 13, "be a"}})},
        {"quoted definition", with({{gamma + 14, "gam\xa0ma"}})},
        {"type column", with({{beta, "tafle"}})},
        {"index's table name column", with({{index + 11, "bEt`"}})},
        {"index's definition's table", with({{indexSql + 23, "bet`"}})},
        {"index's type column", with({{index, "indeh"}})},
        // The first table's table name and definition both say the later table's name.
        {"two rows of one name", with({{betb + 9, "beta"}, {betbSql + 13, "beta"}}), -1},
    };
    // Counts go through the connection the carver opened, so they show the schema as that
    // connection reads it from the damaged file.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriteFile(p, k.bytes);
        Owner o;
        TestCarver c(&o.manager);
        ASSERT_TRUE(c.Open(p.c_str(), false));
        EXPECT_EQ(3, count(c.Db(), "SELECT count(*) FROM alpha"));
        EXPECT_EQ(5, count(c.Db(), "SELECT count(*) FROM beta"));
        EXPECT_EQ(2, count(c.Db(), "SELECT count(*) FROM \"gam ma\""));
        EXPECT_EQ(k.betb, count(c.Db(), "SELECT count(*) FROM betb"));
        EXPECT_EQ(k.indexKnown ? 1 : 0, count(c.Db(), "SELECT count(*) FROM pragma_index_info('beta_b')"));
        // Exactly four table rows stay in sqlite_master in every case.
        EXPECT_EQ(4, count(c.Db(), "SELECT count(*) FROM sqlite_master WHERE type='table'"));
    }
}

namespace {

// One page as dbstat reports it: the name of its table or index, its page type, its unused byte
// count and its path in the tree.
struct StatPage {
    std::string name;
    std::string type;
    int64_t unused = 0;
    std::string path;
};

// Every page of the database as SQLite's dbstat table reports it.
std::map<uint64_t, StatPage> DbStat(sqlite3* db) {
    std::map<uint64_t, StatPage> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT pageno, name, pagetype, unused, path FROM dbstat", -1,
                                            &st, nullptr));
    while (sqlite3_step(st) == SQLITE_ROW) {
        StatPage s;
        s.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        s.type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        s.unused = sqlite3_column_int64(st, 3);
        s.path = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
        // The map is keyed and ordered by page number.
        out[uint64_t(sqlite3_column_int64(st, 0))] = s;
    }
    sqlite3_finalize(st);
    return out;
}

} // namespace

// The live ranges of every leaf page cover exactly the bytes SQLite counts as used: the
// page size minus its unused bytes (gap, freeblocks and fragments).
TEST(LiveCellMap, MatchesDbstatOnMultiLevelTable) {
    fs::path dir = TempDir("dbstat");
    fs::path p = dir / "multi.db";
    std::map<uint64_t, StatPage> stat;
    {
        kit::FixtureDb db(p, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body BLOB, n INTEGER)");
        db.exec("CREATE INDEX t_name ON t(name)");
        db.exec("BEGIN");
        for (int i = 0; i < 3000; ++i) {
            // Mostly short rows, every 37th long enough to overflow; varied name lengths so
            // that index cells overflow too.
            std::string name = "name-" + std::to_string(i * 7919 % 3001) + std::string(size_t(i % 23), 'x');
            // Every 211th name gets 900 more bytes, too long for one index cell on a 1024-byte
            // page.
            if (i % 211 == 0) name += std::string(900, 'n');
            // Every 37th body is 1500 to 2499 bytes, larger than a page, so those rows spill to
            // overflow pages; the other bodies are 20 to 79 bytes.
            std::string body(size_t(i % 37 == 0 ? 1500 + i % 1000 : 20 + i % 60), char('a' + i % 26));
            db.insert("t", {"name", "body", "n"}, {name, kit::Blob{body}, int64_t(i) * 1000003});
        }
        db.exec("COMMIT");
        // Deleting every fifth row and the ids 1001 to 1399 frees cells across many leaves, which
        // gives dbstat unused bytes to count beside the live ones.
        db.deleteWhere("t", "id % 5 = 0 OR (id > 1000 AND id < 1400)");
        db.close();
        // The statistics are read through a separate read-only connection before the carver opens
        // the file.
        sqlite3* ro = openReadOnlyDatabase(p.string());
        ASSERT_NE(nullptr, ro);
        stat = DbStat(ro);
        sqlite3_close(ro);
    }
    ASSERT_FALSE(stat.empty());
    Owner o;
    TestCarver c(&o.manager);
    ASSERT_TRUE(c.Open(p.c_str(), false));
    ASSERT_TRUE(c.BuildLiveCellMap());

    std::set<uint64_t> statLeaves, mapLeaves;
    int depth = 0;
    for (const auto& [page, s] : stat) {
        // dbstat types both table and index leaves as "leaf", so both kinds are expected in the
        // map.
        if (s.type == "leaf") statLeaves.insert(page);
        depth = std::max(depth, int(std::count(s.path.begin(), s.path.end(), '/')));
    }
    ASSERT_GE(depth, 2) << "the table must have at least three levels";
    // The map must hold exactly the leaves, with no interior or overflow page and no leaf missing.
    for (const auto& [page, ranges] : c.liveCells)
        mapLeaves.insert(page);
    EXPECT_EQ(statLeaves, mapLeaves);

    int checked = 0;
    for (uint64_t page : statLeaves) {
        const std::vector<CellRange>& ranges = c.liveCells[page];
        uint64_t covered = 0, lastEnd = 0;
        for (const CellRange& r : ranges) {
            ASSERT_LT(r.start, r.end);
            ASSERT_LE(r.end, c.pageSize);
            // Ranges must be sorted and separated by at least one byte, so touching ranges are
            // merged; only the first may start at 0.
            ASSERT_TRUE(r.start > lastEnd || (r.start == 0 && lastEnd == 0))
                << "ranges are merged and sorted";
            lastEnd = r.end;
            covered += r.end - r.start;
        }
        // Covered bytes plus dbstat's unused bytes make up the whole page: a 1024-byte leaf with
        // 300 unused must have 724 covered.
        EXPECT_EQ(c.pageSize - uint64_t(stat[page].unused), covered)
            << "page " << page << " of " << stat[page].name;
        ++checked;
    }
    EXPECT_GT(checked, 50);

    // The leaves of one tree come in key order, as dbstat's paths give them.
    int64_t root = c.GetTableRootPage("t");
    std::vector<uint64_t> leaves;
    ASSERT_TRUE(c.CollectLeafPages(uint64_t(root), leaves));
    std::vector<std::pair<std::string, uint64_t>> byPath;
    for (const auto& [page, s] : stat)
        if (s.name == "t" && s.type == "leaf") byPath.push_back({s.path, page});
    std::sort(byPath.begin(), byPath.end());
    std::vector<uint64_t> expected;
    for (auto& e : byPath)
        expected.push_back(e.second);
    EXPECT_EQ(expected, leaves);

    // Cell starts of every leaf, in ascending order.
    c.BuildLiveCellMapFromPointers();
    EXPECT_EQ(statLeaves.size(), c.cellStarts.size());
    for (const auto& [page, starts] : c.cellStarts)
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
}

TEST(LiveCellMap, EmptyLeafAndRootLeaf) {
    fs::path dir = TempDir("emptyleaf");
    fs::path p = dir / "e.db";
    {
        kit::FixtureDb db(p, 1024);
        db.exec("CREATE TABLE empty(x); CREATE TABLE one(x); INSERT INTO one VALUES('only')");
    }
    Owner o;
    TestCarver c(&o.manager);
    ASSERT_TRUE(c.Open(p.c_str(), false));
    ASSERT_TRUE(c.BuildLiveCellMap());
    // The empty table's root is a leaf with no cells; it still gets an entry, just with no live
    // range.
    uint64_t empty = uint64_t(c.GetTableRootPage("empty"));
    uint64_t one = uint64_t(c.GetTableRootPage("one"));
    ASSERT_TRUE(c.liveCells.count(empty));
    EXPECT_TRUE(c.liveCells[empty].empty()); // the whole page is examined
    ASSERT_EQ(2u, c.liveCells[one].size());  // header and pointer, then the cell at the page end
    EXPECT_EQ(0u, c.liveCells[one][0].start);
    // A leaf header is 8 bytes and one pointer adds 2, so the first live range is [0, 10).
    EXPECT_EQ(10u, c.liveCells[one][0].end);
    EXPECT_EQ(c.pageSize, c.liveCells[one][1].end);
    std::vector<uint64_t> leaves;
    EXPECT_TRUE(c.CollectLeafPages(one, leaves));
    EXPECT_EQ(std::vector<uint64_t>{one}, leaves);
    // Page 0 and a page past the end are refused.
    EXPECT_FALSE(c.CollectLeafPages(0, leaves));
    EXPECT_FALSE(c.CollectLeafPages(c.pageCount + 1, leaves));
}

// A cell whose pointer was moved into the cell itself still lies on its leaf: its bytes
// are live, never free space to carve, whether the live-cell map is built together with
// the page map (each leaf handed over as the walk reads it) or after it. The leaf may be
// page 1 as well (the schema's), whose header follows the file's.
TEST(LiveCellMap, ACellWhosePointerWasMovedStaysLive) {
    fs::path dir = TempDir("movedpointer");
    fs::path sound = dir / "sound.db";
    {
        kit::FixtureDb db(sound, 1024);
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT); BEGIN");
        // The 200 rows spread the table over several leaves, and tables a and b add more schema
        // rows to page 1.
        for (int i = 0; i < 200; ++i)
            db.insert("t", {"name"}, {"moved-" + std::to_string(i) + std::string(size_t(i % 30), 'm')});
        db.exec("CREATE TABLE a(x); CREATE TABLE b(x); COMMIT");
    }
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(sound, "t");
    ASSERT_GE(leaves.size(), 3u);
    for (const uint32_t leaf : {uint32_t(1), leaves[1]})
        for (const bool mapFirst : {false, true}) {
            SCOPED_TRACE("leaf " + std::to_string(leaf) + (mapFirst ? ", page map first" : ""));
            const fs::path p = dir / "moved.db";
            fs::copy_file(sound, p, fs::copy_options::overwrite_existing);
            // The pointer of the leaf's second cell moved 3 bytes into its cell.
            std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
            std::vector<uint8_t> page(1024);
            f.seekg(std::streamoff(leaf - 1) * 1024);
            ASSERT_TRUE(f.read(reinterpret_cast<char*>(page.data()), 1024));
            // On page 1 the b-tree header follows the 100-byte file header; on other pages it
            // starts at 0.
            const uint32_t header = PageFormat::HeaderOffset(leaf);
            ASSERT_EQ(PageFormat::kTableLeaf, page[header]);
            ASSERT_GE(PageFormat::Be16(page.data() + header + 3), 3u);
            // A leaf header is 8 bytes, so header + 10 holds the second cell's pointer.
            const uint32_t at = PageFormat::Be16(page.data() + header + 10);
            PageFormat::Cell cell;
            // The cell's true extent is read before its pointer moves; that whole extent must stay
            // covered.
            ASSERT_TRUE(PageFormat::ReadCell(page.data(), at, 1024, PageFormat::kTableLeaf, 1024, cell));
            // The new pointer lands 3 bytes inside the same cell.
            const std::string moved = be16(at + 3);
            f.seekp(std::streamoff(leaf - 1) * 1024 + header + 10);
            ASSERT_TRUE(f.write(moved.data(), 2));
            f.close();

            Owner o;
            TestCarver c(&o.manager);
            ASSERT_TRUE(c.Open(p.c_str(), false));
            std::vector<uint64_t> ignored;
            // With mapFirst the page map is walked from page 1 first, so the live-cell map is
            // built after it rather than together with it.
            if (mapFirst) ASSERT_TRUE(c.CollectLeafPages(1, ignored));
            ASSERT_TRUE(c.BuildLiveCellMap());
            ASSERT_TRUE(c.liveCells.count(leaf));
            uint64_t covered = 0;
            // This sums each live range's overlap with the cell's bytes; the total equals the
            // cell's length only if every byte is covered.
            for (const CellRange& r : c.liveCells[leaf])
                if (r.end > cell.offset && r.start < cell.end)
                    covered += std::min<uint64_t>(r.end, cell.end) - std::max<uint64_t>(r.start, cell.offset);
            EXPECT_EQ(cell.end - cell.offset, covered);
        }
}

TEST(ReaderProgress, ReportsThroughOwner) {
    // The sink records the first six values of each report.
    struct Sink : IScanProgress {
        std::vector<std::vector<int>> calls;
        void OnScanData(int, void*) override {}
        void OnProgress(int type, int stage, int done, int total, int stepDone, int stepTotal, int) override {
            calls.push_back({type, stage, done, total, stepDone, stepTotal});
        }
    } sink;
    CScanManager m(0x8, "/tmp", "/tmp", 14, &sink, nullptr);
    TestCarver c(&m, 0x8);
    // Three steps in all, this one being step 1; every report ends with those two values.
    c.SetProgressSteps(3);
    c.AddProgressStep(1);
    c.progressTotal = 10;
    // As the expectations show, stage 2 reports 0 done of 10 and then 1, so each ReportProgress
    // reports its count and then counts one more.
    c.ReportProgress(2, false);
    c.ReportProgress(2, false);
    // ReportProgressAt gives the done count directly: 7 of 10.
    c.ReportProgressAt(3, 7);
    // A final report gives 1000 of 1000 whatever the total was.
    c.ReportProgress(3, true);
    ASSERT_EQ(4u, sink.calls.size());
    // The leading 8 is the 0x8 passed to both manager and carver.
    EXPECT_EQ((std::vector<int>{8, 2, 0, 10, 1, 3}), sink.calls[0]);
    EXPECT_EQ((std::vector<int>{8, 2, 1, 10, 1, 3}), sink.calls[1]);
    EXPECT_EQ((std::vector<int>{8, 3, 7, 10, 1, 3}), sink.calls[2]);
    EXPECT_EQ((std::vector<int>{8, 3, 1000, 1000, 1, 3}), sink.calls[3]);

    // Without an owner, reporting does nothing and both mapping and carving fail.
    TestCarver orphan(nullptr);
    orphan.ReportProgress(2, false); // nothing happens without an owner
    EXPECT_FALSE(orphan.BuildLiveCellMap());
    EXPECT_FALSE(orphan.CarveTable("t"));
}
