#pragma once
// The ALSA backend: real capture and playback PCMs and mixers.
#include <memory>

#include "platform/sound.h"

namespace platform::alsa {

// Wave device k is card k's PCM (through plughw) where the card has one, then the
// PCMs the ALSA configuration advertises; the wave mapper is "default".
std::unique_ptr<SoundSystem> make_sound_system();

}  // namespace platform::alsa
