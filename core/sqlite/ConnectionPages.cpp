#include "core/sqlite/ConnectionPages.h"

#include "core/sqlite/DescriptorVfs.h"

#include <cstring>

namespace {

constexpr uint32_t kLogMagic = 0x377f0682; // its lowest bit: checksums of big-endian words
constexpr size_t kLogHeader = 32;
constexpr size_t kFrameHeader = 24;

uint32_t le32(const uint8_t* p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The log's running checksum over `n` bytes (a multiple of 8).
void logChecksum(bool bigEndian, const uint8_t* data, size_t n, uint32_t& s0, uint32_t& s1) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint32_t x0 = bigEndian ? PageFormat::Be32(data + i) : le32(data + i);
        const uint32_t x1 = bigEndian ? PageFormat::Be32(data + i + 4) : le32(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

} // namespace

bool ConnectionPages::ReadFrom(sqlite3_file* f, int64_t offset, uint8_t* out, size_t length) {
    return f && f->pMethods && f->pMethods->xRead &&
           f->pMethods->xRead(f, out, int(length), sqlite3_int64(offset)) == SQLITE_OK;
}

bool ConnectionPages::Open() {
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;
    uint8_t header[100];
    if (!ReadFrom(file, 0, header, sizeof header)) return false;
    PageFormat::FileHeader fields;
    if (!PageFormat::ReadFileHeader(header, fields)) return false;
    const uint32_t size = fields.pageSize;
    geometry.pageSize = size;
    geometry.usable = usable >= 480 && usable <= size ? usable : fields.usable;
    sqlite3_int64 bytes = 0;
    if (!file->pMethods->xFileSize || file->pMethods->xFileSize(file, &bytes) != SQLITE_OK || bytes < 0)
        return false;
    geometry.pageCount = uint64_t(bytes) / size;
    // A file cut short names pages past its end; reading them is damage, not a tree
    // that does not hold together. A count no file can reach is a damaged count, no cut.
    const uint64_t own = DescriptorVfs::OwnPageCount(file);
    geometry.pagesBeforeCut = own > geometry.pageCount && own <= PageFormat::kMaxPageCount ? own : 0;
    headerMended = DescriptorVfs::HeaderMended(file);
    if (!ReadLog()) return false;
    if (loggedPageCount) geometry.pageCount = loggedPageCount;
    // The encoding as the connection reads it: page 1 may be the log's.
    std::vector<uint8_t> first;
    if (!Read(1, first)) return false;
    encoding = PageFormat::Be32(first.data() + 56);
    return encoding >= 1 && encoding <= 3;
}

bool ConnectionPages::ReadLog() {
    // The journal of a connection in log mode is its log; an immutable connection reads
    // none.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods || !log->pMethods->xFileSize) {
        log = nullptr;
        return true;
    }
    sqlite3_int64 bytes = 0;
    uint8_t header[kLogHeader];
    if (log->pMethods->xFileSize(log, &bytes) != SQLITE_OK || bytes < int64_t(kLogHeader) ||
        !ReadFrom(log, 0, header, sizeof header) || (PageFormat::Be32(header) & ~1u) != kLogMagic) {
        log = nullptr; // no log, or a rollback journal: the file holds every page
        return true;
    }
    const bool bigEndian = (PageFormat::Be32(header) & 1) != 0;
    uint32_t s0 = 0, s1 = 0;
    logChecksum(bigEndian, header, 24, s0, s1);
    // A log whose header does not check is one SQLite does not read either.
    if (PageFormat::Be32(header + 8) != geometry.pageSize || s0 != PageFormat::Be32(header + 24) ||
        s1 != PageFormat::Be32(header + 28))
        return true;
    // Frames count while their salt is the header's and the running checksum holds;
    // those of a transaction only once its commit frame (one that gives the page count
    // after it) does.
    std::vector<uint8_t> frame(kFrameHeader + geometry.pageSize);
    std::unordered_map<uint64_t, int64_t> pending;
    for (int64_t at = kLogHeader; at + int64_t(frame.size()) <= bytes; at += int64_t(frame.size())) {
        if (!ReadFrom(log, at, frame.data(), frame.size())) return false;
        if (std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
        logChecksum(bigEndian, frame.data(), 8, s0, s1);
        logChecksum(bigEndian, frame.data() + kFrameHeader, geometry.pageSize, s0, s1);
        if (s0 != PageFormat::Be32(frame.data() + 16) || s1 != PageFormat::Be32(frame.data() + 20)) break;
        const uint64_t page = PageFormat::Be32(frame.data());
        if (page == 0) break;
        pending[page] = at + int64_t(kFrameHeader);
        if (const uint32_t commit = PageFormat::Be32(frame.data() + 4)) {
            for (const auto& [p, offset] : pending)
                logged[p] = offset;
            pending.clear();
            loggedPageCount = commit;
        }
    }
    return true;
}

bool ConnectionPages::Read(uint64_t page, std::vector<uint8_t>& out) const {
    if (page == 0 || page > geometry.pageCount || !file) return false;
    out.resize(geometry.pageSize);
    const auto in = logged.find(page);
    if (in != logged.end()) return ReadFrom(log, in->second, out.data(), out.size());
    return ReadFrom(file, int64_t(page - 1) * geometry.pageSize, out.data(), out.size());
}
