// The markers of a take: where the recorder puts the pre-recorded sound, the trigger and
// the holes of lost input, read back from the file it wrote; the label file beside the
// take, its name and its lines; and a list that runs full.
#include "audio/take_markers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "audio/loudness_meter.h"
#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::Marker;
using audio::MarkerKind;

std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TakeMarkers, TriggerAndPreRecordStartLieAtTheirFramesInTheFile) {
    // The ramp from 32768 on: the right channel reaches 20000 at ramp frame 20000, in
    // buffer 78 (frames 19968 to 20223); the file begins with the 4410 kept frames.
    platform::sim::CardDescription card = ManualCard();
    card.signal.ramp_start = 32768;
    Rig rig(card);
    audio::TakeMarkers markers;
    audio::LoudnessMeter meter;
    rig.Rec().SetMarkers(&markers);
    rig.Rec().SetLoudnessMeter(&meter);
    rig.Rec().CreateWaveFile(rig.File("trigger.wav"));
    rig.Rec().SetTrigLevel(20000);
    rig.Rec().SetTriggered(false);
    rig.Rec().SetPreRecordFrames(4410);
    ASSERT_TRUE(rig.Rec().Start());
    Pump();
    rig.Buffers(100);
    ASSERT_TRUE(rig.Rec().Stop());

    ASSERT_EQ(markers.List().size(), 2u);
    EXPECT_EQ(markers.List()[0].kind, MarkerKind::PreRecordStart);
    EXPECT_EQ(markers.List()[0].frame, 0u);
    EXPECT_EQ(markers.List()[1].kind, MarkerKind::Trigger);
    const std::uint64_t trigger = markers.List()[1].frame;
    EXPECT_EQ(trigger, 4410u + 32);
    // Read back: the trigger's frame is the first whose right sample reaches the level.
    const std::vector<std::uint8_t> data = DataOf(ReadFile(rig.File("trigger.wav")));
    const auto right = [&](std::uint64_t frame) {
        return static_cast<std::int16_t>(LE16(data, static_cast<std::size_t>(frame * 4 + 2)));
    };
    EXPECT_EQ(right(trigger), 20000);
    EXPECT_LT(right(trigger - 1), 20000);
    // The meter measured every frame the file holds, the kept ones too.
    EXPECT_EQ(meter.Frames(), data.size() / 4);
    EXPECT_EQ(rig.Rec().TakeFrames(), data.size() / 4);
}

TEST(TakeMarkers, LostInputIsMarkedWhereTheFileSkipsItAndLabelledAtEachRefresh) {
    Rig rig;
    audio::TakeMarkers markers;
    markers.SetLabelFile(true);
    rig.Rec().SetMarkers(&markers);
    rig.Rec().SetRefreshInterval(10);  // about every second buffer
    rig.StartRecording("lost.wav");
    rig.Buffers(10);
    rig.sound.overrun(rig.Rec().DeviceHandle(), 1000);
    rig.Buffers(10);

    // Before the take ends, the label file has it already.
    const std::string before = TextOf(rig.File("lost.txt"));
    EXPECT_EQ(before, "0.058049\t0.058049\tInput lost: 23 ms\n");
    ASSERT_TRUE(rig.Rec().Stop());

    ASSERT_EQ(markers.List().size(), 1u);
    const Marker& m = markers.List()[0];
    EXPECT_EQ(m.kind, MarkerKind::InputLost);
    EXPECT_EQ(m.frame, 10u * Rig::kFrames);
    EXPECT_EQ(m.count, 1000u);
    // Read back: the ramp jumps by the lost frames at the marker.
    const std::vector<std::uint8_t> data = DataOf(ReadFile(rig.File("lost.wav")));
    const auto left = [&](std::uint64_t frame) { return LE16(data, static_cast<std::size_t>(frame * 4)); };
    EXPECT_EQ(std::uint16_t(left(m.frame) - left(m.frame - 1)), 1001);
    EXPECT_EQ(TextOf(rig.File("lost.txt")), before);
}

TEST(TakeMarkers, NoLabelFileUnlessAskedFor) {
    Rig rig;
    audio::TakeMarkers markers;
    rig.Rec().SetMarkers(&markers);
    rig.StartRecording("quiet.wav");
    rig.Buffers(4);
    rig.sound.overrun(rig.Rec().DeviceHandle(), 100);
    rig.Buffers(4);
    ASSERT_TRUE(rig.Rec().Stop());
    EXPECT_EQ(markers.List().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(rig.File("quiet.txt")));
}

TEST(TakeMarkers, LabelFileIsNamedAfterTheTake) {
    const struct {
        const char* take;
        const char* labels;
    } cases[] = {
        {"take.wav", "take.txt"},
        {"/a/b.c/take.wav", "/a/b.c/take.txt"},
        {"/a/b.c/take", "/a/b.c/take.txt"},
        {".hidden", ".hidden.txt"},
        {"notes.txt", "notes.txt.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::LabelFileName(c.take), c.labels) << c.take;
}

TEST(TakeMarkers, LabelsSayWhatHappened) {
    const struct {
        Marker marker;
        const char* text;
    } cases[] = {
        {{0, MarkerKind::PreRecordStart, 0, 0, 0}, "Pre-record start"},
        {{0, MarkerKind::Trigger, 0, 0, 0}, "Trigger"},
        {{0, MarkerKind::InputLost, 0, 0, 4410}, "Input lost: 100 ms"},
        {{0, MarkerKind::AlcCut, 0, -0.915f, 0}, "ALC cut left -0.92 dB"},
        {{0, MarkerKind::AlcRise, 1, 0.04f, 0}, "ALC rise right +0.04 dB"},
        {{0, MarkerKind::NotKept, 0, 0, 7}, "7 more markers not kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::MarkerText(c.marker, 44100), c.text) << c.text;
}

TEST(TakeMarkers, AFullListCountsWhatItCouldNotKeepInItsLastLabel) {
    test_support::TempDir dir;
    audio::TakeMarkers markers(4);
    markers.SetLabelFile(true);
    const std::string take = (dir.path() / "full.wav").string();
    markers.Begin(take, 1000);
    for (int i = 0; i < 6; ++i) {
        markers.SetPosition(1500u * i);
        markers.AddAlcStep(i % 2, 1000, 900);
    }
    markers.WriteLabels();
    markers.End();
    ASSERT_EQ(markers.List().size(), 4u);
    EXPECT_EQ(markers.List()[3].kind, MarkerKind::NotKept);
    EXPECT_EQ(markers.List()[3].count, 3u);
    EXPECT_EQ(TextOf((dir.path() / "full.txt").string()),
              "0.000000\t0.000000\tALC cut left -0.92 dB\n"
              "1.500000\t1.500000\tALC cut right -0.92 dB\n"
              "3.000000\t3.000000\tALC cut left -0.92 dB\n"
              "4.500000\t4.500000\t3 more markers not kept\n");
}

TEST(TakeMarkers, NothingIsMarkedOutsideATake) {
    audio::TakeMarkers markers;
    markers.AddAlcStep(0, 1000, 900);
    markers.Add(Marker{});
    EXPECT_TRUE(markers.List().empty());
}

}  // namespace
