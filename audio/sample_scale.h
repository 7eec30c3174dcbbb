#pragma once
// 24-bit and float samples seen on the 16-bit scale, so that what measures a level (the
// level control's analysis, its clip limits and meters, the recorder's trigger) keeps
// the meaning it has for 16-bit samples: "Max16" and the trigger level stay 16-bit
// numbers whatever the take's width. 8- and 16-bit samples are left as they are.
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/types.h"

namespace audio {

// A packed little-endian 24-bit sample, its lowest 8 bits dropped (rounding down, as an
// arithmetic shift does): 0x7FFFFF becomes 32767, -0x800000 becomes -32768.
inline std::int16_t Scale24To16(const std::uint8_t* p) {
    const std::int32_t v = static_cast<std::int32_t>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                                     std::uint32_t(p[2]) << 24);
    return static_cast<std::int16_t>(v >> 16);
}

// A float sample, full scale 1.0, times 32768 rounded down; beyond -1.0..1.0 (and for
// the largest values below 1.0) it saturates at -32768 and 32767. NaN counts as 0.
inline std::int16_t ScaleFloatTo16(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);  // little-endian, as the machine is (platform/sample_convert.cpp)
    const float x = f * 32768.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    if (!(x == x)) return 0;
    const auto t = static_cast<std::int32_t>(x);  // toward zero; one down below zero
    return static_cast<std::int16_t>(t > x ? t - 1 : t);
}

// Turns blocks of 24-bit or float samples into 16-bit samples in a buffer sized when the
// format is set, so that scaling a block never allocates.
class SampleScaler {
public:
    // Sets the width and the largest block (in bytes of that width) that Scale() will be
    // given. Allocates for 24 bits and float only. Throws std::bad_alloc.
    void SetFormat(TBPS bits, std::uint32_t max_block_bytes);
    TBPS Bits() const { return bits_; }

    // The block as 8- or 16-bit samples: 8- and 16-bit blocks as they are, others scaled
    // into the buffer; `bytes` becomes the count of bytes returned. A block larger than
    // the one the buffer was sized for is scaled as far as the buffer reaches.
    const std::uint8_t* Scale(const std::uint8_t* data, std::uint32_t& bytes);

private:
    TBPS bits_ = TBPS::_16;
    std::unique_ptr<std::int16_t[]> scaled_;
    std::uint32_t capacity_ = 0;  // samples
};

}  // namespace audio
