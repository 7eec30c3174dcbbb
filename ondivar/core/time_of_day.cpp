#include "ondivar/core/time_of_day.h"

#include <ctime>

namespace ondivar {

namespace {
constexpr std::int64_t kDay = 24 * 3600;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::int64_t local_seconds(const TimeOfDay& t) {
    return std::int64_t{t.day} * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

bool passed_time_of_day(std::int64_t since, std::int64_t now, std::uint16_t hour, std::uint16_t minute) {
    if (now <= since) return false;
    // The first beginning of that minute after `since`.
    std::int64_t next = floor_div(since, kDay) * kDay + hour * 3600 + minute * 60;
    if (next <= since) next += kDay;
    return next <= now;
}

TimeOfDay SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // The local calendar's fields read as if they were UTC: the days of the local date.
    const std::int64_t day = floor_div(static_cast<std::int64_t>(timegm(&local)), kDay);
    return {static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec), static_cast<std::uint16_t>(ts.tv_nsec / 1000000),
            static_cast<std::int32_t>(day)};
}

}  // namespace ondivar
