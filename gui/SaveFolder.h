#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// The one place where names taken from a backup become paths of the save. Every view
// that writes asks it for its file paths inside the folder the user chose.
//
// A name is made safe first: "/", "\", NUL and other control characters become "_";
// "", "." and ".." become "_"; a name longer than 200 bytes of UTF-8 is cut at a
// character boundary, keeping its extension. The path is then checked to lie directly
// inside the folder after links are resolved, and a link in its place is refused.
//
// A save is numbered as a whole: the folder the user chose carries the save's number n,
// and every name made directly in it gets " (n)" from 2 on ("Calendar (2).csv", "SMS (2)"),
// so that the files of one save line up; the folders below it (Sub) are not numbered,
// their names being new within the save. The folders of one save share the first system
// error a write met, and, in tests, a stand-in for the disk (Fault).
class SaveFolder {
  public:
    static constexpr int MaxNameBytes = 200;

    // A stand-in for the disk (tests): the bytes that still fit before a write fails with
    // ENOSPC (negative: no limit), and an errno with which every creation of a file or a
    // folder fails (0: none).
    struct Fault {
        std::atomic<qint64> room{-1};
        std::atomic<int> createError{0};
    };

    // `folder` must be an existing folder; it is resolved once (links included). `number`
    // is the save's number (from 1).
    explicit SaveFolder(const QString& folder, int number = 1, std::shared_ptr<Fault> fault = {});

    // False when the folder does not exist or is not a folder.
    bool isValid() const { return !root_.isEmpty(); }
    // The resolved folder ("" when not valid).
    const QString& folder() const { return root_; }

    // The save's number: the suffix the names made directly in this folder carry.
    int Number() const { return number_; }
    // A folder below this one, of the same save: not numbered, sharing the error and the
    // stand-in for the disk. `path` must name an existing folder.
    SaveFolder Sub(const QString& path) const;
    // The smallest save number n from 1 for which none of `entries` (names made safe),
    // numbered n, is taken in `folder`.
    static int FreeNumber(const QString& folder, const QStringList& entries);

    // The system error (errno) of the first failure noted by this save's writers since the
    // last TakeError (0: none); TakeError also forgets it.
    void NoteError(int error) const;
    int Error() const { return shared_->error.load(); }
    int TakeError() const { return shared_->error.exchange(0); }
    // The stand-in for the disk; null outside tests.
    Fault* GetFault() const { return shared_->fault.get(); }

    // The safe form of a name from the backup.
    static QString SafeName(const QString& name);

    // The n-th name UniqueFileFor tries for `name` (n from 1): its safe form, then
    // "name (2).ext", "name (3).ext" ... the stem cut so that the whole, suffix
    // included, stays within MaxNameBytes.
    static QString NumberedName(const QString& name, int n);

    // A path inside the folder for `name` (numbered with the save's number); it may name
    // an existing file, which the caller must then neither truncate nor replace (open it
    // with NewOnly or Append). Nothing when the folder is not valid or the place is taken
    // by a link or a folder.
    std::optional<QString> FileFor(const QString& name) const;
    // A path inside the folder that names nothing yet: `name` numbered with the save's
    // number, else with the next numbers ("name (2).ext", "name (3).ext" ... in a folder
    // below the chosen one). Nothing when the folder is not valid or no free name is found.
    std::optional<QString> UniqueFileFor(const QString& name) const;

    // Writes `data` into a new file at `path`; fails, changing nothing, when anything is
    // there already (a link included).
    static bool WriteNewFile(const QString& path, const QByteArray& data);

  private:
    struct Shared {
        std::atomic<int> error{0};
        std::shared_ptr<Fault> fault;
    };

    std::optional<QString> Inside(const QString& safeName) const;

    QString root_;
    int number_ = 1;
    std::shared_ptr<Shared> shared_;
};
