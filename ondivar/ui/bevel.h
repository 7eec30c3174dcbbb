#pragma once
// The one-pixel bevel that frames the meters, displays and panels, in the classic
// desktop colours (white light, grey shadow) so that every widget draws it alike.
#include <QColor>
#include <QRect>

class QPainter;

namespace ondivar::ui {

enum class Bevel { None, Lowered, Raised };

inline constexpr QColor kBevelLight{255, 255, 255};
inline constexpr QColor kBevelShadow{128, 128, 128};

// Pixels a bevel takes from each side.
constexpr int bevel_width(Bevel b) { return b == Bevel::None ? 0 : 1; }

// Draws `bevel` along the inside edge of `r`; returns the rectangle inside it.
QRect draw_bevel(QPainter& p, const QRect& r, Bevel bevel);

}  // namespace ondivar::ui
