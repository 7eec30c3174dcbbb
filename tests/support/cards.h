#pragma once
// Builders for simulated cards, so that tests say only what matters to them.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sim/sim_sound_system.h"

namespace test_support::cards {

using platform::sim::CardDescription;
using platform::sim::Pace;
using platform::sim::SignalKind;

// One wave-in, one wave-out device and the demo mixer, with the given signal and pace.
CardDescription signal_card(SignalKind signal, Pace pace);

// A card whose input is the exact ramp, starting at frame `ramp_start`.
CardDescription ramp_card(Pace pace, std::uint64_t ramp_start = 0);

// The demo card with another pace (manual for step-by-step tests).
CardDescription demo_card(Pace pace);

// Writes `text` as a card file into `dir` and returns its path.
std::filesystem::path write_card_file(const std::filesystem::path& dir, const std::string& text,
                                      const std::string& name = "card.txt");

// The id of the first control of `control_type` on mixer line (destination, source), where
// source 0 is the destination line itself and k + 1 its source k; 0 when there is none.
// `mixer` is an open mixer handle of `sound`.
std::uint32_t find_control(platform::SoundSystem& sound, platform::MixerHandle mixer,
                           std::uint32_t destination, std::uint32_t source,
                           std::uint32_t control_type);

// A PCM format record with consistent block size and byte rate.
platform::WaveFormat pcm_format(unsigned channels, unsigned bits, std::uint32_t rate);

}  // namespace test_support::cards
