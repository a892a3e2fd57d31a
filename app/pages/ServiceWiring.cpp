/*
 * Fills ServiceHooks with callbacks that tie the pages to service windows and settings. They
 * report full disk access as 2, 1 or 0, create and re-translate the permissions window, and show
 * the shared download, feedback, new feedback and check-update windows, each centred on a visible
 * MainWindow. Other hooks pass a language on, record the guide in Configuration and forward one
 * kind of user action. A single DownloadClosed receiver hands each closing of the download window
 * to the callback given with its latest showing, and only once.
 */
#include "app/pages/ServiceWiring.h"

#include "app/pages/AppDelegate.h"
#include "app/pages/MainWindow.h"
#include "app/pages/ServiceHooks.h"
#include "services/Configuration.h"
#include "services/MPAuthorizer.h"
#include "services/MPPermissionsKit.h"
#include "services/NSDownloadPackageView.h"
#include "services/NSDownloadPackageViewDelegate.h"
#include "services/NSPermissionsWindow.h"
#include "services/NSWindowControllerCheckUpdateApp.h"
#include "services/NSWindowControllerFeedback.h"
#include "services/NSWindowControllerNewFeedback.h"
#include "services/UserActionAnalysis.h"

#include <QApplication>

#include <functional>
#include <utility>

namespace {

constexpr unsigned kFullDiskAccess = 4;

// Hands the download window's closing to whoever opened it last.
class DownloadClosed : public NSDownloadPackageViewDelegate {
  public:
    void NSDownloadPackageView_CloseEvent() override {
        // Taken out first: the receiver may open the window again.
        std::function<void()> handler = std::exchange(closed, {});
        if (handler) handler();
    }
    std::function<void()> closed;
};

// Shows a service window centred on the visible main window (if any).
void ShowOverMainWindow(QWidget& window, const std::function<void()>& show) {
    show();
    // Only the first visible MainWindow among the top-level widgets is used; without one, the
    // window stays where showing it put it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<MainWindow*>(top); main && main->isVisible()) {
            AppDelegate::CentreOn(&window, main);
            break;
        }
}

DownloadClosed& DownloadReceiver() {
    // A function-local static, made on first use, so the download window always points at the same
    // receiver.
    static DownloadClosed receiver;
    return receiver;
}

} // namespace

void ServiceWiring::Install(ServiceHooks& hooks) {
    hooks.fullDiskAccessStatus = [] {
        const MPAccessState state = MPPermissionsKit::authorizationStatusForPermissionType(kFullDiskAccess);
        // Granted gives 2, refused gives 1, any other state gives 0.
        return state == MPAccessStateGranted ? 2 : state == MPAccessStateRefused ? 1 : 0;
    };
    // The page keeps the window and deletes it when it is done with it.
    hooks.createPermissionsWindow = []() -> QWidget* { return new NSPermissionsWindow(); };
    hooks.permissionsWindowLanguage = [](QWidget* window) {
        if (auto* permissions = qobject_cast<NSPermissionsWindow*>(window)) permissions->UpdateLanguage();
    };
    hooks.showDownloadPackage = [](std::function<void()> closed) {
        NSDownloadPackageView& view = NSDownloadPackageView::shareInstance();
        DownloadClosed& receiver = DownloadReceiver();
        receiver.closed = std::move(closed);
        // With no callback, the window gets no delegate, so its closing goes nowhere.
        view.setDelegate(receiver.closed ? &receiver : nullptr);
        // Asked for by a window of the application: shown, over the main window.
        ShowOverMainWindow(view, [&view] { view.DownloadPackage(&view); });
    };
    hooks.showFeedback = [] {
        auto& w = NSWindowControllerFeedback::shareInstance();
        ShowOverMainWindow(w, [&w] { w.Show(); });
    };
    hooks.showNewFeedback = [] {
        auto& w = NSWindowControllerNewFeedback::shareInstance();
        ShowOverMainWindow(w, [&w] { w.Show(); });
    };
    hooks.showCheckUpdate = [] {
        auto& w = NSWindowControllerCheckUpdateApp::shareInstance();
        ShowOverMainWindow(w, [&w] { w.Show(); });
    };
    hooks.setLanguage = [](int language) {
        // The language goes to the download, check-update and feedback windows.
        NSDownloadPackageView::shareInstance().setLanguage(language);
        NSWindowControllerCheckUpdateApp::shareInstance().setLanguage(language);
        NSWindowControllerFeedback::shareInstance().setLanguage(language);
    };
    hooks.saveGuide = [] { Configuration::shareInstance().SaveGuide(); };
    // This only touches the shared Configuration instance, so whatever it does on creation happens
    // at this call.
    hooks.loadSettings = [] { Configuration::shareInstance(); };
    hooks.eventAction = [](int action) {
        // Every action other than 1 is ignored.
        if (action == 1) UserActionAnalysis::shareInstance().EventAction(true);
    };
}
