// The companion package window with scratch folders and the loopback server: the
// installed check, the download's outcomes and paths, and clicks while busy.
#include "services/NSDownloadPackageView.h"

#include "gui/NSLanguageText.h"
#include "services/GRProgressIndicator.h"
#include "services/NSDownloadPackageViewDelegate.h"
#include "tests/kit/FakeOpener.h"
#include "tests/kit/LoopbackHttpServer.h"
#include "tests/kit/ScratchFolder.h"
#include "tests/kit/QtTestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Delegate that only counts close callbacks.
struct CloseCounter : NSDownloadPackageViewDelegate {
    int closes = 0;
    void NSDownloadPackageView_CloseEvent() override { ++closes; }
};

// Creates missing parent folders, then writes the bytes; the ASSERT returns from this helper only,
// though its failure is still recorded for the test.
void Touch(const QString& path, const QByteArray& bytes = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each test gets its own scratch folder, network manager, loopback server and fake opener; view is
// declared last, so it is destroyed before the manager and server it uses.
struct DownloadFixture {
    kit::ScratchFolder root{"package"};
    QNetworkAccessManager nam;
    kit::LoopbackHttpServer server;
    kit::FakeOpener opener;
    QString appName = "Companion.app";
    QString address;
    std::unique_ptr<NSDownloadPackageView> view;

    // The view reads these folders through the environment hooks, not the real user folders.
    QString apps() const { return QString::fromStdString((root.path() / "applications").string()); }
    QString downloads() const { return QString::fromStdString((root.path() / "Downloads").string()); }
    QString packagePath() const { return downloads() + "/Diriza-IOS/Companion.dmg"; }

    explicit DownloadFixture(int stallTimeoutMs = 3000) {
        // The default address points at the loopback server; cases may overwrite it before the
        // view first asks for it.
        address = server.url("/package.dmg");
        QDir().mkpath(apps());
        NSDownloadPackageView::Environment env;
        // The hooks capture this and read the members when called, so changing appName or address
        // after construction still takes effect; it also means the fixture must not be copied or
        // moved.
        env.applicationsFolder = [this] { return apps(); };
        env.downloadsFolder = [this] { return downloads(); };
        env.appName = [this] { return appName; };
        env.downloadAddress = [this] { return address; };
        env.manager = &nam;
        // How long the view waits for progress before giving up; tests that expect a stall pass a
        // shorter value.
        env.stallTimeoutMs = stallTimeoutMs;
        view = std::make_unique<NSDownloadPackageView>(env);
    }

    // Clicks the button and waits for the download's end; its outcome.
    std::optional<bool> Download() {
        // Created before the click, so a finish signalled during the click itself is caught; that
        // is why the spy is checked for an entry before waiting, and nullopt means no finish
        // arrived in ten seconds.
        QSignalSpy done(view.get(), &NSDownloadPackageView::DownloadFinished);
        QTest::mouseClick(view->runButton(), Qt::LeftButton);
        if (done.isEmpty() && !done.wait(10000)) return std::nullopt;
        return done.takeFirst().at(0).toBool();
    }
};

} // namespace

TEST(NSDownloadPackageView, InstalledApplicationStarts) {
    DownloadFixture f;
    Touch(f.apps() + "/Companion.app");
    // A hidden entry next to the application must not disturb the match.
    Touch(f.apps() + "/.zzz-hidden-last");
    CloseCounter delegate;
    f.view->setDelegate(&delegate);
    QObject sender;
    f.view->DownloadPackage(&sender);
    EXPECT_TRUE(f.view->isVisible());
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateInstalled);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("Run"));
    EXPECT_FALSE(f.view->isBusy());
    EXPECT_FALSE(f.view->grab().isNull());
    // An installed application is started through the opener, the window closes, the delegate
    // hears one close and the server gets no request.
    QTest::mouseClick(f.view->runButton(), Qt::LeftButton);
    ASSERT_EQ(f.opener.Opened().size(), 1);
    EXPECT_EQ(f.opener.Opened()[0], QUrl::fromLocalFile(f.apps() + "/Companion.app"));
    EXPECT_FALSE(f.view->isVisible());
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_EQ(f.server.requestCount(), 0);
}

