#pragma once
// The small pictures of the window's picture buttons, drawn at run time (no image
// files): transparent around the figure, so that they sit on the button's grey.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace ondivar::ui {

enum class Glyph {
    MonitorOff,  // a red ring, 12 x 12: monitoring is off
    MonitorOn,   // the same ring in black: monitoring runs
    Record,      // a black disc, 16 x 16
    Stop,        // a black square, 16 x 16
    File,        // a folder, 16 x 16: choose the file
};

// The glyph at its own size, in its classic colours (black, red, yellow).
QPixmap glyph_pixmap(Glyph glyph);
// The glyph for a button of colour `button`: its black parts, and the ring's red, take
// a colour with a contrast of at least 3 against the button (black where black has it,
// a light grey on a dark palette); a disabled glyph is greyed, but no less than 3, so
// that it never vanishes.
QPixmap glyph_pixmap(Glyph glyph, const QColor& button, bool enabled);
// The glyph as a button icon for the palette's button colour, enabled and disabled.
QIcon glyph_icon(Glyph glyph, const QPalette& palette);
QIcon glyph_icon(Glyph glyph);  // for the application's palette
// How well a drawn glyph stands out from its button: the highest contrast of its opaque
// pixels against `button`.
double glyph_contrast(const QImage& glyph, const QColor& button);

// A picture button whose glyph follows the palette: drawn again for the new button
// colour whenever the palette changes (a dark desktop theme, say).
class GlyphButton final : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(QWidget* parent = nullptr) : QPushButton(parent) {}
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return glyph_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    Glyph glyph_ = Glyph::Record;
};

}  // namespace ondivar::ui
