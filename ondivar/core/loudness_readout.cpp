#include "ondivar/core/loudness_readout.h"

#include <cstdio>

namespace ondivar {

std::string loudness_while_running(const audio::LoudnessMeter& meter) {
    const audio::LoudnessFigures f = meter.Figures();
    if (!f.measured) return audio::LoudnessSummaryText(f);
    char text[96];
    std::snprintf(text, sizeof text, "Loudness: %.1f LUFS momentary, %.1f LUFS integrated so far", meter.Momentary(),
                  f.integrated);
    return text;
}

std::string loudness_after_take(const audio::LoudnessMeter& meter) {
    return audio::LoudnessSummaryText(meter.Figures());
}

}  // namespace ondivar
