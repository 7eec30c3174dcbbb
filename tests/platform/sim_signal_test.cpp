// The simulated card's signals, sample by sample against their definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/sim/signal_source.h"

namespace {

using platform::sim::SignalKind;

// 16-bit stereo at `rate`, full gain: every sample against sin() of its frame, over more
// than a second (the sine's argument starts again each second) and at a rate too high
// for a table of a second.
TEST(SimSignal, ToneAndBurstsAreTheirSineAtEveryFrame) {
    const struct {
        SignalKind kind;
        double hz;
        std::uint32_t rate;
    } cases[] = {{SignalKind::tone, 1000.0, 44100}, {SignalKind::bursts, 440.0, 44100},
                 {SignalKind::tone, 1000.0, 8000},  {SignalKind::bursts, 440.0, 11025},
                 {SignalKind::tone, 1000.0, 384000}};
    for (const auto& c : cases) {
        platform::WaveFormat format{};
        format.nChannels = 2;
        format.nSamplesPerSec = c.rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = c.rate * 4;
        platform::sim::Signal signal;
        signal.kind = c.kind;
        const platform::sim::SignalSource source(signal, format);
        const std::uint64_t first = c.rate - 100;  // across the start of the second second
        const std::uint32_t frames = 3000;
        std::vector<char> out(std::size_t{frames} * 4);
        platform::sim::Peak peak;
        source.render(first, frames, out.data(), {}, peak);
        int wrong = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const std::uint64_t n = first + i;
            const double s = std::sin(2.0 * std::numbers::pi * c.hz * double(n % c.rate) / c.rate);
            const double amplitude = c.kind == SignalKind::tone ? 0.5 : (n % (2ull * c.rate) < c.rate / 2 ? 2.0 : 0.25);
            long want = std::lround(amplitude * s * 32767.0);
            want = want < -32767 ? -32767 : (want > 32767 ? 32767 : want);
            for (int ch = 0; ch < 2; ++ch) {
                const auto* b = reinterpret_cast<const unsigned char*>(out.data()) + (std::size_t{i} * 4 + ch * 2);
                const auto got = static_cast<std::int16_t>(b[0] | (b[1] << 8));
                if (got != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << c.hz << " Hz at " << c.rate;
    }
}

}  // namespace
