/*
 * The window's callback appends to messages_ through `this`, and of() filters copies out of that
 * list without changing it.
 */
#include "tests/support/message_log.h"

namespace test_support {

MessageLog::MessageLog()
    : window_([this](const platform::Message& m) { messages_.push_back(m); }) {}

std::vector<platform::Message> MessageLog::of(std::uint32_t message) const {
    std::vector<platform::Message> out;
    for (const auto& m : messages_)
        if (m.message == message) out.push_back(m);
    return out;
}

}  // namespace test_support
