#include "audio/pre_record_ring.h"

#include <cstring>

namespace audio {

void PreRecordRing::Reset(std::size_t bytes) {
    start_ = 0;
    size_ = 0;
    if (bytes == capacity_) return;
    data_.reset();
    capacity_ = 0;
    // Left uninitialised: a page is touched only when sound is kept in it.
    if (bytes > 0) data_.reset(new std::uint8_t[bytes]);
    capacity_ = bytes;
}

void PreRecordRing::Keep(const std::uint8_t* data, std::size_t n) {
    if (capacity_ == 0 || n == 0) return;
    if (n >= capacity_) {
        std::memcpy(data_.get(), data + (n - capacity_), capacity_);
        start_ = 0;
        size_ = capacity_;
        return;
    }
    std::size_t end = start_ + size_;
    if (end >= capacity_) end -= capacity_;
    const std::size_t first = n < capacity_ - end ? n : capacity_ - end;
    std::memcpy(data_.get() + end, data, first);
    std::memcpy(data_.get(), data + first, n - first);
    if (size_ + n <= capacity_) {
        size_ += n;
    } else {
        // Full: the oldest bytes were overwritten, and the oldest kept follows the newest.
        start_ = end + n;
        if (start_ >= capacity_) start_ -= capacity_;
        size_ = capacity_;
    }
}

}  // namespace audio
