#include "ondivar/ui/meter_scale.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ondivar/core/status_line.h"
#include "ondivar/ui/led_meter.h"

namespace ondivar::ui {

namespace {

// The LEDs (1-based) whose level is written beside them; every LED gets a mark.
constexpr int kLabelled[] = {16, 12, 8, 4, 1};
constexpr int kMark = 3;  // length of a mark, in pixels

}  // namespace

MeterScale::MeterScale(const LedMeter& meter, QWidget* parent) : QWidget(parent), meter_(meter) {
    setObjectName("MeterScale");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeterScale::setTriggerMark(int level) {
    if (level == trigger_) return;
    trigger_ = level;
    update();
}

int MeterScale::levelY(double level) const {
    // The bottom of the lowest LED is 0, the top of the highest full scale: a meter
    // shows a level there, LED n lighting from (n - 1/2) of its steps.
    const int count = meter_.ledCount();
    const QRect low = meter_.ledRect(0), high = meter_.ledRect(count - 1);
    const double bottom = low.bottom() + 1, top = high.top();
    const double steps = level / 32767.0 * count;
    const double y = bottom - steps * (bottom - top) / count;
    return mapFromGlobal(meter_.mapToGlobal(QPoint(0, static_cast<int>(std::lround(y))))).y();
}

void MeterScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(ink);
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() > 0 ? font().pixelSize() - 2 : 9));
    p.setFont(small);
    const int count = meter_.ledCount();
    const int right = width() - 1;
    for (int n = 1; n <= count; ++n) {
        // LED n lights from its lower edge on.
        const QRect led = meter_.ledRect(n - 1);
        const int y = mapFromGlobal(meter_.mapToGlobal(QPoint(0, led.bottom()))).y();
        p.drawLine(right - kMark + 1, y, right, y);
        if (std::find(std::begin(kLabelled), std::end(kLabelled), n) == std::end(kLabelled)) continue;
        const double db = 20.0 * std::log10(meter_threshold(n, count) / 32767.0);
        const QString text = QString::number(static_cast<int>(std::lround(db)));
        const QRect box(0, y - 6, right - kMark - 1, 12);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
    if (trigger_ >= 0) {
        // A triangle pointing at the meter, in the trigger's own colour.
        const int y = std::min(levelY(trigger_), height() - 4);
        QPainterPath arrow;
        arrow.moveTo(right, y);
        arrow.lineTo(right - 5, y - 3);
        arrow.lineTo(right - 5, y + 3);
        arrow.closeSubpath();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(arrow, QColor(255, 140, 0));
        p.setPen(ink);
        p.drawPath(arrow);
    }
}

ClipLamp::ClipLamp(const QString& name, QWidget* parent) : QWidget(parent) {
    setAccessibleName(name);
    setToolTip("Clipped: a sample reached full scale. Click to clear");
    // Said from the start, or a screen reader falls back to the tooltip and hears a
    // clip that never happened.
    setAccessibleDescription("Not clipped");
    setCursor(Qt::PointingHandCursor);
}

void ClipLamp::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    setAccessibleDescription(lit ? "Clipped" : "Not clipped");
    update();
}

void ClipLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.fillRect(rect().adjusted(1, 1, -1, -1), lit_ ? QColor(255, 32, 32) : QColor(80, 16, 16));
}

void ClipLamp::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace ondivar::ui
