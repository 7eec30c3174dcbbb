#pragma once
// One open capture PCM: a device thread reads periods into the buffer at the head of
// the queue and posts MM_WIM_DATA for each full one. Input with no buffer queued goes
// into the slack and fills the buffers, in order, as the owner queues them again; what
// the slack cannot hold is read into a scratch buffer and counted as lost, as is an
// overrun.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/alsa/alsa_error.h"
#include "platform/capture_slack.h"
#include "platform/header_queue.h"
#include "platform/input_timeline.h"
#include "platform/alsa/pcm_worker.h"

namespace platform::alsa {

class WaveInDevice : public PcmWorker {
public:
    // The PCM is open and set up; `name` says which PCM in error texts. Up to
    // `buffers_per_wakeup` (at least 1) full buffers are gathered per period (the
    // owner's choice: see SoundSystem::set_buffers_per_wakeup).
    WaveInDevice(OpenPcm pcm, std::string name, WaveInHandle handle, WindowHandle notify,
                 unsigned buffers_per_wakeup, std::atomic<std::uint64_t>& lost_frames,
                 ErrorTexts& texts, ThreadStarter* starter = nullptr);
    ~WaveInDevice() override;

    // Owner thread.
    MMRESULT add(WaveHeader* header);
    MMRESULT start();
    MMRESULT reset();
    // Reads what the PCM holds now, without waiting for its period to end.
    MMRESULT collect();
    // The frames captured since the start up to `when` (see
    // SoundSystem::input_frames_at); what was lost after it is no longer counted.
    MMRESULT frames_at(std::chrono::steady_clock::time_point when, std::uint64_t& frames);
    bool has_queued();
    unsigned frame_bytes() const { return setup().frame_bytes; }

private:
    MMRESULT on_command(Command command) override;
    bool wants_pcm() override { return running_; }
    void on_pcm_ready(unsigned short revents) override;
    void on_pcm_stalled() override;
    void on_woken() override;

    // Sets the PCM up (again) when it is not, or when the buffers queued now are of
    // another length than its period.
    MMRESULT set_up_for_queue();
    // Reads what the PCM holds into the queued buffers, then posts the ones it filled.
    void read_available();
    void read_into_buffers();
    // Hands what waits in the slack to the queued buffers, completing each one filled.
    void drain_slack();
    bool stalled() const;
    // An overrun is recovered at once; anything else fails the device.
    void recover_or_fail(int err, const char* what);
    void fail(int err, const std::string& what);
    void return_all(std::uint32_t extra_flags);
    // Takes the full buffer off the queue; post_completed() hands it back. Posting the
    // buffers of one wake-up together wakes the owner once for all of them.
    void complete(WaveHeader* header);
    void post_completed();

    const std::string name_;
    const WaveInHandle handle_;
    const WindowHandle notify_;
    const unsigned buffers_per_wakeup_;
    std::atomic<std::uint64_t>& lost_frames_;
    ErrorTexts& texts_;

    // Guarded by mutex_.
    HeaderQueue queue_;
    bool failed_ = false;
    bool reset_ = false;   // reset since the last start: a buffer queued comes back at once
    std::string failure_;  // what failed, given again with each refusal afterwards

    // Device thread only.
    bool running_ = false;
    std::array<WaveHeader*, 8> completed_{};  // full, not yet posted
    std::size_t completed_count_ = 0;
    // Where input waits while no buffer is queued.
    CaptureSlack slack_;
    // The slack holds input: a buffer queued now should be filled at once (read by the
    // owner thread, so that it wakes this one only then).
    std::atomic<bool> slack_in_use_{false};
    // Where input goes once the slack is full too; left unwritten (and so out of the
    // resident memory) until that happens. A PCM whose samples are converted is read
    // into it first. In the PCM's own frames.
    std::unique_ptr<char[]> scratch_;
    snd_pcm_uframes_t scratch_frames_ = 0;
    snd_pcm_uframes_t set_up_for_ = 0;  // buffer frames the period was chosen for
    std::chrono::steady_clock::time_point last_read_{};
    std::chrono::steady_clock::time_point last_data_{};  // when frames last came
    std::chrono::steady_clock::time_point first_empty_recovery_{};
    unsigned empty_recoveries_ = 0;  // overruns recovered from since frames last came
    std::uint64_t left_behind_ = 0;  // frames that were waiting after the last read
    InputTimeline timeline_;
    // The cut command's moment and answer, handed over by command()'s handshake.
    std::chrono::steady_clock::time_point cut_when_{};
    std::uint64_t cut_frames_ = 0;
};

}  // namespace platform::alsa
