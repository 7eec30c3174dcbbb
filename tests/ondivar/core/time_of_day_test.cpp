// The wall clock as the start-time wait reads it: local seconds with the date, and
// whether the clock passed a time of day between two looks.
#include "ondivar/core/time_of_day.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(TimeOfDay, SystemClockGivesTheLocalDateAndTime) {
    const ondivar::SystemClock clock;
    const std::time_t before = std::time(nullptr);
    const ondivar::TimeOfDay t = clock.now();
    tm local{};
    localtime_r(&before, &local);
    const std::int64_t expected = static_cast<std::int64_t>(before) + local.tm_gmtoff;
    // The same moment, read twice: within the second or two between the reads.
    EXPECT_LE(expected, ondivar::local_seconds(t));
    EXPECT_LE(ondivar::local_seconds(t), expected + 2);
    EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, ondivar::local_seconds(t) % 86400);
}

TEST(TimeOfDay, PassedTimeOfDayCountsTheBeginningOfTheMinuteOnce) {
    struct Case {
        const char* name;
        std::int64_t since, now;
        bool passed;
    };
    constexpr std::int64_t day = 86400, at_0230 = 2 * 3600 + 30 * 60;
    static const Case cases[] = {
        {"the clock stood still", day + at_0230 - 10, day + at_0230 - 10, false},
        {"up to a second before", day + at_0230 - 10, day + at_0230 - 1, false},
        {"onto the beginning", day + at_0230 - 1, day + at_0230, true},
        {"over it", day + 7000, day + 11000, true},
        {"from the beginning on", day + at_0230, day + at_0230 + 30, false},
        {"back over it", day + at_0230 + 60, day + at_0230 - 60, false},
        {"a day on, short of it", day + at_0230 + 60, 2 * day + at_0230 - 1, false},
        {"a day on, onto it", day + at_0230 + 60, 2 * day + at_0230, true},
        {"over midnight", day - 60, day + at_0230 + 1, true},
        {"before 1970", -day + at_0230 - 5, -day + at_0230 + 5, true},
    };
    for (const auto& c : cases) EXPECT_EQ(ondivar::passed_time_of_day(c.since, c.now, 2, 30), c.passed) << c.name;
}

}  // namespace
