#include "platform/alsa/wave_in_device.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/wave_header.h"

namespace platform::alsa {

WaveInDevice::WaveInDevice(OpenPcm pcm, std::string name, WaveInHandle handle,
                           WindowHandle notify, unsigned buffers_per_wakeup,
                           std::atomic<std::uint64_t>& lost_frames, ErrorTexts& texts,
                           ThreadStarter* starter)
    : PcmWorker(std::move(pcm)),
      name_(std::move(name)),
      handle_(handle),
      notify_(notify),
      buffers_per_wakeup_(buffers_per_wakeup),
      lost_frames_(lost_frames),
      texts_(texts),
      slack_(std::size_t{setup().rate} * kCaptureSlackSeconds, setup().frame_bytes),
      scratch_frames_(std::max(setup().rate / 8, 1u)) {
    scratch_.reset(new char[scratch_frames_ * setup().device_frame_bytes]);
    launch(starter);
}

WaveInDevice::~WaveInDevice() { stop_thread(); }

MMRESULT WaveInDevice::add(WaveHeader* header) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return texts_.note(MMSYSERR_NODRIVER, failure_);
        if (MMRESULT r = check_queueable(*header)) return r;
        header->bytes_recorded = 0;
        mark_queued(*header);
        queue_.push(header);
        if (!reset_) {
            if (slack_in_use_.load(std::memory_order_acquire)) wake();
            return MMSYSERR_NOERROR;
        }
    }
    // After a reset it takes what the slack still holds and comes back at once.
    return command(Command::hand_over);
}

MMRESULT WaveInDevice::collect() { return command(Command::collect); }

MMRESULT WaveInDevice::frames_at(std::chrono::steady_clock::time_point when, std::uint64_t& frames) {
    cut_when_ = when;
    const MMRESULT r = command(Command::cut);
    frames = cut_frames_;
    return r;
}

MMRESULT WaveInDevice::start() {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return texts_.note(MMSYSERR_NODRIVER, failure_);
    }
    return command(Command::start);
}

MMRESULT WaveInDevice::reset() { return command(Command::reset); }

bool WaveInDevice::has_queued() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

