#pragma once
// Call counting and injected failures, by operation name.
//
// The operations are the SoundSystem methods, spelled as in sound.h. Checking an
// operation never allocates, because waveInAddBuffer is checked on the capture path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sound.h"

namespace platform::sim {

enum class Op : std::size_t {
    waveInGetNumDevs, waveInGetDevCapsA, waveInOpen, waveInPrepareHeader, waveInAddBuffer, waveInStart,
    waveInReset, waveInUnprepareHeader, waveInClose, waveInGetErrorTextA,
    waveOutGetNumDevs, waveOutGetDevCapsA, waveOutOpen, waveOutPrepareHeader, waveOutWrite,
    waveOutReset, waveOutUnprepareHeader, waveOutClose, waveOutGetVolume, waveOutSetVolume,
    waveOutGetErrorTextA,
    mixerGetNumDevs, mixerGetDevCapsA, mixerOpen, mixerGetLineInfoA, mixerGetLineControlsA,
    mixerGetControlDetailsA, mixerSetControlDetails, mixerClose,
    count_
};

inline constexpr std::size_t op_count = static_cast<std::size_t>(Op::count_);

// The operation's name as in sound.h.
std::string_view op_name(Op op);
// The operation with that name, if there is one.
std::optional<Op> op_from_name(std::string_view name);

class FaultTable {
public:
    // Calls number from_call .. from_call + times - 1 (counted from the first call
    // ever made) fail with code.
    void add(Op op, MMRESULT code, std::uint64_t from_call, std::uint64_t times);
    void clear();

    // Counts one call and returns the code it must fail with, or MMSYSERR_NOERROR.
    MMRESULT check(Op op);
    std::uint64_t calls(Op op) const { return calls_[static_cast<std::size_t>(op)]; }

private:
    struct Entry {
        Op op;
        MMRESULT code;
        std::uint64_t first;
        std::uint64_t last;  // inclusive
    };
    std::array<std::uint64_t, op_count> calls_{};
    std::vector<Entry> faults_;
};

}  // namespace platform::sim
