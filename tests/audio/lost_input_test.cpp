// The words both programs use for lost input, and their milliseconds.
#include <gtest/gtest.h>

#include "audio/lost_input.h"

namespace {

struct LostCase {
    const char* name;
    std::uint64_t frames;
    std::uint32_t rate;
    std::uint64_t ms;
};

// Milliseconds are frames times 1000 over the rate: 34177 at 44100 gives 774.99, told as 775, and
// 3 at 2000 gives 1.5, told as 2. 22 frames are 0.499 ms, which would round to 0 but must count as
// 1. The last row's product, about 1.18e12, needs 64 bits.
constexpr LostCase kCases[] = {
    {"nothing lost", 0, 44100, 0},
    {"one frame is not told as none", 1, 44100, 1},
    {"below half a millisecond still counts", 22, 44100, 1},
    {"rounded to the nearest", 34177, 44100, 775},
    {"half a millisecond rounds up", 3, 2000, 2},
    {"one second", 44100, 44100, 1000},
    {"a rate of one frame per second", 3, 1, 3000},
    {"hours at the highest rate", 65535ull * 3600 * 5, 65535, 3600ull * 5 * 1000},
};

TEST(LostInput, MillisecondsAreRoundedAndNeverZeroForALoss) {
    for (const LostCase& c : kCases) EXPECT_EQ(audio::LostMilliseconds(c.frames, c.rate), c.ms) << c.name;
}

TEST(LostInput, TheTextIsTheOneBothProgramsPrint) {
    EXPECT_EQ(audio::LostInputText(34177, 44100), "Input lost: 775 ms (device overrun or no free buffer).");
}

}  // namespace
