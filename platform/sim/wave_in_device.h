#pragma once
// One open simulated wave-in device: its queue of buffers, its frame counter and the
// filling of buffers from the input signal.
//
// Every method is called with the card's mutex held, from the owner thread or the
// device's pacing thread. Nothing here allocates once the device is open: buffers are
// queued through their own headers, and the signal was prepared at open.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/capture_slack.h"
#include "platform/header_queue.h"
#include "platform/input_timeline.h"
#include "platform/sim/mixer_model.h"
#include "platform/sim/pacing_thread.h"
#include "platform/sim/signal_source.h"
#include "platform/sound.h"

namespace platform::sim {

class WaveInDevice {
public:
    // Throws WavSignalError when a file signal cannot be read.
    WaveInDevice(WaveInHandle handle, const WaveFormat& format, WindowHandle notify,
                 const Signal& signal, MixerModel* mixer, std::atomic<std::uint64_t>& lost,
                 bool paced);

    WaveInHandle handle() const { return handle_; }
    WindowHandle notify() const { return notify_; }
    bool started() const { return started_; }
    bool failed() const { return failed_; }
    bool has_queued() const { return !queue_.empty(); }
    // Frames that still fit into the queued buffers.
    std::uint64_t queued_frames() const;

    void add(WaveHeader* header);
    void start(Clock::time_point now);
    // Stops capture and returns every queued buffer; the partly filled one keeps its
    // bytes. Input in the slack that they cannot hold waits for buffers queued after it.
    void reset();
    // The device is gone: queued buffers come back marked failed.
    void fail();
    // Produces `frames` frames of input into the queued buffers, or, while none is
    // queued (or older input still waits), into the slack; frames that find no room
    // there either are lost. They came by `now`.
    void produce(std::uint64_t frames, Clock::time_point now);
    void produce(std::uint64_t frames) { produce(frames, Clock::now()); }
    // Drops `frames` frames of input, as an overrun does.
    void overrun(std::uint64_t frames);
    // The frames captured for the owner since the start up to `when`; what was lost
    // after it is no longer counted (see SoundSystem::input_frames_at).
    std::uint64_t cut_at(Clock::time_point when);

    // Real-time pacing: produces what has been due since start, returns when the head
    // buffer will be full (or a time to look again).
    Clock::time_point catch_up(Clock::time_point now);

private:
    std::uint32_t capacity(const WaveHeader* header) const;
    void return_head(std::uint32_t extra_flags);
    void produce_frames(std::uint64_t frames);
    // Hands what waits in the slack to the queued buffers, returning each one filled.
    void drain_slack();
    // After a reset: the queued buffers take what the slack holds and all come back.
    void hand_over_slack();

    WaveInHandle handle_;
    WindowHandle notify_;
    std::uint32_t block_;
    std::uint32_t rate_;
    SignalSource signal_;
    MixerModel* mixer_;
    std::atomic<std::uint64_t>& lost_;
    const bool paced_;
    InputTimeline timeline_;

    HeaderQueue queue_;
    CaptureSlack slack_;
    bool started_ = false;
    bool reset_ = false;   // reset since the last start: a buffer queued comes back at once
    bool failed_ = false;
    std::uint64_t frame_ = 0;  // frames produced since open (the ramp's counter)
    Clock::time_point base_{};
    std::uint64_t produced_since_start_ = 0;
};

}  // namespace platform::sim
