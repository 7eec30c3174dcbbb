#pragma once
// The K-weighting of ITU-R BS.1770: a high shelf of +4 dB above about 1.5 kHz (the
// head's effect) and a high-pass at about 38 Hz (the revised low-frequency B curve),
// two biquads in a row, at any rate; and the sum of the squares of what comes out, per
// channel, which the loudness meter turns into a tenth of a second's energy.
//
// Ours rather than libebur128's: its filter runs both stages as one fourth-order filter
// one channel at a time and keeps every filtered sample in a 400 ms buffer that it sums
// again for each tenth, 6.4 ns per sample of 44.1 kHz stereo, a seventh of the CPU of a
// FLAC take of wavrec at 96 kHz. This one runs both channels of a frame side by side in
// one vector and only sums (bench/loudness_meter_bench.cpp has both). Both stages are
// in double, as the high-pass's poles lie close to the unit circle, and in direct form
// I, whose feedback is one multiply and one subtraction long: the filter's speed is
// that chain's latency, not its arithmetic.
#include <cstddef>
#include <cstdint>

namespace audio {

class KWeighting {
public:
    // The lowest rate whose band reaches past the shelf (twice its 1682 Hz): below it
    // the weighting is not defined, and the filter made for it would not settle.
    static constexpr std::uint32_t kMinRate = 3364;

    // Begins again for interleaved frames of this many channels (1 or 2) at this rate,
    // with the filters at rest. The rate is at least kMinRate.
    void Start(unsigned channels, std::uint32_t rate);

    // Filters n interleaved float frames, full scale 1.0, and adds the squares of the
    // filtered samples of each channel to sums[channel]. Allocates nothing.
    void Add(const float* frames, std::size_t n, double* sums);

    // One biquad, y = b0 x + b1 x' + b2 x'' - a1 y' - a2 y'' (the primes are earlier
    // samples), as the standard gives its coefficients.
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    // The two stages at this rate: [0] the shelf, [1] the high-pass.
    static void Stages(std::uint32_t rate, Biquad (&stages)[2]);

private:
    unsigned channels_ = 0;
    Biquad stage_[2] = {};
    // Per stage its last two inputs and outputs (direct form I), per channel.
    double state_[2][4][2] = {};
};

}  // namespace audio
