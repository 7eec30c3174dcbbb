#pragma once
// One open playback PCM: a device thread writes the buffer at the head of the queue
// and posts MM_WOM_DONE once all of it has gone to the device.
#include <cstdint>
#include <string>

#include "platform/alsa/alsa_error.h"
#include "platform/header_queue.h"
#include "platform/alsa/pcm_worker.h"

namespace platform::alsa {

class WaveOutDevice : public PcmWorker {
public:
    WaveOutDevice(OpenPcm pcm, std::string name, WaveOutHandle handle, WindowHandle notify,
                  ErrorTexts& texts, ThreadStarter* starter = nullptr);
    ~WaveOutDevice() override;

    // Owner thread.
    MMRESULT write(WaveHeader* header);
    MMRESULT reset();
    bool has_queued();

private:
    MMRESULT on_command(Command command) override;
    bool wants_pcm() override;
    void on_pcm_ready(unsigned short revents) override;
    void on_pcm_stalled() override;

    void fail(int err, const std::string& what);
    void return_all(std::uint32_t extra_flags);

    const std::string name_;
    const WaveOutHandle handle_;
    const WindowHandle notify_;
    ErrorTexts& texts_;

    // Guarded by mutex_.
    HeaderQueue queue_;
    bool failed_ = false;
    std::string failure_;  // what failed, given again with each refusal afterwards

    // Device thread only: bytes of the head buffer already written.
    std::uint32_t written_ = 0;
};

}  // namespace platform::alsa
