#pragma once
// The playback volume of a wave-out device: its card's main playback volume element.
#include <cstdint>
#include <string>

#include "platform/alsa/alsa_error.h"

namespace platform::alsa {

// WAVECAPS_VOLUME when the control device has a playback volume element, and
// WAVECAPS_LRVOLUME too when that element has separate left and right channels.
std::uint32_t volume_support(const std::string& control);

// Right << 16 | left, each 0..65535.
MMRESULT get_playback_volume(const std::string& control, std::uint32_t* volume, ErrorTexts& texts);
MMRESULT set_playback_volume(const std::string& control, std::uint32_t volume, ErrorTexts& texts);

}  // namespace platform::alsa
