#pragma once
// An ALSA simple mixer, opened on a control device and loaded.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::alsa {

struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerPtr = std::unique_ptr<snd_mixer_t, MixerCloser>;

// Opens the control device without blocking on reads (events are taken only when
// they are there) and loads its simple elements. Returns 0 or a negative ALSA
// error; `what` then says which step failed.
int open_mixer(const std::string& control, MixerPtr& out, std::string& what);

// The result code for a mixer that cannot be opened: a device that is not there
// unless ALSA says more precisely what is wrong.
std::uint32_t mixer_open_code(int err);

}  // namespace platform::alsa
