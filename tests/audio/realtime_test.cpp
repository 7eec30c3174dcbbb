// A recording on a card that delivers buffers in real time from its own thread, as
// hardware does: nothing is lost and the file holds consecutive frames.
#include <gtest/gtest.h>

#include "tests/audio/audio_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace audio_test;

TEST(RealTimeRecording, KeepsUpWithTheDeviceAndWritesEveryFrameOnce) {
    auto card = ManualCard();
    card.pace = platform::sim::Pace::realtime;
    platform::sim::SimSoundSystem sound(card);
    test_support::TempDir dir;
    const std::string name = dir.file("live.wav").string();
    int events = 0;
    std::size_t reported = 0;
    {
        audio::TAudio audio(sound);
        auto& rec = audio.Recorder();
        rec.SetBitsPerSample(audio::TBPS::_16);
        rec.SetChannels(audio::TChannels::Stereo);
        rec.SetSampleRate(44100);
        rec.SetNoSamples(8192);  // 186 ms: three queued buffers of slack for a loaded machine
        audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t*, std::uint32_t n) {
            ++events;
            reported += n;
        };
        rec.CreateWaveFile(name);
        rec.SetTriggered(true);
        ASSERT_TRUE(rec.Start()) << audio.ErrorMessage();
        ASSERT_TRUE(test_support::pump_until([&] { return events >= 4; }, std::chrono::seconds(20)));
        ASSERT_TRUE(rec.Stop()) << audio.ErrorMessage();
    }
    const auto b = ReadFile(name);
    ExpectFinished(b, name);
    // Every reported block is in the file, the last, partial one included.
    EXPECT_EQ(DataOf(b).size(), reported);
    EXPECT_GE(reported, 4u * 8192 * 4);
    ExpectRampFrames(DataOf(b), 0, name);
    EXPECT_EQ(sound.lost_input_frames(), 0u);
}

}  // namespace
