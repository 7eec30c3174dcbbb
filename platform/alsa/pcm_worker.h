#pragma once
// The device thread of an open wave device. Once started it alone touches the PCM:
// the owner thread hands it commands (start, reset, quit) and waits for each one's
// result, so that alsa-lib never sees one PCM from two threads.
#include <poll.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/alsa/pcm_setup.h"
#include "platform/alsa/wakeup.h"
#include "platform/thread_starter.h"

namespace platform::alsa {

class PcmWorker {
public:
    PcmWorker(const PcmWorker&) = delete;
    PcmWorker& operator=(const PcmWorker&) = delete;

protected:
    // hand_over, collect and cut are the capture device's: see wave_in_device.h.
    enum class Command { none, start, reset, hand_over, collect, cut, quit };

    explicit PcmWorker(OpenPcm pcm);
    virtual ~PcmWorker();

    // Derived classes call launch() at the end of their constructor and
    // stop_thread() at the start of their destructor. The thread is begun by `starter`
    // where there is one.
    void launch(ThreadStarter* starter);
    void stop_thread();

    // Owner thread: runs the command on the device thread and returns its result.
    MMRESULT command(Command command);
    // Any thread: makes the device thread look again at wants_pcm().
    void wake() { wakeup_.signal(); }

    // Device thread.
    virtual MMRESULT on_command(Command command) = 0;
    virtual bool wants_pcm() = 0;
    virtual void on_pcm_ready(unsigned short revents) = 0;
    // wake() was called with no command pending.
    virtual void on_woken() {}
    // The PCM was waited on for stall_limit_ms() without becoming ready. A device that
    // runs never does that; a PCM whose server or card went away without saying so
    // (some plugins only fall silent) does.
    virtual void on_pcm_stalled() = 0;
    // Three seconds, or two periods where a period is longer (long buffers at a low
    // rate): a device is not given up before it had time to deliver.
    int stall_limit_ms() const;

    snd_pcm_t* pcm() const { return pcm_.pcm.get(); }
    const OpenPcm& setup() const { return pcm_; }
    // Device thread: to set the PCM up again (frame_bytes never changes).
    OpenPcm& setup() { return pcm_; }

    std::mutex mutex_;  // guards what the owner and the device thread share

private:
    void run();
    // Fetches the PCM's poll descriptors into fds_[1...] and returns how many there are.
    unsigned refresh_pcm_fds();

    OpenPcm pcm_;
    Wakeup wakeup_;
    std::vector<pollfd> fds_;  // the wake-up first, then the PCM's
    unsigned quiet_wakeups_ = 0;
    std::condition_variable done_;
    Command pending_ = Command::none;
    std::uint64_t sent_ = 0;
    std::uint64_t finished_ = 0;
    MMRESULT result_ = MMSYSERR_NOERROR;
    std::thread thread_;
};

}  // namespace platform::alsa
