// The widget gallery: our own widgets in a few states on one screw panel.
//   widget_gallery                    shows the window
//   widget_gallery --screenshot DIR   writes DIR/widget_gallery.png, and close-ups of a
//                                     meter, a display and arrows enlarged 8 times, and exits
// The live group carries the names the main window uses, and its arrows move the
// displays beside them, so that a test can drive it as it would the real window.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "ondivar/ui/accessibility.h"
#include "ondivar/ui/glyphs.h"
#include "ondivar/ui/led_display.h"
#include "ondivar/ui/led_meter.h"
#include "ondivar/ui/screenshot.h"
#include "ondivar/ui/screw_panel.h"
#include "ondivar/ui/up_down.h"

namespace {

using namespace ondivar::ui;

template <typename W>
W* place(QWidget* parent, int x, int y, int w, int h, const QString& name = {}) {
    auto* widget = new W(parent);
    widget->setGeometry(x, y, w, h);
    if (!name.isEmpty()) {
        widget->setAccessibleName(name);
        widget->setToolTip(name);
    }
    return widget;
}

void caption(QWidget* parent, int x, int y, const QString& text) {
    auto* label = place<QLabel>(parent, x, y, 120, 13);
    label->setText(text);
}

// The level meter of the main window: 16 LEDs, three zones.
LedMeter* level_meter(QWidget* parent, int x, int y, int position, const QString& name = {}) {
    auto* meter = place<LedMeter>(parent, x, y, 17, 145, name);
    meter->setPosition(position);
    return meter;
}

// The one-LED recording indicator.
LedMeter* indicator(QWidget* parent, int x, int y, int position, const QString& name = {}) {
    auto* meter = place<LedMeter>(parent, x, y, 17, 16, name);
    meter->setDirection(LedMeter::Direction::Right);
    meter->setLedCount(1);
    meter->setRange(0, 100);
    meter->setColors(Qt::red, Qt::yellow, Qt::red);
    meter->setStartColor2(75);
    meter->setStartColor3(90);
    meter->setBevel(Bevel::Lowered);
    meter->setPosition(position);
    return meter;
}

LedDisplay* display(QWidget* parent, int x, int y, double value, const QString& name = {}) {
    auto* d = place<LedDisplay>(parent, x, y, 73, 24, name);
    d->setValue(value);
    return d;
}

UpDown* arrows(QWidget* parent, int x, int y, int max, const QString& name = {}) {
    auto* a = place<UpDown>(parent, x, y, 16, 24, name);
    a->setRange(0, max);
    a->setWrap(true);
    return a;
}

// A display with the two arrows that set its minutes (or hours) and seconds.
// Returns the seconds (or minutes) arrows.
UpDown* clock_setter(QWidget* parent, int x, int y, const QString& name, int high_max, const QString& high_name,
                  const QString& low_name) {
    LedDisplay* shown = display(parent, x, y, 0, name);
    UpDown* high = arrows(parent, x - 16, y, high_max, high_name);
    UpDown* low = arrows(parent, x + 72, y, 59, low_name);
    auto refresh = [=] { shown->setValue(high->position() + low->position() / 100.0); };
    QObject::connect(high, &UpDown::clicked, shown, refresh);
    QObject::connect(low, &UpDown::clicked, shown, refresh);
    return low;
}

QPushButton* glyph_button(QWidget* parent, int x, int y, Glyph glyph, bool enabled, const QString& name) {
    auto* button = place<QPushButton>(parent, x, y, 33, 33, name);
    button->setIcon(glyph_icon(glyph));
    button->setEnabled(enabled);
    return button;
}

// The widgets worth a close look in a screenshot.
struct Closeups {
    LedMeter* meter = nullptr;
    LedDisplay* display = nullptr;
    UpDown* arrows = nullptr;
};

Closeups build(ScrewPanel* panel) {
    Closeups closeups;
    // The live group, named as in the main window.
    caption(panel, 8, 10, QStringLiteral("Recording"));
    indicator(panel, 72, 8, 100, QStringLiteral("Recording"));
    closeups.meter = level_meter(panel, 24, 32, 10, QStringLiteral("Left meter"));
    level_meter(panel, 40, 32, 5, QStringLiteral("Right meter"));
    caption(panel, 40, 196, QStringLiteral("Elapsed time"));
    closeups.display = display(panel, 40, 212, 3.07, QStringLiteral("Elapsed recording time"));
    caption(panel, 184, 196, QStringLiteral("Length"));
    closeups.arrows = clock_setter(panel, 184, 212, QStringLiteral("Left length of recording time"), 99,
                                   QStringLiteral("Length minutes"), QStringLiteral("Length seconds"));
    caption(panel, 328, 196, QStringLiteral("Start at"));
    clock_setter(panel, 328, 212, QStringLiteral("Start time"), 23, QStringLiteral("Start hour"),
                 QStringLiteral("Start minute"));

    // The meter at each zone's edges, the indicator dark, a meter across.
    int x = 96;
    for (int position : {0, 4, 9, 14, 16}) {
        caption(panel, x + 1, 16, QString::number(position));
        level_meter(panel, x, 32, position);
        x += 20;
    }
    indicator(panel, 200, 32, 0);
    caption(panel, 222, 34, QStringLiteral("indicator dark"));
    auto* across = level_meter(panel, 200, 56, 12);
    across->setDirection(LedMeter::Direction::Right);
    across->setGeometry(200, 56, 145, 17);
    caption(panel, 350, 58, QStringLiteral("12 of 16"));

    // Displays: rounding, the largest time, the start time's light red.
    display(panel, 200, 88, 7.05);
    display(panel, 280, 88, 23.59);
    display(panel, 360, 88, 12.3)->setLedColor(QColor(255, 176, 160));

    // The picture buttons: file, monitor off and on, record and stop disabled as when
    // no file is chosen, record enabled; and arrows disabled.
    x = 200;
    glyph_button(panel, x, 128, Glyph::File, true, QStringLiteral("Select filename"));
    glyph_button(panel, x += 32, 128, Glyph::MonitorOff, true, QStringLiteral("Monitor input"));
    glyph_button(panel, x += 32, 128, Glyph::MonitorOn, true, QStringLiteral("Monitoring"));
    glyph_button(panel, x += 32, 128, Glyph::Record, false, QStringLiteral("Start recording - select filename first"));
    glyph_button(panel, x += 32, 128, Glyph::Stop, false, QStringLiteral("Stop recording"));
    glyph_button(panel, x += 32, 128, Glyph::Record, true, QStringLiteral("Start recording"));
    arrows(panel, 400, 132, 9)->setEnabled(false);
    return closeups;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    install_accessibility();
    ScrewPanel window;
    window.setWindowTitle(QStringLiteral("Widget gallery"));
    window.setFixedSize(448, 252);
    const Closeups closeups = build(&window);
    const QString dir = screenshot_dir(QApplication::arguments());
    if (!dir.isEmpty()) {
        bool ok = save_screenshot(window, dir, QStringLiteral("widget_gallery"));
        ok = save_screenshot(*closeups.meter, dir, QStringLiteral("led_meter"), 8) && ok;
        ok = save_screenshot(*closeups.display, dir, QStringLiteral("led_display"), 8) && ok;
        ok = save_screenshot(*closeups.arrows, dir, QStringLiteral("up_down"), 8) && ok;
        return ok ? 0 : 1;
    }
    window.show();
    return QApplication::exec();
}
