#pragma once
// The colour of the window's title "Ondivar": green, as the window has always had it,
// where green stands out from the palette's background; a lighter green on a dark
// palette, where the classic green would hardly show.
#include <QColor>

namespace ondivar::ui {

// The contrast ratio of two colours as WCAG 2 defines it: 1 (none) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// The first of the greens, from the classic one to light green, that reaches a contrast
// of 3 with `background` (what large bold text needs to be read); the lightest one
// failing that.
QColor title_colour(const QColor& background);

}  // namespace ondivar::ui
