// 24-bit and float samples on the 16-bit scale, for the level control and the trigger.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/sample_scale.h"

namespace {

// Stores the low three bytes, lowest first. The shift works on the unsigned value, so -1 becomes
// FF FF FF.
std::vector<std::uint8_t> Bytes24(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values)
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
    return out;
}

std::vector<std::uint8_t> BytesFloat(std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Both formats round down, not towards zero. 24-bit drops its low byte, so 0xFF gives 0 but -1
// stays -1. Float is multiplied by 32768: 1/65536 gives 0.5 and so 0, its negative gives -1, and
// 1.0 would be 32768 and is held at 32767. NaN becomes 0.
TEST(SampleScale, WideSamplesLandOnThe16BitScaleAndFloatBeyondFullScaleSaturates) {
    struct Case {
        const char* name;
        audio::TBPS bits;
        std::vector<std::uint8_t> block;
        std::vector<std::int16_t> scaled;
    } cases[] = {
        {"24-bit full scale and its lowest bits dropped", audio::TBPS::_24,
         Bytes24({0x7FFFFF, -0x800000, 0x0000FF, -1, 0x123456, 256 * 27200}), {32767, -32768, 0, -1, 0x1234, 27200}},
        {"float full scale, halves and beyond", audio::TBPS::_32F,
         BytesFloat({1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.0f, 27200.0f / 32768.0f, 1.0f / 65536.0f,
                     -1.0f / 65536.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}),
         {32767, -32768, 16384, -16384, 32767, -32768, 0, 27200, 0, -1, 0, 32767}},
    };
    for (const auto& c : cases) {
        audio::SampleScaler scaler;
        scaler.SetFormat(c.bits, static_cast<std::uint32_t>(c.block.size()));
        // Goes in as the size of the source block and comes back as the size of the scaled one: 18
        // bytes of 24-bit samples become 12, 48 bytes of float become 24.
        std::uint32_t bytes = static_cast<std::uint32_t>(c.block.size());
        const std::uint8_t* out = scaler.Scale(c.block.data(), bytes);
        ASSERT_EQ(bytes, c.scaled.size() * 2) << c.name;
        std::vector<std::int16_t> got(c.scaled.size());
        std::memcpy(got.data(), out, bytes);
        EXPECT_EQ(got, c.scaled) << c.name;
    }
}

TEST(SampleScale, NarrowSamplesPassAsTheyAreAndABlockBeyondTheSizeSetIsCutToIt) {
    audio::SampleScaler scaler;
    const std::vector<std::uint8_t> block = {1, 2, 3, 4};
    scaler.SetFormat(audio::TBPS::_16, 4);
    std::uint32_t bytes = 4;
    // 16-bit input needs no conversion, so the caller's own pointer comes back and nothing is
    // copied.
    EXPECT_EQ(scaler.Scale(block.data(), bytes), block.data());
    EXPECT_EQ(bytes, 4u);

    scaler.SetFormat(audio::TBPS::_24, 6);  // two samples
    const auto wide = Bytes24({0x010000, 0x020000, 0x030000});
    // Nine bytes go in where six were set, so the third sample is dropped and two scaled samples,
    // 4 bytes, come back.
    bytes = static_cast<std::uint32_t>(wide.size());
    const std::uint8_t* out = scaler.Scale(wide.data(), bytes);
    ASSERT_EQ(bytes, 4u);
    std::int16_t got[2];
    std::memcpy(got, out, 4);
    EXPECT_EQ(got[0], 0x100);
    EXPECT_EQ(got[1], 0x200);
}

}  // namespace
