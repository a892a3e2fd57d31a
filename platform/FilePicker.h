#pragma once
#include "platform/IFilePicker.h"

// The picker as a QFileDialog.
class FilePicker final : public IFilePicker {
  public:
    QStringList Choose(QWidget* parent, const Request& request) override;

    // Lays out a widget that shows a path (a line edit, a combo box) left to right, also
    // in a right-to-left interface; nothing for null.
    static void ShowPathLeftToRight(QWidget* widget);
};
