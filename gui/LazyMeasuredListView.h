#pragma once
#include <QAbstractItemView>

#include <functional>
#include <list>
#include <vector>

// A list of rows of differing heights that measures only the rows it shows. A row's
// exact height is costly (wrapped text laid out); the list asks for it only for the rows
// in view and half a screen around them, and gives every other row a cheap estimate.
// What was measured is kept per list width (for the last few widths), so that a resize
// back, or a scroll back, measures nothing again; it is forgotten when the model's rows
// change (reset, inserted, removed, moved, or laid out anew).
//
// The list keeps its own table of row heights, laid out top to bottom at the viewport's
// width, each row as wide as the viewport. A row measured with another height than it
// was laid out with changes that one entry of the table (and the tops below it, in
// logarithmic time): a scroll that brings new rows into view costs those rows, not the
// list's length. Only a change of width (or of the rows) lays every row out again, from
// the heights kept or estimated. After either, the row at the top of the view is kept
// where it was (or the end of the list kept at the bottom when the view was at its end),
// so that what is shown does not jump and every row shown has its exact height.
//
// Rows are painted by the item delegate; its sizeHint() is not asked (a delegate may
// give RowHeight() of its row at the viewport's width for other users).
class LazyMeasuredListView : public QAbstractItemView {
    Q_OBJECT
  public:
    // The height of `row` when the list's rows are `width` wide.
    using Measure = std::function<int(int row, int width)>;

    explicit LazyMeasuredListView(QWidget* parent = nullptr);

    // `exact`: a row's true height; `estimate`: a cheap guess at it.
    void SetMeasures(Measure exact, Measure estimate);
    // The height a row is laid out with at `width`: measured when it was, else estimated.
    int RowHeight(int row, int width) const;
    // Forgets every height (what the rows show changed) and lays the rows out again.
    void Remeasure();
    // Exact measurements asked for so far.
    qint64 ExactMeasures() const { return exactMeasures_; }

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

  protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // The row at the top of the view and how far it is scrolled past; or the end of the
    // list held at the bottom.
    struct Anchor {
        int row = -1;
        int offset = 0;
        bool atBottom = false;
    };
    // Heights at one width: 0 unknown, > 0 measured, < 0 the estimate negated.
    struct Heights {
        int width = 0;
        std::vector<int> rows;
    };
    // The rows as laid out: their heights and a Fenwick tree of them for their tops.
    struct Layout {
        int width = -1;
        std::vector<int> heights;
        std::vector<qint64> tree; // 1-based
        qint64 total = 0;

        int Rows() const { return int(heights.size()); }
        void Build(std::vector<int> rowHeights);
        void Set(int row, int height);
        qint64 Top(int row) const;
        // The row whose span holds content position `y` (the first row above 0, the last
        // below the end); -1 without rows.
        int RowAt(qint64 y) const;
    };

    Anchor TopAnchor() const;
    void Restore(const Anchor& anchor);
    // Measures the unmeasured rows in and around the view; true when any of them was laid
    // out with another height (the layout then has the measured height).
    bool MeasureShown();
    // Restores the anchor and measures until the rows shown are all measured.
    void Settle(const Anchor& anchor);
    // The layout's rows are the model's (no change of rows waits for its layout).
    bool Current() const;
    int ModelRows() const;
    QRect RowRect(int row) const;
    Heights& At(int width) const;
    void Forget();

    Measure exact_, estimate_;
    mutable std::list<Heights> widths_; // the most recently used first
    mutable qint64 exactMeasures_ = 0;
    Layout layout_;
    bool settling_ = false;
    // The rows were replaced: the next layout starts at the first.
    bool fromStart_ = false;
};
