/*
 * Takes a mixer through ALSA's open, attach, register and load steps, in that order because
 * loading builds the simple elements through the class registered before it.
 */
#include "platform/alsa/mixer_handle.h"

#include "platform/alsa/alsa_error.h"

namespace platform::alsa {

int open_mixer(const std::string& control, MixerPtr& out, std::string& what) {
    snd_mixer_t* raw = nullptr;
    int err = snd_mixer_open(&raw, 0);
    if (err < 0) {
        what = "opening a mixer";
        return err;
    }
    // From here every early return closes the mixer, and any control attached to it, through
    // MixerPtr; out stays unchanged until loading has succeeded.
    MixerPtr mixer(raw);
    snd_hctl_t* hctl = nullptr;
    if ((err = snd_hctl_open(&hctl, control.c_str(), SND_CTL_NONBLOCK)) < 0) {
        what = "opening control device \"" + control + "\"";
        return err;
    }
    if ((err = snd_mixer_attach_hctl(raw, hctl)) < 0) {
        // attach_hctl closes hctl on failure.
        what = "attaching control device \"" + control + "\"";
        return err;
    }
    if ((err = snd_mixer_selem_register(raw, nullptr, nullptr)) < 0) {
        what = "registering the simple elements of \"" + control + "\"";
        return err;
    }
    if ((err = snd_mixer_load(raw)) < 0) {
        what = "loading the mixer of \"" + control + "\"";
        return err;
    }
    out = std::move(mixer);
    return 0;
}

std::uint32_t mixer_open_code(int err) {
    const MMRESULT code = code_for(err);
    return code == MMSYSERR_ERROR ? MMSYSERR_NODRIVER : code;
}

}  // namespace platform::alsa
