#include "gui/LazyMeasuredListView.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace {

// Widths whose heights are kept: a splitter drag passes many, a resize back finds its own.
constexpr size_t kWidths = 6;
// Rounds of measuring and laying out after one change; each round measures only rows
// that came into view through the last one, so two or three suffice.
constexpr int kRounds = 8;

} // namespace

LazyMeasuredListView::LazyMeasuredListView(QWidget* parent) : QListView(parent) {}

void LazyMeasuredListView::SetMeasures(Measure exact, Measure estimate) {
    exact_ = std::move(exact);
    estimate_ = std::move(estimate);
    Remeasure();
}

void LazyMeasuredListView::setModel(QAbstractItemModel* model) {
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    Forget();
    fromStart_ = true;
    QListView::setModel(model);
    if (!model) return;
    // Rows that change take their heights with them; new rows altogether are shown from
    // their start.
    auto forget = [this] { Forget(); };
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        Forget();
        fromStart_ = true;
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

LazyMeasuredListView::Heights& LazyMeasuredListView::At(int width) const {
    const size_t rows = model() ? size_t(std::max(0, model()->rowCount(rootIndex()))) : 0;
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

int LazyMeasuredListView::RowAt(int y) const {
    // By the rows' tops alone: the height a row reports follows the width at the time of
    // asking, its top the layout in force.
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    int low = 0, high = rows - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (rectForIndex(model()->index(mid, modelColumn(), rootIndex())).top() <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

LazyMeasuredListView::Anchor LazyMeasuredListView::TopAnchor() const {
    Anchor anchor;
    const QScrollBar* bar = verticalScrollBar();
    anchor.atBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    if (!model() || model()->rowCount(rootIndex()) == 0) return anchor;
    const int top = bar->value();
    const int row = RowAt(top);
    const QRect r = rectForIndex(model()->index(row, modelColumn(), rootIndex()));
    if (!r.isValid()) return anchor;
    anchor.row = row;
    anchor.offset = top - r.top();
    return anchor;
}

void LazyMeasuredListView::Restore(const Anchor& anchor) {
    QScrollBar* bar = verticalScrollBar();
    if (anchor.atBottom) {
        bar->setValue(bar->maximum());
        return;
    }
    if (anchor.row < 0 || !model() || anchor.row >= model()->rowCount(rootIndex())) return;
    const QRect r = rectForIndex(model()->index(anchor.row, modelColumn(), rootIndex()));
    if (r.isValid()) bar->setValue(r.top() + anchor.offset);
}

bool LazyMeasuredListView::MeasureShown() {
    if (!exact_ || !model() || model()->rowCount(rootIndex()) == 0) return false;
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int top = verticalScrollBar()->value();
    const int first = RowAt(top - height / 2);
    const int last = RowAt(top + height + height / 2);
    Heights& heights = At(width);
    bool changed = false;
    for (int row = first; row <= last && size_t(row) < heights.rows.size(); ++row) {
        int& h = heights.rows[size_t(row)];
        if (h > 0) continue;
        const int laidOut = rectForIndex(model()->index(row, modelColumn(), rootIndex())).height();
        exactMeasures_ += 1;
        h = std::max(1, exact_(row, width));
        changed = changed || h != laidOut;
    }
    return changed;
}

void LazyMeasuredListView::Settle(const Anchor& anchor) {
    for (int round = 0; round < kRounds; ++round) {
        Restore(anchor);
        if (!MeasureShown()) return;
        QListView::doItemsLayout();
    }
    Restore(anchor);
}

void LazyMeasuredListView::doItemsLayout() {
    if (settling_) {
        QListView::doItemsLayout();
        return;
    }
    settling_ = true;
    // The top row of the layout being replaced; the first row when the rows were replaced.
    const Anchor anchor = fromStart_ ? Anchor{0, 0, false} : TopAnchor();
    fromStart_ = false;
    QListView::doItemsLayout();
    Settle(anchor);
    settling_ = false;
}

void LazyMeasuredListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Heights follow the width: a plain list keeps its layout when only the width changes.
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void LazyMeasuredListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Rows just replaced are settled by their pending layout.
    if (settling_ || fromStart_ || dy == 0) return;
    settling_ = true;
    const Anchor anchor = TopAnchor();
    if (MeasureShown()) {
        QListView::doItemsLayout();
        Settle(anchor);
    }
    settling_ = false;
}
