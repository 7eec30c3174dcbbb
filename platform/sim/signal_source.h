#pragma once
// The input signal of one open wave-in device, rendered into buffers in the device's
// format. Everything it needs is prepared at construction (a file signal is read
// then), so rendering never allocates.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/sim_sound_system.h"
#include "platform/sim/wav_signal.h"

namespace platform::sim {

// Linear factors (0..1) that the capture lines apply, per channel.
struct Gain {
    double left = 1.0;
    double right = 1.0;
};

// The sample of largest magnitude in a rendered block, signed, full scale 32767
// (8-bit samples are scaled by 256).
struct Peak {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

class SignalSource {
public:
    // Throws WavSignalError for a file signal that cannot be read.
    SignalSource(const Signal& signal, const WaveFormat& format);

    // Writes `frames` frames, starting at frame number `frame` of the device, to out.
    // The ramp ignores the gain; every other signal is scaled by it and hard-clipped.
    void render(std::uint64_t frame, std::uint32_t frames, char* out, Gain gain,
                Peak& peak) const;

private:
    // The unscaled value of one channel at one frame, full scale 1.0 (may exceed it).
    double value(std::uint64_t frame, unsigned channel) const;
    // The tone's or the bursts' sine at a frame, full scale 1.0.
    double unit_sine(std::uint64_t frame) const;

    Signal signal_;
    unsigned channels_;
    unsigned bits_;
    bool float_;  // 32-bit IEEE float rather than integer samples
    std::uint32_t rate_;
    std::optional<WavPlayback> file_;
    // A tone's or the bursts' sine for each frame of one second (the sine's argument
    // repeats every second), so that rendering looks it up instead of calling sin().
    // Empty at rates too high to keep a second of it.
    std::vector<double> second_of_sine_;
};

}  // namespace platform::sim
