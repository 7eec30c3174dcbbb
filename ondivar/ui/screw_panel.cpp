/*
 * Paints a raised bevel and, when shown, four screws whose places screwRect works out from the
 * current size, margin and screw size. The setters store a value and request a repaint.
 */
#include "ondivar/ui/screw_panel.h"

#include <QPainter>

#include "ondivar/ui/bevel.h"

namespace ondivar::ui {

namespace {

const QColor kScrewHead{192, 192, 192};
const QColor kScrewEdge{96, 96, 96};
const QColor kScrewSlot{64, 64, 64};

}  // namespace

ScrewPanel::ScrewPanel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void ScrewPanel::setMargin(int margin) {
    margin_ = margin;
    update();
}

void ScrewPanel::setScrewSize(int size) {
    screw_size_ = size;
    update();
}

void ScrewPanel::setScrewsShown(bool shown) {
    screws_shown_ = shown;
    update();
}

QRectF ScrewPanel::screwRect(int corner) const {
    const double d = 2 * screw_size_ + 3;
    // Even corners lie at the left, corners 0 and 1 at the top. With margin 2 and size 2, a
    // right-hand screw starts at the width less the bevel less 9.
    const double inset = bevel_width(Bevel::Raised) + margin_;
    const double x = corner % 2 == 0 ? inset : width() - inset - d;
    const double y = corner < 2 ? inset : height() - inset - d;
    return {x, y, d, d};
}

void ScrewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw_bevel(p, rect(), Bevel::Raised);
    if (!screws_shown_) return;
    p.setRenderHint(QPainter::Antialiasing);
    for (int corner = 0; corner < 4; ++corner) {
        // Half a pixel off each side keeps the one-pixel outline within the screw's rectangle.
        const QRectF r = screwRect(corner).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(kScrewEdge);
        p.setBrush(kScrewHead);
        p.drawEllipse(r);
        // A slanted slot.
        p.setPen(QPen(kScrewSlot, 1.0));
        const QPointF c = r.center();
        // For a 7-pixel screw r is 6 wide and k is 1.8, so the slot rises 1.8 over a run of 3.6.
        const double k = r.width() * 0.3;
        p.drawLine(QPointF(c.x() - k, c.y() + k * 0.5), QPointF(c.x() + k, c.y() - k * 0.5));
    }
}

}  // namespace ondivar::ui
