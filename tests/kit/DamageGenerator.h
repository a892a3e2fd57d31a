#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// The tables the database parsers read, as their devices write them.
enum class TableShape {
    Sms,
    Calls,
    Contacts,
    Notes,
    Calendar,
    Reminders,
    Bookmarks,
    WeChatChat,
    WhatsApp,
    Manifest,
    Count
};

// Damage as disks, copies and torn writes do it, one family per value.
enum class DamageKind {
    BitFlip,          // one bit of any page
    TypeByte,         // a b-tree page's type byte set to another value, the valid ones included
    PageHeader,       // a b-tree page's header overwritten with random bytes
    PageZeroed,       // a page of the table's tree or of an overflow chain zeroed
    PageRandom,       // the same page filled with random bytes
    RowidLarger,      // a cell's rowid rewritten larger (its varint keeps its length)
    RowidSmaller,     // the same, smaller
    CellPointerMoved, // a cell pointer of a b-tree page moved a few bytes
    OverflowZeroed,   // a page of a live row's overflow chain zeroed (half the time its leaf's type byte too)
    OverflowRandom,   // the same page random
    OverflowNextBroken, // its next-page pointer out of the file, to a tree page, to itself or cut
    ChildPointerMoved,  // a child pointer of an interior page naming another page
    HeaderPageSize,     // the database header's page size another power of two or invalid
    HeaderPageCount,    // its page count 1, half the pages or past the end
    HeaderReserved,     // its reserved bytes per page changed
    CutAtPage,          // the file cut at a page boundary
    TwoAtOnce,          // two of the above
    Count
};

const char* ShapeName(TableShape shape);
const char* DamageName(DamageKind kind);

// One row of a generated table, as the intact file holds it. Values are encoded as text
// by EncodeColumn: a type letter, then the value.
struct GeneratedRow {
    int64_t rowid = 0; // a deleted row's: the one it had
    std::string tag;   // unique per row, at the start of its tag column's text
    std::vector<std::string> values;
    bool live = false;
    // Live rows: the leaf page and the overflow pages that hold the row. Deleted rows:
    // the pages where its tag still lies (its bytes in free space or on the freelist).
    uint32_t leaf = 0;
    std::set<uint32_t> pages;
    // Live rows: where the record's bytes lie in the file, in order (offset, length).
    std::vector<std::pair<size_t, size_t>> spans;
};

// A generated database with one table of a parser's shape, intact, and the map of where
// each of its rows lies, built from the file's own pages.
struct GeneratedTable {
    TableShape shape = TableShape::Sms;
    std::string table;
    std::vector<std::string> columns; // the columns read, in table order (no rowid alias)
    int tagColumn = 0;                // index into columns
    uint32_t pageSize = 0;
    uint32_t pageCount = 0;
    std::string bytes; // the intact file
    // The table's b-tree (interior and leaf pages) and the overflow pages of its live rows.
    std::vector<uint32_t> interior, leaves, overflow;
    std::map<uint32_t, std::vector<uint32_t>> children; // interior page -> child pages
    std::map<std::string, GeneratedRow> rows;           // by tag
    int live = 0, deleted = 0, longRows = 0, levels = 0;
};

// What one damage did to a file: the pages whose bytes it changed, and whether it
// changed the database header or cut the file.
struct AppliedDamage {
    DamageKind kind = DamageKind::BitFlip;
    std::string what; // each step, for a report
    std::set<uint32_t> pages;
    bool header = false;    // the database header's fields changed
    bool everyPage = false; // a change that reaches every page (the usable bytes per page)
    uint32_t keptPages = 0; // the file was cut after this many pages (0: not cut)
    bool Touches(uint32_t page) const;
};

// Builds the tables and damages copies of them, each damage drawn from a seed.
class DamageGenerator {
  public:
    // The intact table of `shape`, built at the first call for it in `folder` and kept
    // for the rest of the program (real SQLite,
    // secure_delete off): live rows over more than one tree level, long rows on overflow
    // pages, deleted rows left on the pages and the freelist.
    static const GeneratedTable& Intact(TableShape shape, const std::filesystem::path& folder);

    // Applies a damage of `kind` drawn from `seed` to `bytes` (a copy of the table's file).
    static AppliedDamage Apply(const GeneratedTable& table, DamageKind kind, uint64_t seed,
                               std::string& bytes);

    // The tag a text holds (its first "<shape:n>"), empty when none.
    static std::string TagIn(const std::string& text);
};

// A value of a statement's column as GeneratedRow holds it: "n" NULL, "i<n>", "f<n>",
// "t<text>", "b<bytes>".
std::string EncodeColumn(sqlite3_stmt* statement, int column);

} // namespace kit
