/*
 * Draws a horizontal progress bar whose fill grows from the left over the part of the range
 * reached, in one of six colour themes, with a grey variant while its window is inactive.
 * setDoubleValue eases the drawn value up toward a higher target through a property animation;
 * lower values, and any value in indeterminate mode, are drawn at once. While animating, a 20 ms
 * timer advances a frame counter and repaints, and paintEvent lays a moving overlay on the fill:
 * drifting highlights when determinate, sliding stripes when indeterminate. The fill gradient is
 * cached and rebuilt after a theme, activation or height change.
 */
#include "services/GRProgressIndicator.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Frame interval of the overlay animation; with kSteps frames per cycle the pattern repeats every
// 600 ms (30 × 20).
constexpr int kFrameMs = 20;
// Length of the eased growth toward a higher target value.
constexpr int kGrowthMs = 300;
constexpr int kSteps = 30;
constexpr double kCornerRadius = 8;

} // namespace

GRProgressIndicator::GRProgressIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Runs only between startAnimation and stopAnimation; each tick is one Step.
    renderTimer = new QTimer(this); // owned by this widget
    renderTimer->setInterval(kFrameMs);
    connect(renderTimer, &QTimer::timeout, this, [this] { Step(); });
    // Drives the internalDoubleValue property, so the drawn value trails the target while it
    // grows.
    growth = new QPropertyAnimation(this, "internalDoubleValue", this); // owned by this widget
    growth->setDuration(kGrowthMs);
    setupTheme();
}

GRProgressIndicator::~GRProgressIndicator() = default;

void GRProgressIndicator::setTheme(int theme) {
    themeNumber = theme;
    setupTheme();
    // The cached gradient holds the old theme's colours, so it is dropped and rebuilt on the next
    // paint.
    fillGradient.reset();
}

void GRProgressIndicator::setupTheme() {
    switch (themeNumber) {
    case 1: // slate grey-blue
        gradientColors = {QColor(170, 186, 204), QColor(120, 140, 165), QColor(104, 124, 150),
                          QColor(98, 118, 144), QColor(132, 150, 174)};
        break;
    case 2: // green
        gradientColors = {QColor(150, 226, 140), QColor(86, 196, 74), QColor(64, 178, 54),
                          QColor(58, 166, 50), QColor(98, 204, 86)};
        break;
    case 3: // red
        gradientColors = {QColor(246, 150, 146), QColor(222, 80, 72), QColor(204, 56, 50),
                          QColor(190, 50, 44), QColor(228, 96, 88)};
        break;
    case 4: // pink
        gradientColors = {QColor(250, 184, 214), QColor(238, 120, 176), QColor(226, 96, 160),
                          QColor(214, 88, 150), QColor(240, 134, 186)};
        break;
    case 5: // orange
        gradientColors = {QColor(255, 206, 140), QColor(250, 160, 60), QColor(240, 138, 30),
                          QColor(228, 128, 26), QColor(252, 172, 76)};
        break;
    default: // blue
        gradientColors = {QColor(150, 200, 250), QColor(70, 150, 236), QColor(44, 128, 224),
                          QColor(40, 118, 212), QColor(86, 160, 238)};
        break;
    }
    inactiveColors = {QColor(224, 224, 224), QColor(196, 196, 196), QColor(182, 182, 182),
                      QColor(204, 204, 204)};
    // While animating, the timer repaints every frame anyway.
    if (!animating) update();
}

void GRProgressIndicator::setDoubleValue(double x) {
    // Only rises are eased. From 40 to 70 the drawn value moves over 300 ms, starting wherever
    // internalValue is now, even partway through an earlier growth; a drop to 10 is drawn at once.
    if (x > value && !indeterminate) {
        growth->stop();
        growth->setStartValue(internalValue);
        growth->setEndValue(x);
        growth->start();
    } else {
        growth->stop();
        setInternalDoubleValue(x);
    }
    // value is the target: drawProgressBar tests it, while the bar's width follows internalValue.
    value = x;
}

void GRProgressIndicator::setMinValue(double v) {
    minimum = v;
    update();
}

void GRProgressIndicator::setMaxValue(double v) {
    maximum = v;
    update();
}

void GRProgressIndicator::setIndeterminate(bool flag) {
    indeterminate = flag;
    update();
}

void GRProgressIndicator::setInternalDoubleValue(double v) {
    internalValue = v;
    if (!animating) update();
}

void GRProgressIndicator::startAnimation() {
    if (animating) return;
    animating = true;
    renderTimer->start();
}

void GRProgressIndicator::stopAnimation() {
    if (!animating) return;
    animating = false;
    renderTimer->stop();
    update();
}

void GRProgressIndicator::Step() {
    // Cycles animationStep through 1 to 30, the pixel offset of the overlay pattern.
    if (animationStep >= kSteps) animationStep = 0;
    ++animationStep;
    update();
}

QRect GRProgressIndicator::progressBarRect() const {
    double fraction = 1.0;
    if (!indeterminate) {
        const double span = maximum - minimum;
        // A zero span gives an empty bar instead of a division by zero, and NaN or infinite
        // results also fall back to 0. With range 0 to 100, internalValue 25 and width 220, the
        // fill is 55 pixels wide.
        fraction = span == 0.0 ? 0.0 : (internalValue - minimum) / span;
        if (!std::isfinite(fraction)) fraction = 0.0;
    }
    const double w = std::round(fraction * width());
    // Clamped before the int conversion so an out-of-range value cannot overflow; a negative width
    // gives an empty rectangle, which the draw methods skip.
    const int clamped = int(std::clamp(w, -1.0e6, 1.0e6));
    return QRect(1, 2, clamped, height() - 3);
}

