#pragma once
// The local time of day, behind an interface so that a test can set the clock.
#include <cstdint>

namespace ondivar {

struct TimeOfDay {
    std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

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
