// libFuzzer: the WAV signal reader, then playback of what it accepts at rates far from
// the file's own. Nothing but WavSignalError may leave the reader; memory stays within
// the file's size whatever the rates (the run's malloc limit shows it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/sim/wav_signal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::sim::WavPlayback;
    using platform::sim::WavSignal;
    std::optional<WavSignal> signal;
    try {
        signal = WavSignal::parse(std::span(data, size), "fuzz.wav");
    } catch (const platform::sim::WavSignalError&) {
        return 0;
    }
    if (signal->frames() == 0 || signal->frames() * signal->channels() * signal->bits() / 8 > size) std::abort();
    static const struct {
        unsigned channels;
        std::uint32_t rate;
    } plays[] = {{1, 1}, {2, 8000}, {1, 44100}, {2, 65535}, {2, 0xFFFFFFFFu}};
    for (const auto& p : plays) {
        const WavPlayback play(*signal, p.channels, p.rate);
        const std::uint64_t loop = play.loop_frames();
        if (loop == 0) std::abort();
        const std::uint64_t frames[] = {0, 1, loop - 1, loop / 2, 12345, UINT64_MAX, UINT64_MAX / 3};
        for (std::uint64_t f : frames) {
            for (unsigned c = 0; c < p.channels; ++c) {
                // The signal loops: one pass later is the same sample.
                if (f < UINT64_MAX - loop && play.sample(f, c) != play.sample(f + loop, c)) std::abort();
            }
        }
    }
    return 0;
}
