#pragma once
#include <cstdint>
#include <vector>

// A database whose header SQLite refuses although its pages hold together (a page size
// field out of range or wrong, a page count past the end of the file or short of it, the
// file cut at a page, a reserved-bytes count that puts its cells in the reserved bytes)
// is read from its pages: SQLite is shown the header mended, the page size and reserved
// bytes found from page 1 and the page count the whole pages the file holds. The file
// itself is never changed.
class HeaderMend {
  public:
    HeaderMend() = delete;

    // The page size at which page 1's schema tree holds together in the file open at
    // `fd` (`fileSize` bytes, its first 100 bytes `header`): the header's own where it is
    // valid and holds, otherwise the smallest power of two from 512 to 65536 that does.
    // 0 when none does.
    static uint32_t FindPageSize(int fd, uint64_t fileSize, const uint8_t* header);
    // The same, with the bytes reserved at the end of each page at which page 1's schema
    // tree holds together at that size: the header's own where they do, otherwise (at the
    // header's own page size) those page 1's content ends at (the header's reserved-bytes
    // field damaged). False when no layout holds.
    static bool FindLayout(int fd, uint64_t fileSize, const uint8_t* header, uint32_t& pageSize,
                           uint8_t& reserved);
    // The header's page size holds, but only with other reserved bytes than its own: SQLite
    // would read the cells that lie in the bytes the header reserves as damaged.
    static bool ReservedDamaged(int fd, uint64_t fileSize, const uint8_t* header);
    // The header's page size is valid, yet page 1 holds together only read at another
    // size: SQLite, which looks no further than page 1's first cells, would read every
    // page of the file at the header's size, each of them misread.
    static bool PageSizeDamaged(int fd, uint64_t fileSize, const uint8_t* header);
    // Either of the two above, page 1 read once.
    static bool LayoutDamaged(int fd, uint64_t fileSize, const uint8_t* header);

    // The 100 header bytes SQLite must see to read the file's whole pages at `pageSize`;
    // empty when `header` already says so (then nothing is to be mended) or when no page
    // size holds.
    static std::vector<uint8_t> Mend(int fd, uint64_t fileSize, const uint8_t* header);

    // Whether page 1, read whole at `pageSize` (`page`, its `fileSize` bytes long file),
    // holds together as the root of the schema tree: a table page whose cells lie whole
    // within the page, whose children lie within the file and are table pages. In a file
    // cut short of the `pagesBeforeCut` pages its own header counts, a child past the end
    // but within that count is a page the cut took.
    static bool SchemaRootHolds(int fd, uint64_t fileSize, const std::vector<uint8_t>& page,
                                uint32_t pageSize, uint8_t reserved, uint64_t pagesBeforeCut = 0);
};
