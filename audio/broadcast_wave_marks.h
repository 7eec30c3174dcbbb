#pragma once
// What a finished Broadcast WAV take carries of its loudness and its markers: the
// `bext` chunk's version 2 loudness fields (loudness value, range, maximum true peak,
// maximum momentary and short-term loudness, in hundredths), and the markers as `cue `
// points with `labl` labels in a `LIST`/`adtl` chunk. Written into the finished file,
// RIFF or RF64, when the take ends.
#include <cstdint>
#include <span>
#include <string>

#include "audio/loudness_meter.h"
#include "audio/take_markers.h"

namespace audio {

// A `bext` chunk already in the file gets the fields in place; a file without one gets
// one at its end. `cue ` and `adtl` chunks already there are made `JUNK`, and the new
// ones follow at the end. What is added is written before the RIFF size (or the ds64
// RIFF size of RF64) that takes it in, so that a file cut short in between is the file
// it was. Markers beyond the 32-bit sample positions of a cue point are left out. A
// RIFF file that would outgrow its 32-bit size gets the loudness fields only, when its
// bext chunk is there, and EFBIG. Returns 0 or an errno (EINVAL: not a WAVE file whose
// chunks lie within it).
int WriteBroadcastWaveMarks(const std::string& path, const LoudnessFigures& loudness,
                            std::span<const Marker> markers, std::uint32_t rate);

// A loudness figure as the bext fields hold it: hundredths, rounded; 0x7FFF for a
// figure that has no value (the loudness of silence).
std::int16_t BextLoudnessField(double value);

}  // namespace audio
