// A list that measures only the rows it shows: what it measures, that every row shown has
// its exact height, that the end stays at the bottom and the top row stays put when the
// width changes, what it keeps per width, what a scroll step costs, and that clicks and
// keys find their rows.
#include "gui/LazyMeasuredListView.h"
#include "tests/kit/QtTestMain.h"
#include "tests/kit/QtWaitUntil.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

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

// Sizes rows as the list says (counting how often it is asked); paints nothing.
class Cell : public QStyledItemDelegate {
  public:
    mutable qint64 hints = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++hints;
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
    qint64 estimateCalls = 0;

    virtual int RowCount() const { return kRows; }
    void SetUp() override {
        model.rows = RowCount();
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setItemDelegate(&cell);
        list.SetMeasures(
            [this](int row, int width) {
                ++exactCalls;
                return Exact(row, width);
            },
            [this](int, int) {
                ++estimateCalls;
                return 50;
            });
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
        for (int row = first; row < model.rows && RowRect(row).top() < list.viewport()->height(); ++row) {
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

// A list ten times longer: what a scroll step costs must not grow with it.
struct LongLazyList : LazyListFixture {
    int RowCount() const override { return 200000; }
    // Every height asked for: of the delegate, exact or estimated.
    qint64 Asked() const { return cell.hints + exactCalls + estimateCalls; }
};

TEST_F(LongLazyList, AScrollStepCostsTheRowsItShows) {
    Settle();
    // Some 40 rows of at least 20 pixels in and around a 400-pixel view: a step asks for
    // the heights of a few dozen rows, never for the list's 200,000.
    constexpr qint64 kBound = 150;
    QScrollBar* bar = list.verticalScrollBar();
    for (const auto action : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderSingleStepAdd,
                              QAbstractSlider::SliderPageStepSub}) {
        for (int step = 0; step < 20; ++step) {
            const qint64 before = Asked();
            bar->triggerAction(action);
            Settle();
            ASSERT_LE(Asked() - before, kBound) << "action " << action << ", step " << step;
            ASSERT_TRUE(ShownRowsAreExact()) << "action " << action << ", step " << step;
        }
    }
    // A jump far down and the end cost the same.
    for (const int row : {150000, model.rows - 1}) {
        const qint64 before = Asked();
        list.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
        Settle();
        EXPECT_LE(Asked() - before, kBound) << row;
        EXPECT_TRUE(ShownRowsAreExact()) << row;
    }
}

TEST_F(LazyListFixture, RandomScrollsAndResizesShowExactRows) {
    // Page and line steps, jumps, drags of the bar and widths in a fixed pseudo-random
    // order; after each every row in view has its exact height right under the one before.
    Settle();
    QScrollBar* bar = list.verticalScrollBar();
    quint32 seed = 12345;
    auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 200; ++step) {
        switch (next(5)) {
        case 0:
            bar->triggerAction(next(2) ? QAbstractSlider::SliderPageStepAdd
                                       : QAbstractSlider::SliderPageStepSub);
            break;
        case 1:
            bar->triggerAction(next(2) ? QAbstractSlider::SliderSingleStepAdd
                                       : QAbstractSlider::SliderSingleStepSub);
            break;
        case 2:
            list.scrollTo(model.index(int(next(quint32(model.rows))), 0),
                          QAbstractItemView::PositionAtCenter);
            break;
        case 3:
            bar->setValue(int(next(quint32(bar->maximum()) + 1)));
            break;
        default:
            list.resize(250 + int(next(400)), 300 + int(next(200)));
            break;
        }
        Settle();
        ASSERT_TRUE(ShownRowsAreExact()) << "step " << step;
    }
}

TEST_F(LazyListFixture, ClicksAndKeysFindTheirRows) {
    Settle();
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.scrollTo(model.index(5000, 0), QAbstractItemView::PositionAtTop);
    Settle();
    // A click in the middle of a row selects that row.
    const QRect third = RowRect(5002);
    ASSERT_EQ(5002, list.indexAt(third.center()).row());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(5002, list.currentIndex().row());
    EXPECT_TRUE(list.selectionModel()->isSelected(model.index(5002, 0)));
    // Keys move the current row, End to the last one, shown whole at the bottom.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(5003, list.currentIndex().row());
    QTest::keyClick(&list, Qt::Key_End);
    Settle();
    EXPECT_EQ(model.rows - 1, list.currentIndex().row());
    EXPECT_EQ(list.viewport()->height() - 1, RowRect(model.rows - 1).bottom());
    EXPECT_TRUE(ShownRowsAreExact());
    QTest::keyClick(&list, Qt::Key_Home);
    Settle();
    EXPECT_EQ(0, list.currentIndex().row());
    EXPECT_EQ(0, RowRect(0).top());
    // Below the last row there is no row.
    list.resize(300, 400);
    model.Reset(3);
    Settle();
    EXPECT_FALSE(list.indexAt(QPoint(10, list.viewport()->height() - 2)).isValid());
}

} // namespace

KIT_QT_TEST_MAIN(QApplication)
