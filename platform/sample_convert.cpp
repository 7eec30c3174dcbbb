#include "platform/sample_convert.h"

#include <bit>
#include <cstring>

namespace platform {

// Float samples are stored as the machine holds them; files and devices want little-endian.
static_assert(std::endian::native == std::endian::little);

unsigned device_sample_bytes(SampleLayout layout, unsigned owner_bytes) {
    return layout == SampleLayout::same ? owner_bytes : 4;
}

void convert_samples(SampleLayout layout, const void* in, std::size_t samples, void* out,
                     unsigned owner_bytes) {
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    switch (layout) {
    case SampleLayout::same:
        std::memcpy(dst, src, samples * owner_bytes);
        return;
    case SampleLayout::s32_to_s24:
        // Little-endian: the upper 24 bits are bytes 1..3. The lowest byte is dropped,
        // not rounded, so a sample never wraps past full scale.
        for (std::size_t i = 0; i < samples; ++i, src += 4, dst += 3) std::memcpy(dst, src + 1, 3);
        return;
    case SampleLayout::s24_in_32_to_s24:
        for (std::size_t i = 0; i < samples; ++i, src += 4, dst += 3) std::memcpy(dst, src, 3);
        return;
    case SampleLayout::s32_to_float:
        for (std::size_t i = 0; i < samples; ++i, src += 4, dst += 4) {
            const std::int32_t v = static_cast<std::int32_t>(std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                                             std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24);
            const float f = static_cast<float>(v) * (1.0f / 2147483648.0f);
            std::memcpy(dst, &f, 4);
        }
        return;
    }
}

}  // namespace platform
