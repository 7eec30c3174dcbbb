#include "ondivar/ui/title_colour.h"

#include <algorithm>
#include <cmath>

namespace ondivar::ui {

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The title is large bold text, for which WCAG asks 3 (4.5 for body text).
constexpr double kReadable = 3.0;

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor title_colour(const QColor& background) {
    // Darker greens for light backgrounds come first, the classic one leading.
    const QColor greens[] = {QColor(0, 128, 0), QColor(0, 100, 0), QColor(0, 160, 0), QColor(0, 192, 0),
                             QColor(64, 224, 64), QColor(144, 238, 144)};
    for (const QColor& green : greens)
        if (contrast_ratio(green, background) >= kReadable) return green;
    return greens[std::size(greens) - 1];
}

}  // namespace ondivar::ui
