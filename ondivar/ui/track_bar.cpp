/*
 * Paints a slider in two passes: the style draws the groove and the thumb, then the ticks are
 * drawn by hand in a colour taken from the palette. Both passes start from one style option, and
 * the tick positions come from asking the style where the thumb would be at each value, so ticks
 * and thumb agree under whatever style is in use.
 */
#include "ondivar/ui/track_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ondivar::ui {

namespace {

constexpr int kTickLength = 4;
constexpr int kTickGap = 2;  // between a tick and the thumb's reach

// The mean of each channel, rounded down: 0 and 255 give 127.
QColor halfway(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

}  // namespace

TrackBar::TrackBar(QWidget* parent, Qt::Orientation orientation) : QSlider(orientation, parent) {}

QColor TrackBar::tickColor() const {
    return halfway(palette().color(QPalette::WindowText), palette().color(QPalette::Window));
}

void TrackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The style's own tick marks are left out here, or they would show beside the ones drawn
    // below.
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    QStyleOptionSlider drawn = option;
    adjustDrawing(drawn);  // draws the thumb where `option` has it
    style()->drawComplexControl(QStyle::CC_Slider, &drawn, &painter, this);
    if (tickPosition() == NoTicks || tickInterval() <= 0) return;

    // Each tick stands where the thumb's middle is at its value, beside the thumb's reach.
    painter.setPen(QPen(tickColor(), 1));
    // Taken from `option`, not from `drawn`, so a subclass's changes to the drawing do not move
    // the ticks.
    const QRect reach = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool before = tickPosition() == TicksAbove || tickPosition() == TicksBothSides;  // above = left
    const bool after = tickPosition() == TicksBelow || tickPosition() == TicksBothSides;
    const int step = tickInterval();
    // Counts from the minimum: a range of 0 to 10 with an interval of 4 has ticks at 0, 4 and 8,
    // and none at 10.
    for (int v = minimum(); v <= maximum(); v += step) {
        QStyleOptionSlider at = option;
        at.sliderPosition = at.sliderValue = v;
        const QPoint middle =
            style()->subControlRect(QStyle::CC_Slider, &at, QStyle::SC_SliderHandle, this).center();
        if (orientation() == Qt::Vertical) {
            // With the thumb's left edge at 20 the tick covers x 14 to 17, which leaves the two
            // pixels 18 and 19 free.
            if (before) painter.drawLine(reach.left() - kTickGap - kTickLength, middle.y(), reach.left() - kTickGap - 1, middle.y());
            if (after) painter.drawLine(reach.right() + kTickGap + 1, middle.y(), reach.right() + kTickGap + kTickLength, middle.y());
        } else {
            if (before) painter.drawLine(middle.x(), reach.top() - kTickGap - kTickLength, middle.x(), reach.top() - kTickGap - 1);
            if (after) painter.drawLine(middle.x(), reach.bottom() + kTickGap + 1, middle.x(), reach.bottom() + kTickGap + kTickLength);
        }
    }
}

}  // namespace ondivar::ui
