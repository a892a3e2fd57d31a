// The application's entry.
#include "gui/NSLanguageText.h"
#include "app/pages/AppDelegate.h"
#include "app/pages/ApplicationResultViews.h"
#include "app/pages/ServiceHooks.h"
#include "app/pages/ServiceWiring.h"
#include "media/MediaBackend.h"
#include "media/MediaWorkFolder.h"
#include "platform/Paths.h"
#include "scan/DeviceManage.h"

#include <QApplication>

#include <cstdio>

// Each of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM must be empty or unset for the early exit.
// With any one of them set, start-up goes on to the QApplication constructor. With none set, the
// process prints a hint and returns 1 without making any Qt object.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("no graphical session: set DISPLAY or WAYLAND_DISPLAY, or run scripts/screenshots\n",
                   stderr);
        return 1;
    }
    // Before any thread starts and anything reads a folder or a setting.
    Paths::IgnoreRelativeBaseFolders();
    // Called before the QApplication object is made, like the base-folder call above it.
    ChooseMediaBackend();
    QApplication app(argc, argv);
    AppDelegate::SetApplicationIdentity();
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("diriza"));

    NSLanguageText::shareInstance();
    NSLanguageText::ServeScanTexts();
    ServiceWiring::Install(ServiceHooks::Current());
    DeviceManage* manager = DeviceManage::shareInstance();
    // The lambda asks the manager for its output folder on every call, so media code always gets
    // the folder that is current at that moment, not the one at start-up.
    MediaWorkFolder::SetProvider([manager] { return manager->ScanOutputFolder(); });
    ApplicationResultViews resultViews;
    ViewController::Options options;
    options.resultViews = resultViews.Factory();
    options.redirectLog = true;
    // The delegate builds the main window and its menus. It holds the manager by reference, so the
    // singleton must outlive it.
    AppDelegate delegate(*manager, std::move(options));
    delegate.applicationDidFinishLaunching();
    // Called only after launching, so a signal can trigger the Quit action only once that action
    // exists.
    delegate.QuitOnSignals();
    return app.exec();
}
