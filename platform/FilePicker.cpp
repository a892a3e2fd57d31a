#include "platform/FilePicker.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<IFilePicker*> injected{nullptr};

// Draws a combo box's current text left to right: a painter takes the application's
// direction, not the widget's, so a path in a right-to-left interface would otherwise
// show its leading "/" at the end.
class LeftToRightLabelStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element != CE_ComboBoxLabel) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setLayoutDirection(Qt::LeftToRight);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->restore();
    }
};

} // namespace

void FilePicker::ShowPathLeftToRight(QWidget* widget) {
    if (!widget) return;
    widget->setLayoutDirection(Qt::LeftToRight);
    if (qobject_cast<QComboBox*>(widget)) {
        auto* style = new LeftToRightLabelStyle;
        style->setParent(widget); // goes with the widget
        widget->setStyle(style);
    }
}

void FilePicker::FitButtonsToText(QWidget* dialog) {
    if (!dialog || dialog->layoutDirection() != Qt::RightToLeft) return;
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            button->setIcon(QIcon());
            const QFontMetrics fm(button->font());
            const QString text = QString(button->text()).remove(QLatin1Char('&'));
            const int ink = std::max(fm.horizontalAdvance(text), fm.boundingRect(text).width());
            const int margin =
                2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            button->setMinimumWidth(std::max(button->minimumWidth(), ink + margin));
        }
    }
}

QStringList FilePicker::Choose(QWidget* parent, const Request& request) {
    QFileDialog dialog(parent, request.title, request.directory);
    if (request.chooseFolders && !request.chooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.fileTypes.isEmpty()) {
            QStringList patterns;
            for (const QString& type : request.fileTypes) {
                patterns << QStringLiteral("*.") + type.toLower() << QStringLiteral("*.") + type.toUpper();
            }
            dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        }
    }
    // Paths read left to right in a right-to-left interface too: the folder box and the
    // typed path of the dialog's own widgets (a desktop's dialog has none of them).
    for (const char* name : {"lookInCombo", "fileNameEdit"})
        ShowPathLeftToRight(dialog.findChild<QWidget*>(QLatin1String(name)));
    FitButtonsToText(&dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

IFilePicker& IFilePicker::Current() {
    if (IFilePicker* p = injected.load()) return *p;
    static FilePicker real;
    return real;
}

void IFilePicker::SetCurrent(IFilePicker* picker) {
    injected = picker;
}
