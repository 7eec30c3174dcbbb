// The wave-out operations of the simulated card.
#include "platform/sim/sim_state.h"
#include "platform/wave_header.h"

namespace platform::sim {

namespace {

// The device number a wave-out call names, or -1 when there is none.
std::int32_t wave_out_index(std::int32_t device_id, std::size_t count) {
    // With two devices, 1 gives 1, 2 gives -1 and WAVE_MAPPER gives 0. With none, even WAVE_MAPPER
    // gives -1. Callers may therefore index card.wave_out and out_volume with any result that is
    // not negative.
    const std::int32_t d = device_id == WAVE_MAPPER ? 0 : device_id;
    return d >= 0 && std::size_t(d) < count ? d : -1;
}

}  // namespace

std::uint32_t SimSoundSystem::waveOutGetNumDevs() {
    std::lock_guard lock(impl_->mutex);
    // As for capture, a fault can only be shown as a count of 0.
    if (impl_->faults.check(Op::waveOutGetNumDevs)) return 0;
    return std::uint32_t(impl_->card.wave_out.size());
}

MMRESULT SimSoundSystem::waveOutGetDevCapsA(std::int32_t device_id, WaveOutCaps* caps) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutGetDevCapsA)) return f;
    const std::int32_t d = wave_out_index(device_id, impl_->card.wave_out.size());
    if (d < 0) return MMSYSERR_BADDEVICEID;
    if (!caps) return MMSYSERR_INVALPARAM;
    const WaveOutDesc& desc = impl_->card.wave_out[std::size_t(d)];
    caps->product_name = desc.name.substr(0, 31);
    caps->formats = desc.formats;
    caps->channels = 2;
    // The volume calls test the same support bits, so what is reported here agrees with what they
    // accept.
    caps->support = desc.support;
    return MMSYSERR_NOERROR;
}

// The device number is only checked, not handed to the WaveOutDevice, which knows its handle,
// format and window. Volume is therefore kept per device number in out_volume, not per open
// handle.
MMRESULT SimSoundSystem::waveOutOpen(WaveOutHandle* handle, std::int32_t device_id,
                                     const WaveFormat& format, WindowHandle notify) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutOpen)) return f;
    if (!handle) return MMSYSERR_INVALPARAM;
    if (wave_out_index(device_id, impl_->card.wave_out.size()) < 0) return MMSYSERR_BADDEVICEID;
    if (!format_supported(format)) return WAVERR_BADFORMAT;
    const WaveOutHandle h = new_device_handle();
    Impl::Out out;
    out.device = std::make_unique<WaveOutDevice>(h, format, notify);
    // Only realtime pace gets a thread. In the other paces the pointer stays null, which is why
    // write and reset test it before waking.
    if (impl_->card.pace == Pace::realtime) {
        WaveOutDevice* dev = out.device.get();
        out.thread = std::make_unique<PacingThread>(
            impl_->mutex, "sim wave-out", [dev](Clock::time_point now) { return dev->catch_up(now); },
            thread_starter());
    }
    impl_->outs.emplace(h, std::move(out));
    *handle = h;
    // The notification carries the new handle and is posted once the device is in the map, so a
    // receiver can use the handle straight away.
    if (notify) post(notify, MM_WOM_OPEN, h, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutPrepareHeader)) return f;
    if (!impl_->out(handle)) return MMSYSERR_INVALHANDLE;
    return prepare_header(header);
}

// Output has no start call: writing a buffer is what sets the device going. The checks come before
// the queue is touched, so a refused header changes nothing.
MMRESULT SimSoundSystem::waveOutWrite(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutWrite)) return f;
    Impl::Out* d = impl_->out(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || !header->data) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = check_queueable(*header)) return r;
    // As for capture: a buffer behind the playing one does not change when it ends.
    const bool was_empty = !d->device->has_queued();
    d->device->write(header);
    // In fast pace playback moves on by the new buffer's length within this call. In manual pace
    // the buffer stays queued until advance().
    if (impl_->card.pace == Pace::fast) d->device->play(header->buffer_length);
    if (d->thread && was_empty) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveOutReset(WaveOutHandle handle) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutReset)) return f;
    Impl::Out* d = impl_->out(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    d->device->reset();
    // The thread may be waiting for the end of a buffer that the reset has just taken away, so it
    // has to work out its next wait again.
    if (d->thread) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutUnprepareHeader)) return f;
    if (!impl_->out(handle)) return MMSYSERR_INVALHANDLE;
    return unprepare_header(header);
}

MMRESULT SimSoundSystem::waveOutClose(WaveOutHandle handle) {
    std::unique_lock lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutClose)) return f;
    auto it = impl_->outs.find(handle);
    if (it == impl_->outs.end()) return MMSYSERR_INVALHANDLE;
    // A refused close leaves the map entry and the thread as they were, so the caller can reset
    // the device and close the same handle again.
    if (it->second.device->has_queued()) return WAVERR_STILLPLAYING;
    Impl::Out out = std::move(it->second);
    impl_->outs.erase(it);
    // As in waveInClose, the lock is released before the join because the pacing thread takes the
    // same mutex; holding it here would deadlock.
    lock.unlock();
    out.thread.reset();  // joins the device thread, so nothing is posted after the close
    // The local still owns the device after the erase, so its window can be read here without the
    // lock.
    if (out.device->notify()) post(out.device->notify(), MM_WOM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveOutGetVolume(std::int32_t device_id, std::uint32_t* volume) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutGetVolume)) return f;
    const std::int32_t d = wave_out_index(device_id, impl_->card.wave_out.size());
    if (d < 0) return MMSYSERR_BADDEVICEID;
    if (!volume) return MMSYSERR_INVALPARAM;
    if (!(impl_->card.wave_out[std::size_t(d)].support & WAVECAPS_VOLUME))
        return MMSYSERR_NOTSUPPORTED;
    *volume = impl_->out_volume[std::size_t(d)];
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveOutSetVolume(std::int32_t device_id, std::uint32_t volume) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveOutSetVolume)) return f;
    const std::int32_t d = wave_out_index(device_id, impl_->card.wave_out.size());
    if (d < 0) return MMSYSERR_BADDEVICEID;
    const WaveOutDesc& desc = impl_->card.wave_out[std::size_t(d)];
    if (!(desc.support & WAVECAPS_VOLUME)) return MMSYSERR_NOTSUPPORTED;
    // Setting 0x80004000 stores right 0x8000 and left 0x4000. On a device whose volume does not
    // stick, the call still succeeds, but a later read gives the old value, for example
    // 0xFFFFFFFF.
    if (desc.volume_sticks) impl_->out_volume[std::size_t(d)] = volume;
    return MMSYSERR_NOERROR;
}

std::string SimSoundSystem::waveOutGetErrorTextA(MMRESULT code) {
    {
        std::lock_guard lock(impl_->mutex);
        // The inner block ends the lock before the text lookup, and a fault again comes out as an
        // empty string.
        if (impl_->faults.check(Op::waveOutGetErrorTextA)) return {};
    }
    return standard_error_text(code);
}

}  // namespace platform::sim
