// The recovery page's save with fake views: the count line, stop from the button and
// from the panel's close button, failures in the final alert, the destination check,
// and quit during a save.
#include "app/recovery/ZZProgressView.h"
#include "platform/Paths.h"
#include "tests/app/pages/PageFixture.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/QtTestMain.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using pagetest::Files;
using pagetest::Selection;
using pagetest::WaitFor;

// Holds the save thread before an item until opened.
class Latch {
  public:
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex);
        arrived = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    bool Arrived() {
        std::lock_guard<std::mutex> lock(mutex);
        return arrived;
    }

  private:
    std::mutex mutex;
    std::condition_variable cv;
    bool arrived = false, open = false;
};

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class SavePage : public pagetest::PageTest<kit::FakeDeviceManage> {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        out = root.path() + "/out";
        QDir().mkpath(out);
        // Five rows under two heads, each view holding two records; the scan ends.
        manager.SetScanScript([](ScanFileDelegate&, kit::FakeDeviceManage&) {});
        page->StartScan(pagetest::Device(), Selection({0, 1, 5, 6, 7}));
        ASSERT_TRUE(WaitFor([&] { return page->ProgressView()->isHidden(); }));
        for (int t : {0, 1, 5, 6, 7})
            fakes[size_t(t)]->AddDirizaFile(Files(2, QString("t%1").arg(t)));
    }
    void TearDown() override {
        latch->Open();
        PageTest::TearDown();
    }
    void HoldView(int type) {
        Latch* l = latch.get();
        fakes[size_t(type)]->beforeItem = [l](int) { l->Arrive(); };
    }
    bool FinalAlertShown() const {
        for (const QString& t : alerts.Texts())
            if (t.startsWith(SafeFormat(NSLanguageText::Text("DirizaSavePath"), {out}))) return true;
        return false;
    }
    // Starts a save into `out` and waits for its end alert; its lines.
    QStringList SaveAndReadTheEnd() {
        const int before = int(alerts.Alerts().size());
        picker.QueueAnswer({out});
        page->DirizaAllButton()->click();
        if (!WaitFor([&] { return !page->isSaving() && int(alerts.Alerts().size()) > before; }))
            return {"<none>"};
        return alerts.Texts().last().split('\n');
    }
    QString NameOf(int type) const {
        for (const auto& r : page->TypeList().Rows())
            if (!r.isTypeHead && r.Type == type) return r.TypeName;
        return QString();
    }
    QString Nothing(int type) const {
        return SafeFormat(NSLanguageText::Text("DirizaSaveNothingOf"), {NameOf(type)});
    }

    QTemporaryDir root;
    QString out;
    std::unique_ptr<Latch> latch = std::make_unique<Latch>();
};

TEST_F(SavePage, ThreeTickedOfFiveRowsCountsToThreeOfThree) {
    page->TickRow(0, true);
    page->TickRow(5, true);
    page->TickRow(7, true);
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_EQ(picker.Requests().size(), 1);
    EXPECT_TRUE(picker.Requests()[0].chooseFolders);
    EXPECT_FALSE(picker.Requests()[0].chooseFiles);
    ASSERT_TRUE(WaitFor([&] { return FinalAlertShown(); }));
    EXPECT_FALSE(page->isSaving());
    EXPECT_EQ(page->FileNumShow()->text(), SafeFormat(NSLanguageText::Text("InRecovering"), {"3", "3"}));
    EXPECT_TRUE(page->SaveFileInfoWindow()->isHidden());
    EXPECT_EQ(FilesIn(out),
              QStringList({"t0 0.txt", "t0 1.txt", "t5 0.txt", "t5 1.txt", "t7 0.txt", "t7 1.txt"}));
    // Every listed view was asked, ticked or not; the panel's bar ended full.
    for (int t : {0, 1, 5, 6, 7})
        EXPECT_EQ(CallsOf(t, "DirizaData"), 1) << t;
    EXPECT_EQ(page->SaveFileProgress()->value(), page->SaveFileProgress()->maximum());
    EXPECT_TRUE(page->DirizaAllButton()->isEnabled());
    EXPECT_TRUE(page->BackHomeButton()->isEnabled());
    // "open" opens the folder.
    EXPECT_EQ(alerts.Alerts().last().alert.buttons,
              QStringList({NSLanguageText::Text("open"), NSLanguageText::Text("cancel")}));
    ASSERT_EQ(opener.Opened().size(), 1);
    EXPECT_EQ(opener.Opened()[0].toLocalFile(), out);
}

