/*
 * Keeps a wave header's state in its flag bits: prepared, queued, done. A header is prepared,
 * checked, marked queued, marked done and may then be queued again without a new prepare, since
 * the queue and done steps leave WHDR_PREPARED alone.
 */
#include "platform/wave_header.h"

namespace platform {

MMRESULT prepare_header(WaveHeader* header, std::uint32_t min_bytes) {
    if (!header || !header->data || header->buffer_length < min_bytes) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT unprepare_header(WaveHeader* header) {
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT check_queueable(const WaveHeader& header) {
    if (!(header.flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

void mark_queued(WaveHeader& header) {
    // Clears the outcome of the previous round, so a reused header does not look finished while it
    // is queued.
    header.flags = (header.flags & ~(WHDR_DONE | WHDR_DEVICE_FAILED)) | WHDR_INQUEUE;
}

void mark_done(WaveHeader& header, std::uint32_t extra_flags) {
    header.flags = (header.flags & ~WHDR_INQUEUE) | WHDR_DONE | extra_flags;
}

}  // namespace platform