MMRESULT WaveInDevice::on_command(Command command) {
    switch (command) {
    case Command::start: {
        if (running_) return MMSYSERR_NOERROR;
        if (MMRESULT r = set_up_for_queue()) return r;
        int err = 0;
        if (snd_pcm_state(pcm()) != SND_PCM_STATE_PREPARED && (err = snd_pcm_prepare(pcm())) < 0)
            return texts_.note(code_for(err), failed("preparing capture PCM \"" + name_ + "\"", err));
        if ((err = snd_pcm_start(pcm())) < 0)
            return texts_.note(code_for(err), failed("starting capture PCM \"" + name_ + "\"", err));
        running_ = true;
        {
            std::lock_guard lock(mutex_);
            reset_ = false;
        }
        last_read_ = last_data_ = std::chrono::steady_clock::now();
        timeline_.start(last_read_, setup().rate, true);
        empty_recoveries_ = 0;
        left_behind_ = 0;
        return MMSYSERR_NOERROR;
    }
    case Command::reset:
        // What the device holds already belongs to the buffers being returned; asking
        // for it with snd_pcm_avail reads the hardware's position too, not only where
        // the last period left it.
        if (running_) {
            snd_pcm_avail(pcm());
            read_available();
        }
        if (running_) snd_pcm_drop(pcm());
        running_ = false;
        {
            std::lock_guard lock(mutex_);
            reset_ = true;
        }
        [[fallthrough]];
    case Command::hand_over:
        // What came before the reset is the owner's to take or leave: it comes in the
        // buffers queued now and later, and what is left at the close was not wanted
        // (the take had ended), so it is not lost either.
        drain_slack();
        return_all(0);
        return MMSYSERR_NOERROR;
    case Command::collect:
        // The owner needs the frames up to now (a timed take's last ones) before the
        // period ends; asking with snd_pcm_avail reads the hardware's position too.
        if (running_) {
            snd_pcm_avail(pcm());
            read_available();
        }
        return MMSYSERR_NOERROR;
    case Command::cut: {
        // Everything up to now first, so that the moment lies within what was read.
        if (running_) {
            snd_pcm_avail(pcm());
            read_available();
        }
        const InputTimeline::Cut cut = timeline_.cut_at(cut_when_);
        lost_frames_.fetch_sub(cut.lost_after, std::memory_order_relaxed);
        cut_frames_ = cut.captured;
        return MMSYSERR_NOERROR;
    }
    case Command::quit:
        if (running_) snd_pcm_drop(pcm());
        running_ = false;
        return MMSYSERR_NOERROR;
    case Command::none:
        break;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::set_up_for_queue() {
    snd_pcm_uframes_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        if (const WaveHeader* header = queue_.front()) frames = header->buffer_length / setup().frame_bytes;
    }
    // A period of as many buffers as the owner lets wait (it queues the rest of them
    // only after the start): each wake-up fills and returns them, so a buffer comes
    // back no later than the owner allows, with no more wake-ups than that takes.
    frames *= buffers_per_wakeup_;
    if (setup().period != 0 && (frames == 0 || frames == set_up_for_)) return MMSYSERR_NOERROR;
    const PcmError e = set_up_pcm(setup(), frames);
    if (e.code) return texts_.note(e.code, e.text);
    set_up_for_ = frames;
    return MMSYSERR_NOERROR;
}

void WaveInDevice::on_pcm_ready(unsigned short revents) {
    if (revents & (POLLIN | POLLERR | POLLHUP)) read_available();
}

void WaveInDevice::on_pcm_stalled() {
    switch (snd_pcm_state(pcm())) {
    case SND_PCM_STATE_XRUN:
        recover_or_fail(-EPIPE, "reading from");
        return;
    case SND_PCM_STATE_DISCONNECTED:
        fail(-ENODEV, "reading from capture PCM \"" + name_ + "\"");
        return;
    default:
        fail(-EIO, "capture PCM \"" + name_ + "\" delivered nothing for " +
                       std::to_string(stall_limit_ms() / 1000) + " s");
    }
}

void WaveInDevice::read_available() {
    read_into_buffers();
    post_completed();
}

void WaveInDevice::on_woken() {
    if (slack_.empty()) return;
    drain_slack();
    post_completed();
}

void WaveInDevice::drain_slack() {
    while (!slack_.empty()) {
        WaveHeader* header = nullptr;
        {
            std::lock_guard lock(mutex_);
            header = queue_.front();
        }
        if (!header) return;
        slack_.fill(*header);
        if (header->bytes_recorded + setup().frame_bytes > header->buffer_length) complete(header);
    }
    slack_in_use_.store(false, std::memory_order_release);
}

void WaveInDevice::read_into_buffers() {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm());
    if (avail < 0) {
        recover_or_fail(static_cast<int>(avail), "reading from");
        return;
    }
    if (avail == 0) {
        // Woken with nothing to read: the stream may have stopped under us.
        const snd_pcm_state_t state = snd_pcm_state(pcm());
        if (state == SND_PCM_STATE_XRUN) recover_or_fail(-EPIPE, "reading from");
        else if (state == SND_PCM_STATE_DISCONNECTED) fail(-ENODEV, "reading from capture PCM \"" + name_ + "\"");
        else if (stalled()) on_pcm_stalled();
        return;
    }
    // The input up to what the PCM holds now had come by now.
    timeline_.mark(std::chrono::steady_clock::now(), static_cast<std::uint64_t>(avail));
    const unsigned fb = setup().frame_bytes;
    const bool converts = setup().layout != SampleLayout::same;
    // At most one buffer's worth per wake-up, so that commands are never kept waiting
    // behind a source that is never empty.
    snd_pcm_uframes_t left = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), setup().buffer);
    snd_pcm_uframes_t read_total = 0;
    while (left > 0) {
        // Older input first, so that the buffers get it in order.
        drain_slack();
        WaveHeader* header = nullptr;
        {
            std::lock_guard lock(mutex_);
            header = queue_.front();
        }
        char* into = scratch_.get();
        snd_pcm_uframes_t room = scratch_frames_;
        bool to_slack = false;
        if (header) {
            into = header->data + header->bytes_recorded;
            room = header->buffer_length / fb - header->bytes_recorded / fb;
        } else if (slack_.room() > 0) {
            std::size_t run = 0;
            into = reinterpret_cast<char*>(slack_.write_run(run));
            room = run;
            to_slack = true;
        }
        // Samples the PCM gives in another layout are read into the scratch buffer and
        // converted from there, at most its size at a time.
        char* read_to = into;
        snd_pcm_uframes_t want = std::min(room, left);
        const bool convert = converts && (header || to_slack);
        if (convert) {
            read_to = scratch_.get();
            want = std::min(want, scratch_frames_);
        }
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm(), read_to, want);
        if (got == -EAGAIN) break;
        if (got < 0) {
            recover_or_fail(static_cast<int>(got), "reading from");
            return;
        }
        if (got == 0) break;
        const auto frames = static_cast<snd_pcm_uframes_t>(got);
        if (convert)
            convert_samples(setup().layout, read_to, frames * setup().format.nChannels, into,
                            fb / setup().format.nChannels);
        left -= frames;
        read_total += frames;
        if (header) {
            header->bytes_recorded += static_cast<std::uint32_t>(frames * fb);
            timeline_.captured(frames);
            if (frames == room) complete(header);
        } else if (to_slack) {
            slack_.commit(frames);
            timeline_.captured(frames);
            slack_in_use_.store(true, std::memory_order_release);
        } else if (timeline_.lost(frames)) {
            lost_frames_.fetch_add(frames, std::memory_order_relaxed);
        }
    }
    last_read_ = std::chrono::steady_clock::now();
    if (read_total > 0) {
        last_data_ = last_read_;
        empty_recoveries_ = 0;
    }
    left_behind_ = static_cast<snd_pcm_uframes_t>(avail) - read_total;
}

