// The loudness meter against the cases of EBU Tech 3341 and 3342, generated here: 1 kHz
// stereo sines in steps of level, at 48 kHz and 16 bits as a recording would hold them,
// fed in blocks of a tenth of a second as the recorder hands them out.
#include "audio/loudness_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace {

using audio::LoudnessMeter;

constexpr std::uint32_t kRate = 48000;

struct Step {
    double dbfs;     // the sine's peak level
    double seconds;
};

// Feeds a 1 kHz sine, the same on both channels, through the given steps of level.
void FeedSine(LoudnessMeter& meter, std::initializer_list<Step> steps, double hz = 1000, double phase = 0) {
    std::vector<std::uint8_t> block(kRate / 10 * 4);
    std::uint64_t k = 0;
    for (const Step& step : steps) {
        const double amplitude = 32768 * std::pow(10.0, step.dbfs / 20);
        std::uint64_t frames = static_cast<std::uint64_t>(std::llround(step.seconds * kRate));
        while (frames > 0) {
            const std::size_t n = frames < kRate / 10 ? frames : kRate / 10;
            for (std::size_t i = 0; i < n; ++i, ++k) {
                const double x = amplitude * std::sin(2 * std::numbers::pi * hz * double(k) / kRate + phase);
                const auto s = static_cast<std::int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
                for (int c = 0; c < 2; ++c) {
                    block[4 * i + 2 * c] = static_cast<std::uint8_t>(s);
                    block[4 * i + 2 * c + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
                }
            }
            meter.Add(block.data(), n * 4);
            frames -= n;
        }
    }
}

struct Case {
    const char* name;
    std::initializer_list<Step> steps;
    double integrated;  // LUFS, within 0.1 LU
};

const Case kIntegratedCases[] = {
    {"3341 case 1: -23 dBFS for 20 s", {{-23, 20}}, -23.0},
    {"3341 case 2: -33 dBFS for 20 s", {{-33, 20}}, -33.0},
    {"3341 case 3: -36, -23, -36 dBFS (relative gate)", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
    {"3341 case 4: -72, -36, -23, -36, -72 dBFS (absolute gate)",
     {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}},
     -23.0},
    {"3341 case 5: -26, -20, -26 dBFS", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
};

TEST(LoudnessMeter, MeasuresTheIntegratedLoudnessOfTheTech3341CasesWithinATenthOfALu) {
    for (const Case& c : kIntegratedCases) {
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate));
        FeedSine(meter, c.steps);
        const double measured = meter.Figures().integrated;
        std::printf("%s: %.2f LUFS\n", c.name, measured);
        EXPECT_NEAR(measured, c.integrated, 0.1) << c.name;
    }
}

TEST(LoudnessMeter, MeasuresEverySampleWidthAlike) {
    // -23 dBFS on both channels for 10 s, in each width a take may have. At 8 bits the
    // sine has only 9 steps to its crest, whose rounding moves its level a little.
    const struct {
        const char* name;
        audio::TBPS bits;
        double within;
    } cases[] = {{"8 bits", audio::TBPS::_8, 0.25},
                 {"16 bits", audio::TBPS::_16, 0.1},
                 {"24 bits", audio::TBPS::_24, 0.1},
                 {"float", audio::TBPS::_32F, 0.1}};
    for (const auto& c : cases) {
        const unsigned width = audio::BytesPerSample(c.bits);
        std::vector<std::uint8_t> block(kRate / 10 * 2 * width);
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, c.bits, kRate)) << c.name;
        const double amplitude = std::pow(10.0, -23 / 20.0);
        for (std::uint64_t k = 0; k < 10u * kRate;) {
            for (std::size_t i = 0; i < kRate / 10; ++i, ++k) {
                const double x = amplitude * std::sin(2 * std::numbers::pi * 1000 * double(k) / kRate);
                for (int ch = 0; ch < 2; ++ch) {
                    std::uint8_t* p = &block[(2 * i + ch) * width];
                    if (c.bits == audio::TBPS::_8) {
                        p[0] = static_cast<std::uint8_t>(128 + std::lround(x * 128));
                    } else if (c.bits == audio::TBPS::_32F) {
                        const float f = static_cast<float>(x);
                        std::memcpy(p, &f, 4);
                    } else {
                        const long v = std::lround(x * (width == 2 ? 32768 : 8388608));
                        for (unsigned b = 0; b < width; ++b) p[b] = static_cast<std::uint8_t>(v >> (8 * b));
                    }
                }
            }
            meter.Add(block.data(), block.size());
        }
        EXPECT_NEAR(meter.Figures().integrated, -23.0, c.within) << c.name;
    }
}