TEST(NSDownloadPackageView, FailedStartFallsBackToDownload) {
    DownloadFixture f;
    Touch(f.apps() + "/Companion.app");
    // The opener reports failure, so the click must fall back to the state that offers a download.
    f.opener.result = false;
    f.view->DownloadPackage(nullptr);
    QTest::mouseClick(f.view->runButton(), Qt::LeftButton);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateAbsent);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("UpLoading"));
}

TEST(NSDownloadPackageView, HiddenNamesNeverMatch) {
    DownloadFixture f;
    // Even when the wanted name is itself a hidden name, the hidden file is never taken for the
    // installed application.
    f.appName = ".hidden";
    Touch(f.apps() + "/.hidden");
    f.view->DownloadPackage(nullptr);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateAbsent);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("UpLoading"));
    f.view->Check();
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateAbsent);
}

TEST(NSDownloadPackageView, LookOutFindsTheInstalledApplication) {
    DownloadFixture f;
    f.view->DownloadPackage(nullptr);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("UpLoading"));
    Touch(f.apps() + "/Companion.app");
    // Check looks at the applications folder again and moves the state to installed.
    f.view->Check();
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateInstalled);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("Run"));
}

TEST(NSDownloadPackageView, SuccessfulDownloadWritesThePackage) {
    DownloadFixture f;
    f.view->DownloadPackage(nullptr);
    // 300000 bytes, large enough that the body arrives in several reads.
    const QByteArray payload(300000, 'p');
    f.server.Enqueue(kit::CannedReply::Ok(payload, "application/octet-stream"));
    EXPECT_EQ(f.Download(), std::optional<bool>(true));
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateDownloaded);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("OpenInstall"));
    EXPECT_EQ(f.view->packagePath(), f.packagePath());
    QFile written(f.packagePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), payload);
    EXPECT_TRUE(f.view->runButton()->isVisibleTo(f.view.get()));
    // After a download the same button opens the written package through the opener.
    QTest::mouseClick(f.view->runButton(), Qt::LeftButton);
    ASSERT_EQ(f.opener.Opened().size(), 1);
    EXPECT_EQ(f.opener.Opened()[0], QUrl::fromLocalFile(f.packagePath()));
    EXPECT_EQ(f.server.requests()[0].path, "/package.dmg");
}

TEST(NSDownloadPackageView, FailuresLeaveNoPackage) {
    struct Case {
        const char* name;
        std::function<void(DownloadFixture&)> arrange;
    } cases[] = {
        {"404",
         [](DownloadFixture& f) { f.server.Enqueue(kit::CannedReply::Status(404, "<html>missing</html>")); }},
        {"500", [](DownloadFixture& f) { f.server.Enqueue(kit::CannedReply::Status(500, "oops")); }},
        {"closed", [](DownloadFixture& f) { f.server.Enqueue(kit::CannedReply::Closed()); }},
        {"refused",
         [](DownloadFixture& f) {
             // A port the loopback server reports as refusing connections, so the request fails
             // before any reply.
             f.address =
                 "http://127.0.0.1:" + QString::number(kit::LoopbackHttpServer::RefusedPort()) + "/p.dmg";
         }},
        {"length lies",
         [](DownloadFixture& f) {
             kit::CannedReply r = kit::CannedReply::Ok("short", "application/octet-stream");
             // The reply declares 100 bytes of body but sends only 5, then stalls briefly.
             r.contentLength = 100;
             r.mode = kit::CannedReply::Mode::Stall;
             r.stallMs = 50;
             f.server.Enqueue(r);
         }},
        {"downloads folder is a file", [](DownloadFixture& f) { Touch(f.downloads(), "file in the way"); }},
    };
    // Each case runs on a fresh fixture and is named in any failure by SCOPED_TRACE.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        DownloadFixture f;
        // Arranged before DownloadPackage so an overwritten address is the one the view reads.
        tc.arrange(f);
        f.view->DownloadPackage(nullptr);
        EXPECT_EQ(f.Download(), std::optional<bool>(false));
        EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateFailed);
        EXPECT_EQ(f.view->buttonTitle(), LanguageText("Downloadfailed"));
        EXPECT_FALSE(QFileInfo::exists(f.packagePath()));
        EXPECT_FALSE(f.view->isBusy());
        EXPECT_TRUE(f.view->runButton()->isVisibleTo(f.view.get()));
    }
}

