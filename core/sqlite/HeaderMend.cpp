#include "core/sqlite/HeaderMend.h"

#include "core/sqlite/PageFormat.h"
#include "core/util/RegularFile.h"

#include <algorithm>

namespace {

using F = PageFormat;

bool readAt(int fd, uint64_t fileSize, uint64_t offset, uint8_t* out, size_t length) {
    return offset <= fileSize && length <= fileSize - offset && RegularFile::ReadAt(fd, offset, out, length);
}

} // namespace

bool HeaderMend::SchemaRootHolds(int fd, uint64_t fileSize, const std::vector<uint8_t>& page,
                                 uint32_t pageSize, uint8_t reserved, uint64_t pagesBeforeCut) {
    if (page.size() != pageSize || pageSize <= reserved || pageSize - reserved < 480) return false;
    const uint32_t usable = pageSize - reserved;
    const F::PageHeader h = F::ReadPageHeader(page.data(), 1);
    if (h.type != F::kTableLeaf && h.type != F::kTableInterior) return false;
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (pointersEnd > usable) return false;
    const uint32_t contentStart = h.contentStart == 0 ? 65536 : h.contentStart;
    if (h.cells > 0 && (contentStart < pointersEnd || contentStart > usable)) return false;
    const uint64_t pages = fileSize / pageSize;
    // A child is a table page of the file at this size.
    auto childHolds = [&](uint64_t child) {
        if (child > pages && child <= pagesBeforeCut) return true;
        if (child < 2 || child > pages) return false;
        uint8_t type = 0;
        if (!readAt(fd, fileSize, (child - 1) * pageSize, &type, 1)) return false;
        return type == F::kTableLeaf || type == F::kTableInterior;
    };
    // SQLite fills a page's content area from its end: the last cell or freed block ends
    // at the usable end (but for a fragment of at most 3 bytes). Read at a larger size
    // than the file's, the content ends short of it; at a smaller one, it lies past it.
    uint64_t contentEnd = h.cells == 0 ? contentStart : 0;
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(page.data() + h.pointers + 2 * uint64_t(i));
        if (at < pointersEnd || at < contentStart || at >= usable) return false;
        F::Cell cell;
        if (!F::ReadCell(page.data(), at, usable, h.type, usable, cell) || cell.end > usable) return false;
        if (h.type == F::kTableInterior && !childHolds(cell.child)) return false;
        contentEnd = std::max<uint64_t>(contentEnd, cell.end);
    }
    uint64_t block = h.firstFreeblock;
    for (uint32_t n = 0; block != 0 && n < usable / 4; ++n) {
        if (block < pointersEnd || block + 4 > usable) return false;
        const uint64_t end = block + F::Be16(page.data() + block + 2);
        if (end > usable) return false;
        contentEnd = std::max(contentEnd, end);
        block = F::Be16(page.data() + block);
    }
    if (contentEnd + 3 < usable) return false;
    return h.type == F::kTableLeaf || childHolds(h.rightChild);
}

namespace {

// Where the furthest cell or freed block of tree page `page` (its header `h`) ends, each
// read within the page's first `usable` bytes; 0 where one does not read within them.
uint64_t contentEndWithin(const std::vector<uint8_t>& page, const F::PageHeader& h, uint32_t usable) {
    uint64_t contentEnd = 0;
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(page.data() + h.pointers + 2 * uint64_t(i));
        F::Cell cell;
        if (at < F::PointersEnd(h) || at >= usable ||
            !F::ReadCell(page.data(), at, usable, h.type, usable, cell) || cell.end > usable)
            return 0;
        contentEnd = std::max<uint64_t>(contentEnd, cell.end);
    }
    uint64_t block = h.firstFreeblock;
    for (uint32_t n = 0; block != 0 && n < usable / 4; ++n) {
        if (block < F::PointersEnd(h) || block + 4 > usable) return 0;
        const uint64_t end = block + F::Be16(page.data() + block + 2);
        if (end > usable) return 0;
        contentEnd = std::max(contentEnd, end);
        block = F::Be16(page.data() + block);
    }
    return contentEnd;
}

