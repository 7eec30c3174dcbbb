#pragma once
// A WAV file as an input signal. Only the file's own sample data is kept; it is
// converted to the recording format frame by frame as it plays, so neither memory nor
// loading time grows with the recording's rate or the file's.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::sim {

class WavSignalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest WAV file taken as a signal (about six minutes of 16-bit stereo at
// 44100 Hz); a signal only needs to be long enough to loop.
inline constexpr std::uint64_t kMaxWavSignalBytes = 64ull << 20;

class WavSignal {
public:
    // Reads a regular file of at most kMaxWavSignalBytes. Throws WavSignalError when it
    // cannot be read, is no regular file, is larger, or holds no 8/16-bit PCM data
    // with 1 or 2 channels and a rate above 0.
    static WavSignal load(const std::string& path);
    // The same checks on a file's bytes; `name` is used in messages.
    static WavSignal parse(std::span<const unsigned char> file, const std::string& name);

    unsigned channels() const { return channels_; }
    unsigned bits() const { return bits_; }
    std::uint32_t rate() const { return rate_; }
    std::uint64_t frames() const { return frames_; }
    // The sample of `channel` (0 or 1; a mono file has its one channel in both) at
    // `frame` (below frames()), as a signed 16-bit value; 8-bit samples are widened.
    std::int16_t sample(std::uint64_t frame, unsigned channel) const;

private:
    unsigned channels_ = 0;
    unsigned bits_ = 0;
    std::uint32_t rate_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<unsigned char> data_;  // the data chunk, whole frames only
};

// A WavSignal played at another rate and channel count: nearest frame, looped. Mono
// files are doubled to stereo; stereo files are averaged to mono.
class WavPlayback {
public:
    WavPlayback(WavSignal signal, unsigned channels, std::uint32_t rate);
    // The sample of `channel` at output frame `frame` (any number; the file loops).
    std::int16_t sample(std::uint64_t frame, unsigned channel) const;
    // Output frames in one pass through the file (at least 1).
    std::uint64_t loop_frames() const { return loop_frames_; }

private:
    WavSignal signal_;
    unsigned channels_;
    std::uint32_t rate_;
    std::uint64_t loop_frames_;
};

}  // namespace platform::sim
