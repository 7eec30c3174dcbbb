// The screw panel: a screw in each corner, inside the margin, unless switched off.
#include "ondivar/ui/screw_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <algorithm>

namespace {

using ondivar::ui::ScrewPanel;

TEST(ScrewPanel, ShowsAScrewInEachCornerInsideItsMargin) {
    ScrewPanel panel;
    panel.resize(433, 289);
    EXPECT_EQ(panel.margin(), 2);
    EXPECT_EQ(panel.screwSize(), 2);
    EXPECT_TRUE(panel.screwsShown());
    const QImage shown = panel.grab().toImage();
    // The face colour is sampled near the middle, far from every corner, as the reference for both
    // pictures.
    const QColor face = shown.pixelColor(200, 150);
    for (int corner = 0; corner < 4; ++corner) {
        const QRectF screw = panel.screwRect(corner);
        EXPECT_EQ(screw.width(), 7) << "corner " << corner;
        // One pixel of bevel, then the margin of 2.
        EXPECT_EQ(std::min(screw.left(), 433 - screw.right()), 3) << "corner " << corner;
        // A QRectF's right() and bottom() are its true edges, so min() picks the gap to the nearer
        // side and one check serves all corners: a left screw spanning 3 to 10 has gaps of 3 and
        // 423.
        EXPECT_EQ(std::min(screw.top(), 289 - screw.bottom()), 3) << "corner " << corner;
        EXPECT_NE(shown.pixelColor(screw.center().toPoint() + QPoint(0, 2)), face) << "corner " << corner;
    }
    // screwRect() is still asked after this, so the places where the screws were can be compared
    // with the bare face.
    panel.setScrewsShown(false);
    const QImage plain = panel.grab().toImage();
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_EQ(plain.pixelColor(panel.screwRect(corner).center().toPoint()), face) << "corner " << corner;
}

TEST(ScrewPanel, KeepsItsChildrenWhereTheyArePlaced) {
    ScrewPanel panel;
    panel.resize(433, 289);
    auto* label = new QLabel(QStringLiteral("Elapsed time"), &panel);
    label->setGeometry(32, 228, 60, 13);
    panel.show();
    EXPECT_EQ(label->geometry(), QRect(32, 228, 60, 13));
}

}  // namespace
