// The wave-in operations of the simulated card.
#include <exception>
#include <new>

#include "platform/sim/sim_state.h"
#include "platform/wave_header.h"

namespace platform::sim {

// There is no room for a result code in a count, so an injected fault shows up as 0 devices and
// its code is dropped.
std::uint32_t SimSoundSystem::waveInGetNumDevs() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->faults.check(Op::waveInGetNumDevs)) return 0;
    return std::uint32_t(impl_->card.wave_in.size());
}

MMRESULT SimSoundSystem::waveInGetDevCapsA(std::int32_t device_id, WaveInCaps* caps) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInGetDevCapsA)) return f;
    const std::int32_t count = std::int32_t(impl_->card.wave_in.size());
    // WAVE_MAPPER stands for device 0. On a card without wave-in devices the range check still
    // refuses it, because 0 >= count.
    const std::int32_t device = device_id == WAVE_MAPPER ? 0 : device_id;
    if (device < 0 || device >= count) return MMSYSERR_BADDEVICEID;
    if (!caps) return MMSYSERR_INVALPARAM;
    const WaveInDesc& desc = impl_->card.wave_in[std::size_t(device)];
    // 31 characters is what a 32-byte Windows product name holds beside its NUL. A shorter name is
    // kept whole.
    caps->product_name = desc.name.substr(0, 31);
    caps->formats = desc.formats;
    caps->channels = 2;
    return MMSYSERR_NOERROR;
}

// Checks run in a fixed order: injected fault, handle pointer, device number, format. The caller's
// handle is written only on success, so after an error it still holds its old value.
MMRESULT SimSoundSystem::waveInOpen(WaveInHandle* handle, std::int32_t device_id,
                                    const WaveFormat& format, WindowHandle notify) {
    std::unique_lock lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInOpen)) return f;
    if (!handle) return MMSYSERR_INVALPARAM;
    const std::int32_t count = std::int32_t(impl_->card.wave_in.size());
    const std::int32_t device = device_id == WAVE_MAPPER ? 0 : device_id;
    if (device < 0 || device >= count) return MMSYSERR_BADDEVICEID;
    if (!format_supported(format)) return WAVERR_BADFORMAT;

    const WaveInHandle h = new_device_handle();
    // The device is built in a local and enters the handle map only when complete, so a failure
    // below leaves no half-open device behind.
    Impl::In in;
    // Nothing but a result code leaves a sound-system call: a signal file that has
    // become unusable since the card was read, memory or a thread that cannot be had.
    try {
        // The mixer with the same number scales this input, or mixer 0 when there are fewer
        // mixers: with two wave-in devices and one mixer, both use mixer 0. A card without mixers
        // passes a null pointer.
        in.device = std::make_unique<WaveInDevice>(h, format, notify, impl_->card.signal,
                                                   impl_->mixer_for_wave_in(std::size_t(device)),
                                                   impl_->lost, impl_->card.pace == Pace::realtime);
        if (impl_->card.pace == Pace::realtime) {
            WaveInDevice* dev = in.device.get();
            // The thread works under the same mutex as the calls. Its raw device pointer survives
            // the move into the map, since moving a unique_ptr leaves the device where it is. In
            // declares the thread after the device, so the thread is destroyed first.
            in.thread = std::make_unique<PacingThread>(
                impl_->mutex, "sim wave-in", [dev](Clock::time_point now) { return dev->catch_up(now); },
                thread_starter());
        }
    } catch (const std::bad_alloc&) {
        // This handler has to come before the next one, since bad_alloc is itself a
        // std::exception.
        return MMSYSERR_NOMEM;
    } catch (const std::exception&) {
        return MMSYSERR_ERROR;
    }
    impl_->ins.emplace(h, std::move(in));
    *handle = h;
    if (notify) post(notify, MM_WIM_OPEN, h, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInPrepareHeader(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInPrepareHeader)) return f;
    if (!impl_->in(handle)) return MMSYSERR_INVALHANDLE;
    return prepare_header(header);
}