// The reserved bytes at which `page` (page 1 read whole at `pageSize`) may hold together
// besides `own`: SQLite fills the content area from the usable end, so the cells and freed
// blocks of page 1, read as far as the page's end, end at most 3 bytes (a fragment) short
// of it. Nearest the end first; none when no cell reads.
std::vector<uint8_t> reservedCandidates(const std::vector<uint8_t>& page, uint32_t pageSize, uint8_t own,
                                        uint64_t number = 1) {
    std::vector<uint8_t> out;
    if (page.size() != pageSize) return out;
    const F::PageHeader h = F::ReadPageHeader(page.data(), number);
    if ((h.type != F::kTableLeaf && h.type != F::kTableInterior) || F::PointersEnd(h) > pageSize) return out;
    const uint64_t contentEnd = contentEndWithin(page, h, pageSize);
    if (contentEnd == 0) return out;
    for (uint64_t fragment = 0; fragment <= 3; ++fragment) {
        const uint64_t reserved = pageSize - contentEnd - std::min<uint64_t>(fragment, pageSize - contentEnd);
        if (reserved <= 255 && uint8_t(reserved) != own &&
            std::find(out.begin(), out.end(), uint8_t(reserved)) == out.end())
            out.push_back(uint8_t(reserved));
    }
    return out;
}

// Whether the cells and freed blocks of tree page `page` (page `number` read whole at
// `pageSize`, holding cells) lie within its first `pageSize - reserved` bytes and end at
// most 3 bytes (a fragment) short of that end, as SQLite fills a page's content area.
bool contentFits(const std::vector<uint8_t>& page, uint64_t number, uint32_t pageSize, uint8_t reserved) {
    if (page.size() != pageSize || pageSize <= reserved) return false;
    const uint32_t usable = pageSize - reserved;
    const F::PageHeader h = F::ReadPageHeader(page.data(), number);
    if (!F::IsTreeType(h.type) || h.cells == 0 || F::PointersEnd(h) > usable) return false;
    const uint64_t contentEnd = contentEndWithin(page, h, usable);
    return contentEnd != 0 && contentEnd + 3 >= usable;
}

// Page 1 read whole at `pageSize` (`page`) as an interior page without cells tells nothing
// of the bytes reserved: the first page down its right children that holds cells does.
// That page's number (`child` its bytes); 0 where there is none within a few levels.
uint64_t pageWithCells(int fd, uint64_t fileSize, const std::vector<uint8_t>& page, uint32_t pageSize,
                       std::vector<uint8_t>& child) {
    if (page.size() != pageSize) return 0;
    F::PageHeader h = F::ReadPageHeader(page.data(), 1);
    const uint64_t pages = fileSize / pageSize;
    for (int depth = 0; depth < 8 && h.type == F::kTableInterior && h.cells == 0; ++depth) {
        const uint64_t next = h.rightChild;
        if (next < 2 || next > pages) return 0;
        child.assign(pageSize, 0);
        if (!readAt(fd, fileSize, (next - 1) * pageSize, child.data(), pageSize)) return 0;
        h = F::ReadPageHeader(child.data(), next);
        if (F::IsTreeType(h.type) && h.cells > 0) return next;
    }
    return 0;
}

} // namespace

