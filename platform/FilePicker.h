#pragma once
#include "platform/IFilePicker.h"

// The picker as a QFileDialog.
class FilePicker final : public IFilePicker {
  public:
    QStringList Choose(QWidget* parent, const Request& request) override;

    // Lays out a widget that shows a path (a line edit, a combo box) left to right, also
    // in a right-to-left interface; nothing for null.
    static void ShowPathLeftToRight(QWidget* widget);
    // Fits the buttons of `dialog`'s button boxes to their texts in a right-to-left
    // interface: a style draws a button's picture over the start of a right-to-left text
    // (its first letters cut off at the button's edge), so the buttons show their texts
    // alone, each at least as wide as its text's ink.
    static void FitButtonsToText(QWidget* dialog);
};
