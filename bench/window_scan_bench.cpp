// The window's scan against the engine's: a kit-built backup is chosen on
// the backup list of the real window, with the application's own result views, analysed
// and scanned there with every type ticked, while a watchdog timer on the GUI thread
// records the longest time the window did not answer and the longest time the bar stood
// still; then a language switch with the data shown; then the same scan without any
// window (the engine and the result conversion, as scan_bench runs them) for the types
// the window scanned.
//
//   window_scan_bench [scale]        (the sample backup's scale, as scan_bench builds it; default 10)
//   window_scan_bench --copy <backup> (a copy of a backup folder)
//
// Prints one line per figure, in seconds: window_scan_end_seconds (from Start to the end
// of the scan in the window: the bar gone, the save button enabled), window_scan_seconds
// (until every result view shows its data), engine_scan_seconds (analysis and scan
// without a window), gui_longest_step_seconds with the progress text shown when it began,
// bar_longest_still_seconds, and language_switch_longest_step_seconds. Set
// QT_QPA_PLATFORM (default offscreen) to run it in a real window.
#include "gui/NSLanguageText.h"
#include "app/pages/ApplicationResultViews.h"
#include "app/pages/NSDirizaView.h"
#include "app/pages/NSSelectDirizaFileTypeView.h"
#include "app/pages/NSiTunesView.h"
#include "app/pages/ViewController.h"
#include "app/recovery/ZZProgressView.h"
#include "platform/Paths.h"
#include "scan/BackUpDelegate.h"
#include "scan/DeviceManage.h"
#include "scan/ScanFileDelegate.h"
#include "tests/kit/SampleBackup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

double Seconds(qint64 ns) {
    return double(ns) / 1e9;
}

// Records the longest gap between two ticks of a short timer on the GUI thread, and the
// longest time the bar showed the same value and text.
class Watchdog {
  public:
    explicit Watchdog(std::function<QString()> bar) : bar_(std::move(bar)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        longest_ = longestStill_ = 0;
        longestText_.clear();
        clock_.start();
        last_ = stillSince_ = 0;
        lastBar_ = bar_();
        timer_.start();
    }
    void Stop() {
        Tick();
        timer_.stop();
    }
    double Longest() const { return Seconds(longest_); }
    QString LongestText() const { return longestText_; }
    double LongestStill() const { return Seconds(longestStill_); }
    QString LongestStillText() const { return longestStillText_; }

  private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestText_ = lastBar_;
        }
        const QString bar = bar_();
        if (bar != lastBar_) {
            if (now - stillSince_ > longestStill_) {
                longestStill_ = now - stillSince_;
                longestStillText_ = lastBar_;
            }
            stillSince_ = now;
            lastBar_ = bar;
        }
        last_ = now;
    }

    std::function<QString()> bar_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0, stillSince_ = 0, longestStill_ = 0;
    QString lastBar_, longestText_, longestStillText_;
};

// Counts the records of the system tables of the headless scan, and waits for its end.
class EndOnly : public ScanFileDelegate, public BackUpDelegate {
  public:
    void ScanCallLog(const QList<NSCallLogData>& v) override { records += v.size(); }
    void ScanContact(const QList<NSContactData>& v) override { records += v.size(); }
    void ScanBookmarks(const QList<NSBookmarksData>& v) override { records += v.size(); }
    void ScanReminders(const QList<NSMemoData>& v) override { records += v.size(); }
    void ScanMemo(const QList<NSRemindersData>& v) override { records += v.size(); }
    void ScanCalendar(const QList<NSCalendarData>& v) override { records += v.size(); }
    std::atomic<qsizetype> records{0};
    void ScanEnd() override { scanEnded = true; }
    void BackUpLoser() override { analysisEnded = true; }
    void AnalyzeFinish() override { analysisEnded = true; }
    std::atomic<bool> scanEnded{false}, analysisEnded{false};
};

