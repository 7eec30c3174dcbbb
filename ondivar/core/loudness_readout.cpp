/*
 * Words the loudness meter's figures for the window, in a fixed buffer while a capture runs and as
 * a string after the take.
 */
#include "ondivar/core/loudness_readout.h"

#include <algorithm>
#include <cstdio>

namespace ondivar {

std::string_view RunningLoudnessText::update(const audio::LoudnessMeter& meter) {
    const audio::LoudnessFigures f = meter.Figures();
    const int n = f.measured ? std::snprintf(text_.data(), text_.size(),
                                             "Loudness: %.1f LUFS momentary, %.1f LUFS integrated so far",
                                             meter.Momentary(), f.integrated)
                             : std::snprintf(text_.data(), text_.size(), "Loudness: not measured");
    // snprintf returns the untruncated length, hence the limit of 95. The view lasts until the
    // next update.
    return {text_.data(), n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), text_.size() - 1)};
}

std::string loudness_after_take(const audio::LoudnessMeter& meter) {
    return audio::LoudnessSummaryText(meter.Figures());
}

}  // namespace ondivar
