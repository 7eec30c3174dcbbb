#pragma once
// Where a capture device's input stands on the clock, so that a moment in the past can
// be turned into a frame of the take: the frames since its start (captured for the
// owner or lost), where the losses among them lie, and when it reached some positions.
// A stop that arrived while the owner was busy ends the take at the input captured up
// to its arrival; what came after was never part of the take, not even as a loss.
//
// Kept by the device, on whichever thread moves its input on; nothing allocates.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

// The frames that come in `elapsed` at `rate` frames a second, rounded down, without
// overflow for long takes; none for a time not after.
std::uint64_t frames_in(std::chrono::steady_clock::duration elapsed, std::uint32_t rate);

class InputTimeline {
public:
    using Clock = std::chrono::steady_clock;

    // The device starts capturing at `now`, at `rate` frames a second. `paced`: its input
    // comes with the clock, so between two marks it came at the rate; otherwise (a
    // device a test moves on by hand) it came all at once at the mark.
    void start(Clock::time_point now, std::uint32_t rate, bool paced);
    // Frames that reached the owner's buffers or the slack.
    void captured(std::uint64_t frames) { position_ += frames; }
    // Frames lost; false when they come after a cut and are not to be counted.
    bool lost(std::uint64_t frames);
    // The input up to here (all that was captured or lost so far), and `pending` frames
    // more that the device holds unread, had come by `when`.
    void mark(Clock::time_point when, std::uint64_t pending = 0);

    struct Cut {
        std::uint64_t captured = 0;    // frames captured before the moment
        std::uint64_t lost_after = 0;  // frames counted as lost that came after it
    };
    // The input at `when`; from now until the next start, losses are not counted.
    Cut cut_at(Clock::time_point when);

private:
    // The position (frames captured and lost) the input had reached at `when`.
    std::uint64_t position_at(Clock::time_point when) const;

    struct Mark {
        Clock::time_point when;
        std::uint64_t position;
    };
    struct Loss {
        std::uint64_t position;
        std::uint64_t frames;
    };
    // Marks at least this far apart are kept, so that the ring reaches back seconds.
    static constexpr auto kMarkSpacing = std::chrono::milliseconds(50);
    std::array<Mark, 256> marks_{};
    std::size_t mark_count_ = 0;   // kept, up to the ring's size
    std::size_t mark_next_ = 0;    // where the next one goes
    std::array<Loss, 32> losses_{};
    std::size_t loss_count_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t lost_total_ = 0;
    std::uint32_t rate_ = 1;
    bool paced_ = true;
    bool cut_ = false;
};

}  // namespace platform
