// The button glyphs: their size, their figure's colour, and transparency around it.
#include "ondivar/ui/glyphs.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using ondivar::ui::Glyph;

struct GlyphCase {
    const char* name;
    Glyph glyph;
    int size;
    QPoint on_figure;
    QColor color;
};

const GlyphCase kGlyphs[] = {
    {"monitor off: a red ring", Glyph::MonitorOff, 12, {6, 1}, QColor(255, 0, 0)},
    {"monitor on: a black ring", Glyph::MonitorOn, 12, {6, 1}, QColor(0, 0, 0)},
    {"record: a black disc", Glyph::Record, 16, {8, 8}, QColor(0, 0, 0)},
    {"stop: a black square", Glyph::Stop, 16, {4, 4}, QColor(0, 0, 0)},
    {"file: a folder", Glyph::File, 16, {8, 10}, QColor(212, 187, 80)},
};

TEST(Glyphs, DrawTheirFigureInItsColourOnATransparentGround) {
    for (const auto& c : kGlyphs) {
        const QImage image = ondivar::ui::glyph_pixmap(c.glyph).toImage();
        EXPECT_EQ(image.size(), QSize(c.size, c.size)) << c.name;
        EXPECT_EQ(image.pixelColor(c.on_figure), c.color) << c.name;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.name;
        EXPECT_FALSE(ondivar::ui::glyph_icon(c.glyph).isNull()) << c.name;
    }
    const QImage ring = ondivar::ui::glyph_pixmap(Glyph::MonitorOff).toImage();
    EXPECT_EQ(ring.pixelColor(6, 6).alpha(), 0) << "a ring is open in the middle";
}

}  // namespace
