// The window's scan against the engine's, as the application runs it (the scan's progress
// texts served by the interface language): a backup is chosen on the backup list of the
// real window, with the application's own result views, analysed and scanned there with
// every type the chooser ticks, while a watchdog timer on the GUI thread records the
// longest time the window did not answer (while the scan thread runs, and from its end
// until every view shows its data) and the longest time the bar stood still. The first
// scan is the first of the process, with nothing warmed before it; then the window goes
// home and scans the same backup again (warmed); then a language switch with the data
// shown; then the same scan without any window.
//
//   window_scan_bench [--first-only] [scale]       (the sample backup's scale, as scan_bench
//                                                   builds it; default 10)
//   window_scan_bench [--first-only] --copy <backup>     (a copy of a backup folder)
//   window_scan_bench [--first-only] --listed <support>  (the backup lying alone in
//                                                   <support>/MobileSync/Backup, scanned in place)
//
// --first-only ends the program after the first scan: the whole process then is what a
// user's first scan costs, to be timed against scan_bench's whole process on the same
// backup.
//
// Prints one line per figure, in seconds, for the first scan (first_window_...) and the
// warmed one (window_...): ..._analysis_seconds (from Start to the recovery page),
// ..._scan_seconds (from there to the end of the scan in the window: the bar gone, the
// save button enabled), ..._shown_seconds (until every result view shows its data),
// ..._gui_longest_step_seconds during the scan and at its end with the bar's width and
// text when it began, ..._bar_longest_still_seconds; then
// language_switch_longest_step_seconds, engine_analysis_seconds and engine_scan_seconds
// (without a window), and the window's scans over the engine's.
// Set QT_QPA_PLATFORM (default offscreen) to run it in a real window.
#include "gui/NSLanguageText.h"
#include "app/pages/ApplicationResultViews.h"
#include "app/pages/NSBackUpView.h"
#include "app/pages/NSDirizaView.h"
#include "app/pages/NSSelectDirizaFileTypeView.h"
#include "app/pages/NSiTunesView.h"
#include "app/pages/ViewController.h"
#include "app/recovery/ZZProgressView.h"
#include "platform/IAlertPresenter.h"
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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

namespace {

double Seconds(qint64 ns) {
    return double(ns) / 1e9;
}

// The application, timing every event it hands out from the event loop: the longest
// ones are printed with their receiver (for a timer, the timer's owner) and their type.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --depth_;
        if (ns > 20'000'000) {
            const QObject* owner =
                receiver->parent() && qobject_cast<QTimer*>(receiver) ? receiver->parent() : receiver;
            slow_.push_back(QStringLiteral("%1 ms: %2 (%3), event %4")
                                .arg(double(ns) / 1e6, 0, 'f', 1)
                                .arg(QString::fromLatin1(typeid(*owner).name()),
                                     QString::fromLatin1(owner->metaObject()->className()))
                                .arg(int(event->type())));
        }
        return done;
    }
    // The slow events since the last call.
    QStringList TakeSlow() { return std::exchange(slow_, {}); }

  private:
    int depth_ = 0;
    QStringList slow_;
};

// Records the longest gap between two ticks of a short timer on the GUI thread, apart for
// the gaps that end before and after `ended` turns true, and the longest time the bar
// showed the same value and text.
class Watchdog {
  public:
    Watchdog(std::function<QString()> bar, std::function<bool()> ended)
        : bar_(std::move(bar)), ended_(std::move(ended)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        during_ = end_ = {};
        longestStill_ = 0;
        longestStillText_.clear();
        clock_.start();
        last_ = stillSince_ = 0;
        lastBar_ = bar_();
        timer_.start();
    }
    void Stop() {
        Tick();
        timer_.stop();
    }
    struct Gap {
        qint64 ns = 0;
        QString bar; // the bar when the gap began
    };
    // The longest gap while the scan ran, and from its end on.
    const Gap& During() const { return during_; }
    const Gap& AtTheEnd() const { return end_; }
    double Longest() const { return Seconds(std::max(during_.ns, end_.ns)); }
    double LongestStill() const { return Seconds(longestStill_); }
    QString LongestStillText() const { return longestStillText_; }

