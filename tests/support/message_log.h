#pragma once
// A hidden window that keeps every message it gets, for tests of notifications.
#include <vector>

#include "platform/message_loop.h"

namespace test_support {

class MessageLog {
public:
    MessageLog();

    platform::WindowHandle handle() const { return window_.handle(); }
    const std::vector<platform::Message>& messages() const { return messages_; }
    // The messages with this number, in arrival order.
    std::vector<platform::Message> of(std::uint32_t message) const;
    void clear() { messages_.clear(); }

private:
    std::vector<platform::Message> messages_;
    platform::HiddenWindow window_;
};

}  // namespace test_support
