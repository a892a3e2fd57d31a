// The platform services of the windows: folders, alerts, file picker, appearance.
#include "platform/AlertPresenter.h"
#include "platform/Appearance.h"
#include "platform/AppearanceWatcher.h"
#include "platform/FilePicker.h"
#include "platform/Opener.h"
#include "platform/Paths.h"
#include "tests/kit/FakeAlertPresenter.h"
#include "tests/kit/FakeAppearance.h"
#include "tests/kit/FakeFilePicker.h"
#include "tests/kit/FakeOpener.h"
#include "tests/kit/QtTestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// ResetOverrides comes first so that folders set by an earlier test cannot leak in. Caches and
// ApplicationSupport must equal the XDG variables exactly, and the backup and log folders hang
// fixed subpaths off the data folder. Downloads is only checked to be non-empty and inside the
// home folder.
TEST(Paths, StandardFoldersLieInTheHome) {
    Paths::ResetOverrides();
    const QString home = QDir::homePath();
    // The test program runs in a temporary home (XDG folders set).
    EXPECT_EQ(Paths::Caches(), qEnvironmentVariable("XDG_CACHE_HOME"));
    EXPECT_EQ(Paths::ApplicationSupport(), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_EQ(Paths::BackupsFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/MobileSync/Backup");
    EXPECT_EQ(Paths::LogFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/Diriza-IOS");
    EXPECT_FALSE(Paths::Downloads().isEmpty());
    EXPECT_TRUE(Paths::Downloads().startsWith(home)) << Paths::Downloads().toStdString();
}

// A base folder set to a relative path is ignored, as the XDG rules say: the folders
// and the settings file fall back to their defaults in the home folder, never the
// working folder. Absolute and empty values stay as they are.
TEST(Paths, RelativeBaseFoldersAreIgnored) {
    // Overrides are cleared so that every getter below reads the environment rather than a value
    // set by another test.
    Paths::ResetOverrides();
    const char* names[] = {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    // qgetenv gives a null QByteArray for an unset variable, and the restore loop at the end
    // relies on that to unset the variable instead of setting it empty.
    std::vector<QByteArray> saved;
    for (const char* name : names)
        saved.push_back(qgetenv(name));
    const QString home = QDir::homePath();
    // Four relative spellings are covered: a bare path with a slash, a "./" start, a single name,
    // and a "../" start.
    qputenv("XDG_CACHE_HOME", "rel/cache");
    qputenv("XDG_CONFIG_HOME", "./config");
    qputenv("XDG_DATA_HOME", "data");
    qputenv("XDG_STATE_HOME", "../state");
    // The call returns the names of the variables it dropped, in this order, so the list shows
    // that all four were seen as relative.
    EXPECT_EQ(QStringList({"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}),
              Paths::IgnoreRelativeBaseFolders());
    // These are the XDG defaults under the home folder, which is where the folders go once the
    // relative values are gone.
    EXPECT_EQ(home + "/.cache", Paths::Caches());
    EXPECT_EQ(home + "/.local/share", Paths::ApplicationSupport());
    EXPECT_TRUE(Paths::LogFolder().startsWith(home + "/")) << Paths::LogFolder().toStdString();
    // A default-constructed QSettings places its file from the same base folders, so an absolute
    // file name shows that it did not resolve against the working folder.
    EXPECT_TRUE(QDir::isAbsolutePath(QSettings().fileName())) << QSettings().fileName().toStdString();
    // The relative variables are removed from the environment, not just skipped by Paths.
    for (const char* name : names)
        EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;

    // Second round: an absolute value is kept, and an empty value is neither reported nor unset,
    // so the returned list is empty and the variable is still set.
    const QString absolute = home + "/elsewhere";
    qputenv("XDG_CACHE_HOME", QFile::encodeName(absolute));
    qputenv("XDG_DATA_HOME", "");
    EXPECT_TRUE(Paths::IgnoreRelativeBaseFolders().isEmpty());
    EXPECT_EQ(absolute, Paths::Caches());
    EXPECT_TRUE(qEnvironmentVariableIsSet("XDG_DATA_HOME"));

    // Puts back the four saved values, unsetting the ones that were unset before, so later tests
    // see the original temporary home.
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
}

TEST(Paths, OverridesAndReset) {
    // The trailing slash of "/tmp/c/" is dropped, which is why Caches reads back as "/tmp/c".
    Paths::SetCaches("/tmp/c/");
    Paths::SetApplicationSupport("/tmp/s");
    Paths::SetDownloads("/tmp/d");
    EXPECT_EQ(Paths::Caches(), "/tmp/c");
    EXPECT_EQ(Paths::ApplicationSupport(), "/tmp/s");
    EXPECT_EQ(Paths::Downloads(), "/tmp/d");
    // Backups and logs are derived from the ApplicationSupport override, e.g. "/tmp/s" +
    // "/MobileSync/Backup".
    EXPECT_EQ(Paths::BackupsFolder(), "/tmp/s/MobileSync/Backup");
    EXPECT_EQ(Paths::LogFolder(), "/tmp/s/Diriza-IOS");
    // An empty QString clears just this one override, so Caches returns to the environment value
    // while Downloads keeps "/tmp/d".
    Paths::SetCaches(QString()); // one override dropped
    EXPECT_EQ(Paths::Caches(), qEnvironmentVariable("XDG_CACHE_HOME"));
    EXPECT_EQ(Paths::Downloads(), "/tmp/d");
    Paths::ResetOverrides();
    EXPECT_EQ(Paths::ApplicationSupport(), qEnvironmentVariable("XDG_DATA_HOME"));
}

// Folders named in texts: the home written "~", and a shell word that stays one word
// whatever the folder's name holds.
TEST(Paths, FoldersForTextsAndCommands) {
    // cleanPath removes any trailing slash from the home, so the concatenated cases below compare
    // exactly.
    const QString home = QDir::cleanPath(QDir::homePath());
    struct Case {
        QString folder, display, shell;
    };
    // Each case is folder, display text, shell word. The home prefix becomes "~" for display, and
    // as a bare shell word when nothing needs quoting. A space, quote or "$(" forces single quotes
    // around the full path, a trailing slash is dropped, and a single quote is written as '\''.
    // "~/" inside quotes is not expanded by a shell, which is why quoted home paths are spelled
    // out in full. home+"x" shares only a text prefix, not a folder, so it gets no "~".
    const Case cases[] = {
        {home + "/.local/share/MobileSync/Backup", "~/.local/share/MobileSync/Backup",
         "~/.local/share/MobileSync/Backup"},
        {"/srv/data/MobileSync/Backup", "/srv/data/MobileSync/Backup", "/srv/data/MobileSync/Backup"},
        {"/srv/my data/MobileSync/Backup/", "/srv/my data/MobileSync/Backup",
         "'/srv/my data/MobileSync/Backup'"},
        {"/srv/it's/Backup", "/srv/it's/Backup", "'/srv/it'\\''s/Backup'"},
        {home + "/My Data/Backup", "~/My Data/Backup", "'" + home + "/My Data/Backup'"},
        {home + "/$(rm -rf x)", "~/$(rm -rf x)", "'" + home + "/$(rm -rf x)'"},
        {home + "x/Backup", home + "x/Backup", home + "x/Backup"}, // a sibling of the home
        {home, "~", "'" + home + "'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Paths::ForDisplay(c.folder), c.display) << c.folder.toStdString();
        EXPECT_EQ(Paths::ShellWord(c.folder), c.shell) << c.folder.toStdString();
    }
}

// Clicks the button with `title` of the next message box to appear.
void ClickWhenShown(const QString& title) {
    // A zero timer fires once an event loop runs, which is the modal box's own loop after RunModal
    // or BeginSheet starts. If no visible box has the button yet, the lambda schedules itself
    // again and keeps polling.
    QTimer::singleShot(0, [title] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Hidden boxes are skipped so that a box from an earlier case that is still closing is
            // not clicked.
            if (!box || !box->isVisible()) continue;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == title) {
                    b->click();
                    return;
                }
        }
        ClickWhenShown(title); // not shown yet
    });
}

// The response is 1000 plus the clicked button's index in the list, whatever its text. An empty
// list gives a box with an "OK" button that answers 1000.
TEST(AlertPresenter, ResponsesFollowButtonOrder) {
    AlertPresenter presenter;
    const struct {
        QStringList buttons;
        QString click;
        int response;
    } cases[] = {
        {{"继续", "关闭"}, "继续", 1000},
        {{"继续", "关闭"}, "关闭", 1001},
        {{"Tutorial", "ok"}, "ok", 1001},
        {{"a", "b", "c"}, "c", 1002},
        {{}, "OK", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click.toStdString());
        // The click is scheduled before RunModal because RunModal blocks until the box is
        // answered.
        ClickWhenShown(c.click);
        IAlertPresenter::Alert alert;
        alert.informativeText = "Some text";
        alert.buttons = c.buttons;
        EXPECT_EQ(presenter.RunModal(nullptr, alert), c.response);
    }
}

// Names from a backup reach alerts: markup in them is shown as typed, never rendered.
TEST(AlertPresenter, TextsAreShownAsPlainText) {
    AlertPresenter presenter;
    QWidget window;
    window.show();
    IAlertPresenter::Alert alert;
    alert.messageText = "<b>Ann</b>";
    alert.informativeText = "<img src=\"x\"> <a href=\"y\">backup</a>";
    presenter.BeginSheet(&window, alert, [](int) {});
    // BeginSheet parents the box to the window, so it is found as the window's child.
    QMessageBox* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    int seen = 0;
    // Only the labels that carry one of the two texts unchanged are counted, and both must use
    // PlainText so that the tags show literally.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() != alert.messageText && label->text() != alert.informativeText) continue;
        ++seen;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(seen, 2);
    // Closing hides the box, so the polling helper of later tests cannot pick it up.
    box->close();
}

TEST(AlertPresenter, BoxShowsTheTextsAndButtonsInOrder) {
    AlertPresenter presenter;
    QWidget window;
    window.show();
    int response = 0;
    QStringList seenButtons;
    QString seenText;
    IAlertPresenter::Alert alert;
    alert.informativeText = "Encrypted backup";
    alert.buttons = QStringList{"Tutorial", "ok"};
    // BeginSheet returns at once. The callback gets the response only after a button is clicked,
    // and the window-modal box blocks only this window.
    presenter.BeginSheet(&window, alert, [&](int r) { response = r; });
    QMessageBox* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    seenText = box->text();
    // Layout order of the buttons on screen (left to right).
    QList<QAbstractButton*> buttons = box->findChild<QDialogButtonBox*>()->buttons();
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    for (QAbstractButton* b : buttons)
        seenButtons << b->text();
    EXPECT_EQ(seenText, "Encrypted backup");
    EXPECT_EQ(response, 0); // returns before the answer
    // QPointer becomes null when the box is deleted. QTRY_VERIFY spins the event loop until then,
    // which proves that the sheet deletes itself after answering.
    QPointer<QMessageBox> guard(box);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "ok") b->click();
    QTRY_VERIFY(guard.isNull()); // the sheet goes away by itself
    // "ok" is the second button, so the answer is 1001.
    EXPECT_EQ(response, 1001);
    EXPECT_EQ(seenButtons, (QStringList{"Tutorial", "ok"}));
}

TEST(FilePicker, ChoosesAFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("pick");
    FilePicker picker;
    IFilePicker::Request request;
    request.chooseFiles = false;
    request.chooseFolders = true;
    request.directory = dir.path();
    // Choose blocks in the dialog's loop, so the dialog is driven from a timer that polls every 10
    // ms until a visible QFileDialog exists. The captured locals live until Choose returns.
    QTimer::singleShot(0, [&] {
        std::function<void()> accept = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    // Folders without files must put the dialog in Directory mode.
                    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
                    d->selectFile(dir.filePath("pick"));
                    QMetaObject::invokeMethod(d, "accept");
                    return;
                }
            QTimer::singleShot(10, accept);
        };
        accept();
    });
    const QStringList chosen = picker.Choose(nullptr, request);
    ASSERT_EQ(chosen.size(), 1);
    // Only the last component of the chosen path is compared.
    EXPECT_EQ(QDir(chosen.first()).dirName(), "pick");
}

// In Arabic the folder box showed "/home/user/out" as "home/user/out/": the dialog's
// path widgets lay out left to right, the rest of the dialog right to left.
TEST(FilePicker, PathsReadLeftToRightInARightToLeftInterface) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The interface is set right to left before the dialog is built. It is restored before the
    // check so that later tests run left to right even if this one fails.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    FilePicker picker;
    IFilePicker::Request request;
    request.chooseFiles = false;
    request.chooseFolders = true;
    request.directory = dir.path();
    QStringList seen;
    QTimer::singleShot(0, [&] {
        std::function<void()> look = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    // The entries are recorded in a fixed order: the dialog first, then each named
                    // child found. A missing child adds nothing, which makes the comparison fail.
                    seen << (d->isRightToLeft() ? "dialog rtl" : "dialog ltr");
                    for (const char* name : {"lookInCombo", "fileNameEdit"})
                        if (auto* part = d->findChild<QWidget*>(name))
                            seen << QString::fromLatin1(name) + (part->isRightToLeft() ? " rtl" : " ltr");
                    // Rejecting closes the dialog, so Choose returns an empty list.
                    d->reject();
                    return;
                }
            QTimer::singleShot(10, look);
        };
        look();
    });
    EXPECT_TRUE(picker.Choose(nullptr, request).isEmpty());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(QStringList({"dialog rtl", "lookInCombo ltr", "fileNameEdit ltr"}), seen);
}

