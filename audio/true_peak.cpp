#include "audio/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace audio {

namespace {

constexpr std::size_t kTaps = 12;      // per phase
constexpr std::size_t kBlock = 1024;   // frames interpolated at a time

// The standard's 48 coefficients as its four phases of 12, each making one of four
// points evenly spaced over a sample period; the first coefficient of a phase multiplies
// the newest sample.
constexpr float kPhase[4][kTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
     0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
     0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
     0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
     0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f},
};

// Eight floats the compiler keeps in one AVX register, or in two SSE ones. The helpers
// that take and give them are always inlined, so the warning that passing them would
// change the calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float V8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline V8 Load(const float* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline V8 Max(V8 a, V8 b) { return a > b ? a : b; }
[[gnu::always_inline]] inline V8 Min(V8 a, V8 b) { return a < b ? a : b; }

[[gnu::always_inline]] inline float Highest(V8 hi, V8 lo) {
    float peak = 0;
    for (int j = 0; j < 8; ++j) peak = std::max({peak, hi[j], -lo[j]});
    return peak;
}

// The highest magnitude among x[0 .. n + kTaps - 1).
[[gnu::always_inline]] inline float SamplePeakOf(const float* x, std::size_t n) {
    V8 hi{}, lo{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const V8 v = Load(x + i);
        hi = Max(hi, v);
        lo = Min(lo, v);
    }
    float peak = Highest(hi, lo);
    for (; i < n; ++i) peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// The highest magnitude of the four phases interpolated at the n newest samples of x,
// which holds kTaps - 1 older ones before them. Eight outputs of a phase at a time: the
// eight loads of a tap are one unaligned vector load.
[[gnu::always_inline]] inline float InterpolatedPeakOf(const float* x, std::size_t n) {
    V8 hi{}, lo{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        V8 y0{}, y1{}, y2{}, y3{};
        for (std::size_t k = 0; k < kTaps; ++k) {
            const V8 v = Load(x + i + kTaps - 1 - k);
            y0 += kPhase[0][k] * v;
            y1 += kPhase[1][k] * v;
            y2 += kPhase[2][k] * v;
            y3 += kPhase[3][k] * v;
        }
        hi = Max(hi, Max(Max(y0, y1), Max(y2, y3)));
        lo = Min(lo, Min(Min(y0, y1), Min(y2, y3)));
    }
    float peak = Highest(hi, lo);
    for (; i < n; ++i) {
        for (const auto& phase : kPhase) {
            float y = 0;
            for (std::size_t k = 0; k < kTaps; ++k) y += phase[k] * x[i + kTaps - 1 - k];
            peak = std::max(peak, std::abs(y));
        }
    }
    return peak;
}

// The same code twice: once for any x86-64 (SSE2), once for processors with AVX2 and FMA,
// chosen at run time.
float SamplePeakPlain(const float* x, std::size_t n) { return SamplePeakOf(x, n); }
float InterpolatedPeakPlain(const float* x, std::size_t n) { return InterpolatedPeakOf(x, n); }
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float SamplePeakAvx2(const float* x, std::size_t n) {
    return SamplePeakOf(x, n);
}
__attribute__((target("avx2,fma"))) float InterpolatedPeakAvx2(const float* x, std::size_t n) {
    return InterpolatedPeakOf(x, n);
}
#endif

struct Kernels {
    float (*sample_peak)(const float*, std::size_t);
    float (*interpolated_peak)(const float*, std::size_t);
};

Kernels Choose() {
#if defined(__x86_64__)
    __builtin_cpu_init();  // this runs among the constructors, perhaps before the library's own
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {SamplePeakAvx2, InterpolatedPeakAvx2};
#endif
    return {SamplePeakPlain, InterpolatedPeakPlain};
}

const Kernels kKernels = Choose();

}  // namespace

bool TruePeak::Start(unsigned channels, std::uint32_t rate) {
    channels_ = std::min(channels, 2u);
    oversample_ = rate < 192000;
    std::fill(std::begin(peak_), std::end(peak_), 0.0f);
    if (!history_) history_.reset(new (std::nothrow) float[2 * (kTaps - 1 + kBlock)]);
    if (!history_) return false;
    std::fill_n(history_.get(), 2 * (kTaps - 1 + kBlock), 0.0f);
    return true;
}

void TruePeak::Add(const float* frames, std::size_t n) {
    if (!history_) return;
    while (n > 0) {
        const std::size_t m = std::min(n, kBlock);
        for (unsigned c = 0; c < channels_; ++c) {
            float* x = history_.get() + c * (kTaps - 1 + kBlock);
            for (std::size_t i = 0; i < m; ++i) x[kTaps - 1 + i] = frames[i * channels_ + c];
            // The older samples take part in the first outputs: they count for the bound.
            const float loudest = kKernels.sample_peak(x, kTaps - 1 + m);
            peak_[c] = std::max(peak_[c], loudest);
            if (oversample_ && loudest * kMaxGain > peak_[c])
                peak_[c] = std::max(peak_[c], kKernels.interpolated_peak(x, m));
            std::memmove(x, x + m, (kTaps - 1) * sizeof(float));
        }
        frames += m * channels_;
        n -= m;
    }
}

double TruePeak::Peak() const { return std::max(peak_[0], peak_[1]); }

}  // namespace audio
