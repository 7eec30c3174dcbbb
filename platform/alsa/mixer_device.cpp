/*
 * Answers an owner's mixer queries and changes while a second thread sleeps in poll until the
 * control device reports events. While that thread runs, both sides take the mutex before they
 * touch the mixer handle or the model. Whichever side notices a changed raw value stores it as the
 * control's last value and posts a notification, so a change made by the owner is not posted again
 * when its echo arrives. The destructor wakes and joins the thread before it closes the mixer.
 */
#include "platform/alsa/mixer_device.h"

#include <cerrno>

#include "platform/thread_name.h"

namespace platform::alsa {

MMRESULT MixerDevice::open(const std::string& control, MixerPtr mixer, MixerHandle handle,
                           WindowHandle notify, ErrorTexts& texts, std::unique_ptr<MixerDevice>& out,
                           ThreadStarter* starter) {
    // A mixer that is already open is used as it is; control must then be the name it was opened
    // with, since the model looks up raw control elements by that name.
    if (!mixer) {
        std::string what;
        const int err = open_mixer(control, mixer, what);
        if (err < 0) return texts.note(mixer_open_code(err), failed(what, err));
    }
    out.reset(new MixerDevice(std::move(mixer), control, handle, notify, texts, starter));
    return MMSYSERR_NOERROR;
}

MixerDevice::MixerDevice(MixerPtr mixer, std::string control, MixerHandle handle,
                         WindowHandle notify, ErrorTexts& texts, ThreadStarter* starter)
    : mixer_(std::move(mixer)), control_(std::move(control)), handle_(handle), notify_(notify), texts_(texts) {
    model_ = build_mixer_model(mixer_.get(), control_);
    for (auto& c : model_.controls) {
        snd_mixer_elem_set_callback(c.elem, &MixerDevice::on_element_event);
        snd_mixer_elem_set_callback_private(c.elem, this);
    }
    const int count = snd_mixer_poll_descriptors_count(mixer_.get());
    // Slot 0 belongs to the wake-up even when ALSA reports no descriptors or an error: a count of
    // 2 gives three entries, a count of -1 gives one.
    fds_.resize(1 + (count > 0 ? count : 0));
    fds_[0] = {wakeup_.fd(), POLLIN, 0};
    if (count > 0) snd_mixer_poll_descriptors(mixer_.get(), &fds_[1], static_cast<unsigned>(count));
    // The owner polls its own copy because poll writes revents, and the event thread polls fds_
    // without holding the mutex.
    check_fds_.assign(fds_.begin() + 1, fds_.end());
    // Started last, since run() reads the model and the descriptors filled in above.
    thread_ = start_thread(starter, [this] {
        name_this_thread("alsa mixer");
        run();
    });
}

MixerDevice::~MixerDevice() {
    // The thread must have finished before the steps below, which use the mixer without the mutex.
    wakeup_.signal();
    thread_.join();
    // Closing removes every element, which would call back into a half-destroyed device.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_.get()); e; e = snd_mixer_elem_next(e))
        snd_mixer_elem_set_callback(e, nullptr);
    mixer_.reset();
}

// Runs inside snd_mixer_handle_events, so with mutex_ held. The removal mask has all bits set and
// is compared whole; a bit test would also match ordinary value events. Entries are cleared rather
// than erased, which keeps control ids and line indexes valid.
int MixerDevice::on_element_event(snd_mixer_elem_t* elem, unsigned mask) {
    if (mask != SND_CTL_EVENT_MASK_REMOVE) return 0;
    // The element is going away (its card left): its controls stop working.
    auto* self = static_cast<MixerDevice*>(snd_mixer_elem_get_callback_private(elem));
    for (auto& c : self->model_.controls)
        if (c.elem == elem) c.elem = nullptr;
    for (auto& d : self->model_.destinations) {
        if (d.line.elem == elem) d.line.elem = nullptr;
        for (auto& s : d.sources)
            if (s.elem == elem) s.elem = nullptr;
    }
    return 0;
}

void MixerDevice::run() {
    std::size_t count = fds_.size();
    for (;;) {
        // Polls without the mutex so that the owner's calls can go on while the thread sleeps.
        // After a failure other than EINTR, slot 0 alone is still watched.
        if (poll(fds_.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            count = 1;
            continue;
        }
        if (fds_[0].revents & POLLIN) return;
        std::lock_guard lock(mutex_);
        unsigned short revents = 0;
        snd_mixer_poll_descriptors_revents(mixer_.get(), &fds_[1], static_cast<unsigned>(fds_.size() - 1), &revents);
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // The control device is gone; only the stop request is left to wait for.
            count = 1;
            continue;
        }
        // The owner may have taken these events between poll and the lock. A control opened by
        // open_mixer is non-blocking, so handling them then finds nothing instead of waiting with
        // the mutex held.
        if (revents & POLLIN) take_events_locked();
    }
}

bool MixerDevice::events_waiting_locked() {
    if (check_fds_.empty()) return false;
    if (poll(check_fds_.data(), check_fds_.size(), 0) <= 0) return false;
    unsigned short revents = 0;
    snd_mixer_poll_descriptors_revents(mixer_.get(), check_fds_.data(),
                                       static_cast<unsigned>(check_fds_.size()), &revents);
    return (revents & POLLIN) != 0;
}

void MixerDevice::take_events_locked() {
    snd_mixer_handle_events(mixer_.get());
    for (auto& c : model_.controls) note_change_locked(c);
}

void MixerDevice::note_change_locked(MixerControlModel& c) {
    if (!c.elem) return;
    long now[2];
    read_raw(c, now);
    // Mono volumes and mutes keep the second slot at 0, so one pair comparison serves them all.
    // Going from {40, 40} to {40, 50} posts once; setting a level that lands on the current raw
    // step posts nothing.
    if (now[0] == c.last[0] && now[1] == c.last[1]) return;
    c.last[0] = now[0];
    c.last[1] = now[1];
    if (notify_) post(notify_, MM_MIXM_CONTROL_CHANGE, handle_, static_cast<std::intptr_t>(c.control_id));
}

std::uint32_t MixerDevice::destinations() {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(model_.destinations.size());
}

MMRESULT MixerDevice::line_info(MixerLine* line, std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    if (line->destination >= model_.destinations.size()) return MIXERR_INVALLINE;
    const auto& d = model_.destinations[line->destination];
    const MixerLineModel* m = &d.line;
    if (flags == MIXER_GETLINEINFOF_SOURCE) {
        if (line->source >= d.sources.size()) return MIXERR_INVALLINE;
        m = &d.sources[line->source];
        line->connections = 0;
    } else if (flags == MIXER_GETLINEINFOF_DESTINATION) {
        line->connections = static_cast<std::uint32_t>(d.sources.size());
    } else {
        return MMSYSERR_INVALPARAM;
    }
    line->line_id = m->line_id;
    line->component_type = m->component_type;
    line->channels = m->channels;
    line->controls = static_cast<std::uint32_t>(m->controls.size());
    line->name = m->name;
    return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::line_controls(std::uint32_t line_id, std::uint32_t count, MixerControl* controls) {
    std::lock_guard lock(mutex_);
    const MixerLineModel* line = model_.line(line_id);
    if (!line) return MIXERR_INVALLINE;
    // count must equal the number of controls line_info gave for the line; a line without controls
    // accepts 0 with a null pointer.
    if (count != line->controls.size() || (count > 0 && !controls)) return MMSYSERR_INVALPARAM;
    for (std::uint32_t i = 0; i < count; ++i) {
        controls[i].control_id = line->controls[i];
        controls[i].control_type = model_.control(line->controls[i])->control_type;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::get(std::uint32_t control_id, std::uint32_t channels, std::uint32_t* values) {
    std::lock_guard lock(mutex_);
    // Live values: take what other programs changed before answering.
    if (events_waiting_locked()) take_events_locked();
    const MixerControlModel* c = model_.control(control_id);
    if (!c) return MIXERR_INVALCONTROL;
    if (channels == 0 || !values) return MMSYSERR_INVALPARAM;
    const int err = read_control(*c, channels, values);
    if (err < 0)
        return texts_.note(code_for(err), failed("reading control " + std::to_string(control_id) + " of \"" + control_ + "\"", err));
    return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::set(std::uint32_t control_id, std::uint32_t channels, const std::uint32_t* values) {
    std::lock_guard lock(mutex_);
    MixerControlModel* c = model_.control(control_id);
    if (!c) return MIXERR_INVALCONTROL;
    if (channels == 0 || !values) return MMSYSERR_INVALPARAM;
    const int err = write_control(*c, channels, values);
    if (err < 0)
        return texts_.note(code_for(err), failed("setting control " + std::to_string(control_id) + " of \"" + control_ + "\"", err));
    // Reported here rather than from the device's echo, which not every control
    // device sends to the writer.
    note_change_locked(*c);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::alsa
