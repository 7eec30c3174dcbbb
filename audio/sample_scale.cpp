/*
 * Keeps one 16-bit buffer, sized by SetFormat, and converts 24-bit and float blocks into it, so a
 * converted block lasts only until the next Scale or a SetFormat that changes the size.
 */
#include "audio/sample_scale.h"

namespace audio {

void SampleScaler::SetFormat(TBPS bits, std::uint32_t max_block_bytes) {
    bits_ = bits;
    const std::uint32_t samples = bits == TBPS::_24 || bits == TBPS::_32F ? max_block_bytes / BytesPerSample(bits) : 0;
    if (samples == capacity_) return;
    scaled_.reset(samples ? new std::int16_t[samples] : nullptr);
    capacity_ = samples;
}

const std::uint8_t* SampleScaler::Scale(const std::uint8_t* data, std::uint32_t& bytes) {
    if (bits_ == TBPS::_8 || bits_ == TBPS::_16) return data;
    const unsigned width = BytesPerSample(bits_);
    // The division drops a trailing partial sample: 3001 bytes of 24-bit data give 1000 samples,
    // returned as 2000 bytes.
    std::uint32_t samples = bytes / width;
    if (samples > capacity_) samples = capacity_;
    std::int16_t* out = scaled_.get();
    if (bits_ == TBPS::_24) {
        for (std::uint32_t i = 0; i < samples; ++i) out[i] = Scale24To16(data + 3 * i);
    } else {
        for (std::uint32_t i = 0; i < samples; ++i) out[i] = ScaleFloatTo16(data + 4 * i);
    }
    bytes = samples * 2;
    return reinterpret_cast<const std::uint8_t*>(out);
}

}  // namespace audio
