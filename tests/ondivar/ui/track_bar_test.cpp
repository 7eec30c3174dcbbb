// The window's track bars and title on light and dark palettes, offscreen in the Fusion
// style: tick marks and the title stay readable on both.
#include "ondivar/ui/track_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <memory>

#include "ondivar/ui/screenshot.h"
#include "ondivar/ui/title_colour.h"

namespace {

using namespace ondivar::ui;

// The strongest contrast with the background among the pixels of `area`.
double strongest_contrast(const QImage& image, const QRect& area, const QColor& background) {
    // An area with no pixels, or with none that differs from the background, gives 1, the lowest
    // ratio there is.
    double best = 1;
    // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast_ratio(image.pixelColor(x, y), background));
    return best;
}

TEST(TrackBar, TickMarksStandOutOnLightAndDarkPalettes) {
    // setStyle() does not take ownership of a style, so this pointer must outlive each bar that
    // uses it.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const std::pair<const char*, QPalette> palettes[] = {{"light", fusion->standardPalette()}, {"dark", dark_palette()}};
    for (const auto& [name, palette] : palettes) {
        for (const auto orientation : {Qt::Vertical, Qt::Horizontal}) {
            TrackBar bar(nullptr, orientation);
            bar.setStyle(fusion.get());
            bar.setPalette(palette);
            bar.setRange(0, 100);
            bar.setTickInterval(10);
            bar.setTickPosition(QSlider::TicksBothSides);
            bar.resize(orientation == Qt::Vertical ? QSize(45, 150) : QSize(150, 45));
            bar.setValue(bar.invertedAppearance() ? 0 : 100);  // the thumb at the far end
            const QImage image = bar.grab().toImage();
            // Before the groove and away from the thumb, only the ticks are drawn.
            QStyleOptionSlider option;
            // initFrom() copies only what every widget has, such as the rectangle, palette and
            // state. The slider's own fields are filled in by hand, or the groove would be
            // computed for another layout than the one drawn.
            option.initFrom(&bar);
            option.orientation = orientation;
            option.maximum = 100;
            option.tickPosition = bar.tickPosition();
            const QRect groove = fusion->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &bar);
            // The third argument is a width, so the strip also leaves out the pixel next to the
            // groove: with the groove at 18 it covers columns 0 to 16. Its length stops at 100 of
            // the bar's 150 pixels.
            const QRect strip = orientation == Qt::Vertical ? QRect(0, 0, groove.left() - 1, 100)
                                                            : QRect(0, 0, 100, groove.top() - 1);
            const QColor background = palette.color(QPalette::Window);
            EXPECT_GE(strongest_contrast(image, strip, background), 2.5)
                << name << (orientation == Qt::Vertical ? " vertical" : " horizontal");
        }
    }
}

TEST(TitleColour, GreenWhereItReadsAndALighterGreenOnDarkBackgrounds) {
    struct Case {
        const char* name;
        QColor background;
        bool classic;
    } cases[] = {
        {"the usual light grey", QColor(239, 239, 239), true},
        {"white", Qt::white, true},
        {"a dark grey", QColor(53, 53, 53), false},
        {"black, on which the classic green reads", Qt::black, true},
        {"the grey of a dark theme's window", QColor(49, 54, 59), false},
    };
    // By the WCAG formula (0, 128, 0) has about 4.1 to 1 against black but only about 2.4 against
    // (53, 53, 53), below the 3 required here. That is why black keeps the classic green while the
    // dark greys need another.
    for (const Case& c : cases) {
        const QColor title = title_colour(c.background);
        // Comparing the two booleans checks both directions: a case marked false fails if the
        // classic green comes back.
        EXPECT_EQ(title == QColor(0, 128, 0), c.classic) << c.name;
        EXPECT_GE(contrast_ratio(title, c.background), 3.0) << c.name;
        EXPECT_GT(title.green(), std::max(title.red(), title.blue())) << c.name << ": still green";
    }
}

}  // namespace