bool WaitUntil(const std::function<bool()>& done, int seconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > qint64(seconds) * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Every view has shown what the scan delivered (its count is in the type list).
bool AllShown(const NSDirizaView& page) {
    for (const auto& row : page.TypeList().Rows())
        if (!row.isTypeHead && row.nNum < 0) return false;
    return true;
}

// The records the window shows in its system tables (the SMS view counts messages).
qint64 SystemRecords(const NSDirizaView& page) {
    qint64 n = 0;
    for (const auto& row : page.TypeList().Rows())
        if (!row.isTypeHead && row.Type >= 6 && row.Type <= 11) n += row.nNum;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir support, cache, scratch;
    Paths::SetApplicationSupport(support.path());
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);

    const std::string udid = "00112233445566778899aabbccddeeff00112233";
    const std::filesystem::path listed = std::filesystem::path(Paths::BackupsFolder().toStdString()) / udid;
    const std::filesystem::path folder = listed;
    if (argc > 2 && std::string(argv[1]) == "--copy") {
        // The backup list shows the backups folder: a copy of the given backup is put there.
        std::filesystem::create_directories(listed);
        std::filesystem::copy(argv[2], listed, std::filesystem::copy_options::recursive);
    } else {
        const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
        kit::SampleBackup::Build(listed, kit::BackupBuilder::Generation::ManifestDb, scale,
                                 scratch.path().toStdString());
        std::printf("scale %d\n", scale);
    }

    DeviceManage::Services services;
    services.cacheFolder = cache.path();
    DeviceManage manager(services);
    ApplicationResultViews views;
    ViewController::Options options;
    options.resultViews = views.Factory();
    auto vc = std::make_unique<ViewController>(manager, options);
    vc->resize(980, 700);
    vc->show();
    auto* page = dynamic_cast<NSDirizaView*>(vc->RecoveryPage());
    if (!page) return 1;
    Watchdog watchdog([page] {
        const ZZProgressView* bar = page->ProgressView();
        return QStringLiteral("%1 %2").arg(bar->FillWidth()).arg(bar->Text());
    });

    vc->BackupButton()->click();
    if (vc->BackupPage()->Model().rowCount() < 1) {
        std::fprintf(stderr, "window_scan_bench: the backup is not listed\n");
        return 1;
    }
    vc->BackupPage()->SelectDeviceInfo(vc->BackupPage()->Model().At(0));
    QCoreApplication::processEvents();
    const QStringList selection = vc->BackupPage()->Chooser()->Selection();

    QElapsedTimer wall;
    watchdog.Start();
    wall.start();
    vc->BackupPage()->Chooser()->StartButton()->click();
    if (!WaitUntil([&] { return vc->CurrentPage() == 3; }, 600)) return 1;
    const qint64 analysed = wall.nsecsElapsed();
    if (!WaitUntil([&] { return page->DirizaAllButton()->isEnabled(); }, 3600)) return 1;
    const qint64 ended = wall.nsecsElapsed();
    if (!WaitUntil([&] { return AllShown(*page); }, 60)) return 1;
    const qint64 scanned = wall.nsecsElapsed();
    watchdog.Stop();
    std::printf("window_analysis_seconds %.3f\n", Seconds(analysed));
    std::printf("window_records %lld\n", SystemRecords(*page));
    std::printf("window_scan_end_seconds %.3f\n", Seconds(ended));
    std::printf("window_scan_seconds %.3f\n", Seconds(scanned));
    std::printf("gui_longest_step_seconds %.3f (bar: %s)\n", watchdog.Longest(),
                watchdog.LongestText().toUtf8().constData());
    std::printf("bar_longest_still_seconds %.3f (bar: %s)\n", watchdog.LongestStill(),
                watchdog.LongestStillText().toUtf8().constData());

    // A language switch with every view filled, and back.
    watchdog.Start();
    vc->setLanguage(NSLanguageText::German);
    QCoreApplication::processEvents();
    vc->setLanguage(NSLanguageText::English);
    QCoreApplication::processEvents();
    watchdog.Stop();
    std::printf("language_switch_longest_step_seconds %.3f\n", watchdog.Longest());
    vc.reset();

    // The same backup without a window.
    EndOnly receiver;
    manager.setBackUpdelegate(&receiver);
    manager.setScanFileDelegate(&receiver);
    auto device = std::make_shared<DeviceInfo>();
    device->SetBackUpPath(QString::fromStdString(folder.string()));
    QElapsedTimer engine;
    engine.start();
    manager.StartAnalyze(device);
    if (!WaitUntil([&] { return receiver.analysisEnded.load(); }, 600)) return 1;
    manager.StartScan(device, selection);
    if (!WaitUntil([&] { return receiver.scanEnded.load(); }, 3600)) return 1;
    manager.WaitForTasks();
    const double engineSeconds = Seconds(engine.nsecsElapsed());
    std::printf("engine_records %lld\n", (long long)receiver.records.load());
    std::printf("engine_scan_seconds %.3f\n", engineSeconds);
    std::printf("window_to_engine %.2f\n", Seconds(scanned) / engineSeconds);
    return 0;
}