MMRESULT SimSoundSystem::waveInAddBuffer(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInAddBuffer)) return f;
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || !header->data) return MMSYSERR_INVALPARAM;
    // An unplugged device refuses new buffers and also a start; the handle stays known, so it can
    // still be reset and closed.
    if (d->device->failed()) return MMSYSERR_NODRIVER;
    if (MMRESULT r = check_queueable(*header)) return r;
    // Catching up has to come before the queue is looked at. If the head's time has passed, it may
    // be returned here and leave the queue empty, and then the thread does need waking for the new
    // buffer.
    impl_->catch_up(*d);
    // Behind a queued buffer the new one changes nothing the pacing thread waits for:
    // it wakes when the head is full. Waking it for every buffer doubled its wake-ups.
    const bool was_empty = !d->device->has_queued();
    d->device->add(header);
    // In fast pace a started device fills the buffer within this call. Before the start it just
    // waits, and waveInStart fills everything queued so far.
    if (impl_->card.pace == Pace::fast && d->device->started())
        d->device->produce(d->device->queued_frames());
    if (d->thread && was_empty) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInStart(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInStart)) return f;
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (d->device->failed()) return MMSYSERR_NODRIVER;
    // The start time is the zero point for realtime pacing. In fast pace the buffers queued
    // beforehand are filled at once, and in manual pace they wait for advance().
    d->device->start(Clock::now());
    if (impl_->card.pace == Pace::fast) d->device->produce(d->device->queued_frames());
    if (d->thread) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInReset(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInReset)) return f;
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    // Input up to this moment is delivered first, so the reset acts on the queue as it stands now
    // and not as the thread last left it.
    impl_->catch_up(*d);
    d->device->reset();
    if (d->thread) d->thread->wake();
    return MMSYSERR_NOERROR;
}

// Unlike the wave calls around it, this one consults no fault table. The device is caught up to
// now before it is asked about `when`, and on an error `frames` is left unwritten.
MMRESULT SimSoundSystem::input_frames_at(WaveInHandle handle, std::chrono::steady_clock::time_point when,
                                         std::uint64_t* frames) {
    std::lock_guard lock(impl_->mutex);
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!frames) return MMSYSERR_INVALPARAM;
    impl_->catch_up(*d);
    *frames = d->device->cut_at(when);
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInUnprepareHeader(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInUnprepareHeader)) return f;
    if (!impl_->in(handle)) return MMSYSERR_INVALHANDLE;
    return unprepare_header(header);
}

MMRESULT SimSoundSystem::waveInClose(WaveInHandle handle) {
    std::unique_lock lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInClose)) return f;
    auto it = impl_->ins.find(handle);
    if (it == impl_->ins.end()) return MMSYSERR_INVALHANDLE;
    // Buffers whose time has passed are returned first, so they do not make the close fail. If
    // others remain, the close is refused and the device stays open with its thread running; a
    // reset is the way to empty the queue.
    impl_->catch_up(it->second);
    if (it->second.device->has_queued()) return WAVERR_STILLPLAYING;
    // Taking the entry out under the lock makes a second close of this handle fail with
    // MMSYSERR_INVALHANDLE, while the local keeps device and thread alive for the steps below.
    Impl::In in = std::move(it->second);
    impl_->ins.erase(it);
    // The pacing thread needs this mutex to finish its round, so joining it with the lock held
    // would deadlock.
    lock.unlock();
    in.thread.reset();  // joins the device thread, so nothing is posted after the close
    if (in.device->notify()) post(in.device->notify(), MM_WIM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

std::string SimSoundSystem::waveInGetErrorTextA(MMRESULT code) {
    {
        // The lock covers only the fault table; the text lookup needs no shared state. A fault
        // gives an empty text, as no code can be returned.
        std::lock_guard lock(impl_->mutex);
        if (impl_->faults.check(Op::waveInGetErrorTextA)) return {};
    }
    return standard_error_text(code);
}

}  // namespace platform::sim