// A box showing a path draws it in a right-to-left interface as a left-to-right
// interface does (without the helper the leading "/" stands at the end).
TEST(FilePicker, APathBoxDrawsAsInALeftToRightInterface) {
    // The combo box is built inside the lambda so that it takes the layout direction in force at
    // that moment. grab renders it off screen for a pixel comparison.
    auto draw = [](bool helper) {
        QComboBox box;
        box.addItem("/home/user/out");
        box.resize(240, 28);
        if (helper) FilePicker::ShowPathLeftToRight(&box);
        return box.grab().toImage();
    };
    // The reference is drawn left to right without the helper, and the right-to-left drawing with
    // the helper must match it pixel for pixel.
    const QImage expected = draw(false);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QImage shown = draw(true);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_TRUE(shown == expected);
}

// The buttons of a right-to-left dialog show their texts whole: a style draws a button's
// picture over the start of a right-to-left text, so they show no picture and are at
// least as wide as their text; a left-to-right dialog keeps its pictures.
TEST(FilePicker, ARightToLeftDialogsButtonsFitTheirTexts) {
    for (const bool rightToLeft : {true, false}) {
        SCOPED_TRACE(rightToLeft);
        QDialog dialog;
        dialog.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
        // The "&" marks a mnemonic and is stripped before measuring. The long second text makes a
        // narrow button clip visibly.
        box->button(QDialogButtonBox::Open)->setText(QString::fromUtf8("ا&ختر"));
        box->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("إلغاء عملية الاختيار الطويلة"));
        for (QAbstractButton* b : box->buttons()) {
            // Each button gets an icon and a small minimum width, so it is visible whether the
            // helper removed the icon and widened the button.
            b->setIcon(dialog.style()->standardIcon(QStyle::SP_DialogOpenButton));
            b->setMinimumWidth(20);
        }
        FilePicker::FitButtonsToText(&dialog);
        for (QAbstractButton* b : box->buttons()) {
            const QString text = QString(b->text()).remove('&');
            const QFontMetrics fm(b->font());
            // The larger of advance and bounding width is used because glyphs can extend past
            // their advance.
            const int ink = std::max(fm.horizontalAdvance(text), fm.boundingRect(text).width());
            if (rightToLeft) {
                EXPECT_TRUE(b->icon().isNull()) << text.toStdString();
                EXPECT_GT(b->minimumWidth(), ink) << text.toStdString();
            } else {
                EXPECT_FALSE(b->icon().isNull()) << text.toStdString();
                // The left-to-right dialog is left untouched, so the width set above stays 20.
                EXPECT_EQ(20, b->minimumWidth());
            }
        }
    }
}

