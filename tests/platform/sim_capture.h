#pragma once
// Buffers and helpers for driving a simulated wave device by hand in tests.
#include <cstdint>
#include <vector>

#include "platform/message_loop.h"
#include "platform/sound.h"

namespace test_support {

// `count` buffers of `bytes` bytes each, with headers that stay where they are.
class Buffers {
public:
    Buffers(std::size_t count, std::size_t bytes) : data_(count), headers_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            data_[i].assign(bytes, char(0x5A));
            headers_[i].data = data_[i].data();
            headers_[i].buffer_length = std::uint32_t(bytes);
            headers_[i].user = i;
        }
    }
    platform::WaveHeader& operator[](std::size_t i) { return headers_[i]; }
    platform::WaveHeader* get(std::size_t i) { return &headers_[i]; }
    std::size_t size() const { return headers_.size(); }
    // The buffer a notification returned (its lparam).
    static platform::WaveHeader* from(const platform::Message& m) {
        return reinterpret_cast<platform::WaveHeader*>(m.lparam);
    }

private:
    std::vector<std::vector<char>> data_;
    std::vector<platform::WaveHeader> headers_;
};

// Dispatches what the devices have posted so far.
inline void deliver() { platform::MessageLoop::for_this_thread().process_pending(); }

}  // namespace test_support
