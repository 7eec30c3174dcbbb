// The LED display: what it shows for a value, and in which colour.
#include "ondivar/ui/led_display.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using ondivar::ui::LedDisplay;

// One row of the table: `shown` must match the display's text exactly, and `name` only labels a
// failure.
struct ValueCase {
    const char* name;
    double value;
    const char* shown;
};

// The whole part goes left of the colon and the hundredths go right, so 3.07 reads as 3 minutes 7
// seconds. The row for 7.05 needs rounding: 7.05 - 7 comes out slightly below 0.05 in binary, and
// cutting it off would show 07:04.
constexpr ValueCase kValues[] = {
    {"minutes and seconds", 3.07, "03:07"},
    {"the largest time of day", 23.59, "23:59"},
    {"zero", 0.0, "00:00"},
    {"hundredths that are just below .05 in binary", 7.05, "07:05"},
    {"seconds only", 0.59, "00:59"},
    {"the largest length", 99.59, "99:59"},
    {"a fraction that rounds up to the next whole", 3.999, "04:00"},
    {"more than two digits shows the last two", 123.45, "23:45"},
    {"a negative value shows zero", -1.5, "00:00"},
};

TEST(LedDisplay, ShowsTheWholePartAndTheRoundedHundredthsWithLeadingZeros) {
    for (const auto& c : kValues) {
        LedDisplay display;
        display.setValue(c.value);
        EXPECT_EQ(display.text().toStdString(), c.shown) << c.name;
        // The text may wrap, round or clamp, but the stored value must not: 123.45 shows 23:45 and
        // still reads back as 123.45.
        EXPECT_EQ(display.value(), c.value) << c.name << ": keeps the value as given";
    }
}

int pixels_of(const QImage& image, const QColor& color) {
    // Only exact matches count, so a blended edge pixel belongs to neither colour.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == color;
    return n;
}

TEST(LedDisplay, DrawsItsDigitsInTheLedColourOnGrey) {
    LedDisplay display;
    display.resize(73, 24);
    EXPECT_EQ(display.ledColor(), QColor(0, 255, 0));
    EXPECT_EQ(display.backgroundColor(), QColor(128, 128, 128));
    display.setValue(11.11);
    const int ones = pixels_of(display.grab().toImage(), QColor(0, 255, 0));
    display.setValue(88.88);
    const QImage eights = display.grab().toImage();
    EXPECT_GT(pixels_of(eights, QColor(0, 255, 0)), ones) << "an 8 lights more segments than a 1";
    // A quarter of the 73 by 24 widget is 438 pixels.
    EXPECT_GT(pixels_of(eights, QColor(128, 128, 128)), 24 * 73 / 4) << "grey background";

    const QColor light_red(255, 176, 160);
    display.setLedColor(light_red);
    const QImage red = display.grab().toImage();
    EXPECT_EQ(pixels_of(red, QColor(0, 255, 0)), 0);
    // With the same digits shown, an equal count means that every lit pixel changed to the new
    // colour.
    EXPECT_EQ(pixels_of(red, light_red), pixels_of(eights, QColor(0, 255, 0)));
}

}  // namespace
