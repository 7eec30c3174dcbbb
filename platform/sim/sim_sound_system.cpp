#include "platform/sim/sim_sound_system.h"

#include "platform/sim/sim_state.h"
#include "platform/sim/wav_signal.h"

namespace platform::sim {

std::uint32_t new_device_handle() {
    static std::atomic<std::uint32_t> next{1};
    return next++;
}

bool format_supported(const WaveFormat& f) {
    return f.wFormatTag == 1 && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec != 0;
}

SimSoundSystem::SimSoundSystem(CardDescription card)
    : impl_(std::make_unique<Impl>(std::move(card))) {}

SimSoundSystem::~SimSoundSystem() {
    // Device threads take the mutex; join them before anything they touch goes away.
    std::map<WaveInHandle, Impl::In> ins;
    std::map<WaveOutHandle, Impl::Out> outs;
    {
        std::lock_guard lock(impl_->mutex);
        ins.swap(impl_->ins);
        outs.swap(impl_->outs);
    }
    for (auto& [h, d] : ins) d.thread.reset();
    for (auto& [h, d] : outs) d.thread.reset();
}

// --- test and outside control ------------------------------------------------

void SimSoundSystem::advance(std::uint64_t frames) {
    std::lock_guard lock(impl_->mutex);
    for (auto& [h, d] : impl_->ins)
        if (d.device->started() && !d.device->failed()) d.device->produce(frames);
    for (auto& [h, d] : impl_->outs) d.device->play(frames);
}

void SimSoundSystem::fail(const std::string& operation, MMRESULT code, std::uint64_t from_call,
                          std::uint64_t times) {
    std::lock_guard lock(impl_->mutex);
    impl_->add_fault(operation, code, from_call, times);
}

void SimSoundSystem::clear_faults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

std::uint64_t SimSoundSystem::calls(const std::string& operation) const {
    const auto op = op_from_name(operation);
    if (!op) throw std::invalid_argument("unknown sound operation '" + operation + "'");
    std::lock_guard lock(impl_->mutex);
    return impl_->faults.calls(*op);
}

void SimSoundSystem::overrun(WaveInHandle handle, std::uint64_t frames) {
    std::lock_guard lock(impl_->mutex);
    Impl::In* d = impl_->in(handle);
    if (!d) throw std::invalid_argument("overrun: no open wave-in device with that handle");
    impl_->catch_up(*d);
    d->device->overrun(frames);
}

void SimSoundSystem::unplug(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    Impl::In* d = impl_->in(handle);
    if (!d) throw std::invalid_argument("unplug: no open wave-in device with that handle");
    impl_->catch_up(*d);
    d->device->fail();
    if (d->thread) d->thread->wake();
}

void SimSoundSystem::set_control_from_outside(std::int32_t mixer, std::uint32_t control_id,
                                              std::uint32_t left, std::uint32_t right) {
    std::lock_guard lock(impl_->mutex);
    if (mixer < 0 || std::size_t(mixer) >= impl_->mixers.size())
        throw std::invalid_argument("set_control_from_outside: no such mixer");
    const std::uint32_t values[2] = {left, right};
    if (impl_->mixers[std::size_t(mixer)]->set(control_id, 2, values) != MMSYSERR_NOERROR)
        throw std::invalid_argument("set_control_from_outside: no such writable control");
    impl_->notify_change(std::size_t(mixer), control_id);
}

const CardDescription& SimSoundSystem::card() const { return impl_->card; }

std::uint64_t SimSoundSystem::lost_input_frames() const { return impl_->lost.load(); }

// --- wave-in -------------------------------------------------------------------

std::uint32_t SimSoundSystem::waveInGetNumDevs() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->faults.check(Op::waveInGetNumDevs)) return 0;
    return std::uint32_t(impl_->card.wave_in.size());
}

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
    Impl::In in;
    try {
        in.device = std::make_unique<WaveInDevice>(h, format, notify, impl_->card.signal,
                                                   impl_->mixer_for_wave_in(std::size_t(device)),
                                                   impl_->lost);
    } catch (const WavSignalError&) {
        return MMSYSERR_ERROR;
    }
    if (impl_->card.pace == Pace::realtime) {
        WaveInDevice* dev = in.device.get();
        in.thread = std::make_unique<PacingThread>(
            impl_->mutex, [dev](Clock::time_point now) { return dev->catch_up(now); });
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
    if (!header || !header->data) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInAddBuffer(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInAddBuffer)) return f;
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || !header->data) return MMSYSERR_INVALPARAM;
    if (d->device->failed()) return MMSYSERR_NODRIVER;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    impl_->catch_up(*d);
    d->device->add(header);
    if (impl_->card.pace == Pace::fast && d->device->started())
        d->device->produce(d->device->queued_frames());
    if (d->thread) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInStart(WaveInHandle handle) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInStart)) return f;
    Impl::In* d = impl_->in(handle);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (d->device->failed()) return MMSYSERR_NODRIVER;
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
    impl_->catch_up(*d);
    d->device->reset();
    if (d->thread) d->thread->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInUnprepareHeader(WaveInHandle handle, WaveHeader* header) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInUnprepareHeader)) return f;
    if (!impl_->in(handle)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::waveInClose(WaveInHandle handle) {
    std::unique_lock lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::waveInClose)) return f;
    auto it = impl_->ins.find(handle);
    if (it == impl_->ins.end()) return MMSYSERR_INVALHANDLE;
    impl_->catch_up(it->second);
    if (it->second.device->has_queued()) return WAVERR_STILLPLAYING;
    Impl::In in = std::move(it->second);
    impl_->ins.erase(it);
    lock.unlock();
    in.thread.reset();  // joins the device thread, so nothing is posted after the close
    if (in.device->notify()) post(in.device->notify(), MM_WIM_CLOSE, handle, 0);
    return MMSYSERR_NOERROR;
}

std::string SimSoundSystem::waveInGetErrorTextA(MMRESULT code) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->faults.check(Op::waveInGetErrorTextA)) return {};
    }
    return standard_error_text(code);
}

}  // namespace platform::sim
