// Damaged and crafted database files: every one ends in a clean failure of Open or in a
// finished map build and carve, without a crash, hang or sanitizer report, and the
// folder that holds the file is never changed.
#include "tests/core/sqlite/CarverTestSupport.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/FolderSnapshot.h"

#include <chrono>
#include <random>
#include <set>

using namespace carvertest;

namespace {

// Matches the page size passed to FixtureDb, so every page-offset computation below, (p - 1) *
// kPage, lands on a real page start.
constexpr uint64_t kPage = 1024;

// Big-endian two bytes; bits above 16 are dropped, so be16(40000) writes 0x9C 0x40.
std::string be16(uint32_t v) {
    return std::string{char((v >> 8) & 0xff), char(v & 0xff)};
}
std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}
// No bounds check: callers pass offsets inside the string, always at + 1 < s.size().
uint32_t get16(const std::string& s, size_t at) {
    return (uint8_t(s[at]) << 8) | uint8_t(s[at + 1]);
}

// A three-level table with an index, overflowing rows and deleted rows.
std::string BaseDatabase(const fs::path& dir) {
    // The inner scope closes the FixtureDb before ReadFile, so the bytes read are the finished
    // file.
    fs::path p = dir / "base.db";
    {
        kit::FixtureDb db(p, int(kPage));
        db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, body BLOB);"
                "CREATE INDEX t_n ON t(n); BEGIN");
        for (int i = 0; i < 1500; ++i) {
            // Every 50th row (i = 0, 50, ...) gets a 2500-byte body, larger than a 1024-byte page,
            // so it needs overflow pages; the rest get 10 to 49 bytes.
            std::string body(size_t(i % 50 == 0 ? 2500 : 10 + i % 40), char('a' + i % 26));
            db.insert("t", {"name", "n", "body"},
                      {"name-" + std::to_string(i), int64_t(i) * 7, kit::Blob{body}});
        }
        db.exec("COMMIT");
        // With ids from 1, this removes 375 of the 1500 rows (ids 4, 8, ..., 1500).
        db.deleteWhere("t", "id % 4 = 0");
    }
    return ReadFile(p);
}

uint8_t PageType(const std::string& db, uint64_t page) {
    // Page 1 carries the 100-byte file header before its b-tree header, so its type byte is at
    // 100; page 3's type byte is at 2048.
    return uint8_t(db[(page - 1) * kPage + (page == 1 ? 100 : 0)]);
}

std::vector<uint64_t> PagesOfType(const std::string& db, std::initializer_list<uint8_t> types) {
    std::vector<uint64_t> out;
    // Starts at page 2, so page 1 is never returned; integer division drops a trailing partial
    // page.
    for (uint64_t p = 2; p <= db.size() / kPage; ++p) {
        // A type listed twice in `types` adds the page twice.
        for (uint8_t t : types)
            if (PageType(db, p) == t) out.push_back(p);
    }
    return out;
}

void PutAt(std::string& db, uint64_t at, const std::string& bytes) {
    // Overwrites in place when the range fits; a range running past the end grows the string, and
    // `at` beyond the size throws std::out_of_range.
    db.replace(size_t(at), bytes.size(), bytes);
}

// `opened` holds the last mode's result only, while `delivered` adds up both modes.
struct Outcome {
    bool opened = false;
    size_t delivered = 0;
};