// No address the window may download from: it says the package is not available here
// and shows no button; asked to download all the same, it fails and writes nothing.
// Once the application is installed, its start is offered as always.
TEST(NSDownloadPackageView, WithoutAnAddressThePackageIsNotAvailableHere) {
    // None of these counts as an address to download from, including the plain http one and text
    // that only looks blank.
    const char* addresses[] = {"", "   ", "http://example.org/p.dmg", "ftp://example.org/p.dmg", "not a url"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        DownloadFixture f;
        f.address = address;
        QObject sender;
        f.view->DownloadPackage(&sender);
        EXPECT_TRUE(f.view->isVisible());
        EXPECT_TRUE(f.view->isUnavailable());
        EXPECT_EQ(f.view->instructions(), LanguageText("DownloadPackageUnavailable"));
        EXPECT_FALSE(f.view->runButton()->isVisibleTo(f.view.get()));
        QSignalSpy done(f.view.get(), &NSDownloadPackageView::DownloadFinished);
        // Called directly because the button is hidden; the finish is signalled before the call
        // returns, so the spy holds it without waiting.
        f.view->RunButtonEvent();
        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(done.first().at(0).toBool());
        EXPECT_FALSE(QFileInfo::exists(f.packagePath()));
        EXPECT_FALSE(f.view->runButton()->isVisibleTo(f.view.get()));
        EXPECT_EQ(f.server.requestCount(), 0);
        // Installing the application afterwards turns the window back into the normal one offering
        // Run.
        Touch(f.apps() + "/Companion.app");
        f.view->Check();
        EXPECT_FALSE(f.view->isUnavailable());
        EXPECT_EQ(f.view->instructions(), LanguageText("iPhoneRecoveryInstructions"));
        EXPECT_TRUE(f.view->runButton()->isVisibleTo(f.view.get()));
        EXPECT_EQ(f.view->buttonTitle(), LanguageText("Run"));
    }
    // With an address the download is offered.
    DownloadFixture f;
    f.view->DownloadPackage(nullptr);
    EXPECT_FALSE(f.view->isUnavailable());
    EXPECT_EQ(f.view->instructions(), LanguageText("iPhoneRecoveryInstructions"));
    EXPECT_TRUE(f.view->runButton()->isVisibleTo(f.view.get()));
}

TEST(NSDownloadPackageView, StalledDownloadTimesOut) {
    // A 300 ms stall timeout against a server that stalls for 5000 ms, so the view's own timeout
    // ends the download.
    DownloadFixture f(300);
    kit::CannedReply r = kit::CannedReply::Ok("part", "application/octet-stream");
    r.contentLength = -2; // no length
    r.mode = kit::CannedReply::Mode::Stall;
    r.stallMs = 5000;
    f.server.Enqueue(r);
    f.view->DownloadPackage(nullptr);
    QSignalSpy progress(f.view.get(), &NSDownloadPackageView::ProgressChanged);
    QSignalSpy done(f.view.get(), &NSDownloadPackageView::DownloadFinished);
    QTest::mouseClick(f.view->runButton(), Qt::LeftButton);
    ASSERT_TRUE(progress.wait(5000));
    // Unknown length: the bar runs indeterminate, never with a made-up fraction.
    EXPECT_TRUE(progress.first().at(1).toBool());
    EXPECT_TRUE(f.view->progress()->isIndeterminate());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.first().at(0).toBool());
    EXPECT_FALSE(QFileInfo::exists(f.packagePath()));
}

