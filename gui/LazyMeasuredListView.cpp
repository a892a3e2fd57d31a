/*
 * Implements a list view whose rows differ in height, where only the rows in and around the view
 * get an exact, costly measurement. doItemsLayout gives every row a height, taken from the
 * per-width cache in `widths_` or from the estimate. It builds `layout_` from those heights, which
 * also keeps a Fenwick tree of them for fast tops and row lookups. Settle then keeps the top row
 * where it was while MeasureShown replaces the estimates in view with exact heights, one tree
 * entry at a time. Scrolling, and a resize that keeps the width, measure in place; a change of
 * width or of the model's rows schedules a full layout. `settling_` keeps these steps from running
 * inside each other when scroll bar changes call back into the view.
 */
#include "gui/LazyMeasuredListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

// Widths whose heights are kept: a splitter drag passes many, a resize back finds its own.
constexpr size_t kWidths = 6;
// Rounds of measuring after one change; each round measures only rows that came into
// view through the last one, so two or three suffice.
constexpr int kRounds = 8;
// One step of the scroll bar's arrows (the wheel scrolls three).
constexpr int kSingleStep = 20;

// Layout positions are 64-bit sums of heights, but scroll bars and rects take int, so a value out
// of range saturates instead of wrapping.
int ClampToInt(qint64 v) {
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

} // namespace

// ---- The laid-out rows ----------------------------------------------------------------

void LazyMeasuredListView::Layout::Build(std::vector<int> rowHeights) {
    // Builds the tree in linear time: each node, once complete, adds itself to its parent. Heights
    // {10,20,30} give tree {0,10,30,30} and total 60.
    heights = std::move(rowHeights);
    const size_t n = heights.size();
    tree.assign(n + 1, 0);
    total = 0;
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += heights[i - 1];
        total += heights[i - 1];
        // `~i + 1` is the unsigned negation of `i`, so `i & (~i + 1)` is its lowest set bit; the
        // parent is the next node whose range covers this one.
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree[parent] += tree[i];
    }
}

// Out-of-range rows and unchanged heights are ignored. Otherwise only the total and the O(log n)
// nodes whose ranges include the row change.
void LazyMeasuredListView::Layout::Set(int row, int height) {
    if (row < 0 || row >= Rows()) return;
    const qint64 delta = qint64(height) - heights[size_t(row)];
    if (delta == 0) return;
    heights[size_t(row)] = height;
    total += delta;
    for (size_t i = size_t(row) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

// Sums the heights of the rows before `row`; the clamp makes Top(Rows()) the total and any
// negative row 0. With {10,20,30}, Top(2) is tree[2] = 30.
qint64 LazyMeasuredListView::Layout::Top(int row) const {
    qint64 top = 0;
    for (size_t i = size_t(std::clamp(row, 0, Rows())); i > 0; i -= i & (~i + 1))
        top += tree[i];
    return top;
}

// Descends the tree from its largest power-of-two step. For y = 35 with tree {0,10,30,30}: tree[2]
// = 30 ≤ 35 gives pos 2 and y 5; tree[3] = 30 > 5 stops there, so row 2 (spanning 30..60). A
// negative y takes no step and yields row 0.
int LazyMeasuredListView::Layout::RowAt(qint64 y) const {
    if (heights.empty()) return -1;
    // The number of rows that end at or above `y`: the row holding it comes next.
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 < tree.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step < tree.size() && tree[pos + step] <= y) {
            pos += step;
            y -= tree[pos];
        }
    }
    // `pos` reaches Rows() when `y` is at or past the total; the last row is returned then.
    return std::min(int(pos), Rows() - 1);
}

// ---- Heights ---------------------------------------------------------------------------

LazyMeasuredListView::LazyMeasuredListView(QWidget* parent) : QAbstractItemView(parent) {
    // Rows are always exactly as wide as the viewport, so nothing scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical offset is a pixel position in the laid-out content, which every geometry method
    // adds to viewport coordinates.
    setVerticalScrollMode(ScrollPerPixel);
}

// Heights depend on the measures, so every cached width is dropped and a new layout scheduled.
void LazyMeasuredListView::SetMeasures(Measure exact, Measure estimate) {
    exact_ = std::move(exact);
    estimate_ = std::move(estimate);
    Remeasure();
}

