#pragma once
#include "gui/SaveFolder.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One new file of a save, whole or not at all. Its bytes go into a hidden part file of
// its own in the folder (".<random>.part"); Commit gives the finished file the first free
// of the names SaveFolder::UniqueFileFor walks for it, never replacing anything, and only
// then does it carry a name of the save. A file that is not committed (a failed write, a
// stop, an early return) is removed, so no cut file passes for a whole one.
//
// The first failure's system error (errno) is kept and noted in the folder, for the
// user's report. Honours the folder's stand-in for the disk (SaveFolder::Fault).
class SaveFile {
  public:
    // Starts the file that is to be called `name` (made safe) in `folder`.
    SaveFile(const SaveFolder& folder, const QString& name);
    // Removes the part file unless it was committed.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Appends bytes; false (and nothing more is written) once a write failed.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Closes the part file and names it; false, the part file removed, when anything
    // written was lost or no free name was found.
    bool Commit();
    // Drops what was written: the part file goes.
    void Discard();

    // The file's path once committed; before, the path it is meant to take ("" when
    // the folder has no place for it).
    QString Path() const { return path_; }
    // The system error of the first failure (0: none).
    int Error() const { return error_; }
    // The bytes written so far.
    qint64 Size() const { return size_; }

    // Gives the finished file at `part` (inside `folder`) the first free name for `name`
    // without replacing anything; the part file is gone afterwards only on success. The
    // path, or nothing with `*error` set.
    static std::optional<QString> Place(const SaveFolder& folder, const QString& part, const QString& name,
                                        int* error);

  private:
    void Fail(int error);
    void CloseFd();

    SaveFolder folder_;
    QString name_;
    QString part_;
    QString path_;
    int fd_ = -1;
    int error_ = 0;
    qint64 size_ = 0;
};
