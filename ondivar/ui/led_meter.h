#pragma once
// A bar of LEDs that shows a position within a range: the level meters and the
// recording indicator. The LEDs light from the start of the bar (the bottom for Up)
// and take three colours by zone: colour 1 from LED 0, colour 2 from LED
// startColor2(), colour 3 from LED startColor3(). Unlit LEDs show a dark version of
// their colour. Painting allocates nothing, and a position that lights the same LEDs
// repaints nothing.
#include <QColor>
#include <QWidget>

#include <vector>

#include "ondivar/ui/bevel.h"

namespace ondivar::ui {

class LedMeter : public QWidget {
    Q_OBJECT
public:
    // Where the bar grows from LED 0: Up starts at the bottom, Right at the left.
    enum class Direction { Up, Down, Left, Right };
    Q_ENUM(Direction)

    // Defaults: Up, 16 LEDs, range 0..16, position 0, colours (0,160,255), lime and
    // (255,64,64) from LEDs 0, 9 and 14, no bevel.
    explicit LedMeter(QWidget* parent = nullptr);

    void setDirection(Direction d);
    Direction direction() const { return direction_; }

    // At least 1.
    void setLedCount(int count);
    int ledCount() const { return static_cast<int>(leds_.size()); }

    // max is raised to min + 1 when not above min; the position is clamped again.
    void setRange(int min, int max);
    int minimum() const { return min_; }
    int maximum() const { return max_; }

    // Clamped to the range. Tells assistive technology when the value changes.
    void setPosition(int position);
    int position() const { return position_; }

    // LEDs lit at the current position: (position - min) * count / (max - min), rounded down.
    int litCount() const;

    void setColors(const QColor& color1, const QColor& color2, const QColor& color3);
    // LED indices where colour 2 and colour 3 begin.
    void setStartColor2(int led);
    void setStartColor3(int led);
    int startColor2() const { return start2_; }
    int startColor3() const { return start3_; }
    // The colour of LED `index` when lit, and when dark.
    QColor litColor(int index) const;
    QColor darkColor(int index) const;

    void setBevel(Bevel bevel);
    Bevel bevel() const { return bevel_; }

    // Where LED `index` is drawn, in the meter's coordinates.
    QRect ledRect(int index) const { return leds_[static_cast<std::size_t>(index)]; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int zone(int index) const;
    void layoutLeds();
    QRect span(int from, int to) const;  // the LEDs from..to-1, for a partial repaint

    Direction direction_ = Direction::Up;
    int min_ = 0;
    int max_ = 16;
    int position_ = 0;
    int start2_ = 9;
    int start3_ = 14;
    Bevel bevel_ = Bevel::None;
    QColor lit_[3];
    QColor dark_[3];
    std::vector<QRect> leds_;  // laid out on resize and on a change of count or direction
};

}  // namespace ondivar::ui
