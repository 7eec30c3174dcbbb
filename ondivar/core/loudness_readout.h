#pragma once
// What the window says of the loudness, in words a screen reader reads as they are:
// while a capture runs, the momentary loudness and the integrated loudness so far;
// after a take, its integrated loudness, range and true peak.
#include <string>

#include "audio/loudness_meter.h"

namespace ondivar {

// "Loudness: -20.1 LUFS momentary, -21.3 LUFS integrated so far"
std::string loudness_while_running(const audio::LoudnessMeter& meter);
// "Loudness: -18.3 LUFS integrated, LRA 6.1 LU, true peak -1.2 dBTP"
std::string loudness_after_take(const audio::LoudnessMeter& meter);

}  // namespace ondivar
