/*
 * A ring of input frames in which start_ is the oldest frame and held_ the number waiting. The
 * writer asks write_run for a contiguous free stretch, fills it and then calls commit; fill moves
 * the oldest frames into a buffer. Once the ring is empty its pages go back to the system, while
 * the mapping itself stays usable.
 */
#include "platform/capture_slack.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

CaptureSlack::CaptureSlack(std::size_t frames, unsigned frame_bytes)
    : capacity_(std::max<std::size_t>(frames, 1)), frame_bytes_(std::max(frame_bytes, 1u)) {
    bytes_ = capacity_ * frame_bytes_;
    // Reserved, not committed: pages are mapped as input is written into them.
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
}

CaptureSlack::~CaptureSlack() { munmap(data_, bytes_); }

std::uint8_t* CaptureSlack::write_run(std::size_t& frames) {
    std::size_t end = start_ + held_;
    if (end >= capacity_) end -= capacity_;
    // The run stops at the end of the ring: with capacity_ 10, start_ 7 and held_ 1, it is frames
    // 8 and 9, and the rest takes another call.
    frames = std::min(room(), capacity_ - end);
    return data_ + end * frame_bytes_;
}

void CaptureSlack::commit(std::size_t frames) {
    held_ += std::min(frames, room());
    if (frames > 0) touched_ = true;
}

std::size_t CaptureSlack::fill(WaveHeader& header) {
    std::size_t moved = 0;
    for (;;) {
        const std::size_t space = header.buffer_length / frame_bytes_ - header.bytes_recorded / frame_bytes_;
        // Input that wraps round takes two passes; a run of 0 means the ring is empty or the
        // buffer has no room for a whole frame.
        const std::size_t run = std::min({held_, space, capacity_ - start_});
        if (run == 0) break;
        std::memcpy(header.data + header.bytes_recorded, data_ + start_ * frame_bytes_, run * frame_bytes_);
        header.bytes_recorded += static_cast<std::uint32_t>(run * frame_bytes_);
        start_ += run;
        if (start_ == capacity_) start_ = 0;
        held_ -= run;
        moved += run;
    }
    if (held_ == 0) {
        start_ = 0;
        release_memory();
    }
    return moved;
}

std::size_t CaptureSlack::clear() {
    const std::size_t dropped = held_;
    held_ = 0;
    start_ = 0;
    release_memory();
    return dropped;
}

void CaptureSlack::release_memory() {
    if (!touched_) return;
    // The owner has caught up: the pages go back, so a stall once does not cost
    // resident memory for the rest of the take.
    madvise(data_, bytes_, MADV_DONTNEED);
    touched_ = false;
}

}  // namespace platform
