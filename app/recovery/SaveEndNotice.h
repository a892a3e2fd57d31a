#pragma once
#include "gui/DirizaSaveResult.h"
#include "platform/IAlertPresenter.h"

#include <QString>

#include <vector>

// What the end of a save tells the user. Failures come first, each with the reason the
// system gave (no space left, no permission...), under a warning icon; a data type of
// which nothing was saved is named; "saved in <folder>" is said only when something was
// written there, and only then is the folder offered to open. Files the backup does not
// hold are told apart, as they are no failure of the save.
class SaveEndNotice {
  public:
    // What the save of one data type did.
    struct TypeOutcome {
        QString name; // as the type list shows it
        DirizaSaveResult result;
        int error = 0; // the system error (errno) of its first failed write; 0: none known
    };

    static IAlertPresenter::Alert For(const QString& folder, const std::vector<TypeOutcome>& types);
    // Whether the alert offers to open the folder (its first button then opens it).
    static bool OffersOpen(const std::vector<TypeOutcome>& types);
    // The reason of a system error in the interface language: our own words for a full
    // disk and a refused permission, the system's text for any other.
    static QString Reason(int error);
};
