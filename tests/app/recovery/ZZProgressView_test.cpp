// The scan progress bar: the progress kept within the total, the fill width following
// it (also across a resize), and a total of 0 that leaves text and bar alone.
#include "app/recovery/ZZProgressView.h"

#include "tests/kit/FakeAppearance.h"
#include "tests/kit/QtTestMain.h"

#include <QApplication>
#include <QImage>

namespace {

// Each case gives the progress passed in, the progress the view is expected to keep, and the fill
// width in pixels on a bar 200 wide with the default total of 100.
struct ClampCase {
    const char* label;
    double progress;
    double stored;
    int width;
};

TEST(ZZProgressViewTest, ProgressIsClampedToTheTotal) {
    ZZProgressView view;
    view.resize(200, 20);
    // The fill width is the kept progress as a share of the total times the bar width: 25 of 100
    // on 200 pixels gives 50, and 150 is held to 100, so it gives the full 200.
    const ClampCase cases[] = {
        {"half", 50, 50, 100},  {"above the total", 150, 100, 200},
        {"negative", -5, 0, 0}, {"total", 100, 100, 200},
        {"zero", 0, 0, 0},      {"quarter", 25, 25, 50},
    };
    // One view serves every case, so each case also checks that a smaller value after a larger one
    // shrinks the fill again.
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.label);
        view.setProgress(c.progress, "text");
        EXPECT_DOUBLE_EQ(c.stored, view.getProgress());
        EXPECT_EQ(c.width, view.FillWidth());
        EXPECT_EQ("text", view.Text().toStdString());
    }
}

TEST(ZZProgressViewTest, StartsAtZeroOfAHundred) {
    ZZProgressView view;
    EXPECT_DOUBLE_EQ(100, view.getTotatProgress());
    EXPECT_DOUBLE_EQ(0, view.getProgress());
    EXPECT_FALSE(view.Text().isEmpty());
}

// Both a total of 0 and a negative total are checked. After either one, the stored progress reads
// 0, but the later call changes neither the text nor the 80-pixel fill left by 40 of 100.
TEST(ZZProgressViewTest, TotalOfZeroKeepsTextAndBar) {
    for (double total : {0.0, -1.0}) {
        SCOPED_TRACE(total);
        ZZProgressView view;
        view.resize(200, 20);
        view.setProgress(40, "before");
        view.setTotatProgress(total);
        view.setProgress(30, "after");
        EXPECT_DOUBLE_EQ(0, view.getProgress());
        EXPECT_EQ("before", view.Text().toStdString());
        EXPECT_EQ(80, view.FillWidth());
    }
}

// ShowText replaces only the text. The progress and the fill keep their values.
TEST(ZZProgressViewTest, ShowTextLeavesTheBar) {
    ZZProgressView view;
    view.resize(200, 20);
    view.setProgress(40, "before");
    view.ShowText("counting");
    EXPECT_EQ("counting", view.Text().toStdString());
    EXPECT_EQ(80, view.FillWidth());
    EXPECT_DOUBLE_EQ(40, view.getProgress());
}

TEST(ZZProgressViewTest, ShowTitleEmptiesTheBar) {
    ZZProgressView view;
    view.resize(200, 20);
    view.setProgress(50, "half");
    view.ShowTitle("title");
    EXPECT_EQ(0, view.FillWidth());
    EXPECT_DOUBLE_EQ(0, view.getProgress());
    EXPECT_EQ("title", view.Text().toStdString());
}

TEST(ZZProgressViewTest, HideAndShowAgain) {
    ZZProgressView view;
    view.show();
    // HiddenRogress hides the fill, and InitProgressTitle shows it again with empty text; the view
    // is shown first so that visibility can be tested.
    view.HiddenRogress();
    EXPECT_FALSE(view.FillVisible());
    view.InitProgressTitle();
    EXPECT_TRUE(view.FillVisible());
    EXPECT_EQ("", view.Text().toStdString());
}

TEST(ZZProgressViewTest, ResizeKeepsTheProgressWidth) {
    ZZProgressView view;
    view.resize(200, 20);
    view.setProgress(50, "half");
    // Processing events after showing lets the resize reach the view. The fill then follows the
    // new width: 50 of 100 on 400 pixels is 200.
    view.resize(400, 30);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(200, view.FillWidth());
}

TEST(ZZProgressViewTest, RenderShowsTheFillUpToItsEdge) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        kit::FakeAppearance appearance(dark);
        ZZProgressView view;
        view.resize(200, 20);
        view.setProgress(25, "");
        const QImage image = view.grab().toImage();
        // With a fill 50 wide, column 48 lies inside it and column 53 outside. In the light
        // appearance the fill is clearly blue, and in the dark one it is close to grey.
        const QColor inside = image.pixelColor(48, 10);
        const QColor outside = image.pixelColor(53, 10);
        EXPECT_NE(inside, outside);
        if (!dark)
            EXPECT_GT(inside.blue() - inside.red(), 20);
        else
            EXPECT_LT(std::abs(inside.blue() - inside.red()), 5);
    }
}

// In a right-to-left layout (Arabic) the bar fills from the right, also when the layout
// direction changes under a bar already filled and across a resize.
TEST(ZZProgressViewTest, FillsInTheReadingDirection) {
    ZZProgressView view;
    view.resize(200, 20);
    view.setProgress(25, "");
    EXPECT_EQ(QRect(0, 0, 50, 20), view.FillGeometry());
    view.setLayoutDirection(Qt::RightToLeft);
    // Right to left, the same 50-pixel fill moves to the right edge, starting at 200 − 50 = 150.
    EXPECT_EQ(QRect(150, 0, 50, 20), view.FillGeometry());
    view.setProgress(50, "");
    EXPECT_EQ(QRect(100, 0, 100, 20), view.FillGeometry());
    view.resize(400, 20);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(QRect(200, 0, 200, 20), view.FillGeometry());
    const QImage image = view.grab().toImage();
    EXPECT_NE(image.pixelColor(390, 10), image.pixelColor(10, 10)); // filled on the right only
    view.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(QRect(0, 0, 200, 20), view.FillGeometry());
}

} // namespace

// The views here are widgets, so this test needs a full QApplication.
KIT_QT_TEST_MAIN(QApplication)
