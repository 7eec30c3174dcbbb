/*
 * Draws a bar of LEDs from rectangles worked out ahead of time. The setters that change the
 * geometry call layoutLeds(), which fills leds_; paintEvent() and span() only read it.
 * setPosition() repaints just the LEDs whose state differs, while the other setters ask for a full
 * repaint. litCount() turns the position into a number of LEDs, and zone() picks an LED's colour
 * from the two start indices.
 */
#include "ondivar/ui/led_meter.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace ondivar::ui {

namespace {

const QColor kBackground{0, 0, 0};

// A dark LED keeps a third of its colour: clearly off, still showing its zone.
QColor dimmed(const QColor& c) { return QColor(c.red() / 3, c.green() / 3, c.blue() / 3); }

}  // namespace

LedMeter::LedMeter(QWidget* parent) : QWidget(parent), leds_(16) {
    // Qt does not clear an opaque widget before painting, so paintEvent() has to fill the
    // background itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setColors(QColor(0, 160, 255), QColor(0, 255, 0), QColor(255, 64, 64));
}

void LedMeter::setDirection(Direction d) {
    direction_ = d;
    layoutLeds();
    update();
}

void LedMeter::setLedCount(int count) {
    leds_.resize(static_cast<std::size_t>(std::max(count, 1)));
    layoutLeds();
    update();
}

void LedMeter::setRange(int min, int max) {
    min_ = min;
    // At least one step wide, which keeps zero out of litCount()'s divisor.
    max_ = std::max(max, min + 1);
    update();
    setPosition(position_);
}

void LedMeter::setPosition(int position) {
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    const int lit_before = litCount();
    position_ = position;
    const int lit_after = litCount();
    // Going from 5 lit to 8 repaints LEDs 5, 6 and 7 only. The accessibility event below goes out
    // even when no LED changes.
    if (lit_after != lit_before) update(span(std::min(lit_before, lit_after), std::max(lit_before, lit_after)));
    QAccessibleValueChangeEvent event(this, position_);
    QAccessible::updateAccessibility(&event);
}

int LedMeter::litCount() const {
    // Multiplied before dividing, in long long so that the product does not overflow: position 50
    // of 0 to 100 with 16 LEDs gives 800 / 100 = 8.
    return static_cast<int>(static_cast<long long>(position_ - min_) * ledCount() / (max_ - min_));
}

void LedMeter::setColors(const QColor& color1, const QColor& color2, const QColor& color3) {
    lit_[0] = color1;
    lit_[1] = color2;
    lit_[2] = color3;
    for (int i = 0; i < 3; ++i) dark_[i] = dimmed(lit_[i]);
    update();
}

void LedMeter::setStartColor2(int led) {
    start2_ = led;
    update();
}

void LedMeter::setStartColor3(int led) {
    start3_ = led;
    update();
}

int LedMeter::zone(int index) const {
    // Colour 3 is tested first, so it wins where the zones overlap. With starts 9 and 14, LED 8 is
    // in zone 0, LED 9 in zone 1 and LED 14 in zone 2.
    if (index >= start3_) return 2;
    if (index >= start2_) return 1;
    return 0;
}

QColor LedMeter::litColor(int index) const { return lit_[zone(index)]; }
QColor LedMeter::darkColor(int index) const { return dark_[zone(index)]; }

void LedMeter::setBevel(Bevel bevel) {
    bevel_ = bevel;
    layoutLeds();
    update();
}

QSize LedMeter::sizeHint() const {
    const bool vertical = direction_ == Direction::Up || direction_ == Direction::Down;
    const int length = ledCount() * 9 + 2 * bevel_width(bevel_) + 1;
    return vertical ? QSize(17, length) : QSize(length, 17);
}

void LedMeter::resizeEvent(QResizeEvent*) { layoutLeds(); }

void LedMeter::layoutLeds() {
    // One pixel of black around the LEDs and between them, when there is room.
    const QRect inner = rect().adjusted(bevel_width(bevel_) + 1, bevel_width(bevel_) + 1,
                                        -bevel_width(bevel_) - 1, -bevel_width(bevel_) - 1);
    const bool vertical = direction_ == Direction::Up || direction_ == Direction::Down;
    const int length = vertical ? inner.height() + 1 : inner.width() + 1;  // each LED owns its gap
    const int n = ledCount();
    const int gap = length / n >= 3 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const int from = i * length / n;
        // Both ends come from the same rounded division, so a remainder is spread over the bar. An
        // inner height of 143 gives length 144; with 16 LEDs each step is 9 pixels, 8 of LED and 1
        // of gap.
        const int size = std::max((i + 1) * length / n - from - gap, 1);
        QRect& led = leds_[static_cast<std::size_t>(i)];
        switch (direction_) {
            case Direction::Up:
                led = QRect(inner.left(), inner.bottom() + 1 - from - size, inner.width(), size);
                break;
            case Direction::Down:
                led = QRect(inner.left(), inner.top() + from, inner.width(), size);
                break;
            case Direction::Right:
                led = QRect(inner.left() + from, inner.top(), size, inner.height());
                break;
            case Direction::Left:
                led = QRect(inner.right() + 1 - from - size, inner.top(), size, inner.height());
                break;
        }
    }
}

QRect LedMeter::span(int from, int to) const {
    QRect r;
    for (int i = from; i < to && i < ledCount(); ++i) r |= leds_[static_cast<std::size_t>(i)];
    return r;
}

void LedMeter::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect inner = draw_bevel(p, rect(), bevel_);
    const QRect dirty = event->rect();
    // Black goes down first, since the gaps are simply what the LEDs leave uncovered.
    p.fillRect(inner & dirty, kBackground);
    const int lit = litCount();
    for (int i = 0; i < ledCount(); ++i) {
        const QRect& led = leds_[static_cast<std::size_t>(i)];
        if (!dirty.intersects(led)) continue;
        p.fillRect(led, i < lit ? litColor(i) : darkColor(i));
    }
}

}  // namespace ondivar::ui
