/*
 * Builds the main window and its menu bar, and runs the clean-up at quit. The constructor creates
 * the window with a ViewController as its central widget, the application, language, debug and
 * help menus, and the launcher. Every menu text is left empty until setLanguage fills it. main
 * then calls applicationDidFinishLaunching, which calls the launcher's ActivationPCRecovery and
 * applies the stored language, and then QuitOnSignals. Every way out (the Quit item, a signal,
 * closing the window) goes through closing the main window, whose hook runs
 * applicationShouldTerminate once. Menu hooks read ServiceHooks::Current() each time they fire, so
 * an empty hook simply does nothing.
 */
#include "app/pages/AppDelegate.h"

#include "gui/NSLanguageText.h"
#include "gui/QtTranslations.h"
#include "app/pages/AppImage.h"
#include "app/pages/MainWindow.h"
#include "app/pages/NSGuideView.h"
#include "app/pages/NSMainView.h"
#include "app/pages/NSWindowsAbout.h"
#include "app/pages/ServiceHooks.h"
#include "app/pages/WebWindowController.h"
#include "app/recovery/FolderOpener.h"
#include "platform/CacheFolder.h"
#include "platform/IAlertPresenter.h"
#include "platform/Paths.h"
#include "platform/QuitSignals.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

AppDelegate::AppDelegate(IDeviceManage& manager, ViewController::Options options)
    : manager(manager), window(std::make_unique<MainWindow>()) {
    window->setWindowIcon(QIcon(AppImage::Path(QStringLiteral("AppIcon"))));
    window->setWindowTitle(QCoreApplication::applicationName());
    // The controller is a child of the window, so Qt deletes it with the window. That is why it is
    // kept as a plain pointer.
    controller = new ViewController(manager, std::move(options), window.get());
    window->setCentralWidget(controller);
    window->resize(980, 700);
    window->SetClosing([this] { applicationShouldTerminate(); });

    QMenuBar* bar = window->menuBar();
    appMenu = bar->addMenu(QCoreApplication::applicationName());
    aboutAction = appMenu->addAction(QString(), this, &AppDelegate::AboutMenuEvent);
    // The hook is looked up when the item fires, not when the menu is built. If the hook is empty,
    // the item does nothing.
    updateAction = appMenu->addAction(QString(), this, [] {
        if (ServiceHooks::Current().showCheckUpdate) ServiceHooks::Current().showCheckUpdate();
    });
    appMenu->addSeparator();
    // Quit closes the main window instead of ending the application directly. This way the
    // window's closing hook, and with it the clean-up, runs on every quit.
    quitAction = appMenu->addAction(QString(), window.get(), &QWidget::close);
    quitAction->setShortcuts(QuitShortcuts());
    // Quit from any of the application's windows, a preview in front included.
    quitAction->setShortcutContext(Qt::ApplicationShortcut);

    languageMenu = bar->addMenu(QString());
    // The group is set to ExclusionPolicy::None below, so Qt does not keep one item checked.
    // setLanguage does that itself: it unchecks every item and then checks the chosen one, which
    // also re-checks an item the user has just unchecked by clicking it.
    auto* group = new QActionGroup(this);
    for (int n = 0; n < NSLanguageText::LanguageCount; ++n) {
        // Simplified Chinese gets no menu item. Its slot in languageItems stays nullptr, which
        // every loop over the array skips.
        if (n == NSLanguageText::SimplifiedChinese) continue;
        QAction* item = languageMenu->addAction(QString());
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, n] { setLanguage(n); });
        // The array has 12 slots and is indexed by language number, so LanguageCount must not
        // exceed 12.
        languageItems[size_t(n)] = item;
    }
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);

    debugMenu = bar->addMenu(QString());
    openLogAction = debugMenu->addAction(QString(), this, &AppDelegate::OpenLogPathMenuEvent);
    openBackupAction = debugMenu->addAction(QString(), this, &AppDelegate::OpenBackupPathMenuEvent);
    openBackupsAction = debugMenu->addAction(QString(), this, &AppDelegate::OpeniTunesPathMenuEvent);

    helpMenu = bar->addMenu(QString());
    feedbackAction = helpMenu->addAction(QString(), this, [] {
        if (ServiceHooks::Current().showFeedback) ServiceHooks::Current().showFeedback();
    });
    newFeedbackAction = helpMenu->addAction(QString(), this, [] {
        if (ServiceHooks::Current().showNewFeedback) ServiceHooks::Current().showNewFeedback();
    });
    privacyAction = helpMenu->addAction(QString(), this, &AppDelegate::PrivacyMenuEvent);

    // The guide has a road of its own: the companion download of the main window tells
    // nobody when it closes.
    guideAction = helpMenu->addAction(QString(), this, &AppDelegate::GuideMenuEvent);

    launcher = std::make_unique<NSMainView>(window.get());
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::SetApplicationIdentity() {
    // The settings land in "<config>/Diriza/Diriza-IOS.conf".
    QCoreApplication::setOrganizationName(QStringLiteral("Diriza"));
    QCoreApplication::setApplicationName(QStringLiteral("Diriza-IOS"));
}

