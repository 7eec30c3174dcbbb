/*
 * Builds the surroundings of the ALSA tests: a source file of reproducible bytes, a configuration
 * that names it, and a sound system limited to the listed PCMs and mixers. The Rig constructor
 * sets these up in that order, Inbox collects the window messages that answer the calls, and the
 * free functions supply formats and per-thread sleep counts.
 */
#include "tests/alsa/alsa_rig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace alsa_tests {

std::vector<char> pattern_bytes(std::size_t count, std::uint32_t seed) {
    std::vector<char> bytes(count);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        // A linear congruential step that wraps modulo 2^32. The top byte is kept because the low
        // bits of such a sequence repeat after short periods; seed 1 gives x = 1015568748 and a
        // first byte of 60.
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

Rig::Rig(const RigOptions& o) : source_(pattern_bytes(o.source_bytes)) {
    namespace ta = test_support::alsa;
    const auto raw = dir_.file("in.raw");
    std::ofstream(raw, std::ios::binary).write(source_.data(), static_cast<std::streamsize>(source_.size()));
    ta::AlsaTestConf conf;
    conf.source = ta::RawSource{raw, o.format, o.channels, o.rate, true};
    if (o.mixer) conf.mixer_state = dir_.file("mixer.state");
    const auto path = dir_.file("test.conf");
    ta::write_conf(path, conf);
    // Opened for appending, so the configuration just written stays in front of the extra text.
    if (!o.extra_conf.empty()) std::ofstream(path, std::ios::app) << o.extra_conf << "\n";
    ta::use_conf(path);

    platform::alsa::DeviceChoice choice;
    choice.extra_pcms = o.pcms;
    choice.extra_mixers = o.mixers;
    choice.cards = false;
    choice.hints = false;
    choice.default_mixer = false;
    sound_ = platform::alsa::make_sound_system(choice);
}

std::string Rig::mixer_state() const {
    std::ifstream in(dir_.file("mixer.state"));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// messages_ is declared before window_, so the list exists before the window can deliver and
// outlives it.
Inbox::Inbox() : window_([this](const platform::Message& m) { messages_.push_back(m); }) {}

std::size_t Inbox::count(std::uint32_t message) const {
    std::size_t n = 0;
    for (const auto& m : messages_) n += m.message == message;
    return n;
}

std::vector<platform::Message> Inbox::of(std::uint32_t message) const {
    std::vector<platform::Message> out;
    for (const auto& m : messages_)
        if (m.message == message) out.push_back(m);
    return out;
}

platform::WaveFormat wave_format(unsigned bits, unsigned channels, unsigned rate) {
    platform::WaveFormat f;
    f.wFormatTag = bits == 32 ? platform::WAVE_FORMAT_IEEE_FLOAT : platform::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = rate;
    // 24-bit stereo gives 2 * 24 / 8 = 6 bytes a frame, and at 96000 Hz 576000 bytes a second.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return f;
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::map<std::string, long> sleeps_per_thread() {
    std::map<std::string, long> sleeps;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread that ends during the walk leaves a status file that cannot be opened, and so
        // gets no entry.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps[task.path().filename().string()] = std::atol(line.c_str() + line.find(':') + 1);
    }
    return sleeps;
}

}  // namespace alsa_tests