  private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        Gap& phase = ended_() ? end_ : during_;
        if (now - last_ > phase.ns) phase = {now - last_, lastBar_};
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
    std::function<bool()> ended_;
    QTimer timer_;
    QElapsedTimer clock_;
    Gap during_, end_;
    qint64 last_ = 0, stillSince_ = 0, longestStill_ = 0;
    QString lastBar_, longestStillText_;
};

// Passes the scan's deliveries on to the recovery page, timing what the page does with
// them on the scan thread, and the moment the scan thread ends.
class Relay : public ScanFileDelegate {
  public:
    Relay(ScanFileDelegate& to, const QElapsedTimer& wall) : to_(to), wall_(wall) {}
    void ScanContact(const QList<NSContactData>& v) override {
        Timed([&] { to_.ScanContact(v); });
    }
    void ScanBookmarks(const QList<NSBookmarksData>& v) override {
        Timed([&] { to_.ScanBookmarks(v); });
    }
    void ScanCallLog(const QList<NSCallLogData>& v) override {
        Timed([&] { to_.ScanCallLog(v); });
    }
    void ScanSMS(const QMap<QString, NSSMSHeadData>& v) override {
        Timed([&] { to_.ScanSMS(v); });
    }
    void ScanMemo(const QList<NSRemindersData>& v) override {
        Timed([&] { to_.ScanMemo(v); });
    }
    void ScanCalendar(const QList<NSCalendarData>& v) override {
        Timed([&] { to_.ScanCalendar(v); });
    }
    void ScanReminders(const QList<NSMemoData>& v) override {
        Timed([&] { to_.ScanReminders(v); });
    }
    void ScanPhoto(const QList<NSDeletedFile>& v) override {
        Timed([&] { to_.ScanPhoto(v); });
    }
    void ScanVideo(const QList<NSDeletedFile>& v) override {
        Timed([&] { to_.ScanVideo(v); });
    }
    void ScanMusic(const QList<NSDeletedFile>& v) override {
        Timed([&] { to_.ScanMusic(v); });
    }
    void ScanSMSAttachment(const QList<NSDeletedFile>& p, const QList<NSDeletedFile>& m) override {
        Timed([&] { to_.ScanSMSAttachment(p, m); });
    }
    void ScanWXAttachment(const QList<NSDeletedFile>& p, const QList<NSDeletedFile>& m) override {
        Timed([&] { to_.ScanWXAttachment(p, m); });
    }
    void ScanMemoAttachment(const QList<NSDeletedFile>& p, const QList<NSDeletedFile>& m) override {
        Timed([&] { to_.ScanMemoAttachment(p, m); });
    }
    void ScanWXAddressBook(const QList<NSWXChatAccount>* a) override {
        Timed([&] { to_.ScanWXAddressBook(a); });
    }
    void ScanWXChat(const QMap<QString, NSWXChatRecordData>& a) override {
        Timed([&] { to_.ScanWXChat(a); });
    }
    void Scanning(int value, int total, const QString& text) override {
        Timed([&] { to_.Scanning(value, total, text); });
    }
    void ScanLosses(const std::vector<ScanLoss>& losses) override { to_.ScanLosses(losses); }
    void ScanEnd() override {
        ended = wall_.nsecsElapsed();
        to_.ScanEnd();
    }
    std::atomic<qint64> inPage{0}, ended{0};

