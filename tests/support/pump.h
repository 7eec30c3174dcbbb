#pragma once
// Runs the calling thread's message loop in tests, always for a bounded time.
#include <chrono>
#include <functional>

namespace test_support {

// Gets and dispatches messages of the calling thread's loop until `condition` holds
// or `limit` has passed. Returns whether the condition held. The condition is also
// re-checked at least every few milliseconds, so it may watch state that changes
// without a message. A quit request ends the pump early (it is consumed, as by get()).
bool pump_until(std::function<bool()> condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// Gets and dispatches messages for `duration` (or until a quit request).
void pump_for(std::chrono::milliseconds duration);

}  // namespace test_support