TEST(LoudnessMeter, MomentaryAndShortTermOfASteadySineAreItsLoudness) {
    for (const double level : {-23.0, -33.0}) {
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate));
        FeedSine(meter, {{level, 20}});
        EXPECT_NEAR(meter.Momentary(), level, 0.1) << level;
        EXPECT_NEAR(meter.ShortTerm(), level, 0.1) << level;
        const audio::LoudnessFigures f = meter.Figures();
        EXPECT_NEAR(f.max_momentary, level, 0.1) << level;
        EXPECT_NEAR(f.max_short_term, level, 0.1) << level;
        EXPECT_EQ(meter.Frames(), 20u * kRate) << level;
    }
}

TEST(LoudnessMeter, MeasuresTheLoudnessRangeOfTwoLevelsTenLuApart) {
    // EBU Tech 3342, case 1: 20 s at -20 dBFS, then 20 s at -30 dBFS: 10 LU, within 1.
    LoudnessMeter meter;
    meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate);
    FeedSine(meter, {{-20, 20}, {-30, 20}});
    std::printf("3342 case 1: LRA %.2f LU\n", meter.Figures().range);
    EXPECT_NEAR(meter.Figures().range, 10.0, 1.0);
}

TEST(LoudnessMeter, FindsThePeakBetweenTheSamples) {
    // A quarter of the sample rate at 45 degrees: every sample lies 3 dB below the
    // sine's crest, which only the oversampled signal shows (-6 dBTP, +0.2/-0.4).
    LoudnessMeter meter;
    meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate);
    FeedSine(meter, {{-6, 5}}, kRate / 4.0, std::numbers::pi / 4);
    const double peak = meter.Figures().true_peak;
    std::printf("inter-sample peak of a -6 dBFS sine sampled 3 dB below it: %.2f dBTP\n", peak);
    EXPECT_GE(peak, -6.4);
    EXPECT_LE(peak, -5.8);
}

TEST(LoudnessMeter, SilenceHasNoLoudnessAndNoPeak) {
    LoudnessMeter meter;
    meter.Start(audio::TChannels::Mono, audio::TBPS::_8, 8000);
    const std::vector<std::uint8_t> silence(800, 128);
    for (int i = 0; i < 50; ++i) meter.Add(silence.data(), silence.size());
    const audio::LoudnessFigures f = meter.Figures();
    EXPECT_TRUE(std::isinf(f.integrated) && f.integrated < 0);
    EXPECT_TRUE(std::isinf(f.true_peak) && f.true_peak < 0);
    EXPECT_EQ(meter.Frames(), 40000u);
}

TEST(LoudnessMeter, SummaryLineSaysTheFiguresToATenth) {
    EXPECT_EQ(audio::LoudnessSummaryText({true, -18.33, 6.08, -1.21, -10, -12}),
              "Loudness: -18.3 LUFS integrated, LRA 6.1 LU, true peak -1.2 dBTP");
    EXPECT_EQ(audio::LoudnessSummaryText({true, -HUGE_VAL, 0, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL}),
              "Loudness: -inf LUFS integrated, LRA 0.0 LU, true peak -inf dBTP");
}

TEST(LoudnessMeter, SaysItMeasuredNothingWhereTheLibraryCannotMeasure) {
    LoudnessMeter meter;
    EXPECT_FALSE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, 10));
    const std::vector<std::uint8_t> sound(400, 1);
    meter.Add(sound.data(), sound.size());
    EXPECT_EQ(meter.Frames(), 0u);
    EXPECT_EQ(audio::LoudnessSummaryText(meter.Figures()), "Loudness: not measured");
}

}  // namespace
