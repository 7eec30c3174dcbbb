// The loudness meter against the cases of EBU Tech 3341 and 3342, generated here: 1 kHz
// stereo sines in steps of level, at 48 kHz and 16 bits as a recording would hold them,
// fed in blocks of a tenth of a second as the recorder hands them out.
#include "audio/loudness_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "audio/k_weighting.h"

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

const Case kRangeCases[] = {
    {"3342 case 1: -20, -30 dBFS", {{-20, 20}, {-30, 20}}, 10},
    {"3342 case 2: -20, -15 dBFS", {{-20, 20}, {-15, 20}}, 5},
    {"3342 case 3: -40, -20 dBFS", {{-40, 20}, {-20, 20}}, 20},
    {"3342 case 4: -50, -35, -20, -35, -50 dBFS", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15},
};

TEST(LoudnessMeter, MeasuresTheLoudnessRangeOfTheTech3342CasesWithinOneLu) {
    for (const Case& c : kRangeCases) {
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate));
        FeedSine(meter, c.steps);
        const double range = meter.Figures().range;
        std::printf("%s: LRA %.2f LU\n", c.name, range);
        EXPECT_NEAR(range, c.integrated, 1.0) << c.name;
    }
}

TEST(LoudnessMeter, AgreesWithLibebur128OnTheIntegratedLoudnessAndRangeOfAVariedTake) {
    // A minute of a tone in noise whose level wanders by up to 35 dB every 0.7 s, some
    // of it below the gates, measured by the meter and by libebur128 keeping every block
    // (its reference way, without a histogram): within 0.02 LU integrated, and within a
    // tenth of a LU in range, as the meter's range counts blocks in tenths of a LU.
    const struct {
        const char* name;
        audio::TChannels channels;
        std::uint32_t rate;
    } cases[] = {{"stereo, 48 kHz", audio::TChannels::Stereo, 48000},
                 {"stereo, 44.1 kHz", audio::TChannels::Stereo, 44100},
                 {"mono, 22.05 kHz", audio::TChannels::Mono, 22050}};
    for (const auto& c : cases) {
        const unsigned channels = c.channels == audio::TChannels::Stereo ? 2 : 1;
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(c.channels, audio::TBPS::_16, c.rate)) << c.name;
        ebur128_state* reference = ebur128_init(channels, c.rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
        ASSERT_NE(reference, nullptr);
        if (channels == 1) ebur128_set_channel(reference, 0, EBUR128_DUAL_MONO);
        std::uint32_t noise = 7;
        double level = -20;
        std::vector<std::int16_t> block;
        for (std::uint64_t k = 0; k < 60u * c.rate;) {
            noise = noise * 1664525u + 1013904223u;
            level = std::clamp(level + double(noise >> 8) / (1 << 24) * 20 - 10, -80.0, -6.0);
            const double amplitude = 16384 * std::pow(10.0, level / 20);
            block.assign(std::size_t{c.rate} * 7 / 10 * channels, 0);
            for (std::size_t i = 0; i < block.size(); ++i, k += (i % channels == 0)) {
                noise = noise * 1664525u + 1013904223u;
                const double x = std::sin(2 * std::numbers::pi * 1000 * double(k) / c.rate) +
                                 0.5 * (double(noise >> 8) / (1 << 23) - 1);
                block[i] = static_cast<std::int16_t>(std::lround(amplitude * x));
            }
            meter.Add(reinterpret_cast<const std::uint8_t*>(block.data()), block.size() * 2);
            ebur128_add_frames_short(reference, block.data(), block.size() / channels);
        }
        double integrated = 0, range = 0;
        ebur128_loudness_global(reference, &integrated);
        ebur128_loudness_range(reference, &range);
        ebur128_destroy(&reference);
        const audio::LoudnessFigures f = meter.Figures();
        std::printf("%s: %.3f LUFS, LRA %.3f LU; libebur128 %.3f LUFS, LRA %.3f LU\n", c.name, f.integrated, f.range,
                    integrated, range);
        EXPECT_NEAR(f.integrated, integrated, 0.02) << c.name;
        EXPECT_NEAR(f.range, range, 0.1) << c.name;
    }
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

TEST(LoudnessMeter, FindsTheCrestOfSinesWhoseSamplesMissIt) {
    // The true peak is the sine's crest, whatever its samples show: +0.2/-0.4 dB, but
    // for a crest midway between samples of a sixth of the rate, which the standard's
    // interpolator itself reads 0.21 dB high (libebur128's read it 0.36 dB high).
    const struct {
        const char* name;
        double hz;
        double phase;
        double dbfs;
        double above;
    } cases[] = {
        {"a quarter of the rate, samples 3 dB below the crest", kRate / 4.0, std::numbers::pi / 4, -1, 0.2},
        {"a sixth of the rate, samples 1.2 dB below", kRate / 6.0, 0, -3, 0.25},
        {"an eighth of the rate, samples 0.7 dB below", kRate / 8.0, std::numbers::pi / 8, -0.5, 0.2},
        {"a third of the rate, samples 1.2 dB below", kRate / 3.0, 0, -2, 0.2},
        {"997 Hz", 997, 0.3, -12, 0.2},
    };
    for (const auto& c : cases) {
        LoudnessMeter meter;
        ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate));
        FeedSine(meter, {{c.dbfs, 2}}, c.hz, c.phase);
        const double peak = meter.Figures().true_peak;
        std::printf("%s, crest at %.1f dBFS: %.2f dBTP\n", c.name, c.dbfs, peak);
        EXPECT_GE(peak, c.dbfs - 0.4) << c.name;
        EXPECT_LE(peak, c.dbfs + c.above) << c.name;
    }
}

