#pragma once
// What the window says of the loudness, in words a screen reader reads as they are:
// while a capture runs, the momentary loudness and the integrated loudness so far;
// after a take, its integrated loudness, range and true peak.
#include <array>
#include <string>
#include <string_view>

#include "audio/loudness_meter.h"

namespace ondivar {

// A readout made once a second while a capture runs: in memory of its own, since
// nothing on that path may allocate.
class RunningLoudnessText {
public:
    // "Loudness: -20.1 LUFS momentary, -21.3 LUFS integrated so far"
    std::string_view update(const audio::LoudnessMeter& meter);

private:
    std::array<char, 96> text_{};
};

// "Loudness: -18.3 LUFS integrated, LRA 6.1 LU, true peak -1.2 dBTP"
std::string loudness_after_take(const audio::LoudnessMeter& meter);

}  // namespace ondivar
