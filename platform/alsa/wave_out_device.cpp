/*
 * Plays queued buffers on a device thread. write() queues a buffer under mutex_ and wakes the
 * thread; on_pcm_ready then writes as many frames of the head buffer as the PCM has room for, and
 * pops, marks and posts the buffer once its whole frames are gone. A reset and a failure both drop
 * the PCM and hand back what is queued through return_all, but after a failure failed_ stays set
 * and write() refuses further buffers.
 */
#include "platform/alsa/wave_out_device.h"

#include <algorithm>
#include <cerrno>

#include "platform/wave_header.h"

namespace platform::alsa {

WaveOutDevice::WaveOutDevice(OpenPcm pcm, std::string name, WaveOutHandle handle,
                             WindowHandle notify, ErrorTexts& texts, ThreadStarter* starter)
    : PcmWorker(std::move(pcm)), name_(std::move(name)), handle_(handle), notify_(notify), texts_(texts) {
    // Comes last, when the members the thread uses have been set up.
    launch(starter);
}

// The thread uses this class's overrides and members, so it has to end before they are destroyed,
// not in the base destructor.
WaveOutDevice::~WaveOutDevice() { stop_thread(); }

MMRESULT WaveOutDevice::write(WaveHeader* header) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return texts_.note(MMSYSERR_NODRIVER, failure_);
        if (MMRESULT r = check_queueable(*header)) return r;
        mark_queued(*header);
        queue_.push(header);
    }
    wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::reset() { return command(Command::reset); }

bool WaveOutDevice::has_queued() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

bool WaveOutDevice::wants_pcm() {
    std::lock_guard lock(mutex_);
    // A PCM with room stays writable, so polling it with an empty queue would return at once, over
    // and over.
    return !failed_ && !queue_.empty();
}

MMRESULT WaveOutDevice::on_command(Command command) {
    switch (command) {
    case Command::reset:
        snd_pcm_drop(pcm());
        // A dropped PCM takes no writes until it is prepared again.
        snd_pcm_prepare(pcm());
        // The head buffer may be partly written; the next one must start from its first byte.
        written_ = 0;
        return_all(0);
        return MMSYSERR_NOERROR;
    case Command::quit:
        snd_pcm_drop(pcm());
        return MMSYSERR_NOERROR;
    case Command::start:
    case Command::hand_over:
    case Command::collect:
    case Command::cut:
    case Command::none:
        break;
    }
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::on_pcm_ready(unsigned short revents) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    const unsigned fb = setup().frame_bytes;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm());
    // An underrun only means that nothing was queued for a while: start again.
    if (avail == -EPIPE || avail == -ESTRPIPE) {
        const int err = snd_pcm_recover(pcm(), static_cast<int>(avail), 1);
        if (err < 0) fail(err, "recovering playback PCM \"" + name_ + "\" from an underrun");
        return;
    }
    if (avail < 0) {
        fail(static_cast<int>(avail), "writing to playback PCM \"" + name_ + "\"");
        return;
    }
    while (avail > 0) {
        WaveHeader* header = nullptr;
        {
            std::lock_guard lock(mutex_);
            // The buffer stays at the head while it is written, so a partial write goes on from
            // written_ at the next call. The lock is not held during the write itself.
            header = queue_.front();
        }
        if (!header) break;
        // Counts whole frames only: of a 10-byte buffer with 4-byte frames, 2 frames are written
        // and the last 2 bytes are left out. A buffer shorter than one frame is returned without a
        // write.
        const snd_pcm_uframes_t left = (header->buffer_length - written_) / fb;
        if (left > 0) {
            const snd_pcm_sframes_t put = snd_pcm_writei(
                pcm(), header->data + written_,
                std::min<snd_pcm_uframes_t>(left, static_cast<snd_pcm_uframes_t>(avail)));
            if (put == -EAGAIN) break;
            if (put == -EPIPE || put == -ESTRPIPE) {
                // written_ has not moved, so the same frames are offered again when the PCM is
                // next ready.
                const int err = snd_pcm_recover(pcm(), static_cast<int>(put), 1);
                if (err < 0) fail(err, "recovering playback PCM \"" + name_ + "\" from an underrun");
                return;
            }
            if (put < 0) {
                fail(static_cast<int>(put), "writing to playback PCM \"" + name_ + "\"");
                return;
            }
            if (put == 0) break;
            written_ += static_cast<std::uint32_t>(put) * fb;
            avail -= put;
        }
        if ((header->buffer_length - written_) / fb == 0) {
            written_ = 0;
            {
                std::lock_guard lock(mutex_);
                queue_.pop();
                mark_done(*header);
            }
            post(notify_, MM_WOM_DONE, handle_, reinterpret_cast<std::intptr_t>(header));
        }
    }
}

void WaveOutDevice::on_pcm_stalled() {
    if (snd_pcm_state(pcm()) == SND_PCM_STATE_XRUN) {
        const int err = snd_pcm_recover(pcm(), -EPIPE, 1);
        if (err >= 0) return;
    }
    fail(-EIO, "playback PCM \"" + name_ + "\" took nothing for " + std::to_string(stall_limit_ms() / 1000) + " s");
}

void WaveOutDevice::fail(int err, const std::string& what) {
    // Noted again with every refusal, so that the error text of a refused call is
    // this failure's whatever other devices noted since.
    const std::string text = failed(what, err);
    texts_.note(MMSYSERR_NODRIVER, text);
    snd_pcm_drop(pcm());
    {
        std::lock_guard lock(mutex_);
        // Set before return_all empties the queue, so that no buffer can be queued after that and
        // never come back.
        failed_ = true;
        failure_ = text;
    }
    written_ = 0;
    return_all(WHDR_DEVICE_FAILED);
}

void WaveOutDevice::return_all(std::uint32_t extra_flags) {
    std::lock_guard lock(mutex_);
    while (WaveHeader* header = queue_.pop()) {
        mark_done(*header, extra_flags);
        post(notify_, MM_WOM_DONE, handle_, reinterpret_cast<std::intptr_t>(header));
    }
}

}  // namespace platform::alsa