TEST(FilePicker, CancelGivesNothing) {
    FilePicker picker;
    QTimer::singleShot(0, [] {
        std::function<void()> reject = [&reject] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    d->reject();
                    return;
                }
            QTimer::singleShot(10, reject);
        };
        reject();
    });
    IFilePicker::Request request;
    // A request with file types and multiple selection also yields an empty list when cancelled.
    request.fileTypes = QStringList{"jpg", "png"};
    request.multiple = true;
    EXPECT_TRUE(picker.Choose(nullptr, request).isEmpty());
}

// Only the Window role is set, since that is the colour the dark test reads.
QPalette PaletteWithWindow(const QColor& c) {
    QPalette p;
    p.setColor(QPalette::Window, c);
    return p;
}

// The grays 127 and 128 sit on either side of the line. The static palette check and the instance
// check on a widget carrying the same palette must agree for every colour.
TEST(Appearance, DarkBelowLightness128) {
    const struct {
        QColor window;
        bool dark;
    } cases[] = {
        {QColor(0, 0, 0), true},        {QColor(33, 34, 35), true},     {QColor(127, 127, 127), true},
        {QColor(128, 128, 128), false}, {QColor(239, 239, 239), false}, {QColor(255, 255, 255), false},
        {QColor(0, 0, 200), true},      {QColor(255, 255, 0), false},
    };
    Appearance appearance;
    QWidget w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.name().toStdString());
        EXPECT_EQ(Appearance::IsDarkPalette(PaletteWithWindow(c.window)), c.dark);
        w.setPalette(PaletteWithWindow(c.window));
        EXPECT_EQ(appearance.IsDark(&w), c.dark);
    }
}