void LazyMeasuredListView::setModel(QAbstractItemModel* model) {
    // Only this view's own connections to the old model are removed before new ones are made, so
    // each signal is handled once.
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    Forget();
    // The old layout describes rows of another model; until the delayed layout runs, Current() is
    // false unless both have no rows.
    layout_ = Layout();
    fromStart_ = true;
    QAbstractItemView::setModel(model);
    scheduleDelayedItemsLayout();
    if (!model) return;
    // Rows that change take their heights with them; new rows altogether are shown from
    // their start.
    auto forget = [this] {
        Forget();
        scheduleDelayedItemsLayout();
    };
    connect(model, &QAbstractItemModel::modelReset, this, [this, forget] {
        fromStart_ = true;
        forget();
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model, &QAbstractItemModel::rowsMoved, this, forget);
}

void LazyMeasuredListView::Forget() {
    widths_.clear();
}

void LazyMeasuredListView::Remeasure() {
    Forget();
    scheduleDelayedItemsLayout();
}

int LazyMeasuredListView::ModelRows() const {
    return model() ? std::max(0, model()->rowCount(rootIndex())) : 0;
}

bool LazyMeasuredListView::Current() const {
    return layout_.Rows() == ModelRows();
}

// Keeps the caches most recently used first, evicting the oldest beyond kWidths. A cache whose row
// count no longer matches the model is refilled with zeros, so all of its rows count as unknown
// again. It is const, but `widths_` is mutable.
LazyMeasuredListView::Heights& LazyMeasuredListView::At(int width) const {
    const size_t rows = size_t(ModelRows());
    for (auto it = widths_.begin(); it != widths_.end(); ++it) {
        if (it->width != width) continue;
        if (it != widths_.begin()) widths_.splice(widths_.begin(), widths_, it);
        if (widths_.front().rows.size() != rows) widths_.front().rows.assign(rows, 0);
        return widths_.front();
    }
    widths_.push_front({width, std::vector<int>(rows, 0)});
    if (widths_.size() > kWidths) widths_.pop_back();
    return widths_.front();
}

// Zero in the cache means unknown, so every stored height is at least 1. An estimate of 40 is
// stored as -40 and 40 returned; the sign tells MeasureShown the row still needs an exact
// measurement.
int LazyMeasuredListView::RowHeight(int row, int width) const {
    Heights& heights = At(width);
    if (row < 0 || size_t(row) >= heights.rows.size()) return 0;
    int& h = heights.rows[size_t(row)];
    if (h == 0) {
        // Without an estimate every row is measured (a plain list).
        if (!estimate_) {
            ++exactMeasures_;
            h = exact_ ? std::max(1, exact_(row, width)) : 1;
        } else {
            h = -std::max(1, estimate_(row, width));
        }
    }
    return std::abs(h);
}

// ---- Geometry --------------------------------------------------------------------------

int LazyMeasuredListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// The rect is in viewport coordinates: the row's content top minus the scroll offset.
QRect LazyMeasuredListView::RowRect(int row) const {
    if (row < 0 || row >= layout_.Rows()) return {};
    return QRect(0, ClampToInt(layout_.Top(row) - verticalOffset()), viewport()->width(),
                 layout_.heights[size_t(row)]);
}

QRect LazyMeasuredListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0) return {};
    // A pending layout runs first, so the rect matches the model's current rows.
    const_cast<LazyMeasuredListView*>(this)->executeDelayedItemsLayout();
    return RowRect(index.row());
}

QModelIndex LazyMeasuredListView::indexAt(const QPoint& point) const {
    const_cast<LazyMeasuredListView*>(this)->executeDelayedItemsLayout();
    // Converts the point to a content position; points outside the rows or the viewport's width
    // hit no index.
    const qint64 y = qint64(point.y()) + verticalOffset();
    if (!Current() || layout_.Rows() == 0 || y < 0 || y >= layout_.total || point.x() < 0 ||
        point.x() >= viewport()->width())
        return {};
    return model()->index(layout_.RowAt(y), 0, rootIndex());
}

