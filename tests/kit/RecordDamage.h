#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kit {

// Damages one live row of a table in a closed SQLite file, in place, the way a bad
// sector or a torn write does, for tests and the developer tools that measure what such
// damage costs.
class RecordDamage {
  public:
    // The record of the row with `rowid`: its header then claims to hold no column, so
    // SQLite reports the row as malformed whenever one of its columns is read, while
    // the cell, its rowid and the rest of the page stay readable. False when the table
    // or the row is not found.
    static bool DamageRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid);

    // The rowid of the n-th row (1-based) of a table in rowid order, as the file's
    // b-tree holds them; 0 when the table has fewer rows.
    static int64_t NthRowid(const std::filesystem::path& db, const std::string& table, int64_t n);

    // The leaf page that holds the row with `rowid`: its page header is overwritten, so
    // SQLite cannot read any row of that page (nor their keys). Returns the number of
    // rows the page held, 0 when the row is not found.
    static int DamageLeafOf(const std::filesystem::path& db, const std::string& table, int64_t rowid);

    // The records of every row on the leaf page that holds the row with `rowid` are
    // zeroed, their cells (payload size and rowid) left as they were: SQLite then reads
    // each of those rows as a row of NULLs. Returns the number of rows the page held, 0
    // when the row is not found.
    static int ZeroLeafRecordsOf(const std::filesystem::path& db, const std::string& table, int64_t rowid);
    // The same for the record of the row with `rowid` alone; false when not found.
    static bool ZeroRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid);
    // The record of the row with `rowid` becomes `record`, byte for byte, its cell left as
    // it was. False when the row is not found, or its record is not `record`'s length or
    // not whole on its page.
    static bool RewriteRecord(const std::filesystem::path& db, const std::string& table, int64_t rowid,
                              const std::string& record);

    // The n-th entry (1-based, in key order) of a b-tree keyed by its record: an index,
    // or a table WITHOUT ROWID, found by name. The first byte of its key becomes 0xFF (a
    // key that sorts past every text key) and the type of its second column claims more
    // bytes than the record holds: the key still reads on its own, but SQLite reports
    // the entry as malformed when the rest of it is read. False when not found.
    static bool GarbleKeyedEntry(const std::filesystem::path& db, const std::string& tree, int64_t n);

    // The rowid of the row with `rowid` rewritten on its leaf to `larger`, in a varint of
    // the same length: the leaf's keys are then out of order while every record stays
    // whole. False when the row is not found or `larger` needs another length.
    static bool RewriteRowid(const std::filesystem::path& db, const std::string& table, int64_t rowid,
                             int64_t larger);

    // The b-tree of a table: its root page, its leaf pages that hold rows in key order,
    // and the rowids of the rows on one of them.
    static int64_t RootPage(const std::filesystem::path& db, const std::string& table);
    static std::vector<uint32_t> LeafPages(const std::filesystem::path& db, const std::string& table);
    static std::vector<int64_t> RowidsOn(const std::filesystem::path& db, const std::string& table,
                                         uint32_t page);

    // Damage to one whole page, as a disk or a copy does it.
    enum class PageDamage {
        // Its type byte becomes that of no b-tree page: SQLite reports the database
        // malformed for any read that enters the page, while its header and cells stay.
        TypeByte,
        // The type byte, and the records on it zeroed: its header (the cell count) and
        // the cell pointers stay, the rows are gone.
        TypeAndRecords,
        // Its header overwritten: neither its type nor its cell count survive.
        Header,
        // Its header overwritten as a table interior page's (0x05) that does not hold
        // together: its cell count past the page, its right child (a leaf's first cell
        // pointers) past the file.
        HeaderSaysInterior,
        // Bit 3 of its type byte flipped: a table leaf (0x0D) becomes a table interior
        // page (0x05) and the reverse, each a valid kind; the rest of the page stays.
        KindFlipped,
        // Its type byte becomes an index page's of the same level: a table interior page
        // (0x05) reads as an index interior page (0x02), a table leaf (0x0D) as an index
        // leaf (0x0A); the rest of the page stays.
        IndexType,
    };
    static bool DamagePage(const std::filesystem::path& db, uint32_t page, PageDamage damage);

    // Where a damage lies in a table's b-tree.
    enum class Place { FirstLeaf, MiddleLeaf, LastLeaf, TwoLeavesOneBetween, Root };
    // The pages of that place: the first, the middle or the last leaf, the second and the
    // fourth leaf (the third readable between them), or the root. Empty when the table
    // has too few leaves for it.
    static std::vector<uint32_t> PagesAt(const std::filesystem::path& db, const std::string& table,
                                         Place place);
};

} // namespace kit
