#pragma once
#include "core/util/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a backup file at any offset through one window of bounded size, refilled with
// pread, so that a reader holds no more of the file than the window and what it copies
// out. Nothing is mapped: a file that shrinks while it is read (a sync or another
// program at work on the backup) cannot raise a signal. A file changed while it is read
// is noticed as each read from the file ends: a read that finds fewer bytes than the
// file had when it was opened, or after which it is shorter, fails and marks the file as
// changed, and so does one after which the open file no longer has the size,
// modification or change time it had, unless the bytes the window held still are the
// file's bytes (read again to tell: a file rewritten with the same bytes, or grown, reads
// on). The reader ends its read there. The
// open file is read to its end even when another is put in its place at its path: its
// bytes stay what they were. Bytes already in memory are read the same way.
class FileWindow {
  public:
    static constexpr size_t kDefaultWindow = size_t(1) << 20;

    FileWindow() = default;
    // Reads `size` bytes in memory (kept by the caller).
    FileWindow(const uint8_t* data, size_t size);
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Opens the stored file of a backup at `path` (see RegularFile::OpenStoredPath) when it
    // is a regular file of at most `limit` bytes, read `window` bytes at a time. False
    // when it does not open or is larger than `limit`.
    bool Open(const std::string& path, uint64_t limit, size_t window = kDefaultWindow);

    // Size of the file when it was opened.
    uint64_t Size() const { return size_; }

    // The bytes from `at` on that the window holds (at least one): the window is moved to
    // `at` when it does not hold it. False at or past the end, and when the file no
    // longer has the byte.
    bool Span(uint64_t at, const uint8_t** data, size_t* length);
    // Copies `length` bytes from `at` into `out`; false when they are not all there.
    bool Read(uint64_t at, size_t length, void* out);
    // The same into a string of that length.
    bool Read(uint64_t at, size_t length, std::string& out);

    // True once a read found the file changed since it was opened, or failed.
    bool Changed() const { return changed_; }

  private:
    // What tells one state of a file from another, short of its bytes.
    struct Stamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0, statusChanged = 0; // nanoseconds since the epoch
        bool operator==(const Stamp&) const = default;
    };
    static bool StampOf(int descriptor, Stamp& out);
    bool Fill(uint64_t at);
    // Reads from the file; false (and marked changed) when the read fails, or the file's
    // stamp moved and `held` (the bytes from `heldStart` on that the reader held before
    // the read) are no longer the file's bytes.
    bool ReadFile(uint64_t at, void* out, size_t length, uint64_t heldStart,
                  const std::vector<uint8_t>& held);
    // Whether the open file still is as read: its stamp that of the last read, or, when
    // it moved, the `held` bytes from `heldStart` on as they are in the file now (the
    // stamp then taken as the file's).
    bool Unchanged(uint64_t heldStart, const std::vector<uint8_t>& held);

    RegularFile file_;
    Stamp stamp_; // the open file's, as of the last read that found its bytes unchanged
    const uint8_t* memory_ = nullptr;
    uint64_t size_ = 0;
    size_t window_ = kDefaultWindow;
    std::vector<uint8_t> buffer_; // the window: the file's bytes from start_ on
    std::vector<uint8_t> spare_;  // the next window, while it is read
    uint64_t start_ = 0;
    bool changed_ = false;
};
