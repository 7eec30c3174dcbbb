/*
 * Turns the raw bytes of a take into loudness figures. Start sets the format and clears the
 * counters, and until it has succeeded Add drops whatever it is given. Add converts samples to
 * floats and hands them to the K-weighting and true peak stages in pieces that never cross a tenth
 * of a second. EndTenth then puts that tenth's energy into a ring, from which the window means,
 * their maxima and the gated blocks are all taken.
 */
#include "audio/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace audio {

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Start(TChannels channels, TBPS bits, std::uint32_t rate) {
    started_ = false;
    channels_ = channels == TChannels::Stereo ? 2 : 1;
    bits_ = bits;
    bytes_per_sample_ = BytesPerSample(bits);
    if (rate < KWeighting::kMinRate) return false;
    if (!scratch_) scratch_.reset(new (std::nothrow) float[kScratchFrames * 2]);
    if (!scratch_) return false;
    if (!true_peak_.Start(channels_, rate) || !gating_.Start()) return false;
    k_weighting_.Start(channels_, rate);
    tenth_squares_[0] = tenth_squares_[1] = 0;
    // The division drops the remainder: 44100 Hz gives 4410 frames, 11025 Hz gives 1102. The floor
    // of 1 keeps tenth_frames_ - in_tenth_ above 0, without which Add would cut pieces of no
    // frames and never finish.
    tenth_frames_ = std::max<std::uint32_t>(1, rate / 10);
    in_tenth_ = 0;
    frames_ = 0;
    // Zeros stand for tenths not yet heard, so a window that is not full yet counts its missing
    // part as silence.
    std::fill(std::begin(energy_), std::end(energy_), 0.0);
    next_ = 0;
    tenths_ = 0;
    max_momentary_energy_ = 0;
    max_short_term_energy_ = 0;
    started_ = true;
    return true;
}

void LoudnessMeter::Add(const std::uint8_t* data, std::size_t bytes) {
    if (!started_) return;
    const std::size_t frame_bytes = std::size_t{channels_} * bytes_per_sample_;
    std::size_t frames = bytes / frame_bytes;
    while (frames > 0) {
        // In pieces that end where a tenth of a second ends.
        const std::size_t n = std::min<std::size_t>({frames, kScratchFrames, tenth_frames_ - in_tenth_});
        const std::size_t samples = n * channels_;
        // Every width as float, full scale 1.0: the wide ones keep all their bits.
        float* out = scratch_.get();
        switch (bits_) {
        case TBPS::_8:
            for (std::size_t i = 0; i < samples; ++i) out[i] = (data[i] - 128) * (1.0f / 128);
            break;
        case TBPS::_16:
            for (std::size_t i = 0; i < samples; ++i)
                out[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8)) * (1.0f / 32768);
            break;
        case TBPS::_24:
            for (std::size_t i = 0; i < samples; ++i) {
                const std::uint8_t* p = data + 3 * i;
                // The three bytes go into the top of the word so that the sample's sign bit
                // becomes the word's; shifting back by 8 then extends it. FF FF FF becomes
                // 0xFFFFFF00, which is -256, and ends as -1.
                const auto v = static_cast<std::int32_t>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                                         std::uint32_t(p[2]) << 24);
                out[i] = static_cast<float>(v >> 8) * (1.0f / 8388608);
            }
            break;
        case TBPS::_32F:
            std::memcpy(out, data, samples * 4);  // little-endian, as the machine is
            // One sample that is no number would leave every figure of the take none.
            for (std::size_t i = 0; i < samples; ++i)
                if (!std::isfinite(out[i])) out[i] = 0;
            break;
        }
        k_weighting_.Add(out, n, tenth_squares_);
        true_peak_.Add(out, n);
        data += n * frame_bytes;
        frames -= n;
        frames_ += n;
        in_tenth_ += static_cast<std::uint32_t>(n);
        // The sums must be closed before the next piece is weighted, as it belongs to the next
        // tenth.
        if (in_tenth_ == tenth_frames_) EndTenth();
    }
}

void LoudnessMeter::EndTenth() {
    in_tenth_ = 0;
    // A mono take is heard on both loudspeakers: its channel counts twice.
    const double squares = channels_ == 2 ? tenth_squares_[0] + tenth_squares_[1] : 2 * tenth_squares_[0];
    tenth_squares_[0] = tenth_squares_[1] = 0;
    energy_[next_] = squares / tenth_frames_;
    next_ = (next_ + 1) % kTenths;
    ++tenths_;
    // The maxima are taken from the first tenth on: a lone first tenth of energy 0.4 counts as a
    // momentary 0.1, while the gating below waits for full windows.
    max_momentary_energy_ = std::max(max_momentary_energy_, Mean(4));
    max_short_term_energy_ = std::max(max_short_term_energy_, Mean(kTenths));
    // A gating block of 400 ms ends with every tenth from the fourth on; a short-term
    // block of 3 s with every tenth second from the third on.
    if (tenths_ >= 4) gating_.AddGatingBlock(Mean(4));
    if (tenths_ >= kTenths && tenths_ % 10 == 0) gating_.AddShortTermBlock(Mean(kTenths));
}

// Walks back from the newest tenth, for 1 to kTenths tenths. With next_ at 2, Mean(4) reads slots
// 1, 0, 29 and 28; adding kTenths first keeps the unsigned index from going below zero.
double LoudnessMeter::Mean(unsigned tenths) const {
    double sum = 0;
    for (unsigned i = 1; i <= tenths; ++i) sum += energy_[(next_ + kTenths - i) % kTenths];
    return sum / tenths;
}

double LoudnessMeter::Momentary() const { return LoudnessOf(Mean(4)); }

double LoudnessMeter::ShortTerm() const { return LoudnessOf(Mean(kTenths)); }

LoudnessFigures LoudnessMeter::Figures() const {
    LoudnessFigures f{false, -HUGE_VAL, 0, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    if (!started_) return f;
    f.measured = true;
    f.integrated = gating_.Integrated();
    f.range = gating_.Range();
    const double peak = true_peak_.Peak();
    // A peak of 1.0 is 0 dBTP and 0.5 about -6.0.
    f.true_peak = peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL;
    f.max_momentary = LoudnessOf(max_momentary_energy_);
    f.max_short_term = LoudnessOf(max_short_term_energy_);
    return f;
}

std::string LoudnessSummaryText(const LoudnessFigures& f) {
    if (!f.measured) return "Loudness: not measured";
    char text[128];
    std::snprintf(text, sizeof text, "Loudness: %.1f LUFS integrated, LRA %.1f LU, true peak %.1f dBTP",
                  f.integrated, f.range, f.true_peak);
    return text;
}

}  // namespace audio