// "open" on a desktop without a program for folders tells the user where the files are.
// The bar shows the whole save: the types done, the items of the type being written and
// the bytes of the file being copied. It moves while one large file is copied, never goes
// back, and is full only once the save has ended.
TEST_F(SavePage, TheBarMovesWithinAFileAndFillsOnlyAtTheEnd) {
    page->TickRow(5, true);
    page->TickRow(7, true);
    // Each type holds two items; the test holds the save in the last item of the last
    // type, at each of these points of its copy, and looks at the bar.
    const std::vector<std::pair<qint64, qint64>> steps = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    std::vector<std::unique_ptr<Latch>> held;
    for (size_t i = 0; i < steps.size(); ++i)
        held.push_back(std::make_unique<Latch>());
    kit::FakeResultView* last = fakes[7];
    last->beforeItem = [&, last](int item) {
        if (item != 2) return;
        for (size_t i = 0; i < steps.size(); ++i) {
            last->ReportItemBytes(steps[i].first, steps[i].second);
            held[i]->Arrive();
        }
    };
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    QProgressBar* bar = page->SaveFileProgress();
    int before = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitFor([&] { return held[i]->Arrived(); }));
        // Three quarters of the save lie behind the last item's start (one type of two,
        // one item of two); its bytes fill the last quarter.
        const double expected = 0.75 + 0.25 * double(steps[i].first) / double(steps[i].second);
        const int want = std::min(bar->maximum() - 1, int(expected * bar->maximum()));
        EXPECT_TRUE(WaitFor([&] { return bar->value() == want; }))
            << bar->value() << " of " << bar->maximum() << ", want " << want;
        EXPECT_LT(bar->value(), bar->maximum());
        EXPECT_GT(bar->value(), before);
        before = bar->value();
        held[i]->Open();
    }
    ASSERT_TRUE(WaitFor([&] { return FinalAlertShown(); }));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SavePage, OpenWithoutADesktopOpenerSaysWhereTheFilesAre) {
    opener.result = false;
    page->TickRow(0, true);
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_TRUE(WaitFor([&] { return FinalAlertShown(); }));
    ASSERT_EQ(opener.Opened().size(), 1);
    ASSERT_GE(alerts.Alerts().size(), 2);
    EXPECT_EQ(alerts.Alerts().last().alert.informativeText,
              SafeFormat(NSLanguageText::Text("SavedFilesFolderTitle"), {QDir::toNativeSeparators(out)}));
    EXPECT_EQ(alerts.Alerts().last().alert.buttons, QStringList{NSLanguageText::Text("ok")});
}

TEST_F(SavePage, TheNameLineNamesTheLastRowWritten) {
    page->TickRow(1, true);
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_TRUE(WaitFor([&] { return FinalAlertShown(); }));
    // The system group comes first: the last row of the list is videos (type 1).
    const QString name =
        SafeFormat(NSLanguageText::Text("DirizaNum"), {NSLanguageText::Text("DataTypeVideo")});
    EXPECT_EQ(page->SaveFileNameText()->text(), SafeFormat(NSLanguageText::Text("Dirizaing"), {name}));
}

// While a type is written the name line names that type, not the one before it.
TEST_F(SavePage, TheNameLineNamesTheTypeBeingWritten) {
    page->TickRow(5, true);
    page->TickRow(6, true);
    HoldView(6);
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_TRUE(WaitFor([&] { return latch->Arrived(); }));
    QString name;
    for (const auto& r : page->TypeList().Rows())
        if (!r.isTypeHead && r.Type == 6) name = r.TypeName;
    ASSERT_FALSE(name.isEmpty());
    const QString expected = SafeFormat(NSLanguageText::Text("Dirizaing"),
                                        {SafeFormat(NSLanguageText::Text("DirizaNum"), {name})});
    EXPECT_TRUE(WaitFor([&] { return page->SaveFileNameText()->text() == expected; }))
        << page->SaveFileNameText()->text().toStdString();
    latch->Open();
    ASSERT_TRUE(WaitFor([&] { return FinalAlertShown(); }));
}

