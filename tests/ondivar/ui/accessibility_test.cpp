// What assistive technology reads from our widgets and what it can do with them.
// (Qt sends change events only to a live accessibility bridge, which the offscreen
// platform lacks; the AT-SPI test sees them.)
#include "ondivar/ui/accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>

#include "ondivar/ui/led_display.h"
#include "ondivar/ui/led_meter.h"
#include "ondivar/ui/up_down.h"

namespace {

using namespace ondivar::ui;

// Asks Qt for the accessible interface of each of our widgets, as assistive technology does, and
// compares the role, name, value and actions with the widget's own state. The meter and the
// display can only be read, while the arrows can also be worked, and then behave as if the user
// had clicked them. Names come from setAccessibleName; the rest comes from the interface for each
// widget.
TEST(Accessibility, MeterIsAReadOnlyProgressBarWhoseValueIsThePosition) {
    LedMeter meter;
    meter.setAccessibleName(QStringLiteral("Left meter"));
    meter.setPosition(10);
    meter.setPosition(10);
    meter.setPosition(99);  // clamped to 16

    // Qt owns the interface and keeps it with the widget, so it is not deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&meter);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Left meter"));
    EXPECT_TRUE(a->state().readOnly);
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 16);
    EXPECT_EQ(a->valueInterface()->minimumValue().toInt(), 0);
    EXPECT_EQ(a->valueInterface()->maximumValue().toInt(), 16);
    // The write is ignored rather than reported, so the check is that the position has not moved.
    a->valueInterface()->setCurrentValue(3);
    EXPECT_EQ(meter.position(), 16) << "only the program moves a meter";
}

TEST(Accessibility, DisplayIsStaticTextThatReadsAsShown) {
    LedDisplay display;
    display.setAccessibleName(QStringLiteral("Elapsed recording time"));
    // The whole part is the minutes and the two decimals are the seconds, so 3.07 reads 03:07.
    display.setValue(3.07);
    display.setValue(3.0700001);  // shows the same

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&display);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Elapsed recording time"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("03:07"));
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->characterCount(), 5);
    EXPECT_EQ(a->textInterface()->text(0, 5), QStringLiteral("03:07"));
    // An end of -1 means up to the end of the text, so offset 3 of 03:07 gives 07.
    EXPECT_EQ(a->textInterface()->text(3, -1), QStringLiteral("07"));
}

TEST(Accessibility, ArrowsAreASpinBoxWhoseActionsAndValueActAsTheUsersClicks) {
    UpDown arrows;
    arrows.setAccessibleName(QStringLiteral("Length seconds"));
    arrows.setRange(0, 59);
    // With wrapping on, a step down from 0 lands on 59 instead of stopping.
    arrows.setWrap(true);
    // Counts the clicked signals, to show that assistive actions go the way of the user's clicks.
    QSignalSpy clicks(&arrows, &UpDown::clicked);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&arrows);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::SpinBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Length seconds"));
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::decreaseAction()));

    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(arrows.position(), 59) << "wraps as a click does";
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(arrows.position(), 0);
    ASSERT_NE(a->valueInterface(), nullptr);
    // Sets the value in one go from 0 to 42, which counts as a single click.
    a->valueInterface()->setCurrentValue(42);
    EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 42);
    // One each for the decrease, the increase and the value set.
    EXPECT_EQ(clicks.count(), 3);

    // Both ways in, the action and the value, must be refused, so the position stays at 42.
    arrows.setEnabled(false);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    a->valueInterface()->setCurrentValue(7);
    EXPECT_EQ(arrows.position(), 42) << "disabled arrows take no action";
}

}  // namespace
