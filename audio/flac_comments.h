#pragma once
// What a finished FLAC take carries of its loudness: Vorbis comments with the values a
// Broadcast WAV take gets in its `bext` fields. libsndfile writes a FLAC file's comments
// only before the first audio frame, when no loudness is known yet, so the take is begun
// with room for them (its comment block and a PADDING block after it) and the block is
// rewritten in that room, in place, when the take is finished. The audio frames never
// move, however long the take; a take cut short before its end has no loudness
// comments, rather than ones that would be wrong.
#include <cstddef>
#include <string>

#include "audio/loudness_meter.h"

namespace audio {

// The comment names, from the `bext` fields they match. No tag names for these values
// are shared among tools (ReplayGain's are a playback gain and a sample peak, not the
// measured values), so the names are those of the Broadcast WAV fields.
inline constexpr const char* kFlacLoudnessValue = "LOUDNESSVALUE";
inline constexpr const char* kFlacLoudnessRange = "LOUDNESSRANGE";
inline constexpr const char* kFlacMaxTruePeakLevel = "MAXTRUEPEAKLEVEL";
inline constexpr const char* kFlacMaxMomentaryLoudness = "MAXMOMENTARYLOUDNESS";
inline constexpr const char* kFlacMaxShortTermLoudness = "MAXSHORTTERMLOUDNESS";

// Bytes a FLAC take reserves for its comments (the comment block and the padding after
// it, with their headers): far more than the loudness comments take.
inline constexpr std::size_t kFlacCommentRoom = 1024;

// The comment block (and any PADDING blocks right after it) of the FLAC file on fd
// becomes a block with only `encoder` as its ENCODER comment (the vendor string kept),
// followed by PADDING over the rest of the room. For a take just begun, before its first
// audio frame. Returns 0 or an errno (EINVAL: no FLAC file with a comment block; ENOSPC:
// the room is too small).
int ReserveFlacComments(int fd, const std::string& encoder);

// The loudness comments of a finished FLAC file, in the room its comment block and the
// PADDING after it take; comments of these names already there are replaced, the others
// kept. A figure without a value (the loudness of silence) is left out, and figures not
// measured give none. Returns 0 or an errno (EINVAL: no FLAC file with a comment block;
// ENOSPC: the room is too small, and the file is as it was).
int WriteFlacLoudness(const std::string& path, const LoudnessFigures& loudness);

}  // namespace audio
