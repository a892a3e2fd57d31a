#pragma once
#include <QStyledItemDelegate>

class QTreeView;

// The cell of a tree whose names must show whole however narrow the tree is (group names
// that differ only past a long shared beginning): a name wraps onto as many lines as
// its column's width needs, and its row grows to hold them; a word longer than a line is
// cut in its middle, so that both its ends show. The rows are laid out again when the
// column's width changes.
class WrappedTreeCell : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // Becomes the tree's item delegate (the tree owns it).
    explicit WrappedTreeCell(QTreeView* tree);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    QTreeView* tree_;
};
