#pragma once
// libsndfile, loaded when the first take that needs it begins rather than linked in: a
// take of the default WAV type never maps it, nor the libraries it brings along (FLAC,
// Vorbis, Opus, MPEG), which would cost every recording more resident memory than the
// program's own code. Loaded once, kept for the life of the process.
#include <sndfile.h>

#include <string>

namespace audio {

struct SndfileLibrary {
    decltype(&::sf_open_virtual) open_virtual;
    decltype(&::sf_command) command;
    decltype(&::sf_format_check) format_check;
    decltype(&::sf_set_string) set_string;
    decltype(&::sf_write_raw) write_raw;
    decltype(&::sf_write_int) write_int;
    decltype(&::sf_close) close;
};

// The library's calls, loaded on the first call from any thread; nullptr when it cannot
// be loaded, with the loader's reason in `why`.
const SndfileLibrary* Sndfile(std::string* why = nullptr);

}  // namespace audio