TEST(NSDownloadPackageView, BusyClicksAndLanguageChangeSendNothing) {
    // The download ends by the view's own stall timeout while the server still holds the
    // connection: a connection the server closed before a loaded machine's client read the
    // answer would make Qt send the request again by itself.
    DownloadFixture f(1500);
    kit::CannedReply r = kit::CannedReply::Ok(QByteArray(10, 'x'), "application/octet-stream");
    // Ten of twenty declared bytes are sent, so the download can never complete on its own before
    // the 1500 ms timeout.
    r.contentLength = 20;
    r.mode = kit::CannedReply::Mode::Stall;
    r.stallMs = 10000;
    f.server.Enqueue(r);
    f.view->DownloadPackage(nullptr);
    QSignalSpy progress(f.view.get(), &NSDownloadPackageView::ProgressChanged);
    QSignalSpy done(f.view.get(), &NSDownloadPackageView::DownloadFinished);
    QTest::mouseClick(f.view->runButton(), Qt::LeftButton);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateDownloading);
    EXPECT_FALSE(f.view->runButton()->isVisibleTo(f.view.get()));
    EXPECT_TRUE(f.view->progress()->isVisibleTo(f.view.get()));
    ASSERT_TRUE(progress.wait(5000));
    // A language change during the download keeps the downloading state and its title.
    f.view->setLanguage(0);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateDownloading);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("Downlaoding"));
    // Neither a button event nor another DownloadPackage call starts anything while busy, so only
    // one request ever reaches the server.
    f.view->RunButtonEvent(); // busy: nothing
    f.view->DownloadPackage(nullptr);
    f.view->RunButtonEvent();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(NSDownloadPackageView, LanguageBeforeFirstUseDoesNothing) {
    DownloadFixture f;
    Touch(f.apps() + "/Companion.app");
    // Before the first DownloadPackage a language change does nothing, not even look for the
    // installed application: the state stays absent, the view busy and the button blank.
    f.view->setLanguage(2);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateAbsent);
    EXPECT_TRUE(f.view->isBusy());
    EXPECT_TRUE(f.view->runButton()->text().isEmpty());
}

TEST(NSDownloadPackageView, LanguageChangePutsADownloadedPackageBack) {
    DownloadFixture f;
    f.view->DownloadPackage(nullptr);
    f.server.Enqueue(kit::CannedReply::Ok("pkg", "application/octet-stream"));
    ASSERT_EQ(f.Download(), std::optional<bool>(true));
    // After a finished download a language change drops back to the state offering a download.
    f.view->setLanguage(0);
    EXPECT_EQ(f.view->state(), NSDownloadPackageView::PackageStateAbsent);
    EXPECT_EQ(f.view->buttonTitle(), LanguageText("UpLoading"));
}

// The heading and the explanation speak the language the window is shown in: also when
// the window was made in another one and the language changed before its first use.
TEST(NSDownloadPackageView, TextsFollowTheLanguageItIsShownIn) {
    // The shared language instance is process-wide, so the test restores English at its end for
    // the tests that follow.
    NSLanguageText* language = NSLanguageText::shareInstance();
    struct Case {
        const char* what;
        bool shownBefore;
    } cases[] = {{"changed before the first showing", false}, {"changed while shown", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the fixture, so the view is created while German is current.
        language->setLanguage(NSLanguageText::German);
        DownloadFixture f;
        QObject sender;
        const QString german = LanguageText("iPhoenRecoveryTitle");
        if (c.shownBefore) {
            f.view->DownloadPackage(&sender);
            EXPECT_EQ(f.view->heading(), german);
        }
        language->setLanguage(NSLanguageText::English);
        f.view->setLanguage(NSLanguageText::English);
        f.view->DownloadPackage(&sender);
        // Ensures the two texts really differ, otherwise the heading check would prove nothing.
        ASSERT_NE(LanguageText("iPhoenRecoveryTitle"), german);
        EXPECT_EQ(f.view->heading(), LanguageText("iPhoenRecoveryTitle"));
        EXPECT_EQ(f.view->instructions(), LanguageText("iPhoneRecoveryInstructions"));
    }
    language->setLanguage(NSLanguageText::English);
}

// Esc closes the window as its close button does: the receiver hears of it.
TEST(NSDownloadPackageView, EscapeClosesTheWindow) {
    DownloadFixture f;
    CloseCounter delegate;
    f.view->setDelegate(&delegate);
    QObject sender;
    f.view->DownloadPackage(&sender);
    ASSERT_TRUE(f.view->isVisible());
    // Another key leaves it open.
    QTest::keyClick(f.view->runButton(), Qt::Key_A);
    EXPECT_TRUE(f.view->isVisible());
    QTest::keyClick(f.view->runButton(), Qt::Key_Escape);
    EXPECT_FALSE(f.view->isVisible());
    EXPECT_EQ(delegate.closes, 1);
    // The delegate is a local declared after the fixture and so destroyed before the view;
    // clearing it leaves the view no pointer to it.
    f.view->setDelegate(nullptr);
}

// Entry point given QApplication as the application class that widgets need.
KIT_QT_TEST_MAIN(QApplication)