// Heights used here are the layout's, which may still be estimates for rows off screen. Example:
// row top 100, height 50, view 200; at value 0 nothing moves for EnsureVisible, at value 120 it
// scrolls to 100.
void LazyMeasuredListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    executeDelayedItemsLayout();
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= layout_.Rows()) return;
    const qint64 top = layout_.Top(index.row());
    const qint64 height = layout_.heights[size_t(index.row())];
    const qint64 view = viewport()->height();
    const qint64 value = verticalOffset();
    qint64 target = value;
    switch (hint) {
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + height - view;
        break;
    case PositionAtCenter:
        target = top + (height - view) / 2;
        break;
    case EnsureVisible:
        // A row taller than the view is aligned by its top, so its start stays visible.
        if (top < value || height > view)
            target = top;
        else if (top + height > value + view)
            target = top + height - view;
        break;
    }
    // A scroll bar change calls scrollContentsBy, which measures rows that came into view.
    verticalScrollBar()->setValue(ClampToInt(target));
}

QModelIndex LazyMeasuredListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    executeDelayedItemsLayout();
    const int rows = layout_.Rows();
    if (!Current() || rows == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    // A current index beyond the laid-out rows is treated as the last row.
    const int row = std::min(current.row(), rows - 1);
    int next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MovePageUp:
        // Pages move by one viewport height from the current row's top; RowAt clamps past either
        // end to the first or last row.
        next = layout_.RowAt(layout_.Top(row) - viewport()->height());
        break;
    case MovePageDown:
        next = layout_.RowAt(layout_.Top(row) + viewport()->height());
        break;
    default:
        break;
    }
    return model()->index(std::clamp(next, 0, rows - 1), 0, rootIndex());
}

// The rect's vertical extent becomes one contiguous range of rows; its horizontal extent is
// ignored. The selection is passed on even when empty, so a command such as Clear still takes
// effect.
void LazyMeasuredListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) return;
    const QRect r = rect.normalized();
    const qint64 top = qint64(r.top()) + verticalOffset();
    const qint64 bottom = qint64(r.bottom()) + verticalOffset();
    QItemSelection selection;
    if (Current() && layout_.Rows() > 0 && bottom >= 0 && top < layout_.total)
        selection.select(model()->index(layout_.RowAt(top), 0, rootIndex()),
                         model()->index(layout_.RowAt(bottom), 0, rootIndex()));
    selectionModel()->select(selection, command);
}

// Only the rows in view count; each range becomes one rect from its first to its last visible row.
QRegion LazyMeasuredListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    if (layout_.Rows() == 0) return region;
    const int first = layout_.RowAt(verticalOffset());
    const int last = layout_.RowAt(qint64(verticalOffset()) + viewport()->height());
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > 0) continue;
        const int from = std::max(range.top(), first);
        const int to = std::min(range.bottom(), last);
        if (from <= to) region += RowRect(from).united(RowRect(to));
    }
    return region;
}

void LazyMeasuredListView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    bar->setSingleStep(kSingleStep);
    bar->setPageStep(view);
    // The range ends where the last row's bottom meets the viewport's bottom; a list shorter than
    // the view cannot scroll.
    bar->setRange(0, ClampToInt(std::max<qint64>(0, layout_.total - view)));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

// ---- Laying out ------------------------------------------------------------------------

LazyMeasuredListView::Anchor LazyMeasuredListView::TopAnchor() const {
    Anchor anchor;
    const QScrollBar* bar = verticalScrollBar();
    // A list that cannot scroll has maximum 0 and is never held at the bottom.
    anchor.atBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    if (layout_.Rows() == 0) return anchor;
    const int top = bar->value();
    anchor.row = layout_.RowAt(top);
    // `offset` is how far the top row is scrolled past its own top, so restoring it keeps the
    // shown pixels steady when heights above change.
    anchor.offset = ClampToInt(top - layout_.Top(anchor.row));
    return anchor;
}

// Must follow updateGeometries, so that maximum and range reflect the new total.
void LazyMeasuredListView::Restore(const Anchor& anchor) {
    QScrollBar* bar = verticalScrollBar();
    if (anchor.atBottom) {
        bar->setValue(bar->maximum());
        return;
    }
    if (anchor.row < 0 || anchor.row >= layout_.Rows()) return;
    bar->setValue(ClampToInt(layout_.Top(anchor.row) + anchor.offset));
}

