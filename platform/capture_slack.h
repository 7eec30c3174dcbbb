#pragma once
// Slack between a capture device and its owner: seconds of input that the device keeps
// while the owner has no buffer queued (its thread busy or stopped a while), handed to
// the buffers in order as they come back. Input is lost only when this is full too.
//
// The memory is reserved when the device opens but only mapped as it is written, and
// given back once the owner has caught up, so a take whose owner keeps up never has it
// in its resident set. Not locked: the device guards it.
#include <cstddef>
#include <cstdint>

#include "platform/sound.h"

namespace platform {

// How much input a capture device keeps for an owner that falls behind.
inline constexpr unsigned kCaptureSlackSeconds = 5;

class CaptureSlack {
public:
    // Room for `frames` frames of `frame_bytes` bytes each. Throws std::bad_alloc when
    // the address space cannot be had.
    CaptureSlack(std::size_t frames, unsigned frame_bytes);
    ~CaptureSlack();
    CaptureSlack(const CaptureSlack&) = delete;
    CaptureSlack& operator=(const CaptureSlack&) = delete;

    std::size_t held() const { return held_; }
    std::size_t room() const { return capacity_ - held_; }
    bool empty() const { return held_ == 0; }

    // Where the next frames go: a contiguous run of at most room() frames (fewer at the
    // end of the ring); `frames` is set to its length. commit() takes what was written.
    std::uint8_t* write_run(std::size_t& frames);
    void commit(std::size_t frames);

    // Moves the oldest frames into `header` after what it holds, as many as fit; returns
    // how many.
    std::size_t fill(WaveHeader& header);

    // Drops everything held (and returns the memory); returns how many frames that was.
    std::size_t clear();

private:
    void release_memory();

    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t capacity_ = 0;  // frames
    unsigned frame_bytes_ = 1;
    std::size_t start_ = 0;     // the oldest frame held
    std::size_t held_ = 0;
    bool touched_ = false;      // written since the memory was last given back
};

}  // namespace platform
