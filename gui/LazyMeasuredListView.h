#pragma once
#include <QListView>

#include <functional>
#include <list>
#include <vector>

// A list of rows of differing heights that measures only the rows it shows. A row's
// exact height is costly (wrapped text laid out); the list asks for it only for the rows
// in view and half a screen around them, and gives every other row a cheap estimate.
// What was measured is kept per list width (for the last few widths), so that a resize
// back, or a scroll back, measures nothing again; it is forgotten when the model's rows
// change (reset, inserted, removed, moved, or laid out anew). When measured rows turn
// out taller or shorter than their estimate, the rows are laid out again with the row at
// the top of the view kept where it was (or the end of the list kept at the bottom when
// the view was at its end), so that what is shown does not jump and every row shown has
// its exact height.
//
// The item delegate's sizeHint() gives RowHeight() of its row at the viewport's width.
class LazyMeasuredListView : public QListView {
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

  protected:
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

    Anchor TopAnchor() const;
    void Restore(const Anchor& anchor);
    // Measures the unmeasured rows in and around the view; true when any of them was laid
    // out with another height.
    bool MeasureShown();
    // Restores the anchor and measures until the rows shown are all measured.
    void Settle(const Anchor& anchor);
    // The last row whose top lies at or above content position `y` (the first row when none).
    int RowAt(int y) const;
    Heights& At(int width) const;
    void Forget();

    Measure exact_, estimate_;
    mutable std::list<Heights> widths_; // the most recently used first
    mutable qint64 exactMeasures_ = 0;
    bool settling_ = false;
    // The rows were replaced: the next layout starts at the first.
    bool fromStart_ = false;
};
