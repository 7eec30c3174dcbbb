#pragma once
// The loudness of a take as broadcasters measure it (EBU R 128, ITU-R BS.1770):
// momentary, short-term and integrated loudness, loudness range and true peak of the
// recorded blocks. The sound is K-weighted (audio/k_weighting.h) into the energy of each
// tenth of a second; the gated figures are made from those energies
// (audio/loudness_gating.h), the true peak by a stage of its own (audio/true_peak.h).
// Each stage is ours rather than libebur128's, which took twelve times what the whole
// meter takes now (41 against 3.4 ns per sample of 44.1 kHz stereo); the tests measure
// beside the library. It is fed on the owner's
// thread from the recorder's per-block path (never on the device thread): Start sizes
// everything, and Add allocates nothing, so that it may run for every block of a long
// take.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/k_weighting.h"
#include "audio/loudness_gating.h"
#include "audio/true_peak.h"
#include "audio/types.h"

namespace audio {

// The figures of a take so far. Loudness in LUFS, range in LU, true peak in dBTP; a
// take of silence only has -inf for each loudness and for its true peak.
struct LoudnessFigures {
    bool measured;  // false: the meter was not started, or not at this rate
    double integrated;
    double range;
    double true_peak;
    double max_momentary;
    double max_short_term;
};

class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Begins a measurement of sound in this format; what was measured before is gone.
    // False below KWeighting::kMinRate, where loudness is not defined, or when it could not
    // get its memory: the meter then takes no sound, and its figures say so. The
    // recording goes on either way.
    bool Start(TChannels channels, TBPS bits, std::uint32_t rate);
    bool Started() const { return started_; }

    // Interleaved frames as recorded, in the width Start was given (unsigned bytes with
    // 128 as silence, little-endian 16- or packed 24-bit samples, or floats). A partial
    // frame at the end is left out.
    void Add(const std::uint8_t* data, std::size_t bytes);

    // Of the last 400 ms and the last 3 s, at the last whole tenth of a second.
    double Momentary() const;
    double ShortTerm() const;
    LoudnessFigures Figures() const;
    std::uint64_t Frames() const { return frames_; }

private:
    // A tenth of a second is complete: its energy joins the momentary and short-term
    // windows, whose maxima are kept.
    void EndTenth();
    double Mean(unsigned tenths) const;

    static constexpr unsigned kTenths = 30;  // the short-term window, 3 s
    bool started_ = false;
    unsigned channels_ = 0;
    TBPS bits_ = TBPS::_16;
    unsigned bytes_per_sample_ = 2;
    std::uint32_t tenth_frames_ = 0;   // frames of a tenth of a second
    std::uint32_t in_tenth_ = 0;       // frames of the current tenth so far
    std::uint64_t frames_ = 0;
    // The energies of the last 30 tenths (mean square, K-weighted and channel-summed):
    // the momentary and short-term windows are their means, so neither needs the
    // library to sum its window again for every tenth.
    double energy_[kTenths] = {};
    unsigned next_ = 0;
    std::uint64_t tenths_ = 0;  // complete tenths of the take
    double max_momentary_energy_ = 0;
    double max_short_term_energy_ = 0;
    static constexpr std::size_t kScratchFrames = 1024;
    std::unique_ptr<float[]> scratch_;  // samples converted for the stages
    KWeighting k_weighting_;
    double tenth_squares_[2] = {};  // of the current tenth's K-weighted samples, per channel
    TruePeak true_peak_;
    LoudnessGating gating_;
};

// "Loudness: -18.3 LUFS integrated, LRA 6.1 LU, true peak -1.2 dBTP", or "Loudness: not
// measured".
std::string LoudnessSummaryText(const LoudnessFigures& figures);

}  // namespace audio
