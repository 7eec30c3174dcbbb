#include "ondivar/ui/glyphs.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <QPainter>
#include <QPainterPath>

#include "ondivar/ui/title_colour.h"

namespace ondivar::ui {

namespace {

void draw_ring(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
}

// The colours one glyph is drawn in.
struct Inks {
    QColor ink;     // the black parts: disc, square, black ring, the folder's outline
    QColor ring;    // the red ring
    QColor paper;   // the folder
    QColor flap;
};

const Inks kClassic{QColor(0, 0, 0), QColor(255, 0, 0), QColor(255, 224, 96), QColor(212, 187, 80)};

constexpr double kReadable = 3.0;  // WCAG's contrast for graphics that must be seen
constexpr double kFaded = 3.3;     // a disabled glyph: clearly weaker, still readable

void draw_folder(QPainter& p, const Inks& inks) {
    const QColor outline = inks.ink;
    const QColor paper = inks.paper;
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
    p.setBrush(inks.flap);
    QPainterPath flap;
    flap.moveTo(1.5, 13.5);
    flap.lineTo(3.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
}

QColor first_readable(std::initializer_list<QColor> candidates, const QColor& button) {
    for (const QColor& c : candidates)
        if (contrast_ratio(c, button) >= kReadable) return c;
    return *std::prev(candidates.end());
}

// The grey with the least contrast to the button that still has kFaded, on the side
// of the button where `ink` is.
QColor faded(const QColor& ink, const QColor& button) {
    const bool darker = QColor(ink).lightnessF() < QColor(button).lightnessF();
    for (int step = 0; step <= 255; ++step) {
        const int g = darker ? 255 - step : step;
        const QColor grey(g, g, g);
        if (contrast_ratio(grey, button) >= kFaded) return grey;
    }
    return darker ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

Inks inks_for(const QColor& button, bool enabled) {
    Inks inks = kClassic;
    inks.ink = first_readable({QColor(0, 0, 0), QColor(230, 230, 230), QColor(255, 255, 255)}, button);
    inks.ring = first_readable({QColor(255, 0, 0), QColor(255, 96, 96), QColor(255, 150, 150), inks.ink}, button);
    if (enabled) return inks;
    // Greyed: one grey for every dark or red part, the folder's paper without its colour.
    const QColor grey = faded(inks.ink, button);
    const auto desaturated = [](const QColor& c) {
        const int g = qGray(c.rgb());
        return QColor(g, g, g);
    };
    return Inks{grey, grey, desaturated(inks.paper), desaturated(inks.flap)};
}

QPixmap draw(Glyph glyph, const Inks& inks) {
    const bool ring = glyph == Glyph::MonitorOff || glyph == Glyph::MonitorOn;
    QPixmap pixmap(ring ? 12 : 16, ring ? 12 : 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
        case Glyph::MonitorOff: draw_ring(p, inks.ring); break;
        case Glyph::MonitorOn: draw_ring(p, inks.ink); break;
        case Glyph::Record:
            p.setPen(Qt::NoPen);
            p.setBrush(inks.ink);
            p.drawEllipse(QRectF(2, 2, 12, 12));
            break;
        case Glyph::Stop: p.fillRect(QRect(3, 3, 10, 10), inks.ink); break;
        case Glyph::File: draw_folder(p, inks); break;
    }
    return pixmap;
}

}  // namespace

QPixmap glyph_pixmap(Glyph glyph) { return draw(glyph, kClassic); }

QPixmap glyph_pixmap(Glyph glyph, const QColor& button, bool enabled) {
    return draw(glyph, inks_for(button, enabled));
}

QIcon glyph_icon(Glyph glyph, const QPalette& palette) {
    QIcon icon;
    icon.addPixmap(glyph_pixmap(glyph, palette.color(QPalette::Active, QPalette::Button), true), QIcon::Normal);
    icon.addPixmap(glyph_pixmap(glyph, palette.color(QPalette::Disabled, QPalette::Button), false), QIcon::Disabled);
    return icon;
}

QIcon glyph_icon(Glyph glyph) { return glyph_icon(glyph, QApplication::palette()); }

void GlyphButton::setGlyph(Glyph glyph) {
    glyph_ = glyph;
    setIcon(glyph_icon(glyph, palette()));
    setIconSize(glyph_pixmap(glyph).size());
}

void GlyphButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) setIcon(glyph_icon(glyph_, palette()));
}

double glyph_contrast(const QImage& glyph, const QColor& button) {
    double best = 1.0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor c = glyph.pixelColor(x, y);
            if (c.alpha() == 255) best = std::max(best, contrast_ratio(c, button));
        }
    return best;
}

}  // namespace ondivar::ui