void GRProgressIndicator::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        // Active and inactive windows use different colour sets, so the cached gradient is
        // dropped.
        fillGradient.reset();
        if (!animating) update();
    }
    if (event->type() == QEvent::LayoutDirectionChange) update();
    QWidget::changeEvent(event);
}

const QLinearGradient& GRProgressIndicator::FillGradient() {
    if (!fillGradient) {
        const QRect r = progressBarRect();
        QLinearGradient g(0, r.top(), 0, r.bottom() + 1);
        if (isActiveWindow()) {
            // The sharp change between 0.48 and 0.49 splits the fill into an upper and a lower
            // band.
            const double stops[] = {0, 0.48, 0.49, 0.82, 1};
            for (int i = 0; i < 5; ++i)
                g.setColorAt(stops[i], gradientColors[i]);
        } else {
            const double stops[] = {0, 0.48, 0.49, 1};
            for (int i = 0; i < 4; ++i)
                g.setColorAt(stops[i], inactiveColors[i]);
        }
        fillGradient = g;
        // Remembered so that drawProgressBar can tell when a resize has left the cached gradient
        // at the wrong height.
        gradientHeight = r.height();
    }
    return *fillGradient;
}

void GRProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn mirrored in a right-to-left layout: the fill grows in the reading direction.
    if (isRightToLeft()) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    QPainterPath clip;
    // Clips everything to a rounded rectangle spanning the whole track, so the fill's left end is
    // rounded, and its right end too when it is full.
    clip.addRoundedRect(QRectF(1, 2, width() - 2, progressBarRect().height()), kCornerRadius, kCornerRadius);
    p.setClipPath(clip);
    drawProgressBar(p);
    if (animating) {
        if (indeterminate) {
            drawIndeterminateAnimationStep(p);
        } else {
            drawAnimationStep(p);
        }
    }
}

void GRProgressIndicator::drawProgressBar(QPainter& p) {
    // Tests the target value, not the drawn one, so a bar whose target is 0 or less shows no fill
    // whatever the range.
    if (value <= 0) return;
    const QRect r = progressBarRect();
    if (r.width() <= 0 || r.height() <= 0) return;
    if (r.height() != gradientHeight) fillGradient.reset(); // the gradient spans the bar's height
    p.fillRect(r, FillGradient());

    // Inner shadow along the top and left edges of the fill.
    p.save();
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.drawLine(QPointF(r.left() + 0.5, r.top() + 1.5), QPointF(r.right() + 0.5, r.top() + 1.5));
    p.setPen(QPen(QColor(0, 0, 0, 30), 1));
    p.drawLine(QPointF(r.left() + 0.5, r.top() + 1.5), QPointF(r.left() + 0.5, r.bottom() + 0.5));
    p.restore();

    // A one-pixel line just right of the fill's end.
    QLinearGradient line(0, r.bottom() + 1, 0, r.top());
    line.setColorAt(0, QColor(200, 200, 200));
    line.setColorAt(1, QColor(140, 140, 140));
    p.fillRect(QRect(r.right() + 1, r.top(), 1, r.height()), line);
}

void GRProgressIndicator::drawAnimationStep(QPainter& p) {
    const QRect r = progressBarRect();
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), kCornerRadius, kCornerRadius);
    // Intersected with the track clip from paintEvent, so the highlights stay within the rounded
    // fill.
    p.setClipPath(clip, Qt::IntersectClip);
    // Additive blending brightens the fill under each highlight.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    // One highlight every 20 px from the left. A 220 px fill gives lround(7.33)+2 = 9 ellipses,
    // with left edges at 0, 20, … 160 minus animationStep, so the pattern drifts left one pixel
    // per frame.
    const int count = int(std::lround(r.width() / 30.0)) + 2;
    for (int i = 0; i < count; ++i) {
        const double x = i * 20 - animationStep;
        QRadialGradient g(QPointF(x + 17, height() / 2.0), 12.72);
        g.setColorAt(0, QColor(255, 255, 255, int(0.07 * 255)));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        g.setSpread(QGradient::PadSpread);
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(x, 3, 30, 15));
    }
    p.restore();
}

void GRProgressIndicator::drawIndeterminateAnimationStep(QPainter& p) {
    const QRect r = progressBarRect();
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    QLinearGradient g(0, r.top(), 0, r.bottom() + 1);
    g.setColorAt(0, QColor(255, 255, 255, 90));
    g.setColorAt(0.48, QColor(255, 255, 255, 50));
    g.setColorAt(0.49, QColor(255, 255, 255, 30));
    g.setColorAt(1, QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // Stripes are 33 px apart, start 34 px left of the fill and move right one pixel per frame.
    // Each is 16 px wide and slanted by the bar's height, so it leans at 45 degrees. A 220 px bar
    // gives lround(6.47)+2 = 8 stripes.
    const int count = int(std::lround(r.width() / 34.0)) + 2;
    const double h = r.height();
    for (int i = 0; i < count; ++i) {
        const double x = r.left() - 34 + i * 33 + animationStep;
        QPolygonF stripe;
        stripe << QPointF(x, r.bottom() + 1) << QPointF(x + 16, r.bottom() + 1)
               << QPointF(x + 16 + h, r.top()) << QPointF(x + h, r.top());
        p.drawPolygon(stripe);
    }
    p.restore();
}
