#pragma once
// A WAV file as an input signal: read once, converted to the recording format.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::sim {

class WavSignalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's PCM samples as signed 16-bit values, interleaved with `channels`
// channels and resampled (nearest frame) to `rate`. Mono files are doubled to
// stereo; stereo files are averaged to mono; 8-bit samples are widened.
// Throws WavSignalError when the file cannot be read or is not 8/16-bit PCM.
std::vector<std::int16_t> load_wav_signal(const std::string& path, unsigned channels,
                                          std::uint32_t rate);

// Throws WavSignalError as load_wav_signal would, without converting the data.
void check_wav_signal(const std::string& path);

}  // namespace platform::sim
