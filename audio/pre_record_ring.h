#pragma once
// The sound before a trigger fires: the last bytes of the blocks that a recording
// waiting for its trigger skips, so that the take can begin before the sound that
// started it. Sized when the take starts; keeping and handing out never allocate, and
// the memory is touched only as sound comes in.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

class PreRecordRing {
public:
    // Room for the last `bytes` (0 keeps nothing and frees the memory). Empties the
    // ring. Throws std::bad_alloc.
    void Reset(std::size_t bytes);
    std::size_t Capacity() const { return capacity_; }
    std::size_t Size() const { return size_; }

    // Keeps `n` more bytes; the oldest ones go when the ring is full.
    void Keep(const std::uint8_t* data, std::size_t n);

    // Hands out what is kept, oldest first, as at most two runs, and empties the ring.
    // `write(data, n)` returns false to stop early (what is left is dropped).
    template <class Write>
    bool Drain(Write&& write) {
        const std::size_t start = start_, size = size_;
        start_ = 0;
        size_ = 0;
        const std::size_t first = size < capacity_ - start ? size : capacity_ - start;
        if (first > 0 && !write(data_.get() + start, first)) return false;
        return size == first || write(data_.get(), size - first);
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;  // the oldest byte kept
    std::size_t size_ = 0;
};

}  // namespace audio