TEST_F(SavePage, StopMidSaveClosesThePanelAndHoldsTheButtonsUntilTheThreadEnds) {
    struct Case {
        const char* how;
        std::function<void(NSDirizaView&)> stop;
    } cases[] = {
        {"stop button", [](NSDirizaView& p) { p.StopSaveFileButton()->click(); }},
        {"close button", [](NSDirizaView& p) { p.SaveFileInfoWindow()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        latch->Open();
        latch = std::make_unique<Latch>();
        page->AllSelectDeviceNameEvent(true);
        HoldView(5);
        const int alertsBefore = int(alerts.Alerts().size());
        picker.QueueAnswer({out});
        page->DirizaAllButton()->click();
        ASSERT_TRUE(WaitFor([&] { return latch->Arrived(); }));
        EXPECT_FALSE(page->SaveFileInfoWindow()->isHidden());
        EXPECT_FALSE(page->DirizaAllButton()->isEnabled());
        EXPECT_FALSE(page->BackHomeButton()->isEnabled());
        c.stop(*page);
        EXPECT_TRUE(page->SaveFileInfoWindow()->isHidden());
        EXPECT_TRUE(page->isStopSave());
        // The view is still writing: neither a second save nor the way home yet.
        QTest::qWait(50);
        EXPECT_TRUE(page->isSaving());
        EXPECT_FALSE(page->DirizaAllButton()->isEnabled());
        EXPECT_FALSE(page->BackHomeButton()->isEnabled());
        latch->Open();
        ASSERT_TRUE(WaitFor([&] { return !page->isSaving(); }));
        EXPECT_TRUE(page->DirizaAllButton()->isEnabled());
        EXPECT_TRUE(page->BackHomeButton()->isEnabled());
        QTest::qWait(50);
        EXPECT_EQ(int(alerts.Alerts().size()), alertsBefore); // no final alert
        // The view stopped before its next item; rows after it were not asked.
        EXPECT_EQ(CallsOf(7, "DirizaData"), 0);
        fakes[5]->beforeItem = nullptr;
        for (const QString& f : FilesIn(out))
            QFile::remove(out + "/" + f);
    }
}

TEST_F(SavePage, FailedItemsAreReportedNotHidden) {
    page->TickRow(5, true);
    page->TickRow(6, true);
    fakes[6]->failEveryItem = true;
    const QStringList lines = SaveAndReadTheEnd();
    // Failures first; what was written is said with its count.
    EXPECT_EQ(QStringList({SafeFormat(NSLanguageText::Text("DirizaSaveFailed"), {"2"}), Nothing(6),
                           SafeFormat(NSLanguageText::Text("DirizaSavedCount"), {"2", out})}),
              lines);
    EXPECT_EQ(IAlertPresenter::Style::Warning, alerts.Alerts().last().alert.style);
    EXPECT_EQ(FilesIn(out), QStringList({"t5 0.txt", "t5 1.txt"}));
}

// A full disk or a refused folder: the end says first how many items failed and the
// reason the system gave, under a warning; the types of which nothing was saved are
// named, and "saved in" is said only when something was written (then the folder may
// be opened). Nothing cut is left in the folder.
TEST_F(SavePage, AFailedSaveIsToldAsFailedWithTheReason) {
    const QString noSpace = NSLanguageText::Text("SaveErrorNoSpace");
    const QString noPermission = NSLanguageText::Text("SaveErrorNoPermission");
    const auto why = [](int n, const QString& reason) {
        return SafeFormat(NSLanguageText::Text("DirizaSaveFailedWhy"), {QString::number(n), reason});
    };
    struct Case {
        const char* label;
        qint64 room;
        int createError;
        std::function<QStringList()> lines;
        QStringList files;
    } cases[] = {
        {"a full disk",
         0,
         0,
         [&] {
             return QStringList{why(4, noSpace), Nothing(5), Nothing(6)};
         },
         {}},
        {"a refused folder",
         -1,
         EACCES,
         [&] {
             return QStringList{why(4, noPermission), Nothing(5), Nothing(6)};
         },
         {}},
        // Room for the first type's two files ("t5 0", "t5 1") only.
        {"a disk that fills on the way",
         8,
         0,
         [&] {
             return QStringList{why(2, noSpace), Nothing(6),
                                SafeFormat(NSLanguageText::Text("DirizaSavedCount"), {"2", out})};
         },
         {"t5 0.txt", "t5 1.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        auto fault = std::make_shared<SaveFolder::Fault>();
        fault->room = c.room;
        fault->createError = c.createError;
        page->setSaveFault(fault);
        page->TickRow(5, true);
        page->TickRow(6, true);
        EXPECT_EQ(c.lines(), SaveAndReadTheEnd());
        const auto& end = alerts.Alerts().last().alert;
        EXPECT_EQ(IAlertPresenter::Style::Warning, end.style);
        const bool written = !c.files.isEmpty();
        EXPECT_EQ(written ? QStringList({NSLanguageText::Text("open"), NSLanguageText::Text("cancel")})
                          : QStringList{NSLanguageText::Text("ok")},
                  end.buttons);
        EXPECT_EQ(c.files, FilesIn(out));
    }
    page->setSaveFault(nullptr);
}

// Files the backup does not hold are no failure of the save: the final alert says how
// many were not in the backup, apart from the items that could not be saved.
TEST_F(SavePage, FilesNotInTheBackupAreToldApart) {
    struct Case {
        bool fail5, missing6;
        std::function<QStringList()> lines;
    } cases[] = {
        {false, true,
         [&] {
             return QStringList{Nothing(6), SafeFormat(NSLanguageText::Text("DirizaSavePath"), {out}),
                                SafeFormat(NSLanguageText::Text("DirizaSaveNotInBackup"), {"2"})};
         }},
        {true, true,
         [&] {
             return QStringList{SafeFormat(NSLanguageText::Text("DirizaSaveFailed"), {"2"}), Nothing(5),
                                Nothing(6), SafeFormat(NSLanguageText::Text("DirizaSaveNotInBackup"), {"2"})};
         }},
        {false, false,
         [&] { return QStringList{SafeFormat(NSLanguageText::Text("DirizaSavePath"), {out})}; }},
    };
    for (const Case& c : cases) {
        for (const QString& f : FilesIn(out))
            QFile::remove(out + "/" + f);
        page->TickRow(5, true);
        page->TickRow(6, true);
        fakes[5]->failEveryItem = c.fail5;
        fakes[6]->missingEveryItem = c.missing6;
        EXPECT_EQ(c.lines(), SaveAndReadTheEnd());
    }
    fakes[5]->failEveryItem = false;
    fakes[6]->missingEveryItem = false;
}

// A second save into one folder is numbered as a whole: every file it makes there
// carries one suffix, so each save's files line up; nothing of an earlier save (or
// anything else there) is replaced.
TEST_F(SavePage, ASaveIsNumberedAsAWhole) {
    page->TickRow(5, true);
    page->TickRow(6, true);
    SaveAndReadTheEnd();
    SaveAndReadTheEnd();
    // Someone else's file holds a name the third save would take: the third save moves on.
    QFile other(out + "/t6 1 (3).txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    SaveAndReadTheEnd();
    QStringList expected;
    for (const QString suffix : {"", " (2)", " (4)"})
        for (const QString stem : {"t5 0", "t5 1", "t6 0", "t6 1"})
            expected << stem + suffix + ".txt";
    expected << "t6 1 (3).txt";
    expected.sort();
    EXPECT_EQ(expected, FilesIn(out));
    QFile kept(out + "/t6 1 (3).txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ("someone else's", kept.readAll());
}

// The folder chooser starts in the user's downloads folder, then in the folder saved to
// last; never inside a folder the save reads from.
TEST_F(SavePage, TheFolderChooserStartsOutsideTheBackup) {
    const QString downloads = Paths::Downloads();
    ASSERT_TRUE(QDir().mkpath(downloads));
    page->TickRow(5, true);
    picker.QueueAnswer({});
    page->DirizaAllButton()->click();
    SaveAndReadTheEnd();
    picker.QueueAnswer({});
    page->DirizaAllButton()->click();
    // The backup now in use holds the last folder: the chooser goes back to downloads.
    manager.SetBackUpPath(root.path());
    picker.QueueAnswer({});
    page->DirizaAllButton()->click();
    const auto& requests = picker.Requests();
    ASSERT_EQ(4, requests.size());
    EXPECT_EQ(downloads, requests[0].directory);
    EXPECT_EQ(out, requests[2].directory);
    EXPECT_EQ(downloads, requests[3].directory);
}

TEST_F(SavePage, DestinationTable) {
    page->AllSelectDeviceNameEvent(true);
    const QString backup = root.path() + "/backup";
    QDir().mkpath(backup + "/inner");
    manager.SetBackUpPath(backup);
    QFile file(root.path() + "/a file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir().mkpath(root.path() + "/read-only");
    bool writable = true;
    page->setWritableProbe([&](const QString& f) { return writable && !f.endsWith("read-only"); });
    struct Case {
        const char* label;
        QString folder;
    } cases[] = {
        {"missing", root.path() + "/nowhere"},
        {"a regular file", root.path() + "/a file"},
        {"read-only", root.path() + "/read-only"},
        {"the backup", backup},
        {"inside the backup", backup + "/inner"},
        {"the backup through ..", root.path() + "/read-only/../backup"},
    };
    const auto before = kit::FolderSnapshot::Take(root.path().toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        picker.QueueAnswer({c.folder});
        page->DirizaAllButton()->click();
        EXPECT_FALSE(page->isSaving());
        EXPECT_EQ(alerts.Texts().last(), NSLanguageText::Text("DirizaSaveDestinationBad"));
        for (int t = 0; t < 15; ++t)
            EXPECT_EQ(CallsOf(t, "DirizaData"), 0);
    }
    EXPECT_EQ(kit::FolderSnapshot::Take(root.path().toStdString()).DiffFrom(before), "");
}

TEST_F(SavePage, NothingTickedAsksForNoFolder) {
    page->DirizaAllButton()->click();
    EXPECT_TRUE(picker.Requests().isEmpty());
    EXPECT_EQ(alerts.Texts().last(), NSLanguageText::Text("NoSelectFile"));
    // A cancelled chooser starts nothing.
    page->TickRow(0, true);
    page->DirizaAllButton()->click();
    EXPECT_EQ(picker.Requests().size(), 1);
    EXPECT_FALSE(page->isSaving());
}

TEST_F(SavePage, StopAndWaitDuringASaveReturnsAfterTheJoin) {
    page->AllSelectDeviceNameEvent(true);
    std::atomic<bool> viewReturned{false};
    fakes[0]->beforeItem = [&](int item) {
        latch->Arrive();
        if (item == 2) viewReturned = true;
    };
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_TRUE(WaitFor([&] { return latch->Arrived(); }));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        latch->Open();
    });
    page->StopAndWait();
    EXPECT_FALSE(page->isSaving());
    EXPECT_TRUE(page->SaveFileInfoWindow()->isHidden());
    opener.join();
    QTest::qWait(50);
    // Stopped before the second item; no final alert after the quit.
    EXPECT_FALSE(viewReturned.load());
    EXPECT_FALSE(FinalAlertShown());
}

TEST_F(SavePage, DestroyingThePageMidSaveJoinsTheThread) {
    page->AllSelectDeviceNameEvent(true);
    HoldView(0);
    picker.QueueAnswer({out});
    page->DirizaAllButton()->click();
    ASSERT_TRUE(WaitFor([&] { return latch->Arrived(); }));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        latch->Open();
    });
    page.reset();
    opener.join();
    QTest::qWait(20);
}

} // namespace

KIT_QT_TEST_MAIN(QApplication)
