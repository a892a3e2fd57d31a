/*
 * Builds the alert shown when a save ends, from one outcome per data type. For and OffersOpen both
 * sum the types through Total, so the Open button appears exactly when something was written.
 * FailureLines groups failed counts by errno, and Reason turns each errno into words.
 */
#include "app/recovery/SaveEndNotice.h"

#include "gui/NSLanguageText.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

DirizaSaveResult Total(const std::vector<SaveEndNotice::TypeOutcome>& types) {
    DirizaSaveResult total;
    for (const auto& t : types)
        total += t.result;
    return total;
}

// One line per reason: how many items failed for it (those without a known reason last).
QStringList FailureLines(const std::vector<SaveEndNotice::TypeOutcome>& types) {
    // Keyed by errno, so reason lines come in ascending error order. ENOSPC and EDQUOT are
    // separate keys, so 3 and 2 failures give two lines with the same no-space text.
    std::map<int, int> failedBy; // errno -> items
    int unexplained = 0;
    for (const auto& t : types) {
        // Types without failures are skipped, so their error field is never read.
        if (t.result.failed <= 0) continue;
        if (t.error != 0)
            failedBy[t.error] += t.result.failed;
        else
            unexplained += t.result.failed;
    }
    QStringList lines;
    for (const auto& [error, count] : failedBy)
        lines << SafeFormat(LanguageText("DirizaSaveFailedWhy"),
                            {QString::number(count), SaveEndNotice::Reason(error)});
    if (unexplained > 0)
        lines << SafeFormat(LanguageText("DirizaSaveFailed"), {QString::number(unexplained)});
    return lines;
}

} // namespace

QString SaveEndNotice::Reason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return LanguageText("SaveErrorNoSpace");
    case EACCES:
    case EPERM:
    case EROFS:
        return LanguageText("SaveErrorNoPermission");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool SaveEndNotice::OffersOpen(const std::vector<TypeOutcome>& types) {
    return Total(types).written > 0;
}

IAlertPresenter::Alert SaveEndNotice::For(const QString& folder, const std::vector<TypeOutcome>& types) {
    const DirizaSaveResult total = Total(types);
    QStringList lines = FailureLines(types);
    for (const auto& t : types)
        if (t.result.written == 0 && (t.result.failed > 0 || t.result.missing > 0))
            lines << SafeFormat(LanguageText("DirizaSaveNothingOf"), {t.name});
    // The folder line appears when something was written, or when nothing went wrong at all (an
    // empty list too). With failures, it also gives the written count.
    if (total.written > 0 || (total.failed == 0 && total.missing == 0)) {
        lines << (total.failed > 0
                      ? SafeFormat(LanguageText("DirizaSavedCount"), {QString::number(total.written), folder})
                      : SafeFormat(LanguageText("DirizaSavePath"), {folder}));
    }
    // Files the device never backed up are no failure of the save: said apart.
    if (total.missing > 0)
        lines << SafeFormat(LanguageText("DirizaSaveNotInBackup"), {QString::number(total.missing)});

    IAlertPresenter::Alert alert;
    alert.informativeText = lines.join(QLatin1Char('\n'));
    // Warns when anything failed, or when missing files were the only outcome: written 0 and
    // missing 4 warns, while written 2 and missing 4 stays informational.
    const bool lost = total.failed > 0 || (total.written == 0 && total.missing > 0);
    alert.style = lost ? IAlertPresenter::Style::Warning : IAlertPresenter::Style::Informational;
    alert.buttons = OffersOpen(types) ? QStringList{LanguageText("open"), LanguageText("cancel")}
                                      : QStringList{LanguageText("ok")};
    return alert;
}
