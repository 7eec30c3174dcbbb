/*
 * Creates and tears down the simulated card and gives tests their controls over it: moving device
 * time on, injecting failures, unplugging, and changing a mixer from outside. The methods that
 * touch devices, mixers or the fault table take the one mutex that the device threads also run
 * under. Misuse by a test, such as an unknown handle or operation name, throws
 * std::invalid_argument instead of returning a sound error code.
 */
#include "platform/sim/sim_sound_system.h"

#include "platform/sim/sim_state.h"

namespace platform::sim {

// The counter belongs to the process, not to one card, so two cards do not hand out the same
// handle. It starts at 1 and is atomic, since cards do not share a mutex.
std::uint32_t new_device_handle() {
    static std::atomic<std::uint32_t> next{1};
    return next++;
}

bool format_supported(const WaveFormat& f) {
    const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM &&
                     (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24);
    const bool ieee_float = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32;
    return (pcm || ieee_float) && (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec != 0;
}

SimSoundSystem::SimSoundSystem(CardDescription card)
    : impl_(std::make_unique<Impl>(std::move(card))) {}

SimSoundSystem::~SimSoundSystem() {
    // Device threads take the mutex; join them before anything they touch goes away.
    std::map<WaveInHandle, Impl::In> ins;
    std::map<WaveOutHandle, Impl::Out> outs;
    {
        std::lock_guard lock(impl_->mutex);
        // The devices are moved out under the lock but joined after it is released: a PacingThread
        // takes this mutex to stop, so joining with it held would deadlock.
        ins.swap(impl_->ins);
        outs.swap(impl_->outs);
    }
    // All threads are ended before the local maps go out of scope and destroy the devices that the
    // threads work on.
    for (auto& [h, d] : ins) d.thread.reset();
    for (auto& [h, d] : outs) d.thread.reset();
}

// --- test and outside control ------------------------------------------------

void SimSoundSystem::advance(std::uint64_t frames) {
    std::lock_guard lock(impl_->mutex);
    // Inputs that are not started or have failed produce nothing, while play() is called on every
    // output.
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
    // The name is resolved before locking, as this needs no card state.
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
    // The device is marked failed before the wake, so the step that runs next already sees it. The
    // mutex held here is what wake() requires.
    if (d->thread) d->thread->wake();
}

void SimSoundSystem::set_control_from_outside(std::int32_t mixer, std::uint32_t control_id,
                                              std::uint32_t left, std::uint32_t right) {
    std::lock_guard lock(impl_->mutex);
    if (mixer < 0 || std::size_t(mixer) >= impl_->mixers.size())
        throw std::invalid_argument("set_control_from_outside: no such mixer");
    const std::uint32_t values[2] = {left, right};
    bool changed = false;
    // Goes through the same set() as a client's write, so clamping and change detection are the
    // same. A one-channel control keeps only left, and a meter is refused and therefore throws.
    if (impl_->mixers[std::size_t(mixer)]->set(control_id, 2, values, changed) != MMSYSERR_NOERROR)
        throw std::invalid_argument("set_control_from_outside: no such writable control");
    if (changed) impl_->notify_change(std::size_t(mixer), control_id);
}

const CardDescription& SimSoundSystem::card() const { return impl_->card; }

// Reads the counter atomically, without taking the mutex.
std::uint64_t SimSoundSystem::lost_input_frames() const { return impl_->lost.load(); }

}  // namespace platform::sim