// Measures from half a viewport above the view to half below it. With a view of 600 at offset
// 1000, that is the rows covering 700..1900. Rows already measured are skipped, and only heights
// that differ from the layout touch the tree.
bool LazyMeasuredListView::MeasureShown() {
    if (!exact_ || !Current() || layout_.Rows() == 0) return false;
    const int width = layout_.width;
    const qint64 height = viewport()->height();
    const qint64 top = verticalOffset();
    const int first = layout_.RowAt(top - height / 2);
    const int last = layout_.RowAt(top + height + height / 2);
    Heights& heights = At(width);
    bool changed = false;
    for (int row = first; row <= last && size_t(row) < heights.rows.size(); ++row) {
        int& h = heights.rows[size_t(row)];
        if (h > 0) continue;
        exactMeasures_ += 1;
        h = std::max(1, exact_(row, width));
        if (h != layout_.heights[size_t(row)]) {
            layout_.Set(row, h);
            changed = true;
        }
    }
    // A changed total changes the scroll bar's range.
    if (changed) updateGeometries();
    return changed;
}

// Each Restore can bring other rows into view, which the next MeasureShown measures. The loop
// stops at the first round that changes nothing, or after kRounds; the final Restore places the
// anchor after the last round's changes.
void LazyMeasuredListView::Settle(const Anchor& anchor) {
    for (int round = 0; round < kRounds; ++round) {
        Restore(anchor);
        if (!MeasureShown()) return;
    }
    Restore(anchor);
}

void LazyMeasuredListView::doItemsLayout() {
    // A layout requested while settling would rebuild the layout that Settle is still measuring,
    // so it is skipped.
    if (settling_) return;
    // The top row of the layout being replaced; the first row when the rows were replaced.
    const Anchor anchor = fromStart_ ? Anchor{0, 0, false} : TopAnchor();
    fromStart_ = false;
    QAbstractItemView::doItemsLayout(); // this layout is no longer pending
    settling_ = true;
    const int width = viewport()->width();
    // Each row's height comes from the cache at this width, or from RowHeight's estimate or exact
    // measurement.
    std::vector<int> heights(static_cast<size_t>(ModelRows()));
    for (size_t row = 0; row < heights.size(); ++row)
        heights[row] = RowHeight(int(row), width);
    layout_.width = width;
    layout_.Build(std::move(heights));
    updateGeometries();
    Settle(anchor);
    settling_ = false;
    // A scroll bar that came or went on the way changed the width: once more at the new one.
    if (layout_.width != viewport()->width()) scheduleDelayedItemsLayout();
    viewport()->update();
}

void LazyMeasuredListView::resizeEvent(QResizeEvent* event) {
    // The anchor is taken before the base class updates geometry for the new size.
    const Anchor anchor = TopAnchor();
    QAbstractItemView::resizeEvent(event);
    // Heights follow the width; a new height shows other rows, measured in place.
    if (event->size().width() != layout_.width) {
        scheduleDelayedItemsLayout();
    } else if (!settling_ && Current()) {
        settling_ = true;
        Settle(anchor);
        settling_ = false;
    }
}

void LazyMeasuredListView::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    // Rows just replaced, or at another width, are settled by their pending layout.
    if (settling_ || fromStart_ || dy == 0 || layout_.width != viewport()->width()) return;
    settling_ = true;
    // The anchor is taken after the scroll, so rows measured above the new top row do not shift
    // what is now shown.
    const Anchor anchor = TopAnchor();
    if (MeasureShown()) {
        Settle(anchor);
        viewport()->update();
    }
    settling_ = false;
}

// ---- Painting --------------------------------------------------------------------------

void LazyMeasuredListView::paintEvent(QPaintEvent* event) {
    // Rows that changed are painted once laid out.
    if (!Current() || layout_.Rows() == 0) return;
    // Paints only the exposed area, starting from the row that holds its top edge.
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QItemSelectionModel* selections = selectionModel();
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus() || viewport()->hasFocus();
    const QRect area = event->rect();
    const int width = viewport()->width();
    const int offset = verticalOffset();
    const int first = layout_.RowAt(qint64(area.top()) + offset);
    // The top is accumulated row by row rather than computed with Top() for each row.
    qint64 top = layout_.Top(first) - offset;
    for (int row = first; row < layout_.Rows(); ++row) {
        // Rows below the exposed area are not painted.
        if (top > area.bottom()) break;
        const int height = layout_.heights[size_t(row)];
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = QRect(0, ClampToInt(top), width, height);
        // The delegate learns selection and focus only through the option's state; `focus` covers
        // focus on either the view or its viewport.
        if (selections && selections->isSelected(index)) option.state |= QStyle::State_Selected;
        if (focus && index == current) option.state |= QStyle::State_HasFocus;
        if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index))
            delegate->paint(&painter, option, index);
        top += height;
    }
}
