/*
 * Plays queued buffers against the clock without producing sound. Buffers enter through write, and
 * play counts frames off the head and hands each finished one back by a posted message. In real
 * time catch_up drives play: it turns the time since base_ into frames due and returns the moment
 * to call it again.
 */
#include "platform/sim/wave_out_device.h"

#include <algorithm>

#include "platform/wave_header.h"

namespace platform::sim {

WaveOutDevice::WaveOutDevice(WaveOutHandle handle, const WaveFormat& format, WindowHandle notify)
    : handle_(handle),
      notify_(notify),
      block_(std::uint32_t(format.nChannels) * format.wBitsPerSample / 8),
      rate_(format.nSamplesPerSec) {}

std::uint64_t WaveOutDevice::frames_of(const WaveHeader* header) const {
    return header->buffer_length / block_;
}

void WaveOutDevice::write(WaveHeader* header) {
    mark_queued(*header);
    queue_.push(header);
}

void WaveOutDevice::return_head() {
    WaveHeader* h = queue_.pop();
    head_played_ = 0;
    mark_done(*h);
    // Posted last, since the owner may touch the header again once notified.
    if (notify_) post(notify_, MM_WOM_DONE, handle_, reinterpret_cast<std::intptr_t>(h));
}

void WaveOutDevice::play(std::uint64_t frames) {
    // Finished heads go back before the frames check, so an empty buffer returns even when frames
    // is 0.
    for (;;) {
        while (!queue_.empty() && head_played_ >= frames_of(queue_.front())) return_head();
        if (queue_.empty() || frames == 0) return;
        const std::uint64_t n = std::min(frames, frames_of(queue_.front()) - head_played_);
        head_played_ += n;
        frames -= n;
    }
}

void WaveOutDevice::reset() {
    while (!queue_.empty()) return_head();
    playing_ = false;
}

Clock::time_point WaveOutDevice::catch_up(Clock::time_point now) {
    if (queue_.empty()) {
        playing_ = false;
        return Clock::time_point::max();
    }
    if (!playing_) {
        // Playing starts when a buffer arrives at an idle device.
        playing_ = true;
        base_ = now;
        played_since_base_ = 0;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - base_).count();
    const std::uint64_t due = std::uint64_t(ns > 0 ? ns : 0) / 1000u * rate_ / 1'000'000u;
    play(due > played_since_base_ ? due - played_since_base_ : 0);
    // Never moves back, so an earlier now replays nothing.
    played_since_base_ = std::max(due, played_since_base_);
    if (queue_.empty()) {
        playing_ = false;
        return Clock::time_point::max();
    }
    const std::uint64_t end = played_since_base_ + frames_of(queue_.front()) - head_played_;
    // Rounded up so that the head is due on waking: at 11025 Hz one frame ends at 91 µs, while 90
    // would still give 0 frames.
    return base_ + std::chrono::microseconds((end * 1'000'000u + rate_ - 1) / rate_);
}

}  // namespace platform::sim
