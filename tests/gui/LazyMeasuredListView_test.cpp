// A list that measures only the rows it shows: what it measures, that every row shown has
// its exact height, that the end stays at the bottom and the top row stays put when the
// width changes, and what it keeps per width.
#include "gui/LazyMeasuredListView.h"
#include "tests/kit/QtTestMain.h"
#include "tests/kit/QtWaitUntil.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

class Rows : public QAbstractListModel {
  public:
    int rows = 0;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void Reset(int n) {
        beginResetModel();
        rows = n;
        endResetModel();
    }
};

// Sizes rows as the list says; paints nothing.
class Cell : public QStyledItemDelegate {
  public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* list = qobject_cast<const LazyMeasuredListView*>(option.widget);
        return QSize(1, list->RowHeight(index.row(), list->viewport()->width()));
    }
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// Rows 20 to 90 high, shorter in a wider list; every estimate says 50.
int Exact(int row, int width) {
    return 20 + (row * 37 % 8) * 10 - (width > 400 ? 10 : 0);
}

struct LazyListFixture : ::testing::Test {
    static constexpr int kRows = 20000;
    Rows model;
    Cell cell;
    LazyMeasuredListView list;
    int exactCalls = 0;

    void SetUp() override {
        model.rows = kRows;
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setResizeMode(QListView::Adjust);
        list.setItemDelegate(&cell);
        list.SetMeasures(
            [this](int row, int width) {
                ++exactCalls;
                return Exact(row, width);
            },
            [](int, int) { return 50; });
        list.setModel(&model);
        list.resize(300, 400);
        list.show();
    }
    void TearDown() override { list.setModel(nullptr); }

    QRect RowRect(int row) const { return list.visualRect(model.index(row, 0)); }
    // The rows in view, each as tall as measured and each right under the one before.
    ::testing::AssertionResult ShownRowsAreExact() const {
        const int width = list.viewport()->width();
        const int first = list.indexAt(QPoint(0, 0)).row();
        if (first < 0) return ::testing::AssertionFailure() << "no row at the top";
        for (int row = first; row < kRows && RowRect(row).top() < list.viewport()->height(); ++row) {
            if (RowRect(row).height() != Exact(row, width))
                return ::testing::AssertionFailure() << "row " << row << " is " << RowRect(row).height()
                                                     << " high, not " << Exact(row, width);
            if (row > first && RowRect(row).top() != RowRect(row - 1).bottom() + 1)
                return ::testing::AssertionFailure() << "row " << row << " does not follow the one before";
        }
        return ::testing::AssertionSuccess();
    }
    void Settle() {
        QCoreApplication::processEvents();
        list.indexAt(QPoint(0, 0)); // runs a pending layout
        QCoreApplication::processEvents();
    }
};

TEST_F(LazyListFixture, MeasuresOnlyWhatItShows) {
    Settle();
    // A 400-pixel view and half a view around it: some 40 rows of at least 20 pixels.
    EXPECT_LE(exactCalls, 60);
    EXPECT_EQ(exactCalls, list.ExactMeasures());
    EXPECT_TRUE(ShownRowsAreExact());
    EXPECT_EQ(0, RowRect(0).top());

    // Jumping to the middle and to the end measures about one screen more each.
    for (const int row : {kRows / 2, kRows - 1}) {
        list.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
        Settle();
        EXPECT_TRUE(ShownRowsAreExact()) << row;
    }
    EXPECT_LE(exactCalls, 180);
}

TEST_F(LazyListFixture, TheEndStaysAtTheBottom) {
    Settle();
    list.scrollToBottom();
    Settle();
    const QRect last = RowRect(kRows - 1);
    EXPECT_EQ(list.viewport()->height() - 1, last.bottom());
    EXPECT_EQ(Exact(kRows - 1, list.viewport()->width()), last.height());
    EXPECT_TRUE(ShownRowsAreExact());
    // Made wider, the rows shorten: the end is still at the bottom.
    list.resize(600, 400);
    Settle();
    EXPECT_EQ(list.viewport()->height() - 1, RowRect(kRows - 1).bottom());
    EXPECT_TRUE(ShownRowsAreExact());
}

TEST_F(LazyListFixture, TheTopRowStaysWhenTheWidthChanges) {
    Settle();
    const int row = 12345;
    list.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
    Settle();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + 7); // 7 pixels into it
    Settle();
    ASSERT_EQ(-7, RowRect(row).top());
    for (const int width : {600, 350, 600}) {
        list.resize(width, 400);
        Settle();
        EXPECT_EQ(-7, RowRect(row).top()) << width;
        EXPECT_TRUE(ShownRowsAreExact()) << width;
    }
}

TEST_F(LazyListFixture, HeightsAreKeptPerWidthUntilTheRowsChange) {
    Settle();
    list.resize(600, 400);
    Settle();
    list.resize(300, 400);
    Settle();
    // Back at both widths: nothing measured again.
    const int measured = exactCalls;
    list.resize(600, 400);
    Settle();
    list.resize(300, 400);
    Settle();
    EXPECT_EQ(measured, exactCalls);
    EXPECT_TRUE(ShownRowsAreExact());

    // New rows: measured afresh.
    model.Reset(kRows / 2);
    Settle();
    EXPECT_GT(exactCalls, measured);
    EXPECT_TRUE(ShownRowsAreExact());
}

} // namespace

KIT_QT_TEST_MAIN(QApplication)