bool HeaderMend::FindLayout(int fd, uint64_t fileSize, const uint8_t* header, uint32_t& pageSize,
                            uint8_t& reserved) {
    pageSize = 0;
    reserved = 0;
    if (!header) return false;
    const uint8_t own = header[20];
    std::vector<uint8_t> page;
    // At `size`, the header's reserved bytes or else (at the header's own page size only:
    // one field damaged, not both) those page 1 holds together with.
    const uint32_t ownSize = F::PageSizeField(header);
    auto holds = [&](uint32_t size, uint64_t pagesBeforeCut) {
        if (size == 0 || fileSize < size) return false;
        page.assign(size, 0);
        if (!readAt(fd, fileSize, 0, page.data(), size)) return false;
        if (SchemaRootHolds(fd, fileSize, page, size, own, pagesBeforeCut)) {
            reserved = own;
            // Page 1 without cells holds at any reserved bytes: the page below it that has
            // cells tells them, where it holds together with others than the header's.
            std::vector<uint8_t> child;
            const uint64_t number = size == ownSize ? pageWithCells(fd, fileSize, page, size, child) : 0;
            if (number != 0 && !contentFits(child, number, size, own))
                for (const uint8_t other : reservedCandidates(child, size, own, number))
                    if (contentFits(child, number, size, other) &&
                        SchemaRootHolds(fd, fileSize, page, size, other, pagesBeforeCut)) {
                        reserved = other;
                        break;
                    }
            return true;
        }
        if (size != ownSize) return false;
        for (const uint8_t other : reservedCandidates(page, size, own))
            if (SchemaRootHolds(fd, fileSize, page, size, other, pagesBeforeCut)) {
                reserved = other;
                return true;
            }
        return false;
    };
    // A file cut short: its own page count (written with the current change counter) is
    // past its end. Only at its own page size may the schema's children lie in the part cut.
    const uint64_t counted = F::Be32(header + 28);
    const bool countValid = std::equal(header + 24, header + 28, header + 92);
    const uint64_t pagesBeforeCut = ownSize != 0 && countValid && counted > fileSize / ownSize ? counted : 0;
    if (holds(ownSize, pagesBeforeCut)) {
        pageSize = ownSize;
        return true;
    }
    for (uint32_t size = 512; size <= 65536; size *= 2)
        if (size != ownSize && holds(size, 0)) {
            pageSize = size;
            return true;
        }
    return false;
}

uint32_t HeaderMend::FindPageSize(int fd, uint64_t fileSize, const uint8_t* header) {
    uint32_t size = 0;
    uint8_t reserved = 0;
    return FindLayout(fd, fileSize, header, size, reserved) ? size : 0;
}

bool HeaderMend::ReservedDamaged(int fd, uint64_t fileSize, const uint8_t* header) {
    uint32_t size = 0;
    uint8_t reserved = 0;
    return header && F::PageSizeField(header) != 0 && FindLayout(fd, fileSize, header, size, reserved) &&
           size == F::PageSizeField(header) && reserved != header[20];
}

bool HeaderMend::PageSizeDamaged(int fd, uint64_t fileSize, const uint8_t* header) {
    uint32_t size = 0;
    uint8_t reserved = 0;
    return header && F::PageSizeField(header) != 0 && FindLayout(fd, fileSize, header, size, reserved) &&
           size != F::PageSizeField(header);
}

bool HeaderMend::LayoutDamaged(int fd, uint64_t fileSize, const uint8_t* header) {
    uint32_t size = 0;
    uint8_t reserved = 0;
    return header && F::PageSizeField(header) != 0 && FindLayout(fd, fileSize, header, size, reserved) &&
           (size != F::PageSizeField(header) || reserved != header[20]);
}

std::vector<uint8_t> HeaderMend::Mend(int fd, uint64_t fileSize, const uint8_t* header) {
    if (!header) return {};
    uint32_t size = 0;
    uint8_t reserved = 0;
    if (!FindLayout(fd, fileSize, header, size, reserved)) return {};
    const uint64_t pages = fileSize / size;
    if (pages == 0 || pages > UINT32_MAX) return {};
    std::vector<uint8_t> mended(header, header + F::kFileHeaderSize);
    // The size field holds 1 for 65536.
    mended[16] = size == 65536 ? 0 : uint8_t(size >> 8);
    mended[17] = size == 65536 ? 1 : uint8_t(size & 0xff);
    mended[20] = reserved;
    for (int i = 0; i < 4; ++i)
        mended[28 + i] = uint8_t(pages >> (8 * (3 - i)));
    // The count holds only while the change counter matches the one it was written with.
    for (int i = 0; i < 4; ++i)
        mended[92 + i] = mended[24 + i];
    if (std::equal(mended.begin(), mended.end(), header)) return {};
    return mended;
}
