// A file of a save is whole or absent: it takes its name only when committed complete;
// a failed write (a full disk, a refused folder), a stop or an early return leaves
// nothing; the system's reason is kept for the user. A save is numbered as a whole.
#include "gui/SaveFile.h"

#include "tests/kit/FileSizeLimit.h"
#include "tests/kit/ScratchFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Every entry of a folder, hidden ones included.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray Read(const fs::path& p) {
    QFile f(Q(p));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

TEST(SaveFileTest, TheNameComesOnlyWithTheWholeFile) {
    kit::ScratchFolder dir("savefile");
    const SaveFolder folder(Q(dir.path()));
    SaveFile file(folder, "Call history.csv");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Path().endsWith("/Call history.csv"));
    EXPECT_TRUE(file.Write("first row\n"));
    // While it is written, only a hidden part file is there: nothing under the name.
    const auto during = Entries(dir.path());
    ASSERT_EQ(1u, during.size());
    EXPECT_EQ('.', during[0][0]);
    EXPECT_TRUE(during[0].size() > 5 && during[0].substr(during[0].size() - 5) == ".part") << during[0];
    EXPECT_TRUE(file.Write("second row\n"));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(std::vector<std::string>{"Call history.csv"}, Entries(dir.path()));
    EXPECT_EQ("first row\nsecond row\n", Read(dir.path() / "Call history.csv"));
    EXPECT_EQ(0, file.Error());
}

// Every way a file can end unfinished leaves nothing in the folder.
TEST(SaveFileTest, AFileNotCommittedLeavesNothing) {
    struct Case {
        const char* how;
        std::function<void(SaveFile&)> end;
    } cases[] = {
        {"discarded (a stop)", [](SaveFile& f) { f.Discard(); }},
        {"dropped (an early return)", [](SaveFile&) {}},
        {"committed after a failed write", [](SaveFile& f) { EXPECT_FALSE(f.Commit()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        kit::ScratchFolder dir("savefile");
        auto fault = std::make_shared<SaveFolder::Fault>();
        const bool failWrites = std::string(c.how).find("failed") != std::string::npos;
        if (failWrites) fault->room = 4;
        const SaveFolder folder(Q(dir.path()), 1, fault);
        {
            SaveFile file(folder, "Notes.csv");
            ASSERT_TRUE(file.IsOpen());
            EXPECT_EQ(!failWrites, file.Write("a whole row that looks complete\n"));
            c.end(file);
        }
        EXPECT_TRUE(Entries(dir.path()).empty());
    }
}

// The reason the system gave travels with the failure: to the writer and to the folders
// of the save, for the user's report. A real size limit stands in for a real full disk.
TEST(SaveFileTest, TheSystemsReasonIsKept) {
    struct Case {
        const char* label;
        qint64 room;
        int createError;
        bool opens;
        int error;
    } cases[] = {
        {"no space left", 10, 0, true, ENOSPC},
        {"no permission", -1, EACCES, false, EACCES},
        {"read-only file system", -1, EROFS, false, EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kit::ScratchFolder dir("savefile");
        auto fault = std::make_shared<SaveFolder::Fault>();
        fault->room = c.room;
        fault->createError = c.createError;
        const SaveFolder folder(Q(dir.path()), 1, fault);
        const SaveFolder sub = folder.Sub(Q(dir.path()));
        SaveFile file(sub, "Calendar.csv");
        EXPECT_EQ(c.opens, file.IsOpen());
        if (file.IsOpen()) {
            EXPECT_FALSE(file.Write(QByteArray(100, 'x')));
        }
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(c.error, file.Error());
        EXPECT_EQ(c.error, folder.TakeError()); // noted for the whole save
        EXPECT_EQ(0, folder.Error());
        EXPECT_TRUE(Entries(dir.path()).empty());
    }

    kit::ScratchFolder dir("savefile");
    const SaveFolder folder(Q(dir.path()));
    {
        const kit::FileSizeLimit limit(4096);
        if (!limit.Set()) GTEST_SKIP() << "file size limit not settable";
        SaveFile file(folder, "Calls.csv");
        EXPECT_FALSE(file.Write(QByteArray(10000, 'x')));
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(EFBIG, file.Error());
    }
    EXPECT_EQ(EFBIG, folder.Error());
    EXPECT_TRUE(Entries(dir.path()).empty());
}

// A folder the process may not write to refuses the file: the real case of a missing
// permission (root ignores permission bits, so it runs only for other users).
TEST(SaveFileTest, AReadOnlyFolderRefusesTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    kit::ScratchFolder dir("savefile");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const SaveFolder folder(Q(dir.path()));
    SaveFile file(folder, "Bookmarks.csv");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(EACCES, file.Error());
    EXPECT_EQ(EACCES, folder.Error());
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_TRUE(Entries(dir.path()).empty());
}

// A name taken while the file was written (or by anything already there) is never
// replaced: the file takes the next numbered name.
TEST(SaveFileTest, ANameTakenMeanwhileIsNeverReplaced) {
    kit::ScratchFolder dir("savefile");
    const SaveFolder folder(Q(dir.path()));
    SaveFile file(folder, "x.csv");
    ASSERT_TRUE(file.Write("new"));
    std::ofstream(dir.path() / "x.csv") << "other";
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(file.Path().endsWith("/x (2).csv"));
    EXPECT_EQ("other", Read(dir.path() / "x.csv"));
    EXPECT_EQ("new", Read(dir.path() / "x (2).csv"));
}

// The save's number goes on every name made in the chosen folder, so the files of one
// save line up; folders below it keep their names as they are.
TEST(SaveFileTest, OneNumberForTheWholeSave) {
    kit::ScratchFolder dir("savefile");
    for (const char* name : {"Calendar.csv", "SMS", "Notes (2).csv"})
        std::ofstream(dir.path() / name) << "earlier";
    struct Case {
        QStringList entries;
        int number;
    } cases[] = {
        {{}, 1},
        {{"Bookmarks.csv"}, 1},
        {{"Calendar.csv"}, 2},
        {{"Calendar.csv", "Notes.csv"}, 3},
        {{"SMS", "a/b"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.number, SaveFolder::FreeNumber(Q(dir.path()), c.entries))
            << c.entries.join(",").toStdString();

    const SaveFolder second(Q(dir.path()), 3);
    SaveFile calendar(second, "Calendar.csv");
    ASSERT_TRUE(calendar.Commit());
    EXPECT_TRUE(calendar.Path().endsWith("/Calendar (3).csv"));
    fs::create_directory(dir.path() / "SMS (3)");
    const SaveFolder sub = second.Sub(Q(dir.path() / "SMS (3)"));
    EXPECT_EQ(1, sub.Number());
    SaveFile conversation(sub, "a_b.csv");
    ASSERT_TRUE(conversation.Commit());
    EXPECT_TRUE(conversation.Path().endsWith("/SMS (3)/a_b.csv"));
}

} // namespace