TEST(LoudnessMeter, FindsAPeakBetweenSamplesQuieterThanThePeakSoFar) {
    // A 1 kHz sine with crests on samples at -6 dBFS, then a quarter of the rate whose
    // samples lie at -6.5 dBFS but whose crest is at -3.5: the later, quieter samples
    // hold the take's true peak. Then a quiet passage that changes nothing.
    LoudnessMeter meter;
    ASSERT_TRUE(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, kRate));
    FeedSine(meter, {{-6, 1}});
    const double before = meter.Figures().true_peak;
    FeedSine(meter, {{-3.5, 1}}, kRate / 4.0, std::numbers::pi / 4);
    FeedSine(meter, {{-30, 3}});
    const double peak = meter.Figures().true_peak;
    std::printf("samples at -6 dBFS: %.2f dBTP; then a crest at -3.5 between samples at -6.5: %.2f dBTP\n", before,
                peak);
    EXPECT_NEAR(before, -6, 0.2);
    EXPECT_GE(peak, -3.9);
    EXPECT_LE(peak, -3.3);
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

TEST(LoudnessMeter, MeasuresNothingBelowTheRateWhereTheWeightingIsDefined) {
    // Below twice the shelf's 1682 Hz the weighting filter would not settle (libebur128
    // said "inf LUFS" at 3000 Hz); from there on a steady sine has a finite loudness.
    const struct {
        std::uint32_t rate;
        bool measured;
    } cases[] = {{10, false}, {3000, false}, {3363, false}, {3364, true}, {4000, true}};
    for (const auto& c : cases) {
        LoudnessMeter meter;
        EXPECT_EQ(meter.Start(audio::TChannels::Stereo, audio::TBPS::_16, c.rate), c.measured) << c.rate;
        std::vector<std::uint8_t> sound(std::size_t{c.rate} * 4);
        for (std::size_t i = 0; i < c.rate; ++i) {
            const auto s = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * i / 8)));
            for (int ch = 0; ch < 2; ++ch) std::memcpy(&sound[4 * i + 2 * ch], &s, 2);
        }
        for (int second = 0; second < 5; ++second) meter.Add(sound.data(), sound.size());
        const audio::LoudnessFigures f = meter.Figures();
        EXPECT_EQ(f.measured, c.measured) << c.rate;
        if (c.measured) {
            EXPECT_TRUE(std::isfinite(f.integrated) && f.integrated > -30 && f.integrated < 0) << c.rate << ": " << f.integrated;
        } else {
            EXPECT_EQ(meter.Frames(), 0u) << c.rate;
            EXPECT_EQ(audio::LoudnessSummaryText(f), "Loudness: not measured") << c.rate;
        }
    }
}

TEST(KWeighting, HasTheStandardsCoefficientsAt48kHz) {
    // ITU-R BS.1770's table for 48 kHz, from which every other rate's stages are made.
    audio::KWeighting::Biquad stages[2];
    audio::KWeighting::Stages(48000, stages);
    const double expected[2][5] = {{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
                                   {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}};
    for (int k = 0; k < 2; ++k) {
        const double got[5] = {stages[k].b0, stages[k].b1, stages[k].b2, stages[k].a1, stages[k].a2};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], expected[k][i], 1e-8) << "stage " << k << ", coefficient " << i;
    }
}
}  // namespace
