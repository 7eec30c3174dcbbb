#include "platform/backend/choose.h"

#include <cstring>
#include <string>

#include "platform/alsa/alsa_sound_system.h"
#include "platform/sim/sim_sound_system.h"

namespace platform {

std::unique_ptr<SoundSystem> choose_sound_system(const char* value) {
    // Set but empty (`ONDIVAR_AUDIO= prog`, or a script that clears it) means unset, as
    // the shell's ${VAR:-} does.
    if (!value || *value == '\0' || std::strcmp(value, "alsa") == 0) return alsa::make_sound_system();
    const std::string v(value);
    if (v == "sim") return std::make_unique<sim::SimSoundSystem>(sim::demo_card());
    if (v.rfind("sim:", 0) == 0 && v.size() > 4)
        return std::make_unique<sim::SimSoundSystem>(sim::load_card_file(v.substr(4)));
    throw BackendChoiceError("ONDIVAR_AUDIO='" + v +
                             "' names no sound backend; use alsa, sim or sim:FILE");
}

}  // namespace platform