// Runs everything a parser does on the file, in both overflow modes, accepting every
// candidate (the hardest case for the decoder).
Outcome RunAll(const fs::path& p) {
    Outcome out;
    // `follow` goes to Open as its second argument, so each file is parsed once per overflow mode.
    for (bool follow : {false, true}) {
        CScanManager owner(0x8, "/tmp", "/tmp", 14, nullptr, nullptr);
        TestCarver c(&owner);
        // Counting only keeps memory flat when damaged input yields many candidates.
        c.keepRecords = false;
        bool opened = c.Open(p.c_str(), follow);
        out.opened = opened;
        // A failed Open must make the later steps fail too instead of reading an unopened file.
        if (!opened) {
            EXPECT_FALSE(c.BuildLiveCellMap());
            EXPECT_FALSE(c.CarveTable("t"));
            continue;
        }
        // Return values are ignored here: the test needs only that these calls finish and leave
        // sane ranges.
        c.BuildLiveCellMap();
        c.BuildLiveCellMapFromPointers();
        for (const auto& [page, ranges] : c.liveCells) {
            for (const CellRange& r : ranges) {
                // Each live-cell range must be ordered and lie inside one page.
                EXPECT_LE(r.start, r.end);
                EXPECT_LE(r.end, c.pageSize);
            }
        }
        std::vector<uint64_t> leaves;
        c.CollectLeafPages(2, leaves);
        c.CarveTable("t");
        out.delivered += c.delivered;
    }
    return out;
}

} // namespace

