// The mixer operations of the simulated card.
#include "platform/sim/sim_state.h"

namespace platform::sim {

namespace {

// Leaves the destination and source numbers in out as the caller passed them.
void fill(MixerLine* out, const MixerModel::Line& line) {
    out->line_id = line.id;
    out->component_type = line.component_type;
    out->channels = line.channels;
    out->connections = line.connections;
    out->controls = std::uint32_t(line.controls.size());
    out->name = line.name;
}

}  // namespace

// There is no error code to return here, so an injected failure shows up as a mixer count of 0.
std::uint32_t SimSoundSystem::mixerGetNumDevs() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->faults.check(Op::mixerGetNumDevs)) return 0;
    return std::uint32_t(impl_->mixers.size());
}

// As in the other mixer operations, the fault check comes before any argument is examined, so a
// call with bad arguments is counted too and an injected code wins over the argument's own error.
MMRESULT SimSoundSystem::mixerGetDevCapsA(std::int32_t device_id, MixerCaps* caps) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerGetDevCapsA)) return f;
    // The sign is tested before the cast, since -1 as a size_t would be a huge index.
    if (device_id < 0 || std::size_t(device_id) >= impl_->mixers.size())
        return MMSYSERR_BADDEVICEID;
    if (!caps) return MMSYSERR_INVALPARAM;
    const MixerModel& m = *impl_->mixers[std::size_t(device_id)];
    // At most 31 characters are kept, the room a Windows product name has beside its terminating
    // zero.
    caps->product_name = m.name().substr(0, 31);
    caps->destinations = m.destinations();
    return MMSYSERR_NOERROR;
}

// Each call makes a new entry, so one mixer can be open under several handles at once, each with
// its own notify window. *handle is written only on success.
MMRESULT SimSoundSystem::mixerOpen(MixerHandle* handle, std::int32_t device_id,
                                   WindowHandle notify) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerOpen)) return f;
    if (!handle) return MMSYSERR_INVALPARAM;
    if (device_id < 0 || std::size_t(device_id) >= impl_->mixers.size())
        return MMSYSERR_BADDEVICEID;
    const MixerHandle h = new_device_handle();
    impl_->open_mixers[h] = {std::size_t(device_id), notify};
    *handle = h;
    return MMSYSERR_NOERROR;
}

// line is both input and output: its destination, and for a source query its source, choose the
// line, and the rest is filled in. On any error it is left unchanged.
MMRESULT SimSoundSystem::mixerGetLineInfoA(MixerHandle handle, MixerLine* line,
                                           std::uint32_t flags) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerGetLineInfoA)) return f;
    const MixerModel* m = impl_->mixer(handle);
    if (!m) return MMSYSERR_INVALHANDLE;
    if (!line) return MMSYSERR_INVALPARAM;
    const MixerModel::Line* found = nullptr;
    if (flags == MIXER_GETLINEINFOF_DESTINATION)
        found = m->destination(line->destination);
    else if (flags == MIXER_GETLINEINFOF_SOURCE)
        found = m->source(line->destination, line->source);
    else
        return MMSYSERR_INVALPARAM;
    if (!found) return MIXERR_INVALLINE;
    // Tested after the lookup, so a line described as failing still differs from a missing one,
    // which gives MIXERR_INVALLINE.
    if (found->fail_line_info) return MMSYSERR_ERROR;
    fill(line, *found);
    return MMSYSERR_NOERROR;
}

// Takes the id of a destination or a source line, as mixerGetLineInfoA reports it, and lists the
// controls in the order of the card description.
MMRESULT SimSoundSystem::mixerGetLineControlsA(MixerHandle handle, std::uint32_t line_id,
                                               std::uint32_t count, MixerControl* controls) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerGetLineControlsA)) return f;
    const MixerModel* m = impl_->mixer(handle);
    if (!m) return MMSYSERR_INVALHANDLE;
    const MixerModel::Line* line = m->line(line_id);
    if (!line) return MIXERR_INVALLINE;
    if (line->fail_controls) return MMSYSERR_ERROR;
    // count must match exactly; a larger array is refused as well. For a line without controls,
    // count 0 with a null array succeeds.
    if (count != line->controls.size() || (count && !controls)) return MMSYSERR_INVALPARAM;
    for (std::uint32_t i = 0; i < count; ++i)
        controls[i] = {line->controls[i], m->control_type(line->controls[i])};
    return MMSYSERR_NOERROR;
}

MMRESULT SimSoundSystem::mixerGetControlDetailsA(MixerHandle handle, std::uint32_t control_id,
                                                 std::uint32_t channels, std::uint32_t* values) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerGetControlDetailsA)) return f;
    const MixerModel* m = impl_->mixer(handle);
    if (!m) return MMSYSERR_INVALHANDLE;
    return m->get(control_id, channels, values);
}

// Looks the handle up in open_mixers itself, because the notification needs the mixer's index and
// not just its model.
MMRESULT SimSoundSystem::mixerSetControlDetails(MixerHandle handle, std::uint32_t control_id,
                                                std::uint32_t channels,
                                                const std::uint32_t* values) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerSetControlDetails)) return f;
    auto it = impl_->open_mixers.find(handle);
    if (it == impl_->open_mixers.end()) return MMSYSERR_INVALHANDLE;
    const std::size_t index = it->second.index;
    bool changed = false;
    const MMRESULT r = impl_->mixers[index]->set(control_id, channels, values, changed);
    // A failed write leaves changed false, so neither an error nor a write of the same values is
    // announced. The index names the mixer rather than the handle that wrote.
    if (changed) impl_->notify_change(index, control_id);
    return r;
}

// An injected failure returns before the erase, so the handle stays open and can be closed again
// later. Closing a handle a second time gives MMSYSERR_INVALHANDLE.
MMRESULT SimSoundSystem::mixerClose(MixerHandle handle) {
    std::lock_guard lock(impl_->mutex);
    if (MMRESULT f = impl_->faults.check(Op::mixerClose)) return f;
    if (impl_->open_mixers.erase(handle) == 0) return MMSYSERR_INVALHANDLE;
    return MMSYSERR_NOERROR;
}

}  // namespace platform::sim
