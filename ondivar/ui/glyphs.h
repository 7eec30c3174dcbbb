#pragma once
// The small pictures of the window's picture buttons, drawn at run time (no image
// files): transparent around the figure, so that they sit on the button's grey.
#include <QIcon>
#include <QPixmap>

namespace ondivar::ui {

enum class Glyph {
    MonitorOff,  // a red ring, 12 x 12: monitoring is off
    MonitorOn,   // the same ring in black: monitoring runs
    Record,      // a black disc, 16 x 16
    Stop,        // a black square, 16 x 16
    File,        // a folder, 16 x 16: choose the file
};

// The glyph at its own size.
QPixmap glyph_pixmap(Glyph glyph);
// The glyph as a button icon; Qt derives the greyed look of a disabled button from it.
QIcon glyph_icon(Glyph glyph);

}  // namespace ondivar::ui
