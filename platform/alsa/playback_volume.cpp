/*
 * Reads and sets a card's playback volume through the ALSA mixer, with left and right packed as
 * the low and high 16 bits of one value. Each public function calls open_element, which opens the
 * mixer, picks the element and fills in the control that read_control or write_control then works
 * on. The result lives in a local Element, so nothing is kept from one call to the next.
 */
#include "platform/alsa/playback_volume.h"

#include <cerrno>
#include <cstring>

#include "platform/alsa/mixer_handle.h"
#include "platform/alsa/mixer_lines.h"

namespace platform::alsa {
namespace {

// "Master" where there is one, else "PCM", else the first playback volume.
snd_mixer_elem_t* volume_element(snd_mixer_t* mixer) {
    snd_mixer_elem_t* first = nullptr;
    snd_mixer_elem_t* pcm = nullptr;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        // Elements with an index above 0 are passed over: a second "Master" at index 1 is not
        // picked, even when it comes first.
        if (!snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_get_index(e) != 0) continue;
        const char* name = snd_mixer_selem_get_name(e);
        if (std::strcmp(name, "Master") == 0) return e;
        // "PCM" is only remembered, as a "Master" may still follow in the list.
        if (!pcm && std::strcmp(name, "PCM") == 0) pcm = e;
        if (!first) first = e;
    }
    return pcm ? pcm : first;
}

struct Element {
    // Owns the mixer that elem belongs to, so elem must not be used after this Element is gone.
    MixerPtr mixer;
    snd_mixer_elem_t* elem = nullptr;
    MixerControlModel control;
};

MMRESULT open_element(const std::string& control, Element& out, ErrorTexts& texts) {
    if (control.empty())
        return texts.note(MMSYSERR_NOTSUPPORTED, "this device has no playback volume control");
    std::string what;
    const int err = open_mixer(control, out.mixer, what);
    if (err < 0) return texts.note(code_for(err), failed(what, err));
    out.elem = volume_element(out.mixer.get());
    if (!out.elem)
        return texts.note(MMSYSERR_NOTSUPPORTED,
                          "control device \"" + control + "\" has no playback volume element");
    out.control.control_type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    out.control.elem = out.elem;
    out.control.channels = snd_mixer_selem_is_playback_mono(out.elem) ? 1 : 2;
    // Both channels in one write, as the window's lines (see find_element_ctls): a volume
    // set and set back at once must not leave watchers with a half-written one.
    if (const auto ctls = find_element_ctls(out.mixer.get(), control, out.elem)) use_ctl(out.control, ctls->volume[0]);
    return MMSYSERR_NOERROR;
}

}  // namespace

std::uint32_t volume_support(const std::string& control) {
    ErrorTexts ignored;
    Element e;
    // Each failure, a mixer that cannot be opened included, counts as no volume support; its text
    // goes to a local ErrorTexts, not to the caller.
    if (open_element(control, e, ignored) != MMSYSERR_NOERROR) return 0;
    return WAVECAPS_VOLUME | (e.control.channels > 1 ? WAVECAPS_LRVOLUME : 0);
}

MMRESULT get_playback_volume(const std::string& control, std::uint32_t* volume, ErrorTexts& texts) {
    Element e;
    if (MMRESULT r = open_element(control, e, texts)) return r;
    std::uint32_t values[2] = {0, 0};
    const int err = read_control(e.control, 2, values);
    if (err < 0) return texts.note(code_for(err), failed("reading the playback volume of \"" + control + "\"", err));
    *volume = values[1] << 16 | values[0];
    return MMSYSERR_NOERROR;
}

MMRESULT set_playback_volume(const std::string& control, std::uint32_t volume, ErrorTexts& texts) {
    Element e;
    if (MMRESULT r = open_element(control, e, texts)) return r;
    // 0x80004000 gives left 0x4000 (16384) and right 0x8000 (32768).
    const std::uint32_t values[2] = {volume & 0xFFFF, volume >> 16};
    const int err = write_control(e.control, 2, values);
    if (err < 0) return texts.note(code_for(err), failed("setting the playback volume of \"" + control + "\"", err));
    return MMSYSERR_NOERROR;
}

}  // namespace platform::alsa
