// The converter between what a device delivers and what its owner asked for: each
// layout's samples, including the extremes, become the owner's bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sample_convert.h"

namespace {

using platform::SampleLayout;

// Shifting puts the lowest byte first on a host of any byte order, so 0x123456FF goes in as FF 56
// 34 12.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// Takes the floats' bytes as they lie in memory, so the comparison later is bit for bit, not
// within a tolerance.
std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(SampleConvert, EachDeviceLayoutBecomesTheOwnersSamplesExactly) {
    struct Case {
        const char* name;
        SampleLayout layout;
        unsigned owner_bytes;
        std::vector<std::uint8_t> in, out;
    } cases[] = {
        {"S32_LE keeps its upper 24 bits", SampleLayout::s32_to_s24, 3,
         Words({0x7FFFFFFF, 0x80000000, 0x123456FF, 0xFFFFFF00, 0}),
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {"S24_LE keeps its lower 24 bits", SampleLayout::s24_in_32_to_s24, 3, Words({0x007FFFFF, 0xFF800000, 0x00123456}),
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x56, 0x34, 0x12}},
        {"S32_LE as float of full scale 2^31", SampleLayout::s32_to_float, 4,
         Words({0x80000000, 0x40000000, 0, 0xC0000000, 0x00000100}),
         Floats({-1.0f, 0.5f, 0.0f, -0.5f, 1.0f / 8388608.0f})},
        {"the owner's own layout is copied", SampleLayout::same, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // In the last row a device sample must count as the owner's 3 bytes, so that 6 bytes make
        // 2 samples.
        const unsigned device_bytes = platform::device_sample_bytes(c.layout, c.owner_bytes);
        const std::size_t samples = c.in.size() / device_bytes;
        // Checks the row itself first: 20 bytes in are 5 samples, and 5 times 3 is the 15
        // expected. A row that does not add up stops here, before the converter writes into a
        // buffer of the wrong size.
        ASSERT_EQ(samples * c.owner_bytes, c.out.size()) << c.name;
        // No row expects 0xAA, so a byte the converter leaves out shows up.
        std::vector<std::uint8_t> out(c.out.size(), 0xAA);
        platform::convert_samples(c.layout, c.in.data(), samples, out.data(), c.owner_bytes);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

}  // namespace
