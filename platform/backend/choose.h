#pragma once
// Chooses the sound backend from the value of ONDIVAR_AUDIO, once, in main.
#include <memory>
#include <stdexcept>

#include "platform/sound.h"

namespace platform {

// A value of ONDIVAR_AUDIO that names no backend, or a card file that cannot be used.
class BackendChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// value: the variable's value, or nullptr when it is unset.
//  unset, empty or "alsa" -> the ALSA backend; "sim" -> the built-in demo card;
//  "sim:FILE" -> the card described in FILE.
// Throws BackendChoiceError naming the accepted values, or the card file's error.
std::unique_ptr<SoundSystem> choose_sound_system(const char* value);

}  // namespace platform
