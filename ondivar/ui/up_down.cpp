/*
 * Keeps a position within a range and draws the two arrows that move it. Mouse presses and arrow
 * keys go through click(), assistive technology through choosePosition(), and code through
 * setPosition() or setRange(). All of them end in changePosition(), which stores the value and
 * announces it. The two user paths emit clicked() only after that, so a slot reads the new
 * position.
 */
#include "ondivar/ui/up_down.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

#include "ondivar/ui/bevel.h"

namespace ondivar::ui {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background first, so the two button rectangles must cover the whole
    // widget between them.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UpDown::setRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    changePosition(std::clamp(position_, min_, max_));
}

void UpDown::setPosition(int position) { changePosition(std::clamp(position, min_, max_)); }

void UpDown::setWrap(bool wrap) { wrap_ = wrap; }

void UpDown::changePosition(int position) {
    // An unchanged value is not announced again.
    if (position == position_) return;
    position_ = position;
    QAccessibleValueChangeEvent event(this, position_);
    QAccessible::updateAccessibility(&event);
}

void UpDown::click(Button button) {
    // With a range of 0 to 59, Up at 59 gives 60, which becomes 0 with wrapping and 59 without. In
    // both cases clicked() follows, even if the position stayed where it was.
    int next = position_ + (button == Button::Up ? 1 : -1);
    if (next > max_) next = wrap_ ? min_ : max_;
    if (next < min_) next = wrap_ ? max_ : min_;
    changePosition(next);
    emit clicked(button);
}

void UpDown::choosePosition(int position) {
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    // Must be worked out before changePosition() overwrites the old position.
    const Button moved = position > position_ ? Button::Up : Button::Down;
    changePosition(position);
    emit clicked(moved);
}

QSize UpDown::sizeHint() const { return {16, 24}; }

QRect UpDown::buttonRect(Button button) const {
    // An odd height gives its spare row to the lower button: 25 splits into 12 and 13.
    // mousePressEvent() divides at the same row.
    const int half = height() / 2;
    return button == Button::Up ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
}

void UpDown::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_button_ = event->position().y() < height() / 2 ? Button::Up : Button::Down;
    pressed_ = true;
    update();
    // The button acts as it goes down, as such arrows always have.
    click(pressed_button_);
}

void UpDown::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up: click(Button::Up); break;
        case Qt::Key_Down: click(Button::Down); break;
        default: QWidget::keyPressEvent(event);
    }
}

void UpDown::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void UpDown::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void UpDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor arrow_color = isEnabled() ? QColor(0, 0, 0) : kBevelShadow;
    for (Button b : {Button::Up, Button::Down}) {
        // pressed_button_ keeps its value after the release, so pressed_ has to be checked as
        // well.
        const bool down = pressed_ && pressed_button_ == b;
        const QRect face = draw_bevel(p, buttonRect(b), down ? Bevel::Lowered : Bevel::Raised);
        p.fillRect(face, palette().color(QPalette::Button));
        // A small solid triangle, nudged by a pixel while its button is held down.
        const QPoint c = face.center() + (down ? QPoint(1, 1) : QPoint(0, 0));
        const int tip = b == Button::Up ? -1 : 1;
        for (int row = 0; row < 3; ++row) {
            // The rows are 1, 3 and 5 pixels wide. For Up they run downwards from one pixel above
            // the centre, for Down upwards from one pixel below it.
            const int y = c.y() + tip * (1 - row);
            p.fillRect(QRect(c.x() - row, y, 2 * row + 1, 1), arrow_color);
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace ondivar::ui
