// Pre-record: a recording that waits for its trigger keeps the last frames it skips and,
// when the trigger fires, writes them first, then the block that fired it; frame-exact,
// at 8 and 16 bits, mono and stereo, on the simulated card.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "tests/audio/audio_rig.h"
#include "tests/support/cards.h"

namespace {

using namespace audio_test;

constexpr std::uint64_t kBurstFrames = 100;
constexpr std::int16_t kBurst = 30000;  // recorded as 29999, or 244 at 8 bits

// Silence with a burst of kBurstFrames at `burst`, 16-bit mono at `rate`, long enough
// not to loop within a test.
std::string burst_signal(const test_support::TempDir& dir, std::uint32_t rate, std::uint64_t burst) {
    const std::string path = dir.file("burst.wav").string();
    audio::WaveFile file(path, test_support::cards::pcm_format(1, 16, rate));
    std::vector<std::int16_t> samples(burst + 4 * rate, 0);
    for (std::uint64_t i = burst; i < burst + kBurstFrames; ++i) samples[i] = kBurst;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    EXPECT_EQ(file.Append(bytes, samples.size() * 2), 0);
    EXPECT_EQ(file.Finish(), 0);
    return path;
}

struct PreRecordCase {
    const char* name;
    audio::TBPS bits;
    audio::TChannels channels;
    std::uint16_t rate;
    std::uint16_t block;   // frames per buffer
    std::uint64_t burst;   // the first loud frame
};

constexpr auto k8 = audio::TBPS::_8;
constexpr auto k16 = audio::TBPS::_16;
constexpr auto kMono = audio::TChannels::Mono;
constexpr auto kStereo = audio::TChannels::Stereo;

constexpr PreRecordCase kCases[] = {
    {"16-bit stereo, fired after more than a second", k16, kStereo, 8000, 1000, 20500},
    {"16-bit mono", k16, kMono, 8000, 1000, 20500},
    {"8-bit stereo", k8, kStereo, 8000, 1000, 20500},
    {"8-bit mono", k8, kMono, 8000, 1000, 20500},
    {"blocks that do not divide a second", k16, kStereo, 8000, 3000, 20500},
    {"burst on a block's first frame", k8, kStereo, 8000, 1000, 20000},
    {"fired within the first second: from the take's first frame", k16, kStereo, 8000, 1000, 3300},
    {"fired in the first block: nothing before it", k8, kMono, 8000, 1000, 500},
    {"the window's blocks at 44100 Hz", k16, kStereo, 44100, 4410, 110300},
};

TEST(PreRecord, TheFileStartsOneSecondBeforeTheFiringBlockOrAtTheFirstFrame) {
    for (const PreRecordCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir scratch;
        platform::sim::CardDescription card = ManualCard();
        card.signal.kind = platform::sim::SignalKind::file;
        card.signal.path = burst_signal(scratch, c.rate, c.burst);
        Rig rig(card);
        audio::TRecorder& rec = rig.Rec();
        rec.SetBitsPerSample(c.bits);
        rec.SetChannels(c.channels);
        rec.SetSampleRate(c.rate);
        rec.SetNoSamples(c.block);
        const std::string path = rig.File("take.wav");
        rec.CreateWaveFile(path);
        rec.SetTrigLevel(c.bits == k8 ? 200 : 10000);
        rec.SetTriggered(false);
        rec.SetPreRecordFrames(c.rate);  // one second
        std::uint64_t reported = 0;
        rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t*, std::uint32_t n) { reported += n; };
        ASSERT_TRUE(rec.Start()) << rig.audio.ErrorMessage();
        Pump();
        const std::uint64_t firing = c.burst / c.block;  // the block that holds the burst
        const std::uint64_t blocks = firing + 3;
        for (std::uint64_t b = 0; b < blocks; ++b) {
            rig.sound.advance(c.block);
            Pump();
        }
        EXPECT_TRUE(rec.Stop());

        const unsigned channels = c.channels == kStereo ? 2 : 1;
        const unsigned bytes_per_sample = c.bits == k16 ? 2 : 1;
        const std::uint64_t frame_bytes = channels * bytes_per_sample;
        const std::uint64_t firing_start = firing * c.block;
        const std::uint64_t first = firing_start > c.rate ? firing_start - c.rate : 0;
        const auto file = ReadFile(path);
        ExpectFinished(file, c.name);
        const auto data = DataOf(file);
        ASSERT_EQ(data.size(), (blocks * c.block - first) * frame_bytes);
        // Pre-recorded frames are written, not reported, and not counted.
        EXPECT_EQ(reported, (blocks - firing) * c.block * frame_bytes);
        EXPECT_EQ(rec.FramesRecorded(), (blocks - firing) * c.block);
        // Silence up to the burst, which begins exactly where it was played and lasts
        // as long: any frame lost or doubled would move it or change its length.
        const std::uint64_t at = c.burst - first;
        for (std::uint64_t f = 0; f < data.size() / frame_bytes; ++f) {
            const bool loud = f >= at && f < at + kBurstFrames;
            for (unsigned ch = 0; ch < channels; ++ch) {
                const std::size_t i = f * frame_bytes + ch * bytes_per_sample;
                const int sample = c.bits == k16 ? static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)) : data[i];
                const int expected = c.bits == k16 ? (loud ? 29999 : 0) : (loud ? 244 : 128);
                if (sample != expected) {
                    ADD_FAILURE() << "frame " << f << " channel " << ch << " holds " << sample << ", not "
                                  << expected;
                    f = data.size();
                    break;
                }
            }
        }
    }
}

