#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// The on-disk layouts of a SQLite database file that the readers walk, each described
// here once with its one decoder: the database header, a b-tree page's header, a cell,
// a record's header and its serial types, an overflow page, a freelist trunk page.
// Every decoder checks what it reads against the bounds it is given, in arithmetic that
// cannot wrap; none of them trusts a length, offset or count of the bytes.
class PageFormat {
  public:
    // The database header: the first 100 bytes of the file (of page 1).
    static constexpr uint32_t kFileHeaderSize = 100;
    // The most pages a file SQLite writes holds (a page number is 32 bits, and one more
    // page than this is never counted): a header counting more is damaged, not stale.
    static constexpr uint64_t kMaxPageCount = 0xfffffffe;
    struct FileHeader {
        uint32_t pageSize = 0;
        uint32_t usable = 0;        // the page size less the bytes reserved on each page
        uint64_t pageCount = 0;     // as the header counts them (may be stale or damaged)
        uint64_t freelistTrunk = 0; // the first trunk page of the freelist; 0: none
        uint64_t freelistPages = 0; // the pages the freelist holds, trunks included
        uint32_t textEncoding = 0;  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
    };
    // Reads the header; false when the bytes are no database header, or give a page
    // layout SQLite refuses (a page size that is no power of two from 512 to 65536, fewer
    // than 480 usable bytes).
    static bool ReadFileHeader(const uint8_t* bytes, FileHeader& out);
    // The page size a header's two bytes give (1 stands for 65536); 0 when none valid.
    static uint32_t PageSizeField(const uint8_t* bytes);

    // A b-tree page's header, after the database header on page 1.
    enum PageType : uint8_t { kIndexInterior = 2, kTableInterior = 5, kIndexLeaf = 10, kTableLeaf = 13 };
    static uint32_t HeaderOffset(uint64_t page) { return page == 1 ? kFileHeaderSize : 0; }
    static bool IsTreeType(uint8_t type) {
        return type == kIndexInterior || type == kTableInterior || type == kIndexLeaf || type == kTableLeaf;
    }
    struct PageHeader {
        uint8_t type = 0;
        uint32_t firstFreeblock = 0;
        uint32_t cells = 0;
        uint32_t contentStart = 0; // 0 in the file stands for 65536
        uint8_t fragmented = 0;
        uint32_t rightChild = 0; // interior pages only
        uint32_t pointers = 0;   // where the cell pointer array starts
    };
    // The header of page `number` read as a page of `type` (its own type byte when 0).
    // The page must hold at least 112 bytes.
    static PageHeader ReadPageHeader(const uint8_t* page, uint64_t number, uint8_t type = 0);
    // The cell pointer array's end, unbounded (the caller checks it against the page).
    static uint64_t PointersEnd(const PageHeader& h) { return uint64_t(h.pointers) + 2 * uint64_t(h.cells); }

    // A SQLite varint at data[at] that ends before data[end]: the bytes it takes (1 to
    // 9), 0 when it does not end there.
    static uint32_t Varint(const uint8_t* data, uint64_t at, uint64_t end, uint64_t& value) {
        // Most varints of a page (lengths, small keys, serial types) take one byte.
        if (at < end && data[at] < 0x80) {
            value = data[at];
            return 1;
        }
        return LongVarint(data, at, end, value);
    }

    static uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
    static uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
    // A big-endian two's-complement integer of `bytes` (1 to 8) bytes.
    static int64_t BeSigned(const uint8_t* p, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
        const int shift = 64 - 8 * bytes;
        return int64_t(v << shift) >> shift;
    }

    // The bytes of a cell's payload of `payload` bytes kept on its page, by the file
    // format's rule for table leaves and for index pages.
    static uint64_t LocalPayload(uint64_t payload, uint32_t usable, bool indexPage = false);

    // One cell of a b-tree page: its key and where its payload lies.
    struct Cell {
        int64_t key = 0;       // a table cell's rowid
        uint32_t offset = 0;   // the cell's start in the page
        uint32_t end = 0;      // past its local part (and the first overflow page number)
        uint64_t payload = 0;  // the payload's length (0 for a table interior cell)
        uint32_t record = 0;   // the payload's start in the page
        uint32_t local = 0;    // the payload's bytes on the page
        uint64_t overflow = 0; // its first overflow page; 0 when it lies whole on the page
        uint64_t child = 0;    // an interior cell's left child
    };
    // The cell of a page of `type` at `at`, read as far as `limit` (the usable bytes of the
    // page); false when it does not lie whole before the limit. A cell whose keys read but
    // whose local part runs past the limit has its `end` (past the limit) and no overflow
    // page; `end` is 0 when not even its keys read.
    static bool ReadCell(const uint8_t* page, uint32_t at, uint32_t limit, uint8_t type, uint32_t usable,
                         Cell& out);

    // A record's header: its size, then a serial type per value.
    struct RecordHeader {
        uint64_t size = 0;    // the header's bytes
        uint64_t content = 0; // the bytes its values take (saturating at UINT64_MAX)
        std::vector<uint64_t> types;
    };
    // Reads the header of the record in data[0, length); false when it does not lie whole
    // there or holds a reserved type (10, 11). `types` is filled only when `keepTypes`.
    static bool ReadRecordHeader(const uint8_t* data, uint64_t length, RecordHeader& out,
                                 bool keepTypes = true);
    // The bytes a value of serial type `type` takes.
    static uint64_t SerialTypeSize(uint64_t type) {
        static constexpr uint8_t kSizes[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
        return type < 12 ? kSizes[type] : (type - 12) / 2;
    }
    // The integer of serial type `type` (1 to 6, 8, 9) whose bytes begin at `p`; false
    // for any other type.
    static bool RecordInteger(uint64_t type, const uint8_t* p, int64_t& out);

    // An overflow page: the next page's number (0 on the last), then payload bytes.
    static uint64_t OverflowNext(const uint8_t* page) { return Be32(page); }
    // The overflow pages a payload of `payload` bytes, `local` of them on its page, fills.
    static uint64_t OverflowPages(uint64_t payload, uint64_t local, uint32_t usable) {
        if (local >= payload || usable <= 4) return 0;
        const uint64_t perPage = usable - 4;
        return (payload - local) / perPage + ((payload - local) % perPage ? 1 : 0);
    }

    // The freelist: trunk pages, each the next trunk's number, a count, then the numbers
    // of the leaf pages it lists.
    struct Freelist {
        std::vector<bool> free;   // per page (index 0 unused): a trunk or a leaf of the list
        std::vector<bool> trunks; // per page: a trunk
        // The chain ends where it should (no loop, no page out of the file, no count past
        // the page) and holds as many pages as the header counts.
        bool complete = false;
        // The same for a file cut short, up to the cut: every trunk lies before it, and the
        // only pages missing are leaves the trunks list past it (within the pages the file
        // held before the cut). The pages it marks free are then all the freed pages
        // before the cut. Set too when `complete`.
        bool completeBeforeCut = false;
    };
    // Walks the list from the header's first trunk; `read` gives a page's bytes (false
    // when it cannot be read). A page met twice ends the walk. `pagesBeforeCut`: the pages
    // a file cut short held before the cut (0 when not cut).
    static Freelist ReadFreelist(const FileHeader& header, uint64_t pageCount,
                                 const std::function<bool(uint64_t, std::vector<uint8_t>&)>& read,
                                 uint64_t pagesBeforeCut = 0);

  private:
    // Varint's decoding of a value of more than one byte (or of none).
    static uint32_t LongVarint(const uint8_t* data, uint64_t at, uint64_t end, uint64_t& value);
};