// Every case starts from a fresh copy of the base bytes, so one mutation never leaks into the
// next.
TEST(CarverBadInput, DamagedFilesTable) {
    fs::path dir = TempDir("badinput");
    const std::string base = BaseDatabase(dir);
    const uint64_t pages = base.size() / kPage;
    // In the SQLite format, 13 marks table leaves, 5 table interior pages, and 2 and 10 index
    // pages.
    const std::vector<uint64_t> leaves = PagesOfType(base, {13});
    const std::vector<uint64_t> interiors = PagesOfType(base, {5});
    const std::vector<uint64_t> indexPages = PagesOfType(base, {2, 10});
    ASSERT_GT(pages, 100u);
    ASSERT_FALSE(leaves.empty());
    ASSERT_FALSE(interiors.empty());
    ASSERT_FALSE(indexPages.empty());

    struct Case {
        const char* name;
        std::function<void(std::string&)> mutate;
        bool opens;
    };
    // A fixed seed makes the random cases the same on every run.
    std::mt19937 rng(12345);
    auto randomBytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s)
            ch = char(rng() & 0xff);
        return s;
    };
    const Case cases[] = {
        {"intact", [](std::string&) {}, true},
        {"truncated to 50 bytes", [](std::string& s) { s.resize(50); }, false},
        {"truncated to the header", [](std::string& s) { s.resize(100); }, true},
        {"truncated mid-file", [&](std::string& s) { s.resize(size_t(pages / 2 * kPage)); }, true},
        {"truncated mid-page", [&](std::string& s) { s.resize(size_t(pages / 2 * kPage + 37)); }, true},
        {"wrong magic", [](std::string& s) { s[5] = 'X'; }, false},
        // A damaged page size field: the size is found from the pages.
        {"page size 0", [](std::string& s) { PutAt(s, 16, be16(0)); }, true},
        {"page size 3", [](std::string& s) { PutAt(s, 16, be16(3)); }, true},
        {"page size 1 (65536) on a small file", [](std::string& s) { PutAt(s, 16, be16(1)); }, true},
        {"page size 512 on 1024-byte pages", [](std::string& s) { PutAt(s, 16, be16(512)); }, true},
        {"page size 32768 on 1024-byte pages", [](std::string& s) { PutAt(s, 16, be16(32768)); }, true},
        {"cell count 40000 on every leaf",
         [&](std::string& s) {
             // Offset 3 of a b-tree page header holds its cell count.
             for (uint64_t p : leaves)
                 PutAt(s, (p - 1) * kPage + 3, be16(40000));
         },
         true},
        {"cell count 40000 on every interior page",
         [&](std::string& s) {
             for (uint64_t p : interiors)
                 PutAt(s, (p - 1) * kPage + 3, be16(40000));
         },
         true},
        {"interior pages pointing to themselves",
         [&](std::string& s) {
             for (uint64_t p : interiors) {
                 // Offset 8 of an interior page is its right-most child pointer; here it names the
                 // page itself.
                 PutAt(s, (p - 1) * kPage + 8, be32(uint32_t(p)));
                 // Interior headers are 12 bytes, so offset 12 is the first cell pointer; that
                 // cell starts with a 4-byte left child, and the bound check keeps the write
                 // inside the page.
                 uint32_t cell = get16(s, (p - 1) * kPage + 12);
                 if (cell + 4 <= kPage) PutAt(s, (p - 1) * kPage + cell, be32(uint32_t(p)));
             }
         },
         true},
        {"interior pages pointing to each other and to page 0 and past the end",
         [&](std::string& s) {
             for (size_t i = 0; i < interiors.size(); ++i) {
                 uint64_t p = interiors[i];
                 // Right-most pointers form a cycle through all interior pages, the last pointing
                 // back to the first.
                 PutAt(s, (p - 1) * kPage + 8, be32(uint32_t(interiors[(i + 1) % interiors.size()])));
                 uint32_t n = get16(s, (p - 1) * kPage + 3);
                 for (uint32_t k = 0; k < n && k < 3; ++k) {
                     uint32_t cell = get16(s, (p - 1) * kPage + 12 + 2 * k);
                     // The first three cells get children 0, 0xFFFFFFFF and pages + 1, none of
                     // which is a valid page.
                     uint32_t child = k == 0 ? 0 : (k == 1 ? 0xFFFFFFFFu : uint32_t(pages + 1));
                     if (cell + 4 <= kPage) PutAt(s, (p - 1) * kPage + cell, be32(child));
                 }
             }
         },
         true},
        {"a chain of interior pages deeper than any real tree",
         [&](std::string& s) {
             // Pages 2 to pages - 1 become empty interior pages, each pointing to the next, giving
             // a chain about as long as the file.
             for (uint64_t p = 2; p < pages; ++p) {
                 std::string page(kPage, '\0');
                 page[0] = 5;
                 PutAt(page, 8, be32(uint32_t(p + 1)));
                 PutAt(s, (p - 1) * kPage, page);
             }
         },
         true},
        {"random pages",
         [&](std::string& s) {
             for (uint64_t p = 2; p <= pages; ++p)
                 PutAt(s, (p - 1) * kPage, randomBytes(kPage));
         },
         true},
        {"random bytes over the schema page",
         [&](std::string& s) { PutAt(s, 100, randomBytes(kPage - 100)); }, true},
        {"0xFF-filled pages",
         [&](std::string& s) {
             for (uint64_t p = 2; p <= pages; ++p)
                 PutAt(s, (p - 1) * kPage, std::string(kPage, '\xff'));
         },
         true},
        {"0xFF over every cell of the leaves, pointers kept",
         [&](std::string& s) {
             for (uint64_t p : leaves) {
                 // Offset 5 holds the start of the cell content area; everything from there to the
                 // page end is overwritten, while the pointer array is left as it was.
                 uint32_t start = get16(s, (p - 1) * kPage + 5);
                 if (start < kPage) PutAt(s, (p - 1) * kPage + start, std::string(kPage - start, '\xff'));
             }
         },
         true},
        {"cell pointers at the page end and beyond",
         [&](std::string& s) {
             for (uint64_t p : leaves) {
                 // Leaf headers are 8 bytes, so the pointer array starts at 8; pointers cycle
                 // through kPage - 1, 0xFFFF and kPage - 2.
                 uint32_t n = get16(s, (p - 1) * kPage + 3);
                 for (uint32_t k = 0; k < n; ++k) {
                     uint32_t v =
                         k % 3 == 0 ? uint32_t(kPage - 1) : (k % 3 == 1 ? 0xFFFFu : uint32_t(kPage - 2));
                     PutAt(s, (p - 1) * kPage + 8 + 2 * k, be16(v));
                 }
             }
         },
         true},
        {"crafted varints: huge payload lengths and serial types",
         [&](std::string& s) {
             for (uint64_t p : leaves) {
                 uint32_t n = get16(s, (p - 1) * kPage + 3);
                 for (uint32_t k = 0; k < n; ++k) {
                     uint32_t cell = get16(s, (p - 1) * kPage + 8 + 2 * k);
                     // Cells whose 12 written bytes would pass the page end are skipped.
                     if (cell + 12 > kPage) continue;
                     PutAt(s, (p - 1) * kPage + cell,
                           k % 2 ? std::string("\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x01\x05\x00", 12)
                                 : std::string("\x81\x80\x80\x80\x00\x01\x04\x00\x9f\xff\xff\x7f", 12));
                 }
             }
         },
         true},
        {"overflow chains looping and leaving the file",
         [&](std::string& s) {
             for (uint64_t p = 2; p <= pages; ++p) {
                 uint8_t t = PageType(s, p);
                 // Only non-b-tree pages are touched; their first 4 bytes are overwritten, so an
                 // overflow chain through them points to itself on odd pages and past the end
                 // (pages + 5) on even pages.
                 if (t == 13 || t == 5 || t == 2 || t == 10) continue;
                 PutAt(s, (p - 1) * kPage, be32(p % 2 ? uint32_t(p) : uint32_t(pages + 5)));
             }
         },
         true},
        {"reserved bytes at the page end", [](std::string& s) { s[20] = 32; }, true},
    };
    auto before = kit::FolderSnapshot::Take(dir);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::path p = dir / "case.db";
        std::string bytes = base;
        k.mutate(bytes);
        WriteFile(p, bytes);
        // Taken after the case file is written, so the diff shows only changes made while parsing.
        auto snap = kit::FolderSnapshot::Take(dir);
        auto started = std::chrono::steady_clock::now();
        Outcome o = RunAll(p);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(k.opens, o.opened);
        EXPECT_LT(seconds, 60.0); // bounded: a loop would never end
        // An empty diff means RunAll left the folder exactly as it found it.
        EXPECT_EQ("", kit::FolderSnapshot::Take(dir).DiffFrom(snap));
    }
    (void)before;
}

