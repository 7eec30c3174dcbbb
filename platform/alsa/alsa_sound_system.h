#pragma once
// The ALSA backend: real capture and playback PCMs and mixers.
#include <memory>

#include "platform/alsa/device_list.h"
#include "platform/sound.h"

namespace platform::alsa {

// Wave device k is card k's PCM (through plughw) where the card has one, then the
// PCMs the ALSA configuration advertises; the wave mapper is "default". Mixer
// devices are the "default" control, then each card.
//
// Two variables put more devices in front of these, so that PCMs and controls made
// for a purpose (tests, a studio setup) can be chosen by number, e.g. `wavrec -d 0`:
//   ONDIVAR_ALSA_PCMS=name,name    PCM names, offered as wave-in and wave-out devices
//   ONDIVAR_ALSA_MIXERS=name,name  control device names, offered as mixers
std::unique_ptr<SoundSystem> make_sound_system();

// The same with the device choice given instead of read from the environment.
std::unique_ptr<SoundSystem> make_sound_system(const DeviceChoice& choice);

}  // namespace platform::alsa