bool WaveInDevice::stalled() const {
    return std::chrono::steady_clock::now() - last_data_ > std::chrono::milliseconds(stall_limit_ms());
}

void WaveInDevice::recover_or_fail(int err, const char* what) {
    if (err != -EPIPE && err != -ESTRPIPE) {
        fail(err, std::string(what) + " capture PCM \"" + name_ + "\"");
        return;
    }
    // Everything that arrived since the last read is gone: what was waiting in the
    // buffer, and what came while the stream stood still.
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_read_).count();
    const auto since = static_cast<std::uint64_t>(seconds * setup().rate + 0.5);
    if (timeline_.lost(left_behind_ + since)) lost_frames_.fetch_add(left_behind_ + since, std::memory_order_relaxed);
    last_read_ = now;
    left_behind_ = 0;
    // A stream that overruns again and again without ever giving data is gone. (One
    // overrun after a long gap is not: the process may have been stopped a while.)
    if (empty_recoveries_++ == 0) first_empty_recovery_ = now;
    else if (now - first_empty_recovery_ > std::chrono::milliseconds(stall_limit_ms())) {
        fail(-EIO, "capture PCM \"" + name_ + "\" keeps overrunning without data");
        return;
    }
    int r = snd_pcm_recover(pcm(), err, 1);
    if (r < 0) {
        fail(r, "recovering capture PCM \"" + name_ + "\" from an overrun");
        return;
    }
    if ((r = snd_pcm_start(pcm())) < 0 && snd_pcm_state(pcm()) != SND_PCM_STATE_RUNNING) {
        fail(r, "restarting capture PCM \"" + name_ + "\" after an overrun");
        return;
    }
    last_read_ = std::chrono::steady_clock::now();
    left_behind_ = 0;
}

void WaveInDevice::fail(int err, const std::string& what) {
    // Noted again with every refusal, so that the error text of a refused call is
    // this failure's whatever other devices noted since.
    const std::string text = failed(what, err);
    texts_.note(MMSYSERR_NODRIVER, text);
    snd_pcm_drop(pcm());
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        failure_ = text;
    }
    lost_frames_.fetch_add(slack_.clear(), std::memory_order_relaxed);
    slack_in_use_.store(false, std::memory_order_release);
    return_all(WHDR_DEVICE_FAILED);
}

void WaveInDevice::return_all(std::uint32_t extra_flags) {
    post_completed();  // they were filled first
    std::lock_guard lock(mutex_);
    while (WaveHeader* header = queue_.pop()) {
        mark_done(*header, extra_flags);
        post(notify_, MM_WIM_DATA, handle_, reinterpret_cast<std::intptr_t>(header));
    }
}

void WaveInDevice::complete(WaveHeader* header) {
    if (completed_count_ == completed_.size()) post_completed();
    {
        std::lock_guard lock(mutex_);
        queue_.pop();
        mark_done(*header);
    }
    completed_[completed_count_++] = header;
}

void WaveInDevice::post_completed() {
    // In one step: the owner wakes once for the buffers of a wake-up, not for the first
    // of them while the rest are still being posted.
    std::array<std::intptr_t, std::tuple_size_v<decltype(completed_)>> headers{};
    for (std::size_t i = 0; i < completed_count_; ++i) headers[i] = reinterpret_cast<std::intptr_t>(completed_[i]);
    if (completed_count_ > 0) post_all(notify_, MM_WIM_DATA, handle_, headers.data(), completed_count_);
    completed_count_ = 0;
}

}  // namespace platform::alsa
