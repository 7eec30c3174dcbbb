// The vertical level and trigger bars, offscreen in the Fusion style: their fill shows
// the level, maximum − position, from the bottom up to the thumb.
#include "ondivar/ui/level_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <memory>

namespace {

using ondivar::ui::LevelBar;

// Rows of the groove, above and below the thumb, that show the highlight colour.
struct Fill {
    int above = 0;
    int below = 0;
};

bool highlighted(QColor pixel, QColor highlight) {
    // The style shades the fill (a gradient and an outline), so the hue is what counts.
    return pixel.hsvSaturation() > 80 && std::abs(pixel.hsvHue() - highlight.hsvHue()) < 20;
}

Fill fill_of(LevelBar& bar) {
    const QImage image = bar.grab().toImage();
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = option.sliderValue = bar.value();
    option.upsideDown = !bar.invertedAppearance();  // as QSlider sets it for a vertical bar
    option.tickPosition = bar.tickPosition();
    option.tickInterval = bar.tickInterval();
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &bar);
    const QColor highlight = bar.palette().color(QPalette::Highlight);
    Fill f;
    for (int y = groove.top(); y <= groove.bottom(); ++y) {
        if (y >= thumb.top() - 1 && y <= thumb.bottom() + 1) continue;
        bool lit = false;
        for (int x = groove.left(); x <= groove.right() && !lit; ++x) lit = highlighted(image.pixelColor(x, y), highlight);
        if (lit) ++(y < thumb.top() ? f.above : f.below);
    }
    return f;
}

TEST(LevelBar, TheFillShowsTheLevelFromTheBottomUpToTheThumb) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ASSERT_NE(fusion, nullptr);
    struct Case {
        const char* name;
        int maximum, position;
        bool fill_below, fill_above;
    } cases[] = {
        {"level bar at the top: full level, filled below the thumb", 100, 0, true, false},
        {"level bar in the middle: filled below only", 100, 50, true, false},
        {"level bar at the bottom: level 0, no fill", 100, 100, false, false},
        {"trigger bar at the top: trigger 1000", 1000, 0, true, false},
        {"trigger bar at the bottom: trigger 0, no fill", 1000, 1000, false, false},
    };
    for (const Case& c : cases) {
        LevelBar bar;
        bar.setStyle(fusion.get());
        bar.setRange(0, c.maximum);
        bar.setTickPosition(QSlider::TicksBothSides);
        bar.setTickInterval(c.maximum / 10);
        bar.resize(45, 150);
        bar.setValue(c.position);
        const Fill f = fill_of(bar);
        EXPECT_EQ(f.below > 0, c.fill_below) << c.name << ": " << f.below << " rows filled below";
        EXPECT_EQ(f.above > 0, c.fill_above) << c.name << ": " << f.above << " rows filled above";
    }
}

TEST(LevelBar, PositionZeroIsAtTheTopAndTheArrowsMoveTheWayTheyPoint) {
    LevelBar bar;
    bar.setRange(0, 100);
    bar.setValue(50);
    EXPECT_TRUE(bar.invertedAppearance());
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar.value(), 51);
    EXPECT_TRUE(bar.invertedControls());  // so Key_Down adds: the thumb moves down
}

}  // namespace
