/*
 * Implements the sound interface on ALSA. A device id is an index into the device lists, while a
 * handle is a number that leads through a map to the object doing the work, so most calls only
 * check their arguments, look the object up and pass the call on. Opening stores the object before
 * the caller gets its handle; closing destroys it before the window is told. The wave calls read
 * the slow device hints at most once, when an id or a count needs them. Failure texts collect in
 * one ErrorTexts, which the error-text calls read.
 */
#include "platform/alsa/alsa_sound_system.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <system_error>

#include "platform/alsa/alsa_error.h"
#include "platform/alsa/mixer_device.h"
#include "platform/alsa/mixer_handle.h"
#include "platform/alsa/pcm_setup.h"
#include "platform/alsa/playback_volume.h"
#include "platform/alsa/wave_in_device.h"
#include "platform/alsa/wave_out_device.h"
#include "platform/wave_header.h"

namespace platform::alsa {
namespace {

// Handles are never reused within the process, so that a notification from a
// device closed since is recognised by its handle.
std::uint32_t next_handle() {
    // Atomic, so that two threads can't draw the same number. The first handle given out is
    // 0x41001.
    static std::atomic<std::uint32_t> last{0x41000};
    return ++last;
}

// What WAVE_MAPPER stands for: ALSA's own "default" in each field, with no device list involved.
const PcmDevice kMapper{"default", "default", "default", "default"};

template <class Map>
auto* find(Map& map, std::uint32_t handle) {
    // The map keeps ownership, so the pointer is good only until the handle is closed. Callers
    // turn a null into MMSYSERR_INVALHANDLE.
    auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second.get();
}

// The name of the card behind a mixer open on `control`, or `fallback`.
std::string card_name(snd_mixer_t* mixer, const std::string& control, const std::string& fallback) {
    snd_hctl_t* hctl = nullptr;
    if (snd_mixer_get_hctl(mixer, control.c_str(), &hctl) < 0 || !hctl) return fallback;
    snd_ctl_card_info_t* info = nullptr;
    // This memory lies on the stack, so none of the returns below has anything to free.
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(snd_hctl_ctl(hctl), info) < 0) return fallback;
    const std::string name = snd_ctl_card_info_get_name(info);
    return name.empty() ? fallback : name;
}


// The lists, the handle maps and the prefetched mixer have no lock, so calls that use them must
// not overlap. Only the texts, which lock themselves, and the atomic lost-frame count are made for
// use by other threads.
class AlsaSoundSystem final : public SoundSystem {
public:
    // The hints are read only when a device beyond the ones numbered without them is
    // asked for (a count, or a number past them): a recording from a card or a named
    // PCM, or from the wave mapper where there is a card, never needs them.
    explicit AlsaSoundSystem(const DeviceChoice& choice)
        : extra_pcms_(choice.extra_pcms), lists_(list_devices(without_hints(choice))), complete_(!choice.hints) {}

    bool wave_in_exists(std::uint32_t id) override {
        // The second test runs only if the first fails. With 3 entries before the hints, id 2 is
        // answered at once, while id 3 has the hints read first.
        return id < entries_before_hints(lists_) || id < complete_lists().wave_in.size();
    }
    bool wave_out_exists(std::uint32_t id) override {
        return id < entries_before_hints(lists_) || id < complete_lists().wave_out.size();
    }

    // Zero is raised to 1. The value is handed to a device when waveInOpen builds it, so set it
    // before opening.
    void set_buffers_per_wakeup(unsigned buffers) override { buffers_per_wakeup_ = std::max(buffers, 1u); }

    // --- wave-in -------------------------------------------------------------
    std::uint32_t waveInGetNumDevs() override {
        return static_cast<std::uint32_t>(complete_lists().wave_in.size());
    }

