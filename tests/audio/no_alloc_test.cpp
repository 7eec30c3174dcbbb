// The recording path allocates nothing: between Start and Stop, many buffers go
// through the trigger test, the file append and its periodic refresh and flush, the
// split, OnRecord and the re-queue with
// the global operator new counting every allocation of this process.
#include <gtest/gtest.h>
#include <malloc.h>

#include "audio/loudness_meter.h"
#include "audio/take_markers.h"
#include "tests/audio/audio_rig.h"
#include "tests/support/alloc_count/alloc_count.h"

namespace {

using namespace audio_test;

TEST(RecordingPath, HandlesBuffersWithoutAnyHeapAllocation) {
    Rig rig;
    long events = 0;
    std::uint64_t bytes = 0;
    rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t* RP, std::uint32_t n) {
        ++events;
        bytes += n;
        if (!RP) ADD_FAILURE() << "split expected";
    };
    auto& rec = rig.Rec();
    rec.SetSplitChannels(true);
    rec.CreateWaveFile(rig.File("noalloc.wav"));
    // The trigger waits for the third buffer, so the untriggered path runs too.
    rec.SetTrigLevel(600);
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    // Warm-up: the loop's and the card's first buffers may size their queues once.
    rig.Buffers(8);

    // 600 buffers are 3.5 s of sound: three refreshes of the size fields.
    const long before = test_support::allocation_count();
    rig.Buffers(600);
    const long during = test_support::allocation_count() - before;

    EXPECT_TRUE(rec.Stop());
    EXPECT_EQ(during, 0) << "allocations while recording 600 buffers";
    EXPECT_EQ(events, 606);
    EXPECT_EQ(bytes, 606u * Rig::kBytes / 2);
    EXPECT_EQ(DataOf(ReadFile(rig.File("noalloc.wav"))).size(), 606u * Rig::kBytes);
}

TEST(RecordingPath, KeepsAndWritesThePreRecordWithoutAnyHeapAllocation) {
    // The ramp from 32768 on: the right channel reaches the trigger level 20000 at frame
    // 20000, in buffer 78, after the kept second has wrapped around several times.
    platform::sim::CardDescription card = ManualCard();
    card.signal.ramp_start = 32768;
    Rig rig(card);
    auto& rec = rig.Rec();
    rec.CreateWaveFile(rig.File("prerecord.wav"));
    rec.SetTrigLevel(20000);
    rec.SetTriggered(false);
    rec.SetPreRecordFrames(4410);
    ASSERT_TRUE(rec.Start());
    Pump();
    rig.Buffers(8);

    const long before = test_support::allocation_count();
    rig.Buffers(200);
    const long during = test_support::allocation_count() - before;

    EXPECT_TRUE(rec.Stop());
    EXPECT_EQ(during, 0) << "allocations while keeping and writing the pre-record";
    EXPECT_TRUE(rec.Triggered());
    EXPECT_EQ(DataOf(ReadFile(rig.File("prerecord.wav"))).size(), (4410u + (208 - 78) * Rig::kFrames) * 4);
}

TEST(RecordingPath, EveryFileTypeTakesBuffersAndItsRefreshesWithoutAnyHeapAllocation) {
    for (const audio::TFileType type : {audio::TFileType::BroadcastWav, audio::TFileType::Flac}) {
        const char* what = audio::FileTypeName(type);
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetFileType(type);
        rig.StartRecording("noalloc");
        // Warm-up, the first block (which stamps a Broadcast WAV's time) included, and
        // the first frames the FLAC encoder makes: libFLAC sizes some of its working
        // memory when it first needs it, a few times early in a take.
        rig.Buffers(40);
        const long before = test_support::allocation_count();
        rig.Buffers(600);
        const long during = test_support::allocation_count() - before;
        EXPECT_TRUE(rec.Stop()) << what;
        EXPECT_EQ(during, 0) << what << ": allocations while recording 600 buffers";
        EXPECT_EQ(rec.FramesRecorded(), 640u * Rig::kFrames) << what;
    }
}

TEST(RecordingPath, MeasuresLoudnessAndMarksLostInputWithoutAnyHeapAllocation) {
    Rig rig;
    audio::LoudnessMeter meter;
    audio::TakeMarkers markers;
    markers.SetLabelFile(true);
    rig.Rec().SetLoudnessMeter(&meter);
    rig.Rec().SetMarkers(&markers);
    rig.Rec().SetRefreshInterval(100);
    rig.StartRecording("measured.wav");
    rig.Buffers(8);

    // The library is C: what it took from malloc and kept shows in the heap in use.
    const std::size_t heap_before = mallinfo2().uordblks;
    const long before = test_support::allocation_count();
    for (int i = 0; i < 20; ++i) {
        rig.Buffers(30);
        rig.sound.overrun(rig.Rec().DeviceHandle(), 100);
    }
    const long during = test_support::allocation_count() - before;
    EXPECT_EQ(mallinfo2().uordblks, heap_before) << "heap in use grew while measuring";

    EXPECT_TRUE(rig.Rec().Stop());
    EXPECT_EQ(during, 0) << "allocations while measuring and marking 600 buffers";
    EXPECT_EQ(meter.Frames(), 608u * Rig::kFrames);
    EXPECT_EQ(markers.List().size(), 19u);
}

TEST(RecordingPath, CounterSeesAnAllocation) {
    // The test above can only fail if the counter works.
    // The pointer escapes through a volatile, so the compiler cannot elide the pair.
    static std::vector<int>* volatile escaped = nullptr;
    const long before = test_support::allocation_count();
    escaped = new std::vector<int>(100);
    delete escaped;
    EXPECT_GE(test_support::allocation_count() - before, 2);
}

}  // namespace
