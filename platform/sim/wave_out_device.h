#pragma once
// One open simulated wave-out device: written buffers are "played" at the device's
// rate and returned in order with MM_WOM_DONE.
//
// Every method is called with the card's mutex held, from the owner thread or the
// device's pacing thread.
#include <cstdint>

#include "platform/header_queue.h"
#include "platform/sim/pacing_thread.h"
#include "platform/sound.h"

namespace platform::sim {

class WaveOutDevice {
public:
    WaveOutDevice(WaveOutHandle handle, const WaveFormat& format, WindowHandle notify);

    WaveOutHandle handle() const { return handle_; }
    WindowHandle notify() const { return notify_; }
    bool has_queued() const { return !queue_.empty(); }

    void write(WaveHeader* header);
    // Plays `frames` frames of the queued buffers.
    void play(std::uint64_t frames);
    // Returns every queued buffer at once.
    void reset();
    // Real-time pacing: plays what is due, returns when the head buffer will be done.
    Clock::time_point catch_up(Clock::time_point now);

private:
    std::uint64_t frames_of(const WaveHeader* header) const;
    void return_head();

    WaveOutHandle handle_;
    WindowHandle notify_;
    std::uint32_t block_;
    std::uint32_t rate_;

    HeaderQueue queue_;
    std::uint64_t head_played_ = 0;  // frames of the head buffer played so far
    bool playing_ = false;           // real time: the clock below runs
    Clock::time_point base_{};
    std::uint64_t played_since_base_ = 0;
};

}  // namespace platform::sim
