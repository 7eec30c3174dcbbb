/*
 * Turns a number into four digits and paints them as seven-segment figures with a colon between
 * the pairs. Setting a value only works out digits and asks for a repaint when they differ from
 * those shown. The rectangles of the segments depend on the widget's size alone, so they are
 * computed on resize and paintEvent merely fills them, lit or unlit.
 */
#include "ondivar/ui/led_display.h"

#include <QAccessible>
#include <QPainter>

#include <cmath>

#include "ondivar/ui/bevel.h"

namespace ondivar::ui {

namespace {

constexpr int kDigitWidth = 10;
constexpr int kDigitHeight = 15;
constexpr int kDigitGap = 3;
constexpr int kColonWidth = 7;
const QColor kBorder{0, 0, 0};

// Segments a..g of each digit, bit 0 = a (top), then clockwise, g (middle) last.
constexpr unsigned char kPattern[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// A segment along row `y` from column x0 to x1, whose ends meet the vertical ones.
std::array<QRect, 3> across(int x0, int x1, int y) {
    // The centre line stops one pixel short of both corners and its neighbours two, so segments
    // that meet at a corner never share a pixel and the order of painting them does not matter.
    return {QRect(x0 + 1, y, x1 - x0 - 1, 1), QRect(x0 + 2, y - 1, x1 - x0 - 3, 1), QRect(x0 + 2, y + 1, x1 - x0 - 3, 1)};
}

// A segment along column `x` from row y0 to y1.
std::array<QRect, 3> down(int x, int y0, int y1) {
    return {QRect(x, y0 + 1, 1, y1 - y0 - 1), QRect(x - 1, y0 + 2, 1, y1 - y0 - 3), QRect(x + 1, y0 + 2, 1, y1 - y0 - 3)};
}

}  // namespace

LedDisplay::LedDisplay(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateColors();
}

void LedDisplay::setValue(double value) {
    value_ = value;
    std::array<int, kDigits> digits{};
    // Zero, negative numbers, NaN and infinity skip this and show 00:00, while value() still
    // returns what was set.
    if (value > 0 && std::isfinite(value)) {
        double whole = std::floor(value);
        long hundredths = std::lround((value - whole) * 100);
        if (hundredths >= 100) {  // 3.999 rounds up into the next whole
            hundredths -= 100;
            whole += 1;
        }
        // The remainder is taken before the cast, so that a huge value cannot overflow a long.
        // 123.5 shows 23:50, and 99.999 rounds to 100 and shows 00:00.
        const long before = static_cast<long>(std::fmod(whole, 100.0));
        digits = {static_cast<int>(before / 10), static_cast<int>(before % 10),
                  static_cast<int>(hundredths / 10), static_cast<int>(hundredths % 10)};
    }
    if (digits == digits_) return;
    // text() reads digits_, so the old text must be fetched before they are replaced.
    const QString before = text();
    digits_ = digits;
    update();
    QAccessibleTextUpdateEvent event(this, 0, before, text());
    QAccessible::updateAccessibility(&event);
}

QString LedDisplay::text() const {
    // Five colons to start with: the digits overwrite all but index 2, the last two moving one
    // place right to leave it.
    QString shown(5, QLatin1Char(':'));
    for (int i : {0, 1}) shown[i] = QLatin1Char(static_cast<char>('0' + digits_[static_cast<std::size_t>(i)]));
    for (int i : {2, 3}) shown[i + 1] = QLatin1Char(static_cast<char>('0' + digits_[static_cast<std::size_t>(i)]));
    return shown;
}

void LedDisplay::setLedColor(const QColor& color) {
    if (color == on_) return;
    on_ = color;
    updateColors();
    update();
}

void LedDisplay::setBackgroundColor(const QColor& color) {
    background_ = color;
    updateColors();
    update();
}

// Seven parts background to one part lit colour: the default green on grey gives 112, 143, 112.
void LedDisplay::updateColors() {
    // An unlit segment is a faint trace of the lit colour on the background.
    off_ = QColor((7 * background_.red() + on_.red()) / 8, (7 * background_.green() + on_.green()) / 8,
                  (7 * background_.blue() + on_.blue()) / 8);
}

QSize LedDisplay::sizeHint() const { return {73, 24}; }

void LedDisplay::resizeEvent(QResizeEvent*) { layoutSegments(); }

void LedDisplay::layoutSegments() {
    const int content = kDigits * kDigitWidth + 2 * kDigitGap + kColonWidth;
    const int left = (width() - content) / 2;
    const int top = (height() - kDigitHeight) / 2;
    for (int d = 0; d < kDigits; ++d) {
        // The colon's space replaces the gap between the pairs. At 73 pixels wide the content
        // takes 53, left is 10, and the digits start at 10, 23, 40 and 53.
        const int x = left + d * (kDigitWidth + kDigitGap) + (d >= 2 ? kColonWidth - kDigitGap : 0);
        // Centre lines: columns x0 and x1, rows y0 (top), ym (middle) and y1 (bottom).
        const int x0 = x + 1, x1 = x + kDigitWidth - 2;
        const int y0 = top + 1, y1 = top + kDigitHeight - 2, ym = (y0 + y1) / 2;
        auto& s = segments_[static_cast<std::size_t>(d)];
        // The order must match the bits of kPattern, as paintEvent uses one index for both.
        s = {across(x0, x1, y0), down(x1, y0, ym), down(x1, ym, y1), across(x0, x1, y1),
             down(x0, ym, y1),   down(x0, y0, ym), across(x0, x1, ym)};
    }
    const int cx = left + 2 * kDigitWidth + kDigitGap + (kColonWidth - kDigitGap) / 2;
    colon_[0] = QRect(cx, top + 4, 2, 2);
    colon_[1] = QRect(cx, top + kDigitHeight - 6, 2, 2);
}

void LedDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect inner = draw_bevel(p, rect(), Bevel::Lowered);
    p.setPen(kBorder);
    // A one-pixel pen draws a rectangle one pixel wider and higher than given, hence the -1.
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    p.fillRect(inner.adjusted(1, 1, -1, -1), background_);
    for (int d = 0; d < kDigits; ++d) {
        const unsigned char lit = kPattern[digits_[static_cast<std::size_t>(d)]];
        for (int s = 0; s < kSegments; ++s) {
            const QColor& color = (lit >> s) & 1 ? on_ : off_;
            for (const QRect& r : segments_[static_cast<std::size_t>(d)][static_cast<std::size_t>(s)]) p.fillRect(r, color);
        }
    }
    for (const QRect& dot : colon_) p.fillRect(dot, on_);
}

}  // namespace ondivar::ui
