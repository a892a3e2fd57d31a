/*
 * Decodes a SQLite database file's on-disk structures from raw big-endian bytes. The file header
 * supplies the page size and usable bytes that LocalPayload and ReadCell depend on. ReadPageHeader
 * locates a page's cell pointer array, and ReadCell splits each cell into its keys, local payload
 * and overflow link. ReadRecordHeader parses the record those payload bytes begin with, and
 * ReadFreelist follows trunk pages through a reader the caller supplies. Varint returns 0, and the
 * boolean decoders return false, where bytes do not fit their bounds.
 */
#include "core/sqlite/PageFormat.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

} // namespace

// A stored value of 1 encodes 65536, which does not fit in the two bytes at offset 16. The
// power-of-two test clears the lowest set bit: 4096 & 4095 is 0, but 3000 & 2999 is not, so 3000
// gives 0.
uint32_t PageFormat::PageSizeField(const uint8_t* bytes) {
    uint32_t size = Be16(bytes + 16);
    if (size == 1) size = 65536;
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? size : 0;
}

bool PageFormat::ReadFileHeader(const uint8_t* bytes, FileHeader& out) {
    out = FileHeader();
    if (!bytes) return false;
    // These counts are filled before the magic check, so they hold the raw bytes even when the
    // call returns false; pageSize and usable stay 0 then.
    out.pageCount = Be32(bytes + 28);
    out.freelistTrunk = Be32(bytes + 32);
    out.freelistPages = Be32(bytes + 36);
    out.textEncoding = Be32(bytes + 56);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t size = PageSizeField(bytes);
    // Byte 20 is the reserved space per page. Size is at least 512 and the byte at most 255, so
    // the subtraction cannot wrap; 4096-byte pages with 0 reserved give 4096 usable.
    if (size == 0 || size - bytes[20] < 480) return false; // SQLite refuses such a file as well
    out.pageSize = size;
    out.usable = size - bytes[20];
    return true;
}

PageFormat::PageHeader PageFormat::ReadPageHeader(const uint8_t* page, uint64_t number, uint8_t type) {
    PageHeader h;
    // Page 1 begins with the 100-byte database header, so its b-tree header follows it.
    const uint8_t* p = page + HeaderOffset(number);
    h.type = type ? type : p[0];
    h.firstFreeblock = Be16(p + 1);
    h.cells = Be16(p + 3);
    h.contentStart = Be16(p + 5);
    h.fragmented = p[7];
    const bool interior = h.type == kTableInterior || h.type == kIndexInterior;
    h.rightChild = interior ? Be32(p + 8) : 0;
    // Only interior pages carry the 4-byte right child at offset 8, making their header 12 bytes
    // instead of 8.
    h.pointers = HeaderOffset(number) + (interior ? 12 : 8);
    return h;
}

// Each of the first eight bytes adds its low 7 bits and continues while its high bit is set; a
// ninth byte adds all 8 bits. Bytes 0x81 0x00 give (1<<7)|0 = 128 in 2 bytes. Reaching end before
// a final byte returns 0.
uint32_t PageFormat::LongVarint(const uint8_t* data, uint64_t at, uint64_t end, uint64_t& value) {
    value = 0;
    for (uint32_t i = 0; i < 9 && at + i < end; ++i) {
        const uint8_t b = data[at + i];
        if (i == 8) {
            value = (value << 8) | b;
            return 9;
        }
        value = (value << 7) | (b & 0x7f);
        if (b < 0x80) return i + 1;
    }
    return 0;
}

bool PageFormat::RecordInteger(uint64_t type, const uint8_t* p, int64_t& out) {
    // Serial types 8 and 9 store no bytes; they stand for the integers 0 and 1.
    if (type == 8 || type == 9) {
        out = int64_t(type - 8);
        return true;
    }
    if (type < 1 || type > 6) return false;
    out = BeSigned(p, int(SerialTypeSize(type)));
    return true;
}

uint64_t PageFormat::LocalPayload(uint64_t payload, uint32_t usable, bool indexPage) {
    // Below 480 usable bytes, minLocal would wrap in the unsigned subtraction, so the whole
    // payload counts as local.
    if (usable < 480) return payload;
    const uint64_t u = usable;
    const uint64_t maxLocal = indexPage ? ((u - 12) * 64 / 255) - 23 : u - 35;
    if (payload <= maxLocal) return payload;
    const uint64_t minLocal = ((u - 12) * 32 / 255) - 23;
    // With 4096 usable bytes on a table leaf, maxLocal is 4061 and minLocal is 489. A 5000-byte
    // payload gives 489 + 4511 % 4092 = 908 local bytes; the rest fills 4092-byte overflow pages.
    const uint64_t k = minLocal + ((payload - minLocal) % (u - 4));
    return k <= maxLocal ? k : minLocal;
}