TEST(CarverBadInput, IntactBaseGivesBackEveryDeletedRow) {
    // The same base file, carved with a plausible check: every deleted row comes back, so
    // the damage cases above start from a meaningful file. Page splits while the table
    // grew left stale copies of some live rows in free space too; telling those from
    // deleted rows is the parser's part (it compares with its live rows).
    fs::path dir = TempDir("badbase");
    // The returned bytes are not needed; Open reads base.db from disk.
    BaseDatabase(dir);
    CScanManager owner(0x8, "/tmp", "/tmp", 14, nullptr, nullptr);
    TestCarver c(&owner);
    // Column 0 is the id, 1 the name, 2 n and 3 the body; only values of those shapes count as
    // plausible.
    c.check = [](int column, uint32_t kind, const CarvedValue& v, uint32_t size) {
        if (column == 1) return kind == KindText && size > 5 && memcmp(v.text, "name-", 5) == 0;
        if (column == 2) return IsIntegerKind(kind);
        if (column == 3) return kind == KindBlob;
        return true;
    };
    // Opened with overflow following on, so the 2500-byte bodies can be read whole.
    ASSERT_TRUE(c.Open((dir / "base.db").c_str(), true));
    ASSERT_TRUE(c.BuildLiveCellMap());
    ASSERT_TRUE(c.CarveTable("t"));
    std::set<int> found;
    for (const Carved& r : c.records) {
        // Names are "name-" plus i, so substr(5) gives back i, and n must then be i * 7.
        int i = std::stoi(r.texts[1].substr(5));
        EXPECT_EQ(int64_t(i) * 7, r.ints[2]);
        found.insert(i);
    }
    // Rows were given ids from 1; every fourth was deleted.
    for (int i = 3; i < 1500; i += 4)
        EXPECT_TRUE(found.count(i)) << "deleted row " << i << " not found";
}
