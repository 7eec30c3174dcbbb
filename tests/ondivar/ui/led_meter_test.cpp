// The LED meter: clamping, and which LEDs light in which colour, read from its pixels.
#include "ondivar/ui/led_meter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <array>
#include <vector>

namespace {

using ondivar::ui::Bevel;
using ondivar::ui::LedMeter;

const QColor kBlue(0, 160, 255);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 64, 64);

// The window's level meter: upwards, 16 LEDs over 0..16, zones from LEDs 9 and 14.
struct LevelMeter {
    LedMeter meter;
    LevelMeter() {
        // The long side is 145 pixels, so each of the 16 LEDs gets about 9 of them.
        meter.resize(17, 145);
        meter.setLedCount(16);
        meter.setRange(0, 16);
        meter.setColors(kBlue, kLime, kRed);
        // Start indexes count from 0: LEDs 0 to 8 are blue, 9 to 13 lime, 14 and 15 red.
        // zone_color() repeats these limits and must change together with them.
        meter.setStartColor2(9);
        meter.setStartColor3(14);
    }
};

// The colour in the middle of each LED, from LED 0 along the meter's direction.
std::vector<QColor> led_colors(LedMeter& meter) {
    // grab() renders the widget into a pixmap, so the meter need not be shown first.
    const QImage image = meter.grab().toImage();
    const int n = meter.ledCount();
    std::vector<QColor> colors;
    // The axis comes from the image's shape and not from the direction, so a meter passed in here
    // must be longer along its direction than across it.
    const bool vertical = image.height() > image.width();
    const int length = vertical ? image.height() : image.width();
    for (int i = 0; i < n; ++i) {
        // The middle of LED i in whole pixels. With 16 LEDs over 145 pixels, LED 0 gives 145 / 32
        // = 4 and LED 15 gives 31 * 145 / 32 = 140.
        const int along = (2 * i + 1) * length / (2 * n);
        const auto dir = meter.direction();
        const bool reversed = dir == LedMeter::Direction::Up || dir == LedMeter::Direction::Left;
        // Up and Left start at the far end of the pixel axis, so the offset is mirrored: LED 0 of
        // an upward meter is read at 145 - 1 - 4 = 140.
        const int at = reversed ? length - 1 - along : along;
        colors.push_back(vertical ? image.pixelColor(image.width() / 2, at) : image.pixelColor(at, image.height() / 2));
    }
    return colors;
}

// The expected colour of an unlit LED: a third of each channel in integer division, so kBlue (0,
// 160, 255) becomes (0, 53, 85).
QColor dark(const QColor& c) { return QColor(c.red() / 3, c.green() / 3, c.blue() / 3); }

// Tests the highest zone first, because an LED from 14 up also passes the check for 9.
QColor zone_color(int led) { return led >= 14 ? kRed : led >= 9 ? kLime : kBlue; }

struct PositionCase {
    const char* name;
    int set;
    int position;  // after clamping
    int lit;
};

// Range and LED count are both 16, so after clamping one step of position is one LED. The rows sit
// on both sides of the zone limits at 9 and 14 and beyond both ends of the range.
constexpr PositionCase kPositions[] = {
    {"below the range is clamped to 0", -5, 0, 0},
    {"zero lights nothing", 0, 0, 0},
    {"one lights the lowest blue LED", 1, 1, 1},
    {"all of the blue zone", 9, 9, 9},
    {"into the lime zone", 10, 10, 10},
    {"all of the lime zone", 14, 14, 14},
    {"into the red zone", 15, 15, 15},
    {"full scale", 16, 16, 16},
    {"above the range is clamped to 16", 40, 16, 16},
};

TEST(LedMeter, LightsTheLedsUpToThePositionInTheirZoneColoursAndShowsTheRestDark) {
    for (const auto& c : kPositions) {
        // A new meter for each row, so that no position carries over from the row before.
        LevelMeter m;
        m.meter.setPosition(c.set);
        EXPECT_EQ(m.meter.position(), c.position) << c.name;
        EXPECT_EQ(m.meter.litCount(), c.lit) << c.name;
        const auto colors = led_colors(m.meter);
        // Position p lights LEDs 0 to p - 1. At 10, LED 9 is the first lime one lit and LED 10 is
        // already dark lime.
        for (int i = 0; i < 16; ++i) {
            const QColor want = i < c.lit ? zone_color(i) : dark(zone_color(i));
            EXPECT_EQ(colors[static_cast<std::size_t>(i)], want) << c.name << ": LED " << i;
        }
    }
}

