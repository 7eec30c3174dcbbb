#include "audio/k_weighting.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace audio {

namespace {

// Two doubles side by side: the channels of a stereo frame, filtered together (SSE2 on
// x86-64, NEON on arm64).
using Pair = double __attribute__((vector_size(16)));

// A filter state value so small that it only stands for silence after sound: it is
// cleared, as it would otherwise sink into subnormal numbers, which cost a hundred
// times the time per operation.
constexpr double kRest = 1e-30;

// A stage's last two inputs and outputs, as KWeighting keeps them per channel.
struct Stage {
    Pair x1, x2, y1, y2;
};

// Runs both stages over n frames that load(i) gives, and returns the sums of the
// squares of the output.
template <typename Load>
Pair Filter(const KWeighting::Biquad (&c)[2], Stage (&s)[2], std::size_t n, Load load) {
    Pair sum{};
    Stage a = s[0], b = s[1];
    for (std::size_t i = 0; i < n; ++i) {
        const Pair x = load(i);
        // What does not depend on the last output first, so that the feedback is one
        // multiply and one subtraction.
        const Pair y = (c[0].b0 * x + c[0].b1 * a.x1 + c[0].b2 * a.x2 - c[0].a2 * a.y2) - c[0].a1 * a.y1;
        a.x2 = a.x1;
        a.x1 = x;
        a.y2 = a.y1;
        a.y1 = y;
        const Pair z = (c[1].b0 * y + c[1].b1 * b.x1 + c[1].b2 * b.x2 - c[1].a2 * b.y2) - c[1].a1 * b.y1;
        b.x2 = b.x1;
        b.x1 = y;
        b.y2 = b.y1;
        b.y1 = z;
        sum += z * z;
    }
    s[0] = a;
    s[1] = b;
    return sum;
}

}  // namespace

void KWeighting::Stages(std::uint32_t rate, Biquad (&stages)[2]) {
    // The analogue prototypes of the standard's 48 kHz coefficients, made digital for
    // this rate by the bilinear transform.
    {
        const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double vh = std::pow(10.0, gain_db / 20);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1 + k / q + k * k;
        stages[0] = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                     2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double a0 = 1 + k / q + k * k;
        stages[1] = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    }
}

void KWeighting::Start(unsigned channels, std::uint32_t rate) {
    channels_ = channels;
    Stages(rate, stage_);
    for (auto& stage : state_)
        for (auto& value : stage) value[0] = value[1] = 0;
}

void KWeighting::Add(const float* frames, std::size_t n, double* sums) {
    // A mono frame takes the first of the two lanes; the second filters silence.
    Stage s[2];
    static_assert(sizeof s == sizeof state_);
    std::memcpy(s, state_, sizeof s);
    const Pair sum = channels_ == 2 ? Filter(stage_, s, n,
                                                   [frames](std::size_t i) {
                                                       return Pair{frames[2 * i], frames[2 * i + 1]};
                                                   })
                                    : Filter(stage_, s, n, [frames](std::size_t i) { return Pair{frames[i], 0}; });
    std::memcpy(state_, s, sizeof s);
    for (unsigned ch = 0; ch < channels_; ++ch) sums[ch] += sum[ch];
    for (auto& stage : state_)
        for (auto& value : stage)
            for (double& v : value)
                if (std::abs(v) < kRest) v = 0;
}

}  // namespace audio
