#include "tests/support/pump.h"

#include <algorithm>

#include "platform/message_loop.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a single wait lasts, so that conditions not tied to a message are
// noticed soon.
constexpr std::chrono::milliseconds kSlice{5};

// Returns false once a quit request was taken.
bool pump_once(platform::MessageLoop& loop, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    platform::Message message;
    if (loop.get_for(message, std::clamp(left, std::chrono::milliseconds(0), kSlice))) {
        loop.dispatch(message);
        return true;
    }
    return message.message != platform::WM_QUIT;
}

}  // namespace

bool pump_until(std::function<bool()> condition, std::chrono::milliseconds limit) {
    auto& loop = platform::MessageLoop::for_this_thread();
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return condition();
        if (!pump_once(loop, deadline)) return condition();
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    auto& loop = platform::MessageLoop::for_this_thread();
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline)
        if (!pump_once(loop, deadline)) return;
}

}  // namespace test_support
