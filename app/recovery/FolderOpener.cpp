/*
 * Asks the platform to open the folder and, only if that fails, shows an alert sheet giving its
 * native path.
 */
#include "app/recovery/FolderOpener.h"

#include "gui/NSLanguageText.h"
#include "platform/IAlertPresenter.h"
#include "platform/IOpener.h"

#include <QDir>

void FolderOpener::Open(QWidget* window, const QString& folder) {
    if (IOpener::Current().OpenPath(folder)) return;
    IAlertPresenter::Alert where;
    where.informativeText =
        SafeFormat(LanguageText("SavedFilesFolderTitle"), {QDir::toNativeSeparators(folder)});
    where.buttons = {LanguageText("ok")};
    // The answer is ignored: the single OK button only closes the sheet.
    IAlertPresenter::Current().BeginSheet(window, where, [](int) {});
}
