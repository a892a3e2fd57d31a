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

// The open file (`path` null), or the file at `path`, not followed when it is a link (a
// link in its place is another file).
bool FileWindow::StampOf(int descriptor, const char* path, Stamp& out) {
    struct stat st {};
    if ((path ? ::lstat(path, &st) : ::fstat(descriptor, &st)) != 0) return false;
    auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec); };
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_mtim),
           nanoseconds(st.st_ctim)};
    return true;
}

// One fstat and one lstat: made once per read from the file (a window's refill, or a
// read the window cannot hold), never per byte read from the window.
bool FileWindow::Unchanged() const {
    Stamp now, atPath;
    if (!StampOf(file_.Descriptor(), nullptr, now) || !(now == opened_)) return false;
    return StampOf(-1, path_.c_str(), atPath) && atPath.device == opened_.device &&
           atPath.inode == opened_.inode;
}

bool FileWindow::ReadFile(uint64_t at, void* out, size_t length) {
    if (changed_) return false;
    // The stamp is taken after the read: a write under way when the bytes were read has
    // already moved the modification time.
    if (!file_.ReadAt(at, out, length) || !Unchanged()) changed_ = true;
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
    if (file_.Size() > limit || !StampOf(file_.Descriptor(), nullptr, opened_)) {
        file_.Close();
        return false;
    }
    path_ = path;
    size_ = file_.Size();
    // Changed between the open and the stamp: nothing of it is read.
    changed_ = opened_.size != size_;
    window_ = std::max<size_t>(window, 4 * kLookBack);
    return true;
}

bool FileWindow::Fill(uint64_t at) {
    if (changed_ || !file_.IsOpen()) return false;
    const uint64_t start = at > kLookBack ? at - kLookBack : 0;
    buffer_.resize(size_t(std::min<uint64_t>(window_, size_ - start)));
    if (!ReadFile(start, buffer_.data(), buffer_.size())) {
        buffer_.clear();
        return false;
    }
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
    return ReadFile(at, out, length);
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
