#pragma once
#include <QString>

class QWidget;

// Opens a folder in the desktop's file manager; where no program on the desktop opens
// folders, an alert on `window` says where the folder is. GUI thread only.
class FolderOpener {
  public:
    FolderOpener() = delete;
    static void Open(QWidget* window, const QString& folder);
};