bool PageFormat::ReadCell(const uint8_t* page, uint32_t at, uint32_t limit, uint8_t type, uint32_t usable,
                          Cell& out) {
    out = Cell();
    out.offset = at;
    uint64_t pos = at;
    if (type == kTableInterior || type == kIndexInterior) {
        if (pos + 4 > limit) return false;
        out.child = Be32(page + pos);
        pos += 4;
    }
    // A table interior cell holds only a child and a rowid, with no payload.
    if (type == kTableInterior) {
        uint64_t key = 0;
        const uint32_t n = Varint(page, pos, limit, key);
        if (n == 0) return false;
        out.key = int64_t(key);
        out.end = uint32_t(pos + n);
        return true;
    }
    const uint32_t a = Varint(page, pos, limit, out.payload);
    if (a == 0) return false;
    pos += a;
    if (type == kTableLeaf) {
        uint64_t key = 0;
        const uint32_t b = Varint(page, pos, limit, key);
        if (b == 0) return false;
        out.key = int64_t(key);
        pos += b;
    }
    const uint64_t local = LocalPayload(out.payload, usable, type != kTableLeaf);
    // A spilled payload is followed by the 4-byte first overflow page number, which counts toward
    // the cell's end.
    const uint64_t end = pos + local + (local < out.payload ? 4 : 0);
    out.record = uint32_t(pos);
    out.local = uint32_t(std::min<uint64_t>(local, UINT32_MAX));
    // The end is stored before the limit check, so a caller can see how far a cell that runs past
    // the limit reaches.
    out.end = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    if (end > limit) return false;
    out.overflow = local < out.payload ? Be32(page + pos + local) : 0;
    return true;
}

bool PageFormat::ReadRecordHeader(const uint8_t* data, uint64_t length, RecordHeader& out, bool keepTypes) {
    out = RecordHeader();
    uint64_t at = Varint(data, 0, length, out.size);
    // The header-size varint counts its own bytes, so size must be at least what it took and must
    // fit in length.
    if (at == 0 || out.size < at || out.size > length) return false;
    while (at < out.size) {
        uint64_t type = 0;
        const uint32_t n = Varint(data, at, out.size, type);
        if (n == 0 || type == 10 || type == 11) return false;
        at += n;
        const uint64_t size = SerialTypeSize(type);
        out.content = size > UINT64_MAX - out.content ? UINT64_MAX : out.content + size;
        if (keepTypes) out.types.push_back(type);
    }
    return true;
}

PageFormat::Freelist
PageFormat::ReadFreelist(const FileHeader& header, uint64_t pageCount,
                         const std::function<bool(uint64_t, std::vector<uint8_t>&)>& read,
                         uint64_t pagesBeforeCut) {
    Freelist list;
    list.free.assign(pageCount + 1, false);
    list.trunks.assign(pageCount + 1, false);
    // A trunk spends 8 bytes on its next link and count, then 4 per leaf: 4096 usable bytes allow
    // 1022 leaves.
    const uint64_t maxLeaves = header.usable >= 8 ? (header.usable - 8) / 4 : 0;
    uint64_t counted = 0;
    bool sound = true;
    // Leaves listed past the end of a file cut short: taken with the cut, not damage (no
    // more of them than the trunks read list).
    std::vector<uint64_t> cutOff;
    std::vector<uint8_t> page;
    for (uint64_t trunk = header.freelistTrunk; trunk != 0;) {
        // The trunk is marked free before its link is followed, so meeting it again fails here and
        // ends any loop.
        if (trunk > pageCount || list.free[trunk] || !read(trunk, page) || page.size() < 8) {
            sound = false;
            break;
        }
        list.free[trunk] = list.trunks[trunk] = true;
        ++counted;
        const uint64_t count = Be32(page.data() + 4);
        if (count > maxLeaves || 8 + 4 * count > page.size()) {
            sound = false;
            break;
        }
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t leaf = Be32(page.data() + 8 + 4 * i);
            if (leaf > pageCount && leaf <= pagesBeforeCut) {
                cutOff.push_back(leaf);
                continue;
            }
            // A bad leaf marks the list unsound, but the walk goes on, so the remaining leaves are
            // still marked free.
            if (leaf == 0 || leaf > pageCount || list.free[leaf]) {
                sound = false;
                continue;
            }
            list.free[leaf] = true;
            ++counted;
        }
        trunk = Be32(page.data());
    }
    // A leaf listed twice past the cut is damage, as before it.
    std::sort(cutOff.begin(), cutOff.end());
    sound = sound && std::adjacent_find(cutOff.begin(), cutOff.end()) == cutOff.end();
    list.complete = sound && cutOff.empty() && counted == header.freelistPages;
    list.completeBeforeCut = sound && counted + cutOff.size() == header.freelistPages;
    return list;
}
