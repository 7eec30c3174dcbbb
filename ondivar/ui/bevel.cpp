#include "ondivar/ui/bevel.h"

#include <QPainter>

namespace ondivar::ui {

QRect draw_bevel(QPainter& p, const QRect& r, Bevel bevel) {
    if (bevel == Bevel::None) return r;
    // Lowered: light falls from the top left, so the top and left edges are in shadow.
    const QColor top_left = bevel == Bevel::Lowered ? kBevelShadow : kBevelLight;
    const QColor bottom_right = bevel == Bevel::Lowered ? kBevelLight : kBevelShadow;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), top_left);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), top_left);
    p.fillRect(QRect(r.left() + 1, r.bottom(), r.width() - 1, 1), bottom_right);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), bottom_right);
    const int w = bevel_width(bevel);
    return r.adjusted(w, w, -w, -w);
}

}  // namespace ondivar::ui
