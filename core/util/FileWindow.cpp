#include "core/util/FileWindow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes kept before the offset a window is moved to, for a reader that looks back a
// little from where it stands.
constexpr uint64_t kLookBack = 64;

} // namespace

FileWindow::FileWindow(const uint8_t* data, size_t size) : memory_(data), size_(data ? size : 0) {}

bool FileWindow::StampOf(int descriptor, Stamp& out) {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) return false;
    auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec); };
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_mtim),
           nanoseconds(st.st_ctim)};
    return true;
}

// One fstat per read from the file (a window's refill, or a read the window cannot hold),
// never per byte read from the window; the held bytes are read again only when it moved.
bool FileWindow::Unchanged(uint64_t heldStart, const std::vector<uint8_t>& held) {
    Stamp now;
    if (!StampOf(file_.Descriptor(), now)) return false;
    if (now == stamp_) return true;
    // Shorter than it was opened: bytes the reader counts on are gone (and a file cut
    // short is often being written anew).
    if (now.size < size_) return false;
    // Only its times or its length moved (a rewrite of the same bytes, a copy put in its
    // place, bytes added at the end): the read goes on while what the reader held is
    // still there, byte for byte.
    if (!held.empty()) {
        std::vector<uint8_t> again(held.size());
        if (!file_.ReadAt(heldStart, again.data(), again.size()) || again != held) return false;
    }
    stamp_ = now;
    return true;
}

bool FileWindow::ReadFile(uint64_t at, void* out, size_t length, uint64_t heldStart,
                          const std::vector<uint8_t>& held) {
    if (changed_) return false;
    // The stamp is taken after the read: a write under way when the bytes were read has
    // already moved the modification time.
    if (!file_.ReadAt(at, out, length) || !Unchanged(heldStart, held)) changed_ = true;
    return !changed_;
}

bool FileWindow::Open(const std::string& path, uint64_t limit, size_t window) {
    memory_ = nullptr;
    size_ = 0;
    buffer_.clear();
    start_ = 0;
    changed_ = false;
    // A stored file of a backup: no link below the backup folder is followed.
    if (!file_.OpenStoredPath(path)) return false;
    if (file_.Size() > limit || !StampOf(file_.Descriptor(), stamp_)) {
        file_.Close();
        return false;
    }
    size_ = file_.Size();
    // Changed between the open and the stamp: nothing of it is read.
    changed_ = stamp_.size != size_;
    window_ = std::max<size_t>(window, 4 * kLookBack);
    return true;
}

bool FileWindow::Fill(uint64_t at) {
    if (changed_ || !file_.IsOpen()) return false;
    const uint64_t start = at > kLookBack ? at - kLookBack : 0;
    // The window read beside the one it replaces, which the check of a moved stamp needs.
    spare_.resize(size_t(std::min<uint64_t>(window_, size_ - start)));
    if (!ReadFile(start, spare_.data(), spare_.size(), start_, buffer_)) {
        buffer_.clear();
        return false;
    }
    buffer_.swap(spare_);
    start_ = start;
    return true;
}

bool FileWindow::Span(uint64_t at, const uint8_t** data, size_t* length) {
    if (at >= size_) return false;
    if (memory_) {
        *data = memory_ + at;
        *length = size_t(size_ - at);
        return true;
    }
    if ((at < start_ || at - start_ >= buffer_.size()) && !Fill(at)) return false;
    *data = buffer_.data() + (at - start_);
    *length = buffer_.size() - size_t(at - start_);
    return true;
}

bool FileWindow::Read(uint64_t at, size_t length, void* out) {
    if (length == 0) return true;
    if (!out || at > size_ || length > size_ - at) return false;
    if (memory_) {
        std::memcpy(out, memory_ + at, length);
        return true;
    }
    if (at >= start_ && at - start_ <= buffer_.size() && length <= buffer_.size() - size_t(at - start_)) {
        std::memcpy(out, buffer_.data() + (at - start_), length);
        return true;
    }
    return ReadFile(at, out, length, start_, buffer_);
}

bool FileWindow::Read(uint64_t at, size_t length, std::string& out) {
    out.clear();
    if (at > size_ || length > size_ - at) return false;
    out.resize(length);
    if (!Read(at, length, out.data())) {
        out.clear();
        return false;
    }
    return true;
}
