#pragma once
// The true peak of a take (ITU-R BS.1770, Annex 2): the highest magnitude of the sound
// oversampled four times with the standard's 48-tap interpolating filter, so that a
// crest between two samples counts, and never below the highest sample itself.
//
// Our own rather than libebur128's: its interpolator works one tap at a time in double
// and cost three quarters of the whole meter, 30 of 41 ns per sample of 44.1 kHz stereo
// (ondivar spent twice the CPU per recorded minute of a build without the meter). This
// one makes eight outputs at a time, 1.7 ns per sample, and passes over a block whose
// loudest sample cannot reach the peak so far.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

class TruePeak {
public:
    // The filter's largest gain, the sum of one phase's magnitudes rounded up: no
    // interpolated value exceeds the loudest of the 12 samples it is made of times this.
    static constexpr float kMaxGain = 2.03f;

    // Begins again for interleaved frames of this many channels (1 or 2) at this rate.
    // At 192 kHz and above the samples alone count, as nothing audible lies between
    // them. False when the memory could not be had.
    bool Start(unsigned channels, std::uint32_t rate);

    // Interleaved float frames, full scale 1.0, every value a number. Allocates nothing.
    void Add(const float* frames, std::size_t n);

    // The linear true peak of the loudest channel so far; 0 for silence.
    double Peak() const;

private:
    unsigned channels_ = 0;
    bool oversample_ = true;
    // Per channel, the last 11 samples of the previous block followed by the current
    // block's: the filter's memory across calls.
    std::unique_ptr<float[]> history_;
    float peak_[2] = {};
};

}  // namespace audio
