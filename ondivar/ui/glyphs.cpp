#include "ondivar/ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace ondivar::ui {

namespace {

void draw_ring(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
}

void draw_folder(QPainter& p) {
    const QColor outline(0, 0, 0);
    const QColor paper(255, 224, 96);
    p.setPen(QPen(outline, 1.0));
    p.setBrush(paper);
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 4.5);
    back.lineTo(13.5, 4.5);
    back.lineTo(13.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    // The open front flap, a shade darker, so that the shape reads as a folder.
    p.setBrush(QColor(212, 187, 80));
    QPainterPath flap;
    flap.moveTo(1.5, 13.5);
    flap.lineTo(3.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
}

}  // namespace

QPixmap glyph_pixmap(Glyph glyph) {
    const bool ring = glyph == Glyph::MonitorOff || glyph == Glyph::MonitorOn;
    QPixmap pixmap(ring ? 12 : 16, ring ? 12 : 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
        case Glyph::MonitorOff: draw_ring(p, QColor(255, 0, 0)); break;
        case Glyph::MonitorOn: draw_ring(p, QColor(0, 0, 0)); break;
        case Glyph::Record:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0));
            p.drawEllipse(QRectF(2, 2, 12, 12));
            break;
        case Glyph::Stop: p.fillRect(QRect(3, 3, 10, 10), QColor(0, 0, 0)); break;
        case Glyph::File: draw_folder(p); break;
    }
    return pixmap;
}

QIcon glyph_icon(Glyph glyph) { return QIcon(glyph_pixmap(glyph)); }

}  // namespace ondivar::ui