  private:
    void Timed(const std::function<void()>& call) {
        QElapsedTimer t;
        t.start();
        call();
        inPage += t.nsecsElapsed();
    }
    ScanFileDelegate& to_;
    const QElapsedTimer& wall_;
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

// Analyses and scans the backup with `receiver` in place of the window: the seconds of
// the analysis and of the scan.
std::pair<double, double> EngineScan(DeviceManage& manager, EndOnly& receiver,
                                     const std::filesystem::path& folder, const QStringList& selection) {
    manager.setBackUpdelegate(&receiver);
    manager.setScanFileDelegate(&receiver);
    auto device = std::make_shared<DeviceInfo>();
    device->SetBackUpPath(QString::fromStdString(folder.string()));
    QElapsedTimer engine;
    engine.start();
    manager.StartAnalyze(device);
    if (!WaitUntil([&] { return receiver.analysisEnded.load(); }, 600)) return {-1, -1};
    const qint64 analysed = engine.nsecsElapsed();
    manager.StartScan(device, selection);
    if (!WaitUntil([&] { return receiver.scanEnded.load(); }, 3600)) return {-1, -1};
    manager.WaitForTasks();
    return {Seconds(analysed), Seconds(engine.nsecsElapsed() - analysed)};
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

// Answers every alert with its first button (going home asks first).
class AgreeingAlerts : public IAlertPresenter {
  public:
    int RunModal(QWidget*, const Alert&) override { return IAlertPresenter::FirstButton; }
    void BeginSheet(QWidget*, const Alert&, std::function<void(int)> done) override {
        done(IAlertPresenter::FirstButton);
    }
};

// One scan in the window, from the backup list's Start until every view shows its data;
// prints its figures, each line beginning with `name`. False when the window failed.
bool WindowScan(const char* name, TimedApplication& app, ViewController& vc, NSDirizaView& page,
                Watchdog& watchdog, Relay& relay, QElapsedTimer& wall, double& scanSeconds) {
    vc.BackupButton()->click();
    if (vc.BackupPage()->Model().rowCount() < 1) {
        std::fprintf(stderr, "window_scan_bench: the backup is not listed\n");
        return false;
    }
    vc.BackupPage()->SelectDeviceInfo(vc.BackupPage()->Model().At(0));
    QCoreApplication::processEvents();
    app.TakeSlow(); // the window's set-up
    relay.ended = 0;
    relay.inPage = 0;
    watchdog.Start();
    wall.start();
    vc.BackupPage()->Chooser()->StartButton()->click();
    if (!WaitUntil([&] { return vc.CurrentPage() == 3; }, 600)) return false;
    const qint64 analysed = wall.nsecsElapsed();
    if (!WaitUntil([&] { return page.DirizaAllButton()->isEnabled(); }, 3600)) return false;
    const qint64 ended = wall.nsecsElapsed();
    if (!WaitUntil([&] { return AllShown(page); }, 60)) return false;
    const qint64 scanned = wall.nsecsElapsed();
    watchdog.Stop();
    scanSeconds = Seconds(ended - analysed);
    std::printf("%s_records %lld\n", name, SystemRecords(page));
    std::printf("%s_analysis_seconds %.3f\n", name, Seconds(analysed));
    std::printf("%s_scan_seconds %.3f (until the bar is gone)\n", name, Seconds(ended - analysed));
    std::printf("%s_scan_thread_seconds %.3f (of which in the page's hands %.3f)\n", name,
                Seconds(relay.ended.load() - analysed), Seconds(relay.inPage.load()));
    std::printf("%s_shown_seconds %.3f (until every view shows its data)\n", name,
                Seconds(scanned - analysed));
    std::printf("%s_gui_longest_step_seconds %.3f during the scan (bar: %s), %.3f at its end (bar: %s)\n",
                name, Seconds(watchdog.During().ns), watchdog.During().bar.toUtf8().constData(),
                Seconds(watchdog.AtTheEnd().ns), watchdog.AtTheEnd().bar.toUtf8().constData());
    std::printf("%s_bar_longest_still_seconds %.3f (bar: %s)\n", name, watchdog.LongestStill(),
                watchdog.LongestStillText().toUtf8().constData());
    for (const QString& slow : app.TakeSlow())
        std::printf("  slow event %s\n", slow.toUtf8().constData());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int arg = 1;
    const bool firstOnly = argc > arg && std::string(argv[arg]) == "--first-only";
    if (firstOnly) ++arg;
    TimedApplication app(argc, argv);
    QTemporaryDir support, cache, scratch;
    const bool listedInPlace = argc > arg + 1 && std::string(argv[arg]) == "--listed";
    Paths::SetApplicationSupport(listedInPlace ? QString::fromLocal8Bit(argv[arg + 1]) : support.path());
    // As the application starts: the language chosen, the scan's texts served by it.
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
    NSLanguageText::ServeScanTexts();
    AgreeingAlerts alerts;
    IAlertPresenter::SetCurrent(&alerts);

    const std::string udid = "00112233445566778899aabbccddeeff00112233";
    std::filesystem::path folder = std::filesystem::path(Paths::BackupsFolder().toStdString()) / udid;
    if (listedInPlace) {
        // The one backup of that folder.
        for (const auto& entry : std::filesystem::directory_iterator(Paths::BackupsFolder().toStdString()))
            if (entry.is_directory()) folder = entry.path();
    } else if (argc > arg + 1 && std::string(argv[arg]) == "--copy") {
        // The backup list shows the backups folder: a copy of the given backup is put there.
        std::filesystem::create_directories(folder);
        std::filesystem::copy(argv[arg + 1], folder, std::filesystem::copy_options::recursive);
    } else {
        const int scale = argc > arg ? std::max(1, std::atoi(argv[arg])) : 10;
        kit::SampleBackup::Build(folder, kit::BackupBuilder::Generation::ManifestDb, scale,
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
    QElapsedTimer wall;
    Relay relay(*page, wall);
    manager.setScanFileDelegate(&relay);
    Watchdog watchdog(
        [page] {
            const ZZProgressView* bar = page->ProgressView();
            return QStringLiteral("%1 %2").arg(bar->FillWidth()).arg(bar->Text());
        },
        [&relay] { return relay.ended.load() != 0; });

    // The first scan of the process: the language tables, the time zone and the
    // libraries' first use included, as a user meets it.
    double firstSeconds = 0;
    if (!WindowScan("first_window", app, *vc, *page, watchdog, relay, wall, firstSeconds)) return 1;
    if (firstOnly) return 0;
    const QStringList selection = vc->BackupPage()->Chooser()->Selection();

    // Home, and the same scan again.
    page->BackHomeButton()->click();
    QCoreApplication::processEvents();
    double warmSeconds = 0;
    if (!WindowScan("window", app, *vc, *page, watchdog, relay, wall, warmSeconds)) return 1;

    // A language switch with every view filled, and back.
    watchdog.Start();
    vc->setLanguage(NSLanguageText::German);
    QCoreApplication::processEvents();
    vc->setLanguage(NSLanguageText::English);
    QCoreApplication::processEvents();
    watchdog.Stop();
    std::printf("language_switch_longest_step_seconds %.3f\n", watchdog.Longest());
    for (const QString& slow : app.TakeSlow())
        std::printf("  slow event %s\n", slow.toUtf8().constData());
    vc.reset();

    // The same backup without a window.
    EndOnly receiver;
    const auto [engineAnalysed, engineScanned] = EngineScan(manager, receiver, folder, selection);
    std::printf("engine_records %lld\n", (long long)receiver.records.load());
    std::printf("engine_analysis_seconds %.3f\n", engineAnalysed);
    std::printf("engine_scan_seconds %.3f\n", engineScanned);
    std::printf("window_to_engine first %.2f, warmed %.2f\n", firstSeconds / engineScanned,
                warmSeconds / engineScanned);
    IAlertPresenter::SetCurrent(nullptr);
    return 0;
}
