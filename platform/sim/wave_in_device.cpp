#include "platform/sim/wave_in_device.h"

#include <algorithm>

#include "platform/wave_header.h"

namespace platform::sim {

namespace {

Clock::duration time_of(std::uint64_t frames, std::uint32_t rate) {
    const std::uint64_t s = frames / rate;
    const std::uint64_t rest = frames % rate;
    // Rounded up, so that the frames are really due when the thread wakes.
    return std::chrono::seconds(s) +
           std::chrono::nanoseconds((rest * 1'000'000'000u + rate - 1) / rate);
}

}  // namespace

WaveInDevice::WaveInDevice(WaveInHandle handle, const WaveFormat& format, WindowHandle notify,
                           const Signal& signal, MixerModel* mixer,
                           std::atomic<std::uint64_t>& lost, bool paced)
    : handle_(handle),
      notify_(notify),
      block_(std::uint32_t(format.nChannels) * format.wBitsPerSample / 8),
      rate_(format.nSamplesPerSec),
      signal_(signal, format),
      mixer_(mixer),
      lost_(lost),
      paced_(paced),
      slack_(std::size_t{rate_} * kCaptureSlackSeconds, block_) {}

std::uint32_t WaveInDevice::capacity(const WaveHeader* header) const {
    return header->buffer_length / block_;
}

std::uint64_t WaveInDevice::queued_frames() const {
    std::uint64_t n = 0;
    for (const WaveHeader* h = queue_.front(); h; h = h->next)
        n += capacity(h) - h->bytes_recorded / block_;
    return n;
}

void WaveInDevice::add(WaveHeader* header) {
    header->bytes_recorded = 0;
    mark_queued(*header);
    queue_.push(header);
    if (reset_) {
        hand_over_slack();
        return;
    }
    // Input waiting in the slack fills it at once; a buffer too small for one frame is
    // full at once.
    if (started_) produce(0);
}

void WaveInDevice::start(Clock::time_point now) {
    if (started_) return;
    started_ = true;
    reset_ = false;
    base_ = now;
    produced_since_start_ = 0;
    timeline_.start(now, rate_, paced_);
    produce(0);
}

void WaveInDevice::return_head(std::uint32_t extra_flags) {
    WaveHeader* h = queue_.pop();
    mark_done(*h, extra_flags);
    if (notify_)
        post(notify_, MM_WIM_DATA, handle_, reinterpret_cast<std::intptr_t>(h));
}

void WaveInDevice::reset() {
    started_ = false;
    reset_ = true;
    hand_over_slack();
}

void WaveInDevice::hand_over_slack() {
    // What came before the reset is the owner's to take or leave: it comes in the
    // buffers queued now and later, and what is left at the close was not wanted (the
    // take had ended), so it is not lost either.
    drain_slack();
    while (!queue_.empty()) return_head(0);
}

void WaveInDevice::fail() {
    started_ = false;
    failed_ = true;
    lost_ += slack_.clear();
    while (!queue_.empty()) return_head(WHDR_DEVICE_FAILED);
}

void WaveInDevice::drain_slack() {
    for (;;) {
        WaveHeader* head = queue_.front();
        while (head && head->bytes_recorded / block_ >= capacity(head)) {
            return_head(0);
            head = queue_.front();
        }
        if (!head || slack_.empty()) return;
        slack_.fill(*head);
    }
}

void WaveInDevice::produce(std::uint64_t frames, Clock::time_point now) {
    if (frames == 0) {
        drain_slack();
        return;
    }
    produce_frames(frames);
    timeline_.mark(now);
}

void WaveInDevice::produce_frames(std::uint64_t frames) {
    for (;;) {
        // Older input first; full buffers (and those that cannot take a frame) go back.
        drain_slack();
        if (frames == 0) return;
        WaveHeader* head = queue_.front();
        char* into = nullptr;
        std::uint32_t n = 0;
        if (head) {
            // The slack is empty now: straight into the buffer.
            const std::uint32_t done = head->bytes_recorded / block_;
            n = std::uint32_t(std::min<std::uint64_t>(frames, capacity(head) - done));
            into = head->data + std::size_t(done) * block_;
        } else {
            std::size_t run = 0;
            into = reinterpret_cast<char*>(slack_.write_run(run));
            n = std::uint32_t(std::min<std::uint64_t>(frames, run));
            if (n == 0) {
                if (timeline_.lost(frames)) lost_ += frames;
                frame_ += frames;
                return;
            }
        }
        const Gain gain = mixer_ ? mixer_->capture_gain() : Gain{};
        Peak peak;
        signal_.render(frame_, n, into, gain, peak);
        if (mixer_) mixer_->set_recorded_peak(peak);
        if (head) head->bytes_recorded += n * block_;
        else slack_.commit(n);
        timeline_.captured(n);
        frame_ += n;
        frames -= n;
    }
}

void WaveInDevice::overrun(std::uint64_t frames) {
    if (timeline_.lost(frames)) lost_ += frames;
    frame_ += frames;
    timeline_.mark(Clock::now());
}

std::uint64_t WaveInDevice::cut_at(Clock::time_point when) {
    const InputTimeline::Cut cut = timeline_.cut_at(when);
    lost_ -= cut.lost_after;
    return cut.captured;
}

Clock::time_point WaveInDevice::catch_up(Clock::time_point now) {
    if (!started_ || failed_) return Clock::time_point::max();
    const std::uint64_t due = frames_in(now - base_, rate_);
    if (due > produced_since_start_) {
        produce(due - produced_since_start_, now);
        produced_since_start_ = due;
    }
    // Without a buffer, input goes to the slack and, once that is full, is counted as
    // lost lazily: look again now and then so that the count stays fresh. With one, no
    // input is lost before it is full, so that is the only time to wake.
    const WaveHeader* head = queue_.front();
    if (!head) return now + std::chrono::milliseconds(100);
    const std::uint64_t missing = capacity(head) - head->bytes_recorded / block_;
    return base_ + time_of(produced_since_start_ + missing, rate_);
}

}  // namespace platform::sim
