#include "ondivar/core/time_of_day.h"

#include <ctime>

namespace ondivar {

TimeOfDay SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec), static_cast<std::uint16_t>(ts.tv_nsec / 1000000)};
}

}  // namespace ondivar
