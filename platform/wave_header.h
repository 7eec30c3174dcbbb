#pragma once
// The bookkeeping of a wave header that every backend does alike: preparing,
// unpreparing, and whether a header may be queued.
#include "platform/sound.h"

namespace platform {

// Marks the header prepared. Refuses a header without data or shorter than
// min_bytes (MMSYSERR_INVALPARAM) and one that is queued (WAVERR_STILLPLAYING).
MMRESULT prepare_header(WaveHeader* header, std::uint32_t min_bytes = 0);
// Clears the mark; refuses a queued header.
MMRESULT unprepare_header(WaveHeader* header);
// Whether a prepared, unqueued header may be handed to a device.
MMRESULT check_queueable(const WaveHeader& header);
// Marks a header queued, as a device does when it takes it.
void mark_queued(WaveHeader& header);
// Marks a header returned by its device, with any extra flags (WHDR_DEVICE_FAILED).
void mark_done(WaveHeader& header, std::uint32_t extra_flags = 0);

}  // namespace platform
