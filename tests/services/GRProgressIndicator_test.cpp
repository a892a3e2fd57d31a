// The themed progress bar, offscreen: fill geometry, one render timer, the slide of a
// growing value, and what a zero value paints.
#include "services/GRProgressIndicator.h"

#include "tests/scan/QtGtestMain.h"

#include <QApplication>
#include <QImage>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Starts from a fully transparent image of the bar's size, so any pixel with non-zero alpha was
// painted by the bar.
QImage Render(GRProgressIndicator& bar) {
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Counts pixels with non-zero alpha.
int PaintedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) ++n;
        }
    }
    return n;
}

} // namespace

TEST(GRProgressIndicator, Defaults) {
    GRProgressIndicator bar;
    EXPECT_EQ(bar.theme(), 2);
    EXPECT_EQ(bar.minValue(), 0);
    EXPECT_EQ(bar.maxValue(), 100);
    EXPECT_EQ(bar.doubleValue(), 0);
    EXPECT_FALSE(bar.isAnimating());
}

// On a 200x20 bar the fill starts at (1,2) with height 17; its width is 200 times the value's
// fraction of the range, rounded to nearest and not clamped: 12.5 gives 25, 0.25 gives 0.5 which
// rounds to 1, 0.2 gives 0.4 which rounds to 0, 150 gives 300 and -10 gives -20, while equal
// bounds give 0 and an indeterminate bar always gives the full 200.
TEST(GRProgressIndicator, FillRectangle) {
    struct Case {
        double min, max, value;
        bool indeterminate;
        int width;
    } cases[] = {
        {0, 100, 0, false, 0},     {0, 100, 50, false, 100},  {0, 100, 100, false, 200},
        {0, 100, 12.5, false, 25}, {0, 100, 0.25, false, 1},  {0, 100, 0.2, false, 0},
        {50, 50, 70, false, 0},    {0, 100, 30, true, 200},   {0, 100, 150, false, 300},
        {10, 20, 15, false, 100},  {0, 100, -10, false, -20},
    };
    for (const auto& tc : cases) {
        GRProgressIndicator bar;
        bar.resize(200, 20);
        bar.setMinValue(tc.min);
        bar.setMaxValue(tc.max);
        bar.setIndeterminate(tc.indeterminate);
        // Sets the displayed value directly, so the rectangle does not wait for a value animation.
        bar.setInternalDoubleValue(tc.value);
        EXPECT_EQ(bar.progressBarRect(), QRect(1, 2, tc.width, 17))
            << tc.min << " " << tc.max << " " << tc.value;
    }
}

TEST(GRProgressIndicator, OneRenderTimer) {
    GRProgressIndicator bar;
    bar.resize(200, 20);
    bar.stopAnimation(); // still: nothing happens
    EXPECT_FALSE(bar.isAnimating());
    // A second start while already animating must not add a second timer, which the single QTimer
    // child below confirms.
    bar.startAnimation();
    bar.startAnimation();
    EXPECT_TRUE(bar.isAnimating());
    const auto timers = bar.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    QSignalSpy ticks(timers[0], &QTimer::timeout);
    // Waits up to two seconds for one tick, after which the step lies between 1 and 30.
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_GE(bar.currentAnimationStep(), 1);
    EXPECT_LE(bar.currentAnimationStep(), 30);
    bar.stopAnimation();
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_FALSE(timers[0]->isActive());
}

TEST(GRProgressIndicator, GrowthSlidesShrinkJumps) {
    GRProgressIndicator bar;
    bar.resize(200, 20);
    // The target value is reported at once while the displayed value is still below it, sliding up
    // until the value animation finishes.
    bar.setDoubleValue(60);
    EXPECT_EQ(bar.doubleValue(), 60);
    EXPECT_LT(bar.internalDoubleValue(), 60);
    QSignalSpy done(bar.valueAnimation(), &QPropertyAnimation::finished);
    ASSERT_TRUE(done.wait(3000));
    EXPECT_EQ(bar.internalDoubleValue(), 60);
    // A smaller value is shown at once, with no animation running.
    bar.setDoubleValue(20);
    EXPECT_EQ(bar.internalDoubleValue(), 20);
    EXPECT_NE(bar.valueAnimation()->state(), QAbstractAnimation::Running);
    // Indeterminate bars never slide.
    bar.setIndeterminate(true);
    bar.setDoubleValue(90);
    EXPECT_EQ(bar.internalDoubleValue(), 90);
}

TEST(GRProgressIndicator, ZeroPaintsNoFill) {
    // Each listed theme must paint nothing at zero, also while indeterminate.
    for (int theme : {1, 2, 3, 4, 5, 9}) {
        GRProgressIndicator bar;
        bar.setTheme(theme);
        bar.resize(200, 20);
        EXPECT_EQ(PaintedPixels(Render(bar)), 0);
        bar.setIndeterminate(true); // the value still decides whether a fill is drawn
        EXPECT_EQ(PaintedPixels(Render(bar)), 0);
        bar.setIndeterminate(false);
        // Both the target and the displayed value are set, so the rendering does not depend on the
        // slide having finished.
        bar.setDoubleValue(50);
        bar.setInternalDoubleValue(50);
        const QImage half = Render(bar);
        EXPECT_GT(PaintedPixels(half), 0) << theme;
        // Half of 200 pixels is filled from the left, so x 50 is painted and x 150 is not.
        EXPECT_NE(qAlpha(half.pixel(50, 10)), 0);
        EXPECT_EQ(qAlpha(half.pixel(150, 10)), 0);
        // Above the maximum: the whole clip.
        bar.setDoubleValue(150);
        bar.setInternalDoubleValue(150);
        EXPECT_NE(qAlpha(Render(bar).pixel(190, 10)), 0);
        // Equal bounds never divide by zero.
        bar.setMaxValue(0);
        EXPECT_EQ(bar.progressBarRect().width(), 0);
        Render(bar);
    }
}

// The download bar fills in the reading direction: from the right in a right-to-left
// layout, its animation with it.
TEST(GRProgressIndicator, FillsFromTheRightInARightToLeftLayout) {
    GRProgressIndicator bar;
    bar.resize(200, 20);
    // 30 of 100 on a 200-pixel bar is a 60-pixel fill: x 20 is inside it from the left and x 180
    // inside it from the right.
    bar.setDoubleValue(30);
    bar.setInternalDoubleValue(30);
    bar.setLayoutDirection(Qt::RightToLeft);
    const QImage image = Render(bar);
    EXPECT_NE(qAlpha(image.pixel(180, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 0);
    bar.setLayoutDirection(Qt::LeftToRight);
    const QImage ltr = Render(bar);
    EXPECT_NE(qAlpha(ltr.pixel(20, 10)), 0);
    EXPECT_EQ(qAlpha(ltr.pixel(180, 10)), 0);
}

// Widgets need a QApplication instance, so the entry point is given that application class.
QT_GTEST_MAIN(QApplication)
