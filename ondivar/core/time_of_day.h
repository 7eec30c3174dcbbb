#pragma once
// The local time of day, behind an interface so that a test can set the clock.
#include <cstdint>

namespace ondivar {

struct TimeOfDay {
    std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
    // The local date, as days since 1970-01-01: a wait for a time of day tells a clock
    // that ran on by a day (or jumped) from one that stood still.
    std::int32_t day = 0;
};

// The local wall-clock time as seconds since 1970-01-01 00:00 local time, leaving out
// the milliseconds: a daylight-saving change moves it as it moves the clock on the wall.
std::int64_t local_seconds(const TimeOfDay& t);

// Whether the wall clock, going from `since` to `now` (local seconds), passed the
// beginning of the minute hour:minute. A clock that went back passed nothing.
bool passed_time_of_day(std::int64_t since, std::int64_t now, std::uint16_t hour, std::uint16_t minute);

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay now() const = 0;
};

// The machine's local time.
class SystemClock final : public Clock {
public:
    TimeOfDay now() const override;
};

}  // namespace ondivar