TEST(LedMeter, GrowsFromTheStartOfItsDirection) {
    constexpr std::array directions = {LedMeter::Direction::Up, LedMeter::Direction::Down,
                                       LedMeter::Direction::Right, LedMeter::Direction::Left};
    for (const auto direction : directions) {
        LevelMeter m;
        const bool vertical = direction == LedMeter::Direction::Up || direction == LedMeter::Direction::Down;
        m.meter.setDirection(direction);
        // The size is turned with the direction, to keep the 145 pixels along the bar.
        m.meter.resize(vertical ? QSize(17, 145) : QSize(145, 17));
        // Three LEDs cover about 27 pixels, so the pixel 4 in from the start is well inside the
        // lit part, and the one at the other end falls in LED 15, which is dark red.
        m.meter.setPosition(3);
        const QImage image = m.meter.grab().toImage();
        // The pixel 4 in from each end of the bar: lit at LED 0's end, dark at the other.
        const QPoint start = direction == LedMeter::Direction::Up     ? QPoint(8, 140)
                             : direction == LedMeter::Direction::Down ? QPoint(8, 4)
                             : direction == LedMeter::Direction::Right ? QPoint(4, 8)
                                                                       : QPoint(140, 8);
        // Mirrors the start along the long axis, whose last pixel is 144: (8, 140) becomes (8, 4),
        // and (4, 8) becomes (140, 8).
        const QPoint end(vertical ? 8 : 144 - start.x(), vertical ? 144 - start.y() : 8);
        EXPECT_EQ(image.pixelColor(start), kBlue) << "direction " << static_cast<int>(direction);
        EXPECT_EQ(image.pixelColor(end), dark(kRed)) << "direction " << static_cast<int>(direction);
    }
}

// The recording indicator: one LED over 0..100, red from LED 0 (yellow from 75,
// red again from 90 never apply to a single LED).
TEST(LedMeter, OneLedIndicatorIsLitOnlyAtFullPosition) {
    LedMeter meter;
    meter.resize(17, 16);
    meter.setDirection(LedMeter::Direction::Right);
    meter.setLedCount(1);
    meter.setRange(0, 100);
    meter.setColors(Qt::red, Qt::yellow, Qt::red);
    meter.setStartColor2(75);
    meter.setStartColor3(90);
    meter.setBevel(Bevel::Lowered);
    struct Case {
        int position;
        QColor centre;
    };
    // At 99 of 100 the only LED is still dark, so a partly reached LED must not light. The last
    // case goes back to 0 to see it go out again after being lit.
    for (const Case c : {Case{0, dark(Qt::red)}, Case{99, dark(Qt::red)}, Case{100, QColor(Qt::red)},
                         Case{0, dark(Qt::red)}}) {
        meter.setPosition(c.position);
        const QImage image = meter.grab().toImage();
        // (8, 8) is the middle of the 17 by 16 widget; (0, 0) and (16, 15) are its outermost
        // corner pixels, where the bevel is drawn.
        EXPECT_EQ(image.pixelColor(8, 8), c.centre) << "position " << c.position;
        EXPECT_EQ(image.pixelColor(0, 0), ondivar::ui::kBevelShadow) << "the lowered bevel's top left";
        EXPECT_EQ(image.pixelColor(16, 15), ondivar::ui::kBevelLight) << "the lowered bevel's bottom right";
    }
}

// Counts the paints a meter gets, so that a test sees which positions repaint it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the meter still paints as it would without the filter.
        return false;
    }
};

TEST(LedMeter, RepaintsOnlyWhenTheLitLedsChange) {
    LedMeter meter;
    meter.resize(17, 16);
    meter.setLedCount(1);
    meter.setRange(0, 100);
    meter.show();
    // Handles the paints caused by show() before the counter is installed; otherwise they would be
    // counted too.
    QApplication::processEvents();
    PaintCounter counter;
    meter.installEventFilter(&counter);
    // Half of the range on one LED lights nothing, the same picture as at 0, so no paint may
    // follow.
    meter.setPosition(50);  // still dark
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    meter.setPosition(100);
    QApplication::processEvents();
    // The count runs on from the check above, so this one paint belongs to the step to 100.
    EXPECT_EQ(counter.paints, 1);
}

}  // namespace