TEST(AppearanceWatcher, FirstShowAndPaletteChanges) {
    QWidget w;
    w.setPalette(PaletteWithWindow(Qt::white));
    QList<bool> calls;
    // The watcher's parent is w, which deletes it. No call happens before the first show.
    new AppearanceWatcher(&w, [&](bool dark) { calls.append(dark); }); // owned by w
    EXPECT_TRUE(calls.isEmpty());
    w.show();
    // The first show reports the current state, which is light for white.
    EXPECT_EQ(calls, QList<bool>{false});
    w.hide();
    w.show(); // only the first show counts
    EXPECT_EQ(calls, QList<bool>{false});
    // (33,34,35) counts as dark in the table above, so this palette change reports true.
    w.setPalette(PaletteWithWindow(QColor(33, 34, 35)));
    EXPECT_EQ(calls, (QList<bool>{false, true}));
    w.setStyleSheet("QWidget { }"); // a style change
    // A style-sheet change may fire more than one call, so only the count's lower bound and the
    // last value, still dark, are checked.
    EXPECT_GE(calls.size(), 3);
    EXPECT_TRUE(calls.last());
}

// Each fake replaces the matching Current() for its lifetime. Once the scope ends, the real
// implementations are current again, as the checks after it show.
TEST(Fakes, InjectAndRestore) {
    {
        kit::FakeOpener opener;
        kit::FakeAlertPresenter alerts;
        kit::FakeFilePicker picker;
        kit::FakeAppearance appearance(true);
        EXPECT_TRUE(IOpener::Current().OpenPath("/tmp/x"));
        EXPECT_EQ(opener.Opened(), QList<QUrl>{QUrl::fromLocalFile("/tmp/x")});
        // A queued response answers the next RunModal. With the queue empty, RunModal returns
        // 1000, and the second text of each alert is recorded in order.
        alerts.QueueResponse(1001);
        EXPECT_EQ(IAlertPresenter::Current().RunModal(nullptr, {"", "Q", {"继续", "关闭"}}), 1001);
        EXPECT_EQ(IAlertPresenter::Current().RunModal(nullptr, {"", "R", {}}), 1000);
        EXPECT_EQ(alerts.Texts(), (QStringList{"Q", "R"}));
        // With holdSheets set, a sheet stays pending until AnswerSheet. AnswerSheet returns true
        // once and false when no sheet is pending.
        alerts.holdSheets = true;
        int answered = 0;
        IAlertPresenter::Current().BeginSheet(nullptr, {"", "S", {"ok"}}, [&](int r) { answered = r; });
        EXPECT_EQ(answered, 0);
        EXPECT_TRUE(alerts.AnswerSheet(1000));
        EXPECT_EQ(answered, 1000);
        EXPECT_FALSE(alerts.AnswerSheet(1000));
        // A queued answer is used once, then Choose gives an empty list. Both requests are
        // recorded.
        picker.QueueAnswer({"/a"});
        EXPECT_EQ(IFilePicker::Current().Choose(nullptr, {}), QStringList{"/a"});
        EXPECT_TRUE(IFilePicker::Current().Choose(nullptr, {}).isEmpty());
        EXPECT_EQ(picker.Requests().size(), 2);
        QWidget w;
        // The fake was built dark, and SetDark changes what IAppearance::Dark reports through
        // Current().
        EXPECT_TRUE(IAppearance::Dark(&w));
        appearance.SetDark(false);
        EXPECT_FALSE(IAppearance::Dark(&w));
    }
    EXPECT_NE(dynamic_cast<Opener*>(&IOpener::Current()), nullptr);
    EXPECT_NE(dynamic_cast<AlertPresenter*>(&IAlertPresenter::Current()), nullptr);
    EXPECT_NE(dynamic_cast<FilePicker*>(&IFilePicker::Current()), nullptr);
    EXPECT_NE(dynamic_cast<Appearance*>(&IAppearance::Current()), nullptr);
}

} // namespace

// A QApplication is needed because the tests create widgets and dialogs.
KIT_QT_TEST_MAIN(QApplication)
