// The loudness meter's cost per recorded block: 4410 frames of stereo at 44100 Hz, a
// tenth of a second, as the recorder hands it to the meter on the owner's thread.
// "fraction_of_block" is the time divided by the block's 100 ms; "ns_per_sample" the
// time per sample of one channel. The sound is two tones and a little noise at a steady
// level, the meter's worst case: every block is oversampled for its true peak, as none
// is quiet enough (6 dB below the peak so far) to be passed over. BM_TruePeakBlock is
// the true-peak stage alone, on the same sound in float; BM_KWeightingBlock the
// K-weighting alone, and BM_Libebur128KWeightingBlock libebur128 doing the same work
// (K-weighting and each tenth's energy) on the same blocks, the peer it replaced: run
// them together and compare.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/k_weighting.h"
#include "audio/loudness_meter.h"
#include "audio/true_peak.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = kRate / 10;
constexpr int kBlocks = 64;  // the sound's blocks, fed round and round

// kBlocks blocks of interleaved stereo, full scale 1.0.
std::vector<float> Sound() {
    std::vector<float> x(kBlocks * kFrames * 2);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < kBlocks * kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / kRate;
            const double v = 0.6 * std::sin(2 * std::numbers::pi * (220 + 110 * c) * t) +
                             0.3 * std::sin(2 * std::numbers::pi * 5000 * t) + 0.1 * (double(noise >> 8) / (1 << 23) - 1);
            x[2 * i + c] = static_cast<float>(0.9 * v);
        }
    }
    return x;
}

template <typename Add>
void PerBlock(benchmark::State& state, Add add) {
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) add(b);
    }
    state.counters["fraction_of_block"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlocks * 0.1, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks * kFrames * 2 * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoudnessMeterBlock(benchmark::State& state) {
    const std::vector<float> sound = Sound();
    std::vector<std::uint8_t> recorded(sound.size() * 2);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const auto s = static_cast<std::int16_t>(std::lround(sound[i] * 32767));
        std::memcpy(&recorded[2 * i], &s, 2);
    }
    audio::LoudnessMeter meter;
    meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate);
    PerBlock(state, [&](int b) { meter.Add(recorded.data() + b * kFrames * 4, kFrames * 4); });
    benchmark::DoNotOptimize(meter.Figures());
}

void BM_TruePeakBlock(benchmark::State& state) {
    const std::vector<float> sound = Sound();
    audio::TruePeak peak;
    peak.Start(2, kRate);
    PerBlock(state, [&](int b) { peak.Add(sound.data() + b * kFrames * 2, kFrames); });
    benchmark::DoNotOptimize(peak.Peak());
}

void BM_KWeightingBlock(benchmark::State& state) {
    const std::vector<float> sound = Sound();
    audio::KWeighting weighting;
    weighting.Start(2, kRate);
    double sums[2] = {};
    PerBlock(state, [&](int b) { weighting.Add(sound.data() + b * kFrames * 2, kFrames, sums); });
    benchmark::DoNotOptimize(sums);
}

void BM_Libebur128KWeightingBlock(benchmark::State& state) {
    const std::vector<float> sound = Sound();
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_M);
    double loudness = 0;
    PerBlock(state, [&](int b) {
        ebur128_add_frames_float(st, sound.data() + b * kFrames * 2, kFrames);
        ebur128_loudness_window(st, 100, &loudness);
    });
    benchmark::DoNotOptimize(loudness);
    ebur128_destroy(&st);
}

}  // namespace

BENCHMARK(BM_LoudnessMeterBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruePeakBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KWeightingBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libebur128KWeightingBlock)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