TEST(PreRecord, EveryKeptFrameIsTheNextOneOfTheRamp) {
    // The ramp from 32768 on: the right channel counts up from 0 and reaches the trigger
    // level 30000 at frame 30000; blocks of 700 frames at 8000 Hz fire with block 42.
    platform::sim::CardDescription card = ManualCard();
    card.signal.ramp_start = 32768;
    Rig rig(card);
    audio::TRecorder& rec = rig.Rec();
    rec.SetSampleRate(8000);
    rec.SetNoSamples(700);
    const std::string path = rig.File("ramp.wav");
    rec.CreateWaveFile(path);
    rec.SetTrigLevel(30000);
    rec.SetTriggered(false);
    rec.SetPreRecordFrames(8000);
    ASSERT_TRUE(rec.Start());
    Pump();
    for (int b = 0; b < 45; ++b) {
        rig.sound.advance(700);
        Pump();
    }
    EXPECT_TRUE(rec.Stop());
    const auto data = DataOf(ReadFile(path));
    const std::uint64_t first = 42 * 700 - 8000;
    ASSERT_EQ(data.size(), (45 * 700 - first) * 4);
    EXPECT_EQ(ExpectRampFrames(data, 32768 + first, "pre-record and take"), 32768 + 45 * 700);
}

TEST(PreRecord, ATakeStoppedBeforeItsTriggerWritesNothingAndTheNextStartsAfresh) {
    platform::sim::CardDescription card = ManualCard();
    card.signal.ramp_start = 32768;
    Rig rig(card);
    audio::TRecorder& rec = rig.Rec();
    rec.SetSampleRate(8000);
    rec.SetNoSamples(1000);
    rec.SetTrigLevel(30000);
    rec.SetPreRecordFrames(8000);
    rec.CreateWaveFile(rig.File("never.wav"));
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    for (int b = 0; b < 5; ++b) {
        rig.sound.advance(1000);
        Pump();
    }
    EXPECT_TRUE(rec.Stop());
    EXPECT_EQ(DataOf(ReadFile(rig.File("never.wav"))).size(), 0u);

    // A device opened anew counts its frames from 0 again.
    rec.CreateWaveFile(rig.File("next.wav"));
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    for (int b = 0; b < 32; ++b) {
        rig.sound.advance(1000);
        Pump();
    }
    EXPECT_TRUE(rec.Stop());
    const auto data = DataOf(ReadFile(rig.File("next.wav")));
    ASSERT_EQ(data.size(), (32000u - 22000u) * 4);
    ExpectRampFrames(data, 32768 + 22000, "the second take");
}

}  // namespace
