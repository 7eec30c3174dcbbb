/*
 * Lets chosen calls of the simulated sound system fail on purpose. Each entry gives an operation,
 * an error code and a range of call numbers; `check` counts a call and returns the code whose
 * range covers it, or MMSYSERR_NOERROR.
 */
#include "platform/sim/fault_table.h"

#include <limits>

namespace platform::sim {

namespace {

// Indexed by the value of Op, so the order must match that enum.
constexpr std::array<std::string_view, op_count> names = {
    "waveInGetNumDevs", "waveInGetDevCapsA", "waveInOpen", "waveInPrepareHeader", "waveInAddBuffer", "waveInStart",
    "waveInReset", "waveInUnprepareHeader", "waveInClose", "waveInGetErrorTextA",
    "waveOutGetNumDevs", "waveOutGetDevCapsA", "waveOutOpen", "waveOutPrepareHeader",
    "waveOutWrite", "waveOutReset", "waveOutUnprepareHeader", "waveOutClose",
    "waveOutGetVolume", "waveOutSetVolume", "waveOutGetErrorTextA",
    "mixerGetNumDevs", "mixerGetDevCapsA", "mixerOpen", "mixerGetLineInfoA",
    "mixerGetLineControlsA", "mixerGetControlDetailsA", "mixerSetControlDetails", "mixerClose",
};

}  // namespace

std::string_view op_name(Op op) { return names[static_cast<std::size_t>(op)]; }

std::optional<Op> op_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<Op>(i);
    return std::nullopt;
}

void FaultTable::add(Op op, MMRESULT code, std::uint64_t from_call, std::uint64_t times) {
    if (times == 0) return;
    const std::uint64_t first = from_call == 0 ? 1 : from_call;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The range is inclusive: from_call 3 with times 2 covers calls 3 and 4. Very large `times`
    // saturate instead of wrapping round.
    const std::uint64_t last = times > max - first ? max : first + times - 1;
    faults_.push_back({op, code, first, last});
}

void FaultTable::clear() { faults_.clear(); }

MMRESULT FaultTable::check(Op op) {
    const std::uint64_t n = ++calls_[static_cast<std::size_t>(op)];
    // Where ranges overlap, the entry added first wins.
    for (const Entry& e : faults_)
        if (e.op == op && n >= e.first && n <= e.last) return e.code;
    return MMSYSERR_NOERROR;
}

}  // namespace platform::sim
