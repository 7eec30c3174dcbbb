// The button glyphs: their size, their figure's colour, and transparency around it.
#include "ondivar/ui/glyphs.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ondivar/ui/screenshot.h"

namespace {

using ondivar::ui::Glyph;

// Draws each button glyph and inspects its pixels. The first test uses GlyphCase rows to check
// size, colour and transparency with the plain colours; the later ones pass a button colour and an
// enabled state, and measure with glyph_contrast how well the figure shows on that button.
struct GlyphCase {
    const char* name;
    Glyph glyph;
    int size;
    QPoint on_figure;
    QColor color;
};

// Each point must lie on the painted part: for the 12-pixel rings it is the top edge at (6, 1),
// since their middle is open.
const GlyphCase kGlyphs[] = {
    {"monitor off: a red ring", Glyph::MonitorOff, 12, {6, 1}, QColor(255, 0, 0)},
    {"monitor on: a black ring", Glyph::MonitorOn, 12, {6, 1}, QColor(0, 0, 0)},
    {"record: a black disc", Glyph::Record, 16, {8, 8}, QColor(0, 0, 0)},
    {"stop: a black square", Glyph::Stop, 16, {4, 4}, QColor(0, 0, 0)},
    {"file: a folder", Glyph::File, 16, {8, 10}, QColor(212, 187, 80)},
};

TEST(Glyphs, DrawTheirFigureInItsColourOnATransparentGround) {
    for (const auto& c : kGlyphs) {
        // Pixels can be read from a QImage but not from a QPixmap, hence the conversion.
        const QImage image = ondivar::ui::glyph_pixmap(c.glyph).toImage();
        EXPECT_EQ(image.size(), QSize(c.size, c.size)) << c.name;
        EXPECT_EQ(image.pixelColor(c.on_figure), c.color) << c.name;
        // The corner lies outside every figure, so the button must show through there.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.name;
        EXPECT_FALSE(ondivar::ui::glyph_icon(c.glyph).isNull()) << c.name;
    }
    const QImage ring = ondivar::ui::glyph_pixmap(Glyph::MonitorOff).toImage();
    EXPECT_EQ(ring.pixelColor(6, 6).alpha(), 0) << "a ring is open in the middle";
}

}  // namespace

namespace {

// Tries four palettes, five glyphs and two states, forty combinations in all.
TEST(Glyphs, EveryGlyphStandsOutFromItsButtonOnLightAndDarkPalettesEnabledAndDisabled) {
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {
        {"light", QPalette(QColor(239, 239, 239))},
        {"classic grey", QPalette(QColor(212, 208, 200))},
        {"dark", ondivar::ui::dark_palette()},
        {"black", QPalette(QColor(20, 20, 20))},
    };
    const Glyph glyphs[] = {Glyph::MonitorOff, Glyph::MonitorOn, Glyph::Record, Glyph::Stop, Glyph::File};
    for (const auto& p : palettes)
        for (const Glyph g : glyphs)
            for (const bool enabled : {true, false}) {
                // The button colour is taken from the palette group that matches the state, so a
                // disabled glyph is measured against a disabled button.
                const QColor button = p.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Button);
                const QImage image = ondivar::ui::glyph_pixmap(g, button, enabled).toImage();
                EXPECT_GE(ondivar::ui::glyph_contrast(image, button), 3.0)
                    << p.name << ", glyph " << static_cast<int>(g) << (enabled ? ", enabled" : ", disabled");
            }
}

// Both states are measured on the same button, one light and one dark, and must differ by more
// than 1.0, so the difference is visible and not just a rounding step.
TEST(Glyphs, ADisabledGlyphIsWeakerThanTheEnabledOne) {
    for (const QColor button : {QColor(239, 239, 239), QColor(53, 53, 53)}) {
        const double on = ondivar::ui::glyph_contrast(ondivar::ui::glyph_pixmap(Glyph::Stop, button, true).toImage(), button);
        const double off =
            ondivar::ui::glyph_contrast(ondivar::ui::glyph_pixmap(Glyph::Stop, button, false).toImage(), button);
        EXPECT_GT(on, off + 1.0) << button.name().toStdString();
    }
}

}  // namespace
