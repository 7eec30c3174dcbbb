/*
 * Builds simulated cards, card files and PCM formats for tests, and looks up mixer controls.
 * signal_card is the base for ramp_card, which then only sets where the ramp starts. find_control
 * asks the sound system for a line first, because the control query needs the id and count from
 * that answer.
 */
#include "tests/support/cards.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace test_support::cards {

CardDescription signal_card(SignalKind signal, Pace pace) {
    CardDescription card;
    card.name = "Test card";
    card.wave_in = {{"Test In"}};
    card.wave_out = {platform::sim::WaveOutDesc{"Test Out"}};
    card.mixers = {platform::sim::demo_mixer("Test Mixer")};
    card.pace = pace;
    card.signal.kind = signal;
    return card;
}

CardDescription ramp_card(Pace pace, std::uint64_t ramp_start) {
    CardDescription card = signal_card(SignalKind::ramp, pace);
    card.signal.ramp_start = ramp_start;
    return card;
}

CardDescription demo_card(Pace pace) {
    CardDescription card = platform::sim::demo_card();
    card.pace = pace;
    return card;
}

std::filesystem::path write_card_file(const std::filesystem::path& dir, const std::string& text,
                                      const std::string& name) {
    const std::filesystem::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open ends up here too, since it leaves the stream in a failed state in which the
    // write does nothing.
    if (!out) throw std::runtime_error("cannot write card file " + path.string());
    return path;
}

std::uint32_t find_control(platform::SoundSystem& sound, platform::MixerHandle mixer,
                           std::uint32_t destination, std::uint32_t source,
                           std::uint32_t control_type) {
    platform::MixerLine line;
    line.destination = destination;
    // A caller's source 3 means source 2 here, asked for with the source flag; 0 selects the
    // destination line instead.
    line.source = source ? source - 1 : 0;
    if (sound.mixerGetLineInfoA(mixer, &line, source ? platform::MIXER_GETLINEINFOF_SOURCE
                                                     : platform::MIXER_GETLINEINFOF_DESTINATION))
        return 0;
    std::vector<platform::MixerControl> controls(line.controls);
    // A failed query gives the same 0 as a control type that is not on the line.
    if (sound.mixerGetLineControlsA(mixer, line.line_id, line.controls, controls.data())) return 0;
    for (const auto& c : controls)
        if (c.control_type == control_type) return c.control_id;
    return 0;
}

platform::WaveFormat pcm_format(unsigned channels, unsigned bits, std::uint32_t rate) {
    platform::WaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = std::uint16_t(channels);
    f.wBitsPerSample = std::uint16_t(bits);
    f.nSamplesPerSec = rate;
    // For 16 bit stereo this is 2 * 16 / 8 = 4 bytes a frame, which at 44100 Hz makes 176400 bytes
    // a second.
    f.nBlockAlign = std::uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

}  // namespace test_support::cards
