// The up-down arrows: stepping and wrapping on a click, and which changes signal.
#include "ondivar/ui/up_down.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using ondivar::ui::UpDown;
using Button = UpDown::Button;

// One click on a range of 0 to max: the position goes from `from` to `to`. With wrap off, a click
// at an end leaves it where it is.
struct ClickCase {
    const char* name;
    int max;
    bool wrap;
    int from;
    Button button;
    int to;
};

constexpr ClickCase kClicks[] = {
    {"up steps by one", 59, true, 5, Button::Up, 6},
    {"down steps by one", 59, true, 5, Button::Down, 4},
    {"seconds wrap from 59 up to 0", 59, true, 59, Button::Up, 0},
    {"seconds wrap from 0 down to 59", 59, true, 0, Button::Down, 59},
    {"hours wrap from 23 up to 0", 23, true, 23, Button::Up, 0},
    {"minutes wrap from 0 down to 99", 99, true, 0, Button::Down, 99},
    {"without wrapping the top stays", 59, false, 59, Button::Up, 59},
    {"without wrapping the bottom stays", 59, false, 0, Button::Down, 0},
};

TEST(UpDown, AClickStepsTheWrappingPositionAndThenSignals) {
    for (const auto& c : kClicks) {
        UpDown arrows;
        arrows.setRange(0, c.max);
        arrows.setWrap(c.wrap);
        arrows.setPosition(c.from);
        // No position can be -1 here, so a signal that never arrives cannot pass for a right one.
        int seen_at_signal = -1;
        // The lambda runs inside the emit, so it records the position as a listener would find it
        // at that moment.
        QObject::connect(&arrows, &UpDown::clicked, [&] { seen_at_signal = arrows.position(); });
        QSignalSpy spy(&arrows, &UpDown::clicked);
        arrows.click(c.button);
        EXPECT_EQ(arrows.position(), c.to) << c.name;
        // Clicks that move nothing signal too, as in the two cases without wrapping. It is an
        // ASSERT because the next line reads the first signal.
        ASSERT_EQ(spy.count(), 1) << c.name;
        EXPECT_EQ(spy[0][0].value<Button>(), c.button) << c.name;
        EXPECT_EQ(seen_at_signal, c.to) << c.name << ": the position has changed when the signal comes";
    }
}

TEST(UpDown, PositionsSetFromCodeAreClampedAndSignalNothing) {
    UpDown arrows;
    arrows.setRange(0, 23);
    QSignalSpy spy(&arrows, &UpDown::clicked);
    arrows.setPosition(7);
    EXPECT_EQ(arrows.position(), 7);
    arrows.setPosition(30);
    EXPECT_EQ(arrows.position(), 23);
    arrows.setPosition(-1);
    EXPECT_EQ(arrows.position(), 0);
    // Changing the range also clamps the position already held: 0 lies below the new minimum and
    // becomes 5.
    arrows.setRange(5, 10);
    EXPECT_EQ(arrows.position(), 5);
    EXPECT_EQ(spy.count(), 0);
}

TEST(UpDown, MouseOnEitherHalfAndTheArrowKeysActAsClicks) {
    UpDown arrows;
    arrows.setRange(0, 59);
    arrows.setWrap(true);
    // With a height of 24 the halves meet at 12, so y = 5 falls on the up arrow and y = 19 on the
    // down arrow.
    arrows.resize(16, 24);
    arrows.show();
    QSignalSpy spy(&arrows, &UpDown::clicked);
    QTest::mouseClick(&arrows, Qt::LeftButton, {}, QPoint(8, 5));
    EXPECT_EQ(arrows.position(), 1);
    QTest::mouseClick(&arrows, Qt::LeftButton, {}, QPoint(8, 19));
    QTest::mouseClick(&arrows, Qt::LeftButton, {}, QPoint(8, 19));
    // From 1, the first click gives 0 and the second wraps to 59.
    EXPECT_EQ(arrows.position(), 59);
    EXPECT_EQ(arrows.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&arrows, Qt::Key_Up);
    EXPECT_EQ(arrows.position(), 0);
    QTest::keyClick(&arrows, Qt::Key_Down);
    EXPECT_EQ(arrows.position(), 59);
    // One signal for each input: three mouse clicks and two keys.
    EXPECT_EQ(spy.count(), 5);
}

TEST(UpDown, APositionChosenByTheUserSignalsOnlyWhenItChanges) {
    UpDown arrows;
    arrows.setRange(0, 59);
    QSignalSpy spy(&arrows, &UpDown::clicked);
    arrows.choosePosition(30);
    arrows.choosePosition(30);
    // 80 is clamped to 59, which still differs from 30, so this is the second signal; the repeated
    // 30 gave none.
    arrows.choosePosition(80);
    EXPECT_EQ(arrows.position(), 59);
    ASSERT_EQ(spy.count(), 2);
    // The button reported is the direction of the move: 30 to 59 is Up, 59 to 10 is Down.
    EXPECT_EQ(spy[1][0].value<Button>(), Button::Up);
    arrows.choosePosition(10);
    EXPECT_EQ(spy[2][0].value<Button>(), Button::Down);
}

}  // namespace
