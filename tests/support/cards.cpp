#include "tests/support/cards.h"

#include <fstream>
#include <stdexcept>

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
    if (!out) throw std::runtime_error("cannot write card file " + path.string());
    return path;
}

platform::WaveFormat pcm_format(unsigned channels, unsigned bits, std::uint32_t rate) {
    platform::WaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = std::uint16_t(channels);
    f.wBitsPerSample = std::uint16_t(bits);
    f.nSamplesPerSec = rate;
    f.nBlockAlign = std::uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

}  // namespace test_support::cards
