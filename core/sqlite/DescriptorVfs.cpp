/*
 * Registers a read-only SQLite file layer, once per process, that opens a main database only from
 * a descriptor handed over by name. Open files the descriptor, header and patches under a fresh
 * name in the pending map, runs sqlite3_open_v2 on that name, and vfsOpen duplicates the
 * descriptor and copies the header while the entry exists. Open then erases the entry. Reads go
 * through pread, with the patches and then the mended header laid over the result. Writes and
 * truncation are refused, locks do nothing, and unnamed temporary files go to the base layer.
 */
#include "core/sqlite/DescriptorVfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Used both to register the layer and to pick it in sqlite3_open_v2, so the two must match.
constexpr const char* kVfsName = "backup-descriptor";

// Descriptors waiting for SQLite to open them, by the name they were handed over under;
// an entry lives only while sqlite3_open_v2 runs.
std::mutex pendingMutex;
// The header is copied in vfsOpen, so it only has to live through the open. The patches pointer is
// kept in the DescriptorFile, so the patches must outlive the connection.
struct Pending {
    int fd = -1;
    const std::vector<uint8_t>* header = nullptr; // shown in place of the file's; may be empty
    const std::vector<DescriptorVfs::Patch>* patches = nullptr;
};
std::map<std::string, Pending>& pending() {
    static std::map<std::string, Pending> names;
    return names;
}

sqlite3_vfs* baseVfs = nullptr;

constexpr size_t kHeaderSize = 100;

// SQLite hands over a buffer of szOsFile bytes as a sqlite3_file*, so `base` must come first for
// the cast to hold. The same buffer serves the base layer's temporary files.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
    bool mended; // header holds what SQLite is shown of the file's first bytes
    uint8_t header[kHeaderSize];
    const std::vector<DescriptorVfs::Patch>* patches; // the caller's; null for none
};

// Lays the patches, then the mended header, over what a read of [offset, offset + amount)
// returned.
void overlayHeader(const DescriptorFile* file, char* out, int amount, sqlite3_int64 offset) {
    if (file->patches)
        for (const DescriptorVfs::Patch& p : *file->patches) {
            // Example: a patch at offset 90 of 20 bytes, with a read at offset 100 of 50 bytes,
            // gives from 100 and to 110. That copies patch bytes 10 to 19 into out[0..10).
            const uint64_t from = std::max<uint64_t>(p.offset, uint64_t(offset));
            const uint64_t to =
                std::min<uint64_t>(p.offset + p.bytes.size(), uint64_t(offset) + uint64_t(amount));
            if (from < to)
                std::memcpy(out + (from - uint64_t(offset)), p.bytes.data() + (from - p.offset), to - from);
        }
    // The header is laid last, so where a patch overlaps the first 100 bytes the mended header
    // wins.
    if (!file->mended || offset >= sqlite3_int64(kHeaderSize)) return;
    const size_t from = size_t(offset);
    // Example: a read at offset 16 of 2 bytes copies header[16..18) into out[0..2). A read at
    // offset 0 of 4096 bytes copies all 100.
    const size_t length = std::min(kHeaderSize - from, size_t(amount));
    std::memcpy(out, file->header + from, length);
}

int fileClose(sqlite3_file* f) {
    auto* file = reinterpret_cast<DescriptorFile*>(f);
    if (file->fd >= 0) ::close(file->fd);
    file->fd = -1;
    return SQLITE_OK;
}

int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<DescriptorFile*>(f);
    if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from `done` until the whole
    // range is read or the file ends.
    while (done < size_t(amount)) {
        const ssize_t r = ::pread(file->fd, out + done, size_t(amount) - done, off_t(offset) + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return SQLITE_IOERR_READ;
        if (r == 0) {
            // SQLite expects the rest of a short read zero-filled.
            std::memset(out + done, 0, size_t(amount) - done);
            // The overlay applies to a short read too, so the mended header shows even past the
            // end of a file shorter than 100 bytes.
            overlayHeader(file, out, amount, offset);
            return SQLITE_IOERR_SHORT_READ;
        }
        done += size_t(r);
    }
    overlayHeader(file, out, amount, offset);
    return SQLITE_OK;
}

int fileWrite(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_READONLY;
}

int fileTruncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_READONLY;
}

int fileSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    auto* file = reinterpret_cast<DescriptorFile*>(f);
    struct stat st {};
    // The size comes from the real file: patches and the mended header never change it.
    if (::fstat(file->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
    *size = sqlite3_int64(st.st_size);
    return SQLITE_OK;
}

int fileLock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int fileCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}

int fileControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}

int fileSectorSize(sqlite3_file*) {
    return 4096;
}

int fileDeviceCharacteristics(sqlite3_file*) {
    // Declares the file unchanging, in line with the immutable=1 flag Open passes.
    return SQLITE_IOCAP_IMMUTABLE;
}

