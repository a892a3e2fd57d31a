/*
 * Writes one file of a save through a hidden part file and gives it its name only when it is
 * whole. The constructor checks the folder, looks up the path the file is meant to take, honours
 * the test Fault's createError, and creates the part file. Write appends bytes, capped by
 * Fault::room. Commit closes the file and calls Place, which moves the part file to the first free
 * name. Discard and the destructor remove a part file that was not committed. Fail keeps the first
 * errno and notes it in the folder's shared state.
 */
#include "gui/SaveFile.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bounds the retries when another writer takes each name found free before the move lands.
constexpr int kPlaceAttempts = 100;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Moves `part` to `path` unless something is there: rename without replacing, or, where
// the file system cannot rename that way, a hard link and the part's removal. 0, or the
// errno of the failure (EEXIST: the name was taken meanwhile).
int MoveWithoutReplacing(const QByteArray& part, const QByteArray& path) {
    if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These errors mean the kernel or file system cannot rename without replacing. Any other
    // errno, EEXIST included, is returned as it is. The link fallback below also fails with EEXIST
    // on a taken name, so nothing is replaced.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::link(part.constData(), path.constData()) != 0) return errno;
    ::unlink(part.constData());
    return 0;
}

} // namespace

SaveFile::SaveFile(const SaveFolder& folder, const QString& name) : folder_(folder), name_(name) {
    if (!folder_.isValid()) {
        Fail(ENOENT);
        return;
    }
    const auto path = folder_.UniqueFileFor(name_);
    if (!path) {
        Fail(EEXIST);
        return;
    }
    path_ = *path;
    if (SaveFolder::Fault* fault = folder_.GetFault(); fault && fault->createError.load() != 0) {
        Fail(fault->createError.load());
        return;
    }
    const QString part = folder_.folder() + QStringLiteral("/.") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    // Created exclusively, never through a link: the part file is this writer's alone.
    const int fd =
        ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return;
    }
    fd_ = fd;
    part_ = part;
}

SaveFile::~SaveFile() {
    Discard();
}

void SaveFile::Fail(int error) {
    // A zero errno becomes EIO, so that error_ != 0 always marks the failure.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    folder_.NoteError(error_);
}

void SaveFile::CloseFd() {
    if (fd_ < 0) return;
    // EINTR from close is not counted as a failure. fd_ is reset either way, so the descriptor is
    // never closed twice.
    if (::close(fd_) != 0 && errno != EINTR) Fail(errno);
    fd_ = -1;
}

bool SaveFile::Write(const char* data, qint64 size) {
    if (fd_ < 0 || error_ != 0) return false;
    qint64 allowed = size;
    SaveFolder::Fault* fault = folder_.GetFault();
    // Example: room 10 and size 25 give allowed 10 and leave room 0. Ten bytes are written, then
    // ENOSPC fails the write.
    if (fault && fault->room.load() >= 0) {
        allowed = std::min(size, fault->room.load());
        fault->room -= allowed;
    }
    qint64 done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(fd_, data + done, size_t(allowed - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return false;
        }
        done += n;
    }
    size_ += done;
    if (allowed < size) {
        Fail(ENOSPC);
        return false;
    }
    return true;
}

bool SaveFile::Commit() {
    if (fd_ < 0 || error_ != 0) {
        Discard();
        return false;
    }
    CloseFd();
    // CloseFd may have just failed, and then written bytes may be lost.
    if (error_ != 0) {
        Discard();
        return false;
    }
    int error = 0;
    const auto placed = Place(folder_, part_, name_, &error);
    if (!placed) {
        Fail(error);
        Discard();
        return false;
    }
    // Clearing part_ makes the destructor's Discard skip the unlink. path_ may differ from the
    // constructor's when that name was taken meanwhile.
    part_.clear();
    path_ = *placed;
    return true;
}

void SaveFile::Discard() {
    CloseFd();
    if (part_.isEmpty()) return;
    ::unlink(Native(part_).constData());
    part_.clear();
}

std::optional<QString> SaveFile::Place(const SaveFolder& folder, const QString& part, const QString& name,
                                       int* error) {
    // Starts at EEXIST, so finding no free name reports EEXIST.
    int last = EEXIST;
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        const auto path = folder.UniqueFileFor(name);
        if (!path) break;
        last = MoveWithoutReplacing(Native(part), Native(*path));
        if (last == 0) return path;
        if (last != EEXIST) break; // anything but a name taken meanwhile ends the tries
    }
    if (error) *error = last;
    return std::nullopt;
}
