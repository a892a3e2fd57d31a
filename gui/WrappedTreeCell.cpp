#include "gui/WrappedTreeCell.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <cmath>

WrappedTreeCell::WrappedTreeCell(QTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {
    tree->setWordWrap(true);
    tree->setUniformRowHeights(false);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setItemDelegate(this);
    // A tree keeps its rows' heights until it lays them out again.
    connect(tree->header(), &QHeaderView::sectionResized, tree, [tree](int, int oldSize, int newSize) {
        if (oldSize != newSize) tree->doItemsLayout();
    });
}

QSize WrappedTreeCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize oneLine = QStyledItemDelegate::sizeHint(option, index);
    // The tree asks without a width: the cell is the column less the indentation of the
    // row's level, and the text's lines take what the style leaves of it beside the box
    // and the icon, as it paints them.
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    int depth = tree_->rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    o.rect = QRect(0, 0, tree_->columnWidth(index.column()) - depth * tree_->indentation(), oneLine.height());
    const QStyle* style = tree_->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const qreal lineWidth =
        style->subElementRect(QStyle::SE_ItemViewItemText, &o, tree_).width() - 2 * margin;
    if (o.text.isEmpty() || lineWidth <= 0) return oneLine;
    QTextLayout layout(o.text, o.font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    wrap.setTextDirection(o.direction);
    layout.setTextOption(wrap);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height += line.height();
    }
    layout.endLayout();
    // The one-line row's room above and below its text stays.
    const int padding = std::max(0, oneLine.height() - QFontMetrics(o.font).height());
    return QSize(oneLine.width(), std::max(oneLine.height(), int(std::ceil(height)) + padding));
}