    MMRESULT waveInOpen(WaveInHandle* handle, std::int32_t device_id, const WaveFormat& format,
                        WindowHandle notify) override {
        if (!handle) return MMSYSERR_INVALPARAM;
        // Nothing further down completes the lists, so `device` stays valid to the end of this
        // call.
        const PcmDevice* device = pick(&DeviceLists::wave_in, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        OpenPcm pcm;
        const PcmError e = open_pcm(device->capture_pcm, SND_PCM_STREAM_CAPTURE, format, pcm);
        // note() keeps the detailed text and returns the code, so waveInGetErrorTextA can explain
        // this failure later.
        if (e.code) return texts_.note(e.code, e.text);
        const WaveInHandle h = next_handle();
        // The right side of the assignment is evaluated first, so if the constructor throws
        // because its thread can't start, no empty entry is left in the map under `h`.
        try {
            wave_in_[h] = std::make_unique<WaveInDevice>(std::move(pcm), device->capture_pcm, h, notify,
                                                         buffers_per_wakeup_, lost_frames_, texts_,
                                                         thread_starter());
        } catch (const std::system_error& x) {
            return texts_.note(MMSYSERR_NOMEM, std::string("starting the capture thread: ") + x.what());
        }
        // Kept for close_wave(), which sends the closing message to the same window.
        notify_of_[h] = notify;
        *handle = h;
        // Posted last, when the device is in the map and the caller has its handle, so the
        // receiver can use both at once.
        post(notify, MM_WIM_OPEN, h, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT waveInPrepareHeader(WaveInHandle handle, WaveHeader* header) override {
        WaveInDevice* d = find(wave_in_, handle);
        // The frame size comes from the open device, so an unknown handle is refused before the
        // header is looked at.
        return d ? prepare_header(header, d->frame_bytes()) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveInGetDevCapsA(std::int32_t device_id, WaveInCaps* caps) override {
        if (!caps) return MMSYSERR_INVALPARAM;
        const PcmDevice* device = pick(&DeviceLists::wave_in, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        std::uint32_t formats = 0;
        std::uint16_t channels = 0;
        // A device busy elsewhere just now tells no formats, yet is there to be chosen:
        // the device list is walked until the first id that fails.
        if (pcm_formats(device->capture_pcm, SND_PCM_STREAM_CAPTURE, formats, channels).code) {
            // Whatever the failed query left in these is dropped, and the call still succeeds with
            // the device's name.
            formats = 0;
            channels = 0;
        }
        caps->product_name = product_name(device->product_name);
        caps->formats = formats;
        caps->channels = channels;
        return MMSYSERR_NOERROR;
    }

    MMRESULT waveInAddBuffer(WaveInHandle handle, WaveHeader* header) override {
        WaveInDevice* d = find(wave_in_, handle);
        if (!d) return MMSYSERR_INVALHANDLE;
        if (!header) return MMSYSERR_INVALPARAM;
        // From here the device works with the caller's header itself, not with a copy made here.
        return d->add(header);
    }

    MMRESULT waveInStart(WaveInHandle handle) override {
        WaveInDevice* d = find(wave_in_, handle);
        return d ? d->start() : MMSYSERR_INVALHANDLE;
    }

    MMRESULT collect_input(WaveInHandle handle) override {
        WaveInDevice* d = find(wave_in_, handle);
        // Lets the caller ask for input to be collected now; the device does the work and gives
        // the result.
        return d ? d->collect() : MMSYSERR_INVALHANDLE;
    }

    MMRESULT input_frames_at(WaveInHandle handle, std::chrono::steady_clock::time_point when,
                             std::uint64_t* frames) override {
        WaveInDevice* d = find(wave_in_, handle);
        if (!d) return MMSYSERR_INVALHANDLE;
        return frames ? d->frames_at(when, *frames) : MMSYSERR_INVALPARAM;
    }

    MMRESULT waveInReset(WaveInHandle handle) override {
        WaveInDevice* d = find(wave_in_, handle);
        return d ? d->reset() : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveInUnprepareHeader(WaveInHandle handle, WaveHeader* header) override {
        // The device takes no part in this; the lookup only refuses a handle that is not open.
        return find(wave_in_, handle) ? unprepare_header(header) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveInClose(WaveInHandle handle) override {
        return close_wave(wave_in_, handle, MM_WIM_CLOSE);
    }

    std::string waveInGetErrorTextA(MMRESULT code) override { return texts_.text(code); }

    // --- wave-out ------------------------------------------------------------
    std::uint32_t waveOutGetNumDevs() override {
        return static_cast<std::uint32_t>(complete_lists().wave_out.size());
    }

    MMRESULT waveOutGetDevCapsA(std::int32_t device_id, WaveOutCaps* caps) override {
        if (!caps) return MMSYSERR_INVALPARAM;
        const PcmDevice* device = pick(&DeviceLists::wave_out, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        std::uint32_t formats = 0;
        std::uint16_t channels = 0;
        // The error is held back at first, because the capture side may still supply the formats.
        PcmError e = pcm_formats(device->playback_pcm, SND_PCM_STREAM_PLAYBACK, formats, channels);
        // A PCM that only captures (a test source) still tells its formats that way.
        if (e.code && !device->capture_pcm.empty() &&
            !pcm_formats(device->capture_pcm, SND_PCM_STREAM_CAPTURE, formats, channels).code)
            e = {};
        // Unlike waveInGetDevCapsA, a device that tells no formats on either side is reported as a
        // failure here.
        if (e.code) return texts_.note(e.code, e.text);
        caps->product_name = product_name(device->product_name);
        caps->formats = formats;
        caps->channels = channels;
        // Volume support is asked of the device's control, not of the PCM whose formats were just
        // read.
        caps->support = volume_support(device->control);
        return MMSYSERR_NOERROR;
    }

    MMRESULT waveOutOpen(WaveOutHandle* handle, std::int32_t device_id, const WaveFormat& format,
                         WindowHandle notify) override {
        if (!handle) return MMSYSERR_INVALPARAM;
        const PcmDevice* device = pick(&DeviceLists::wave_out, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        OpenPcm pcm;
        PcmError e = open_pcm(device->playback_pcm, SND_PCM_STREAM_PLAYBACK, format, pcm);
        // The setup runs only on a PCM that opened. A failure of either step leaves through the
        // one check below, with its own code and text.
        if (!e.code) e = set_up_pcm(pcm, 0);
        if (e.code) return texts_.note(e.code, e.text);
        const WaveOutHandle h = next_handle();
        try {
            // As with input, the map gets its entry only after the constructor has succeeded.
            wave_out_[h] = std::make_unique<WaveOutDevice>(std::move(pcm), device->playback_pcm, h, notify, texts_,
                                                           thread_starter());
        } catch (const std::system_error& x) {
            return texts_.note(MMSYSERR_NOMEM, std::string("starting the playback thread: ") + x.what());
        }
        notify_of_[h] = notify;
        *handle = h;
        post(notify, MM_WOM_OPEN, h, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header) override {
        // Only input passes on a frame size; output gives 1 here and uses the handle just to see
        // that the device is open.
        return find(wave_out_, handle) ? prepare_header(header, 1) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveOutWrite(WaveOutHandle handle, WaveHeader* header) override {
        WaveOutDevice* d = find(wave_out_, handle);
        // The handle is checked before the header, so with both wrong the caller hears about the
        // handle.
        if (!d) return MMSYSERR_INVALHANDLE;
        if (!header) return MMSYSERR_INVALPARAM;
        return d->write(header);
    }

    MMRESULT waveOutReset(WaveOutHandle handle) override {
        WaveOutDevice* d = find(wave_out_, handle);
        return d ? d->reset() : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header) override {
        return find(wave_out_, handle) ? unprepare_header(header) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT waveOutClose(WaveOutHandle handle) override {
        return close_wave(wave_out_, handle, MM_WOM_CLOSE);
    }

    MMRESULT waveOutGetVolume(std::int32_t device_id, std::uint32_t* volume) override {
        if (!volume) return MMSYSERR_INVALPARAM;
        const PcmDevice* device = pick(&DeviceLists::wave_out, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        // Goes by device id, so the volume can be read with no output open. For WAVE_MAPPER it is
        // that of the "default" control.
        return get_playback_volume(device->control, volume, texts_);
    }

    MMRESULT waveOutSetVolume(std::int32_t device_id, std::uint32_t volume) override {
        const PcmDevice* device = pick(&DeviceLists::wave_out, device_id);
        if (!device) return MMSYSERR_BADDEVICEID;
        return set_playback_volume(device->control, volume, texts_);
    }

    std::string waveOutGetErrorTextA(MMRESULT code) override { return texts_.text(code); }

    // --- mixer ---------------------------------------------------------------
    std::uint32_t mixerGetNumDevs() override { return static_cast<std::uint32_t>(lists_.mixers.size()); }

    MMRESULT mixerGetDevCapsA(std::int32_t device_id, MixerCaps* caps) override {
        if (!caps) return MMSYSERR_INVALPARAM;
        // Mixers have no mapper: a negative id is refused before the cast could turn it into a
        // huge index.
        if (device_id < 0 || static_cast<std::size_t>(device_id) >= lists_.mixers.size()) return MMSYSERR_BADDEVICEID;
        const MixerEntry& m = lists_.mixers[static_cast<std::size_t>(device_id)];
        // Opening a control device can cost more than a whole recording loop (a sound
        // server's client library is loaded and started), and the component opens the
        // mixer right after reading its capabilities: this open serves that one too.
        prefetch_ = {device_id, std::chrono::steady_clock::now(), MMSYSERR_NOERROR, {}};
        std::string what;
        // The assignment above has already dropped any earlier prefetch, so at most one mixer is
        // held for an open to come.
        const int err = open_mixer(m.control, prefetch_.mixer, what);
        // The failure is stored as well as returned, so that a mixerOpen right after gives the
        // same answer without a second slow attempt.
        if (err < 0) return prefetch_.code = texts_.note(mixer_open_code(err), failed(what, err));
        // The card's own name is preferred; the list's name serves when the card gives none.
        caps->product_name = product_name(card_name(prefetch_.mixer.get(), m.control, m.product_name));
        // The model is built here only to count its destinations and is then thrown away.
        caps->destinations = static_cast<std::uint32_t>(build_mixer_model(prefetch_.mixer.get()).destinations.size());
        return MMSYSERR_NOERROR;
    }

    MMRESULT mixerOpen(MixerHandle* handle, std::int32_t device_id, WindowHandle notify) override {
        if (!handle) return MMSYSERR_INVALPARAM;
        if (device_id < 0 || static_cast<std::size_t>(device_id) >= lists_.mixers.size()) return MMSYSERR_BADDEVICEID;
        // A move leaves the plain fields, such as the device id, as they were, so prefetch_ is
        // cleared by hand. Each prefetch thus serves one open at most, and one that doesn't fit
        // goes away with `taken`.
        Prefetch taken = std::move(prefetch_);
        prefetch_ = {};
        // Capabilities of device 0 read 0.2 seconds ago serve an open of device 0. An open of
        // device 1, or one 1.5 seconds later, starts anew.
        const bool fresh = taken.device == device_id &&
                           std::chrono::steady_clock::now() - taken.at < std::chrono::seconds(1);
        if (fresh && taken.code) return taken.code;  // its text is kept already
        std::unique_ptr<MixerDevice> device;
        const MixerHandle h = next_handle();
        MMRESULT r = MMSYSERR_NOERROR;
        try {
            // An empty MixerPtr means that there is no open mixer to take over. `notify` goes to
            // the device itself, as mixers have no entry in notify_of_.
            r = MixerDevice::open(lists_.mixers[static_cast<std::size_t>(device_id)].control,
                                  fresh ? std::move(taken.mixer) : MixerPtr(), h, notify, texts_, device,
                                  thread_starter());
        } catch (const std::system_error& x) {
            return texts_.note(MMSYSERR_NOMEM, std::string("starting the mixer event thread: ") + x.what());
        }
        // On failure nothing has been stored and the caller's handle is left as it was.
        if (r) return r;
        mixers_[h] = std::move(device);
        *handle = h;
        return MMSYSERR_NOERROR;
    }

    MMRESULT mixerGetLineInfoA(MixerHandle handle, MixerLine* line, std::uint32_t flags) override {
        // Handle first, then pointer, the same order of checks as in the wave calls.
        MixerDevice* m = find(mixers_, handle);
        if (!m) return MMSYSERR_INVALHANDLE;
        if (!line) return MMSYSERR_INVALPARAM;
        return m->line_info(line, flags);
    }

    MMRESULT mixerGetLineControlsA(MixerHandle handle, std::uint32_t line_id, std::uint32_t count,
                                   MixerControl* controls) override {
        MixerDevice* m = find(mixers_, handle);
        // `controls` is passed on unchecked, so a null here is for the device to deal with.
        return m ? m->line_controls(line_id, count, controls) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT mixerGetControlDetailsA(MixerHandle handle, std::uint32_t control_id, std::uint32_t channels,
                                     std::uint32_t* values) override {
        MixerDevice* m = find(mixers_, handle);
        return m ? m->get(control_id, channels, values) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT mixerSetControlDetails(MixerHandle handle, std::uint32_t control_id, std::uint32_t channels,
                                    const std::uint32_t* values) override {
        MixerDevice* m = find(mixers_, handle);
        // The ids and the channel count are likewise checked by the device, if at all; only the
        // handle is settled here.
        return m ? m->set(control_id, channels, values) : MMSYSERR_INVALHANDLE;
    }

    MMRESULT mixerClose(MixerHandle handle) override {
        // Erasing destroys the device and returns how many entries went, 1 or 0, so closing a
        // handle twice gives MMSYSERR_INVALHANDLE. No message is posted from here.
        return mixers_.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }

    // Relaxed order is enough for a count that guards no other data. It covers the inputs of this
    // sound system together, closed ones included.
    std::uint64_t lost_input_frames() const override { return lost_frames_.load(std::memory_order_relaxed); }

private:
    // Valid until the lists are completed.
    const PcmDevice* pick(std::vector<PcmDevice> DeviceLists::*which, std::int32_t device_id) {
        // Answered before the lists are looked at, so the mapper never causes the hints to be
        // read.
        if (device_id == WAVE_MAPPER) return &kMapper;
        if (device_id < 0) return nullptr;
        const auto k = static_cast<std::size_t>(device_id);
        // With 4 entries before the hints, id 3 is taken from the list as it stands, and id 4
        // completes the lists first. The size check below then catches ids past the end.
        const std::vector<PcmDevice>& list = k < entries_before_hints(lists_) ? lists_.*which : complete_lists().*which;
        return k < list.size() ? &list[k] : nullptr;
    }

    static DeviceChoice without_hints(DeviceChoice choice) {
        // Changes only this function's copy. The caller's wish for hints is remembered in
        // complete_, which starts out true when none are wanted.
        choice.hints = false;
        return choice;
    }

    const DeviceLists& complete_lists() {
        if (!complete_) {
            // This may make the vectors grow and move their entries, which is why a pointer from
            // pick() must not be kept across it.
            add_hinted_devices(lists_, extra_pcms_);
            complete_ = true;
            // Reading the hints built and freed a private copy of the whole ALSA
            // configuration; hand those pages back rather than keep them resident.
            malloc_trim(0);
        }
        return lists_;
    }

    // Closing is refused while buffers are queued; otherwise the device thread is joined
    // and the close notification goes to the window given at open.
    template <class Map>
    MMRESULT close_wave(Map& devices, std::uint32_t handle, std::uint32_t close_message) {
        auto it = devices.find(handle);
        if (it == devices.end()) return MMSYSERR_INVALHANDLE;
        // The device stays open and its handle valid, so the caller can reset it, or wait for its
        // buffers, and close again.
        if (it->second->has_queued()) return WAVERR_STILLPLAYING;
        devices.erase(it);
        // Inputs and outputs can share this map because next_handle() never gives both the same
        // number.
        const WindowHandle notify = notify_of_[handle];
        notify_of_.erase(handle);
        // The device's thread has ended by now, so it can send nothing after this message.
        post(notify, close_message, handle, 0);
        return MMSYSERR_NOERROR;
    }

    // A mixer opened to read its capabilities, or the failure to, for the open that follows.
    struct Prefetch {
        // Matches no mixer, since mixerOpen refuses negative ids before it compares, so an empty
        // prefetch never counts as fresh.
        std::int32_t device = -1;
        std::chrono::steady_clock::time_point at{};
        MMRESULT code = MMSYSERR_NOERROR;
        MixerPtr mixer;
    };

    // A copy of its own, because the names are needed again when the lists are completed, long
    // after the constructor's argument may be gone.
    const std::vector<std::string> extra_pcms_;
    DeviceLists lists_;  // the mixers are complete from the start, the wave devices
    bool complete_;      // once the hints are in
    ErrorTexts texts_;
    Prefetch prefetch_;
    std::atomic<std::uint64_t> lost_frames_{0};
    unsigned buffers_per_wakeup_ = 1;
    // Holds the wave handles, inputs and outputs alike, from open to close.
    std::map<std::uint32_t, WindowHandle> notify_of_;
    // Devices last: they refer to the texts and the lost-frame count above.
    std::map<WaveInHandle, std::unique_ptr<WaveInDevice>> wave_in_;
    // Members are destroyed in reverse order, so the devices and their threads go while the texts
    // and the count still exist.
    std::map<WaveOutHandle, std::unique_ptr<WaveOutDevice>> wave_out_;
    std::map<MixerHandle, std::unique_ptr<MixerDevice>> mixers_;
};

}  // namespace

std::unique_ptr<SoundSystem> make_sound_system(const DeviceChoice& choice) {
    return std::make_unique<AlsaSoundSystem>(choice);
}

// Takes the extra device names from the environment at each call and leaves the rest of the choice
// at its defaults.
std::unique_ptr<SoundSystem> make_sound_system() {
    DeviceChoice choice;
    // getenv() returns null for a variable that is not set, and that goes straight on, so
    // split_names() has to accept null.
    choice.extra_pcms = split_names(std::getenv("ONDIVAR_ALSA_PCMS"));
    choice.extra_mixers = split_names(std::getenv("ONDIVAR_ALSA_MIXERS"));
    return make_sound_system(choice);
}

}  // namespace platform::alsa
