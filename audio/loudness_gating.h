#pragma once
// The integrated loudness (ITU-R BS.1770: 400 ms blocks every 100 ms, gated at -70 LUFS
// and 10 LU below their mean) and the loudness range (EBU Tech 3342: 3 s blocks every
// second, gated at -70 LUFS and 20 LU below their mean, from the 10th to the 95th
// percentile) of the block energies the loudness meter hands in.
//
// Ours rather than libebur128's integrated and range modes, which sum every block's
// K-weighted samples again, 400 ms of them every 100 ms and 3 s every second, in a 3 s
// buffer of doubles: 4.5 of its 11 ns per sample of 44.1 kHz stereo. The meter already
// has each tenth of a second's energy, and a block's energy is the mean of its tenths.
#include <cstdint>
#include <memory>

namespace audio {

// BS.1770's loudness in LUFS of a mean square energy (K-weighted, channel-summed); -inf
// for none.
double LoudnessOf(double energy);

class LoudnessGating {
public:
    LoudnessGating();
    ~LoudnessGating();
    LoudnessGating(const LoudnessGating&) = delete;
    LoudnessGating& operator=(const LoudnessGating&) = delete;

    // Forgets every block. False when the memory could not be had.
    bool Start();

    // A block's mean square energy, K-weighted and channel-summed. Allocates nothing.
    void AddGatingBlock(double energy);
    void AddShortTermBlock(double energy);

    // LUFS; -inf while no block is above the absolute gate.
    double Integrated() const;
    // LU; 0 while no short-term block is above the absolute gate.
    double Range() const;

private:
    // Blocks are kept by loudness in bins of a tenth of a LU from -70 to +30 LUFS, each
    // with its count and the sum of its energies, so that a take of any length takes the
    // same memory and a bin of equal blocks gives their exact loudness.
    static constexpr int kBins = 1000;
    struct Histogram {
        std::uint64_t count[kBins];
        double energy[kBins];
        void Add(double energy);
        // The first bin at or above this energy's loudness, whose blocks the relative
        // gate lets through (the whole bin the gate falls in, to a tenth of a LU).
        int FirstAbove(double energy) const;
        // The first bin the relative gate `below` (a factor of energy) the mean of the
        // blocks lets through; kBins while there are none.
        int RelativeGate(double below) const;
    };
    std::unique_ptr<Histogram[]> histograms_;  // gating blocks, short-term blocks
};

}  // namespace audio
