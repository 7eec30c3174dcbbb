/*
 * Gives the program's own widgets an interface for assistive technology. install_accessibility
 * registers our_widgets with Qt, which calls it when an object needs an interface; it tests the
 * object's type and returns the matching wrapper, or null. The wrappers keep no copy of a value:
 * they read the widget at every query, so the answer is what the widget reports at that moment.
 * What a wrapper does not answer itself goes on to QAccessibleWidget.
 */
#include "ondivar/ui/accessibility.h"

#include <QAccessibleWidget>

#include "ondivar/ui/led_display.h"
#include "ondivar/core/status_line.h"
#include "ondivar/ui/led_meter.h"
#include "ondivar/ui/meter_scale.h"
#include "ondivar/ui/up_down.h"

namespace ondivar::ui {

namespace {

// Serves two kinds of meter. With more than one LED it is a level meter, and its value reads as
// the text meter_dbfs_text makes; otherwise the value reads as the plain position. The numeric
// value interface gives the raw position in both cases.
class AccessibleLedMeter : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleLedMeter(LedMeter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    // Qt reaches the value methods only through this cast, because QAccessibleValueInterface is a
    // second base beside QAccessibleWidget. The static_cast has to come before the conversion to
    // void*, as it moves the pointer to that base's part of the object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return value_text();
        // A level meter reads as its level in dBFS.
        if (t == QAccessible::Description && is_level_meter()) return value_text();
        // A meter that is not a level meter keeps the description Qt takes from the widget.
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return meter()->position(); }
    void setCurrentValue(const QVariant&) override {}  // the meter shows; only the program moves it
    QVariant maximumValue() const override { return meter()->maximum(); }
    QVariant minimumValue() const override { return meter()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast needs no check, since the constructor accepts nothing but a LedMeter; the other
    // wrappers rely on the same rule.
    LedMeter* meter() const { return static_cast<LedMeter*>(widget()); }
    bool is_level_meter() const { return meter()->ledCount() > 1; }
    QString value_text() const {
        if (!is_level_meter()) return QString::number(meter()->position());
        char text[32];
        meter_dbfs_text(meter()->position(), meter()->maximum(), text, sizeof text);
        // fromLatin1 reads up to a terminating null, so meter_dbfs_text has to leave one within
        // the 32 bytes.
        return QString::fromLatin1(text);
    }
};

// A clip lamp is a button that is pressed (checked) while lit; pressing it puts it out.
class AccessibleClipLamp : public QAccessibleWidget {
public:
    explicit AccessibleClipLamp(ClipLamp* lamp) : QAccessibleWidget(lamp, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = lamp()->lit();
        return s;
    }
    // The press action comes first, followed by those the base offers, such as taking the focus.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) return lamp()->press();
        QAccessibleWidget::doAction(name);
    }

private:
    ClipLamp* lamp() const { return static_cast<ClipLamp*>(widget()); }
};

// Read-only text: the whole of it is the display's digits and colon.
class AccessibleLedDisplay : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleLedDisplay(LedDisplay* display) : QAccessibleWidget(display, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return display()->text();
        return QAccessibleWidget::text(t);
    }

    // There is no selection and no caret: the queries answer 0 and the setters do nothing.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Gives the characters from start up to, but not including, end. A negative or too large end
    // means the end of the text; a negative start, or one at or past end, gives an empty string.
    // With "03:07" shown, (0, 2) gives "03", (3, -1) gives "07" and (5, -1) gives nothing.
    QString text(int start, int end) const override {
        const QString shown = display()->text();
        if (end < 0 || end > shown.size()) end = static_cast<int>(shown.size());
        if (start < 0 || start >= end) return {};
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(display()->text().size()); }
    // No geometry is offered for single characters, hence the empty rectangle here and the -1
    // below.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

private:
    LedDisplay* display() const { return static_cast<LedDisplay*>(widget()); }
};

// Changes arrive by two ways: a value set outright goes to choosePosition, a named action goes to
// click. Both ask isEnabled themselves, because these calls do not come as mouse or key events,
// which Qt withholds from a disabled widget.
class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleUpDown(UpDown* arrows) : QAccessibleWidget(arrows, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(arrows()->position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return arrows()->position(); }
    void setCurrentValue(const QVariant& value) override {
        if (arrows()->isEnabled()) arrows()->choosePosition(value.toInt());
    }
    QVariant maximumValue() const override { return arrows()->maximum(); }
    QVariant minimumValue() const override { return arrows()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // This stands before the names are compared, so a disabled widget also ignores the base's
        // actions.
        if (!arrows()->isEnabled()) return;
        if (name == increaseAction()) return arrows()->click(UpDown::Button::Up);
        if (name == decreaseAction()) return arrows()->click(UpDown::Button::Down);
        QAccessibleWidget::doAction(name);
    }
    // These names are only reported to the caller; the keys are not handled here.
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == increaseAction()) return {QStringLiteral("Up")};
        if (name == decreaseAction()) return {QStringLiteral("Down")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    UpDown* arrows() const { return static_cast<UpDown*>(widget()); }
};

// The class name Qt passes is not needed: qobject_cast looks at the object itself and so matches
// derived classes too. Null tells Qt to go on to its other factories. Qt takes over the returned
// object.
QAccessibleInterface* our_widgets(const QString&, QObject* object) {
    if (auto* meter = qobject_cast<LedMeter*>(object)) return new AccessibleLedMeter(meter);
    if (auto* display = qobject_cast<LedDisplay*>(object)) return new AccessibleLedDisplay(display);
    if (auto* arrows = qobject_cast<UpDown*>(object)) return new AccessibleUpDown(arrows);
    if (auto* lamp = qobject_cast<ClipLamp*>(object)) return new AccessibleClipLamp(lamp);
    return nullptr;
}

}  // namespace

// Qt asks the factory installed last first, so installing this one after QApplication has set up
// its own puts these wrappers ahead of the standard ones.
void install_accessibility() { QAccessible::installFactory(our_widgets); }

}  // namespace ondivar::ui