QList<QKeySequence> AppDelegate::QuitShortcuts() {
    // Some desktop themes bind nothing to the standard Quit key: Ctrl+Q always works.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    // Example: if the desktop binds nothing to Quit, the list becomes just Ctrl+Q. If it binds
    // Ctrl+Q already, the list is unchanged. Otherwise Ctrl+Q is put first, and Qt shows the first
    // shortcut of an action as its primary key.
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    if (!keys.contains(ctrlQ)) keys.prepend(ctrlQ);
    return keys;
}

void AppDelegate::CentreOn(QWidget* window, const QWidget* anchor) {
    // With no window, no anchor or a hidden anchor, the window is left where it is.
    if (!window || !anchor || !anchor->isVisible()) return;
    const QRect frame = anchor->frameGeometry();
    // The window is first centred on the anchor's frame. It is then clamped so that the whole
    // frame fits in the screen's available area.
    QPoint origin = NSMainView::CentredOrigin(frame, window->frameGeometry().size());
    // Kept on the screen of the main window.
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = window->frameGeometry().size();
        // Example: an area from x 0 to 1919 and a 400-pixel-wide window give a largest x of 1520,
        // so a centred x of 1700 becomes 1520. If the window is wider than the area, std::max
        // makes both bounds the area's left edge, so the window's left edge sits there.
        origin.setX(qBound(area.left(), origin.x(), std::max(area.left(), area.right() + 1 - size.width())));
        origin.setY(qBound(area.top(), origin.y(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    window->move(origin);
}

NSWindowsAbout* AppDelegate::About() {
    // Created on first use only. Until then, setLanguage and the clean-up at quit skip it.
    if (!about) about = std::make_unique<NSWindowsAbout>();
    return about.get();
}

WebWindowController* AppDelegate::Terms() {
    if (!terms) terms = std::make_unique<WebWindowController>();
    return terms.get();
}

// Returns nullptr for a number outside 0 to LanguageCount-1, and for Simplified Chinese, which has
// no item.
QAction* AppDelegate::LanguageItem(int language) const {
    return language >= 0 && language < NSLanguageText::LanguageCount ? languageItems[size_t(language)]
                                                                     : nullptr;
}

// Each key is the same text key that setLanguage uses for that action's title. An unknown key
// returns nullptr.
QAction* AppDelegate::MenuItem(const char* key) const {
    const QString k = QString::fromLatin1(key);
    if (k == QLatin1String("AboutMenu")) return aboutAction;
    if (k == QLatin1String("UpdateMenu")) return updateAction;
    if (k == QLatin1String("OutApp")) return quitAction;
    if (k == QLatin1String("GuideMenu")) return guideAction;
    if (k == QLatin1String("Feedback")) return feedbackAction;
    if (k == QLatin1String("FeedbackPhotosMenu")) return newFeedbackAction;
    if (k == QLatin1String("OpenLogPathMenu")) return openLogAction;
    if (k == QLatin1String("OpenbackUpPathMenu")) return openBackupAction;
    if (k == QLatin1String("OpeniTunesPathMenu")) return openBackupsAction;
    return nullptr;
}

void AppDelegate::applicationDidFinishLaunching() {
    // The launcher runs first; applying the language afterwards fills every menu text, which the
    // constructor left empty.
    launcher->ActivationPCRecovery();
    setLanguage(NSLanguageText::shareInstance()->Language());
}

void AppDelegate::setLanguage(int n) {
    // Every item is unchecked here because the action group does not enforce a single checked
    // item.
    for (QAction* item : languageItems)
        if (item) item->setChecked(false);
    if (QAction* item = LanguageItem(n)) item->setChecked(true);

    NSLanguageText* text = NSLanguageText::shareInstance();
    // Other parts are told about the language only when it really changes and is in range. The
    // menu texts below are refreshed on every call, which is how the first call, made with the
    // language already current, fills them.
    if (n != text->Language() && n >= 0 && n < NSLanguageText::LanguageCount) {
        text->setLanguage(n);
        controller->setLanguage(n);
        if (about) about->setLanguage(n);
        if (terms) terms->setLanguage(n);
        if (ServiceHooks::Current().setLanguage) ServiceHooks::Current().setLanguage(n);
    }
    // Qt's own dialogs (file and message boxes) speak the interface language too.
    QtTranslations::Apply(text->Language());

    aboutAction->setText(LanguageText("AboutMenu"));
    updateAction->setText(LanguageText("UpdateMenu"));
    quitAction->setText(LanguageText("OutApp"));
    feedbackAction->setText(LanguageText("Feedback"));
    newFeedbackAction->setText(LanguageText("FeedbackPhotosMenu"));
    helpMenu->setTitle(LanguageText("HelpMenu"));
    guideAction->setText(LanguageText("GuideMenu"));
    languageMenu->setTitle(LanguageText("LanguageMenu"));
    debugMenu->setTitle(LanguageText("DebugMenu"));
    openLogAction->setText(LanguageText("OpenLogPathMenu"));
    openBackupAction->setText(LanguageText("OpenbackUpPathMenu"));
    openBackupsAction->setText(LanguageText("OpeniTunesPathMenu"));
    privacyAction->setText(LanguageText("PrivacyMenu"));
    // One entry per language number, in language order. The empty entry at index 1 is never used,
    // because the loop skips slots without an item. The list must hold at least LanguageCount
    // entries, since the loop indexes it up to LanguageCount-1.
    const QStringList names = {LanguageText("MenuGB"), QString(),
                               LanguageText("MenuHK"), LanguageText("MenuJP"),
                               LanguageText("MenuKR"), LanguageText("MenuDE"),
                               LanguageText("MenuRU"), LanguageText("MenuEG"),
                               LanguageText("MenuPT"), LanguageText("MenuES"),
                               LanguageText("MenuFR"), LanguageText("MenuID")};
    for (int i = 0; i < NSLanguageText::LanguageCount; ++i)
        if (languageItems[size_t(i)]) languageItems[size_t(i)]->setText(names[i]);

    // Arabic reads from right to left.
    QGuiApplication::setLayoutDirection(text->Language() == NSLanguageText::Arabic ? Qt::RightToLeft
                                                                                   : Qt::LeftToRight);
    // In Simplified Chinese the language menu is hidden and the privacy item is shown. In every
    // other language it is the other way round.
    const bool chinese = text->Language() == NSLanguageText::SimplifiedChinese;
    languageMenu->menuAction()->setVisible(!chinese);
    privacyAction->setVisible(chinese);
    // The terms can be shown only where a terms host is configured.
    privacyAction->setEnabled(WebWindowController::TermsUrl(WebWindowController::ConfiguredHost()).isValid());
}

void AppDelegate::AboutMenuEvent() {
    About()->Show();
}

void AppDelegate::PrivacyMenuEvent() {
    const QUrl url = WebWindowController::TermsUrl(WebWindowController::ConfiguredHost());
    // The same URL check that enables the item in setLanguage. If the URL is invalid, nothing
    // opens.
    if (!url.isValid()) return;
    Terms()->Load(url);
    Terms()->show();
    Terms()->raise();
}

// A warning with one OK button, shown modally over the main window, for a folder that does not
// exist.
void AppDelegate::ShowNoPathAlert() {
    IAlertPresenter::Alert alert;
    alert.informativeText = LanguageText("TitleNoPaht");
    alert.buttons = {LanguageText("OK")};
    alert.style = IAlertPresenter::Style::Warning;
    IAlertPresenter::Current().RunModal(window.get(), alert);
}

void AppDelegate::GuideMenuEvent() {
    launcher->ActivationMobileRecovery();
    // The guide is placed over the main window after the launcher has activated it. If the main
    // window is hidden, CentreOn leaves the guide where it is.
    CentreOn(launcher->Guide(), window.get());
}

void AppDelegate::OpenLogPathMenuEvent() {
    // The folder the process log is written to; where nothing opens folders, the user
    // is told where it is.
    const QString folder = Paths::LogFolder();
    // If either the application-support path or the log folder is empty, nothing happens and no
    // alert is shown.
    if (Paths::ApplicationSupport().isEmpty() || folder.isEmpty()) return;
    FolderOpener::Open(window.get(), folder);
}

void AppDelegate::OpenBackupPathMenuEvent() {
    // The backup folder must be a non-empty path naming an existing directory; in any other case
    // the warning is shown.
    const QString folder = manager.getSaveBackUpPath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        FolderOpener::Open(window.get(), folder);
    else
        ShowNoPathAlert();
}

void AppDelegate::OpeniTunesPathMenuEvent() {
    // With no application-support folder, the backups folder is not even asked for, and the
    // warning is shown.
    const QString folder = Paths::ApplicationSupport().isEmpty() ? QString() : Paths::BackupsFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        FolderOpener::Open(window.get(), folder);
    else
        ShowNoPathAlert();
}

void AppDelegate::QuitOnSignals() {
    // Made only once; later calls keep the first handler. The handler ignores the signal number
    // and triggers Quit, so a signal ends the application exactly as the menu item does.
    if (!quitSignals) quitSignals = std::make_unique<QuitSignals>([this](int) { quitAction->trigger(); });
}

void AppDelegate::applicationShouldTerminate() {
    // The clean-up runs at most once, even if the main window's close is requested again.
    if (terminated) return;
    terminated = true;
    // The hook hears of the quit before any work is stopped.
    if (ServiceHooks::Current().eventAction) ServiceHooks::Current().eventAction(1);
    // Nothing may still write into the cache folder when it is removed: stop the scan
    // and the save, and wait for every backup, analysis and scan task to end.
    controller->StopAndWait();
    if (manager.isScan()) manager.StopScan();
    manager.WaitForTasks();
    // The folders the scans made (contact pictures and other derived files) and the
    // backup cache: none outlives the application. A symbolic link is never followed.
    manager.RemoveScanFolders();
    const QString cache = manager.getSaveBackUpPath();
    // An empty path removes nothing. The cache's parent folder is passed as the second argument.
    if (!cache.isEmpty()) CacheFolder::RemoveInside(cache, QFileInfo(cache).absolutePath());
    if (about) about->close();
    if (terms) terms->close();
    // Closing the main window quits: previews, feedback and other windows still open
    // close with it, so none of them keeps the process alive.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window.get() && other->isVisible() && other->isWindow()) other->close();
}