// Version 1 leaves the shared-memory and memory-mapping slots unused.
const sqlite3_io_methods kFileMethods = {
    1, // no shared memory, no memory mapping
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileLock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    f->pMethods = nullptr;
    // Temporary files of sorts and the like have no name: the default layer makes them.
    if (!name) return baseVfs->xOpen(baseVfs, name, f, flags, outFlags);
    // Nothing else is opened by name: no journal, no log, no file beside the database.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) != 0)
        return SQLITE_CANTOPEN;
    int fd = -1;
    auto* file = reinterpret_cast<DescriptorFile*>(f);
    file->mended = false;
    file->patches = nullptr;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        const auto it = pending().find(name);
        if (it != pending().end()) {
            // The duplicate gets a number of at least 3, so it stays clear of the standard
            // streams. fileClose closes only this duplicate, never the caller's descriptor.
            fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 3);
            const std::vector<uint8_t>* header = it->second.header;
            // A header of any other size, such as the empty vector from Open(fd), leaves the file
            // unmended.
            if (header && header->size() == kHeaderSize) {
                std::memcpy(file->header, header->data(), kHeaderSize);
                file->mended = true;
            }
            file->patches = it->second.patches;
        }
    }
    // A name with no pending entry fails with pMethods still null, so SQLite never calls fileClose
    // on it.
    if (fd < 0) return SQLITE_CANTOPEN;
    file->fd = fd;
    f->pMethods = &kFileMethods;
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char*, int) {
    return SQLITE_IOERR_DELETE;
}

int vfsAccess(sqlite3_vfs*, const char*, int, int* result) {
    *result = 0; // no journal, log or other file beside the database exists for SQLite
    return SQLITE_OK;
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    const size_t length = std::strlen(name);
    // The name is returned unchanged, with no path resolution. It fails when the name and its
    // terminator do not fit in `size`.
    if (size <= 0 || length >= size_t(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

void* vfsDlOpen(sqlite3_vfs*, const char*) {
    return nullptr; // no extensions
}

void vfsDlError(sqlite3_vfs*, int size, char* out) {
    if (size > 0) out[0] = '\0';
}

void (*vfsDlSym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}

void vfsDlClose(sqlite3_vfs*, void*) {}

int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return baseVfs->xRandomness(baseVfs, size, out);
}

int vfsSleep(sqlite3_vfs*, int micros) {
    return baseVfs->xSleep(baseVfs, micros);
}

int vfsCurrentTime(sqlite3_vfs*, double* now) {
    return baseVfs->xCurrentTime(baseVfs, now);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return baseVfs->xGetLastError ? baseVfs->xGetLastError(baseVfs, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    // The fallback turns the Julian day number into milliseconds. Example: 2460000.5 days times
    // 86,400,000 gives 212,544,043,200,000.
    if (baseVfs->iVersion >= 2 && baseVfs->xCurrentTimeInt64) return baseVfs->xCurrentTimeInt64(baseVfs, now);
    double day = 0;
    const int rc = baseVfs->xCurrentTime(baseVfs, &day);
    *now = sqlite3_int64(day * 86400000.0);
    return rc;
}

bool registerVfs() {
    static std::once_flag once;
    static bool registered = false;
    // Registration runs once. If it fails, `registered` stays false and every later Open returns
    // null.
    std::call_once(once, [] {
        if (sqlite3_initialize() != SQLITE_OK) return;
        // The platform's own layer, by name: whatever layer is the default at this moment.
        baseVfs = sqlite3_vfs_find("unix");
        if (!baseVfs) baseVfs = sqlite3_vfs_find(nullptr);
        if (!baseVfs) return;
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        // Takes the larger of the two sizes, because an unnamed file opened by the base layer
        // lives in the same buffer.
        vfs.szOsFile = std::max(int(sizeof(DescriptorFile)), baseVfs->szOsFile);
        vfs.mxPathname = baseVfs->mxPathname;
        vfs.zName = kVfsName;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // Registered with 0 for make-default, so connections that do not name this layer are
        // unaffected.
        registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return registered;
}

} // namespace

uint64_t DescriptorVfs::OwnPageCount(sqlite3_file* f) {
    if (!f || f->pMethods != &kFileMethods) return 0;
    const auto* file = reinterpret_cast<const DescriptorFile*>(f);
    uint8_t count[4];
    // Reads bytes 28 to 31 straight from the descriptor, beneath the overlay. That gives the
    // file's own page count, not the one the mended header shows.
    if (!file->mended || ::pread(file->fd, count, sizeof count, 28) != sizeof count) return 0;
    return (uint64_t(count[0]) << 24) | (uint64_t(count[1]) << 16) | (uint64_t(count[2]) << 8) | count[3];
}

bool DescriptorVfs::HeaderMended(sqlite3_file* f) {
    return f && f->pMethods == &kFileMethods && reinterpret_cast<const DescriptorFile*>(f)->mended;
}

sqlite3* DescriptorVfs::Open(int fd) {
    return Open(fd, {});
}

sqlite3* DescriptorVfs::Open(int fd, const std::vector<uint8_t>& header) {
    return Open(fd, header, nullptr);
}

sqlite3* DescriptorVfs::Open(int fd, const std::vector<uint8_t>& header, const std::vector<Patch>* patches) {
    struct stat st {};
    // Only a regular file is accepted. Anything else returns null before the layer is registered
    // or any name is made.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !registerVfs()) return nullptr;
    static std::atomic<uint64_t> serial{0};
    // The counter gives each call its own name, so opens running at the same time on different
    // threads never share a pending entry.
    const std::string name = "/descriptor/" + std::to_string(++serial);
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pending()[name] = Pending{fd, &header, patches};
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(("file:" + name + "?mode=ro&immutable=1").c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kVfsName);
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // The entry is erased whether or not the open worked. By now vfsOpen holds its own
        // duplicate and header copy, and keeps only the patches pointer.
        pending().erase(name);
    }
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails, so it is closed here.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}
