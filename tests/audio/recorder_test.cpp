// The recorder on the simulated card: trigger, split, file, stop paths and every
// failure of opening, starting, re-queuing and closing.
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/capture_slack.h"
#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TBPS;
using audio::TChannels;

// Collects what OnRecord hands out so that a test can compare it with the file after Stop. The
// bytes are copied during the call, since SplitBuffer rewrites the block in place and the recorder
// queues the same buffers again.
struct Events {
    int count = 0;
    std::vector<std::uint8_t> left, right;
    // One entry per event: the byte count reported for that block, which is the count for one
    // channel when the channels are split.
    std::vector<std::uint16_t> sizes;
};

// Installs the handler that fills e. It keeps a reference, so the test sees each block as soon as
// the loop has handed it over, and can check counts before and after Stop.
void Listen(Rig& rig, Events& e) {
    rig.audio.OnRecord = [&e](audio::TAudio&, std::uint8_t* LP, std::uint8_t* RP, std::uint32_t n) {
        ++e.count;
        e.sizes.push_back(n);
        e.left.insert(e.left.end(), LP, LP + n);
        // RP may be null, and right then stays empty. Without splitting, left alone receives the
        // block with its frames interleaved, just as the file holds it.
        if (RP) e.right.insert(e.right.end(), RP, RP + n);
    };
}

// Calls CheckTrigger directly, without opening a device. The level is an unsigned 16-bit setting
// that is compared as a signed one: 32768 acts as -32768 and 65535 as -1. 8-bit samples stay
// unsigned around their silence of 128, so a level of 129 lies just above silence.
TEST(Recorder, TriggerFiresOnTheFirstSampleAtOrAboveTheLevelTakenAsSigned) {
    struct Case {
        const char* name;
        TBPS bits;
        std::uint16_t level;
        std::vector<std::uint8_t> data;
        bool fires;
    };
    // Samples are little endian: E7 03 is 0x03E7 = 999 and E8 03 is 1000. For 24 bits the level is
    // scaled by 256, so 1000 becomes 256000 = 0x03E800, stored as 00 E8 03. For float it is
    // divided by 32768, so 16384 means 0.5, which is 00 00 00 3F.
    static const Case cases[] = {
        {"8-bit level 0: any byte", TBPS::_8, 0, {0}, true},
        {"8-bit level 129: silence does not fire", TBPS::_8, 129, {128, 128, 128}, false},
        {"8-bit level 129: a byte of 129 fires", TBPS::_8, 129, {128, 129, 128}, true},
        {"8-bit level 129: a signal below 128 never fires", TBPS::_8, 129, {0, 10, 127}, false},
        {"8-bit level 255 reached by 255", TBPS::_8, 255, {1, 255}, true},
        {"8-bit level 32768 acts negative: fires", TBPS::_8, 32768, {0}, true},
        {"16-bit level 0: a sample of 0 fires", TBPS::_16, 0, {0xFF, 0xFF, 0x00, 0x00}, true},
        {"16-bit level 0: negative samples never fire", TBPS::_16, 0, {0x00, 0x80, 0xFF, 0xFF}, false},
        {"16-bit level 1000: 999 does not fire", TBPS::_16, 1000, {0xE7, 0x03}, false},
        {"16-bit level 1000: 1000 fires", TBPS::_16, 1000, {0xE8, 0x03}, true},
        {"16-bit level 65535 is -1: -1 fires", TBPS::_16, 65535, {0xFF, 0xFF}, true},
        {"16-bit level 65535 is -1: -2 does not", TBPS::_16, 65535, {0xFE, 0xFF}, false},
        {"16-bit level 32768 is -32768: anything fires", TBPS::_16, 32768, {0x00, 0x80}, true},
        {"16-bit odd last byte is no sample", TBPS::_16, 0, {0x00, 0x80, 0x05}, false},
        {"empty buffer never fires", TBPS::_16, 32768, {}, false},
        {"24-bit level 1000 on the 16-bit scale: 1000 * 256 - 1 does not fire", TBPS::_24, 1000, {0xFF, 0xE7, 0x03},
         false},
        {"24-bit level 1000 on the 16-bit scale: 1000 * 256 fires", TBPS::_24, 1000, {0x00, 0xE8, 0x03}, true},
        {"24-bit level 0: negative samples never fire", TBPS::_24, 0, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}, false},
        {"float level 16384: 0.5 fires", TBPS::_32F, 16384, {0x00, 0x00, 0x00, 0x3F}, true},
        {"float level 16384: 0.4999 does not", TBPS::_32F, 16384, {0xF0, 0xFF, 0xFF, 0x3E}, false},
        {"float level 32767: 2.0 saturates and fires", TBPS::_32F, 32767, {0x00, 0x00, 0x00, 0x40}, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetBitsPerSample(c.bits);
        rec.SetTrigLevel(c.level);
        // CheckTrigger sets this flag when it fires. Clearing it first makes the check of
        // Triggered() below depend on this call alone.
        rec.SetTriggered(false);
        std::vector<std::uint8_t> data = c.data;
        EXPECT_EQ(rec.CheckTrigger(data.data(), static_cast<std::uint16_t>(data.size())), c.fires) << c.name;
        // The return value and the stored flag must agree, because the flag is what remains once
        // the call is over.
        EXPECT_EQ(rec.Triggered(), c.fires) << c.name;
    }
}

// SplitBuffer takes n as the byte count of the interleaved block and gives it back as the count
// for one channel. The left samples are moved to the front of the same buffer, so what follows the
// first n bytes there is leftover and is not compared.
TEST(Recorder, SplitBufferPacksLeftInPlaceAndRightIntoTheHalfBuffer) {
    Rig rig;
    auto& rec = rig.Rec();
    // 16-bit stereo: L0 R0 L1 R1
    std::uint8_t lp[8] = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
    std::uint8_t rp[4] = {};
    // Two frames of 4 bytes. After the split each side holds two 2-byte samples, so n becomes 4.
    std::uint32_t n = 8;
    rec.SplitBuffer(lp, rp, n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(lp, lp + 4), (std::vector<std::uint8_t>{0x10, 0x11, 0x30, 0x31}));
    EXPECT_EQ(std::vector<std::uint8_t>(rp, rp + 4), (std::vector<std::uint8_t>{0x20, 0x21, 0x40, 0x41}));

    // The step between samples follows the format set at the time of the call: six 8-bit bytes are
    // three frames, which leaves 3 bytes on each side.
    rec.SetBitsPerSample(TBPS::_8);
    std::uint8_t lp8[6] = {1, 2, 3, 4, 5, 6};
    std::uint8_t rp8[3] = {};
    n = 6;
    rec.SplitBuffer(lp8, rp8, n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(lp8, lp8 + 3), (std::vector<std::uint8_t>{1, 3, 5}));
    EXPECT_EQ(std::vector<std::uint8_t>(rp8, rp8 + 3), (std::vector<std::uint8_t>{2, 4, 6}));

    // Twelve bytes are two frames of 6. The three bytes of a sample must stay together and in
    // order, so left gets 1 2 3 and 7 8 9, not every other byte.
    rec.SetBitsPerSample(TBPS::_24);
    std::uint8_t lp24[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::uint8_t rp24[6] = {};
    n = 12;
    rec.SplitBuffer(lp24, rp24, n);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::vector<std::uint8_t>(lp24, lp24 + 6), (std::vector<std::uint8_t>{1, 2, 3, 7, 8, 9}));
    EXPECT_EQ(std::vector<std::uint8_t>(rp24, rp24 + 6), (std::vector<std::uint8_t>{4, 5, 6, 10, 11, 12}));
}

// The plain path: the card fills a buffer, the loop hands it over, and the recorder writes it,
// reports it and queues it again. Six blocks of 256 frames give 1536 frames, or 6144 bytes at 4
// bytes per frame.
TEST(Recorder, RecordsEveryBufferIntoTheFileAndReportsIt) {
    Rig rig;
    Events e;
    Listen(rig, e);
    rig.StartRecording("take.wav");
    rig.Buffers(6);
    // Counted before Stop, so the events come from the running loop and not from what Stop hands
    // out at the end.
    EXPECT_EQ(e.count, 6);
    ASSERT_TRUE(rig.Rec().Stop());
    const auto b = ReadFile(rig.File("take.wav"));
    ExpectFinished(b, "take.wav");
    EXPECT_EQ(DataOf(b).size(), 6u * Rig::kBytes);
    EXPECT_EQ(ExpectRampFrames(DataOf(b), 0, "take.wav"), 6u * Rig::kFrames);
    // With channels unsplit, the event carries the very bytes that went into the file, in the same
    // order.
    EXPECT_EQ(e.left, DataOf(b));
    EXPECT_EQ(rig.sound.lost_input_frames(), 0u);
}

// Splitting rearranges the buffer in place, so the file must get its bytes from the block as it
// was before the split. Otherwise the file would hold left samples followed by leftovers.
TEST(Recorder, SplitReportsChannelsApartWhileTheFileKeepsFramesInterleaved) {
    Rig rig;
    Events e;
    Listen(rig, e);
    rig.Rec().SetSplitChannels(true);
    rig.StartRecording("split.wav");
    rig.Buffers(2);
    rig.Rec().Stop();
    ASSERT_EQ(e.count, 2);
    // A block of 1024 bytes is reported as 512 bytes for each channel.
    EXPECT_EQ(e.sizes[0], Rig::kBytes / 2);
    const auto data = DataOf(ReadFile(rig.File("split.wav")));
    ASSERT_EQ(data.size(), 2u * Rig::kBytes);
    ExpectRampFrames(data, 0, "split.wav");
    // The two size checks are assertions because the loop below indexes both vectors by the file's
    // frame count.
    ASSERT_EQ(e.left.size(), data.size() / 2);
    ASSERT_EQ(e.right.size(), data.size() / 2);
    // Frame f lies at byte 4f of the file, left sample first. For f = 1, bytes 2 and 3 of left
    // must equal file bytes 4 and 5, and the same two bytes of right must equal file bytes 6 and
    // 7.
    for (std::size_t frame = 0; frame < data.size() / 4; ++frame) {
        ASSERT_EQ(std::memcmp(&e.left[frame * 2], &data[frame * 4], 2), 0) << "frame " << frame;
        ASSERT_EQ(std::memcmp(&e.right[frame * 2], &data[frame * 4 + 2], 2), 0) << "frame " << frame;
    }
}

// Blocks that do not fire must still go back to the device. If they were kept, the four buffers
// would run out before a late trigger could be heard.
TEST(Recorder, BuffersBeforeTheTriggerCycleButReachNeitherFileNorEvent) {
    Rig rig;
    Events e;
    Listen(rig, e);
    auto& rec = rig.Rec();
    rec.CreateWaveFile(rig.File("trig.wav"));
    // The ramp's left channel passes 600 in the third buffer (frames 512..767); its
    // right channel stays negative all along.
    rec.SetTrigLevel(600);
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    // Read after Start has queued its own buffers, so the difference below counts the re-queued
    // ones.
    const auto adds_before = rig.sound.calls("waveInAddBuffer");
    // Frames 0 to 511 arrive, whose left samples stay below 600.
    rig.Buffers(2);
    EXPECT_EQ(e.count, 0);
    EXPECT_FALSE(rec.Triggered());
    EXPECT_EQ(rig.sound.calls("waveInAddBuffer"), adds_before + 2);
    rig.Buffers(2);
    EXPECT_TRUE(rec.Triggered());
    // The third block fires and is reported itself. The fourth follows without having to pass the
    // level again.
    EXPECT_EQ(e.count, 2);
    rec.Stop();
    const auto data = DataOf(ReadFile(rig.File("trig.wav")));
    // The file starts at frame 512 although the level is first met at frame 600: the 88 frames
    // ahead of it in the same block are kept.
    EXPECT_EQ(data.size(), 2u * Rig::kBytes);
    ExpectRampFrames(data, 512, "the buffer that fired is written whole");
}

// An empty name means no file at all, while triggering, events and Stop work as usual.
TEST(Recorder, EmptyFileNameRecordsWithoutAFile) {
    Rig rig;
    Events e;
    Listen(rig, e);
    rig.Rec().CreateWaveFile("");
    rig.Rec().SetTriggered(true);
    ASSERT_TRUE(rig.Rec().Start());
    rig.Buffers(3);
    EXPECT_EQ(e.count, 3);
    EXPECT_TRUE(rig.Rec().Stop());
    // An empty folder also shows that no temporary file was left there.
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
}

// The handler runs while the recorder is still busy with the block, so Stop closes the device
// underneath the code that goes on after the handler returns. That code must notice this and not
// queue the block again.
TEST(Recorder, StopFromInsideOnRecordEndsAfterThatBuffer) {
    Rig rig;
    int events = 0;
    rig.audio.OnRecord = [&](audio::TAudio& a, std::uint8_t*, std::uint8_t*, std::uint16_t) {
        if (++events == 2) {
            EXPECT_TRUE(a.Recorder().Stop());
        }
    };
    rig.StartRecording("inside.wav");
    const auto adds = rig.sound.calls("waveInAddBuffer");
    rig.Buffers(4);
    // Four buffers were asked for, but the device is closed during the second event, so the other
    // two are not reported.
    EXPECT_EQ(events, 2);
    EXPECT_FALSE(rig.Rec().IsOpen());
    // Only the first buffer went back to the device; the second's request found it closed.
    EXPECT_EQ(rig.sound.calls("waveInAddBuffer"), adds + 1);
    const auto b = ReadFile(rig.File("inside.wav"));
    ExpectFinished(b, "inside.wav");
    // The block whose handler called Stop is in the file too.
    EXPECT_EQ(DataOf(b).size(), 2u * Rig::kBytes);
}

// Stop has to collect three kinds of input: whole blocks whose notifications still wait, the block
// the device was filling, and what the device kept in its slack when it had no buffer left. All of
// it goes through the same writing and reporting, in order.
TEST(Recorder, StopKeepsEveryFrameTheDeviceRecordedThePartialBlockIncluded) {
    // Frames the card records after the last block the loop handled; none of them has
    // been handled when Stop comes.
    struct Case {
        const char* name;
        std::uint64_t frames;
        // The frames divided by 256, rounded up, since a partial block is reported as one of its
        // own: 7 * 256 + 30 = 1822 frames make seven whole blocks and one of 30 frames.
        int blocks;  // blocks reported at Stop
    };
    static const Case cases[] = {
        {"nothing recorded since", 0, 0},
        {"part of a block", 100, 1},
        {"one whole block whose notification still waits", Rig::kFrames, 1},
        {"a whole block and part of the next", Rig::kFrames + 50, 2},
        {"all four queued blocks but one frame", 4 * Rig::kFrames - 1, 4},
        // The owner was busy: what found no buffer waits in the slack, and came before
        // the stop too.
        {"four queued blocks and the slack's three and a bit", 7 * Rig::kFrames + 30, 8},
        {"four queued blocks and the slack's four whole ones", 8 * Rig::kFrames, 8},
    };
    for (const auto& c : cases) {
        Rig rig;
        Events e;
        Listen(rig, e);
        rig.StartRecording("stop.wav");
        // Two blocks are handled normally first, so the frames that Stop collects must join on to
        // data already written.
        rig.Buffers(2);
        ASSERT_EQ(e.count, 2) << c.name;
        // The card records here without the loop running, so the notifications of these frames are
        // still waiting when Stop is called.
        rig.sound.advance(c.frames);
        ASSERT_TRUE(rig.Rec().Stop()) << c.name;
        EXPECT_EQ(e.count, 2 + c.blocks) << c.name;
        const auto b = ReadFile(rig.File("stop.wav"));
        ExpectFinished(b, c.name);
        // For the case of 100 frames this is 612, hence 2448 bytes in the file.
        const std::uint64_t frames = 2 * Rig::kFrames + c.frames;
        EXPECT_EQ(DataOf(b).size(), frames * 4) << c.name;
        EXPECT_EQ(ExpectRampFrames(DataOf(b), 0, c.name), frames) << c.name;
        // Events and file must match byte for byte, including blocks that came from the slack.
        EXPECT_EQ(e.left, DataOf(b)) << c.name;
        EXPECT_EQ(rig.Rec().FramesRecorded(), frames) << c.name;
        EXPECT_EQ(rig.sound.lost_input_frames(), 0u) << c.name;
        // The stale notifications of those blocks hand nothing out again.
        Pump();
        EXPECT_EQ(e.count, 2 + c.blocks) << c.name;
    }
}

// What Stop collects gets no shortcut: it passes the trigger check, the file and the split in the
// same way as a block from the loop.
TEST(Recorder, ThePartialBlockAtStopPassesTheTriggerAndIsSplitLikeAnyOther) {
    Rig rig;
    Events e;
    Listen(rig, e);
    auto& rec = rig.Rec();
    rec.SetSplitChannels(true);
    rec.CreateWaveFile(rig.File("late.wav"));
    // The ramp's left channel reaches 300 only in the partial block (frames 256..).
    rec.SetTrigLevel(300);
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    // Frames 0 to 255, so the largest left sample is 255 and the level of 300 is not met.
    rig.Buffers(1);
    EXPECT_EQ(e.count, 0);
    // Frames 256 to 315, left in a buffer that is not full. Frame 300 is among them, so the
    // trigger fires only when Stop hands this block out.
    rig.sound.advance(60);
    rec.Stop();
    ASSERT_EQ(e.count, 1);
    // 60 frames give 120 bytes for each channel, while the file below gets 240.
    EXPECT_EQ(e.sizes[0], 60u * 2);
    const auto data = DataOf(ReadFile(rig.File("late.wav")));
    ASSERT_EQ(data.size(), 60u * 4);
    ExpectRampFrames(data, 256, "late.wav");
    EXPECT_EQ(e.right.size(), 60u * 2);

    // Below the trigger level the partial block reaches neither file nor event.
    Rig quiet;
    Events none;
    Listen(quiet, none);
    quiet.Rec().CreateWaveFile(quiet.File("quiet.wav"));
    quiet.Rec().SetTrigLevel(300);
    quiet.Rec().SetTriggered(false);
    ASSERT_TRUE(quiet.Rec().Start());
    // The left samples reach 199 at most, below the level of 300.
    quiet.sound.advance(200);
    quiet.Rec().Stop();
    EXPECT_EQ(none.count, 0);
    // 44 bytes are the header of a PCM WAV file alone: the file is finished but holds no data.
    EXPECT_EQ(ReadFile(quiet.File("quiet.wav")).size(), 44u);
}

// Here Stop is called again from within Stop, by the handler of a block that the outer call is
// handing out. The inner call ends the take, and the outer one must then neither hand out the
// remaining block nor close anything twice.
TEST(Recorder, StopFromAHandlerThatThePartialBlockReachesEndsThere) {
    Rig rig;
    int events = 0;
    rig.audio.OnRecord = [&](audio::TAudio& a, std::uint8_t*, std::uint8_t*, std::uint16_t) {
        ++events;
        a.Recorder().Stop();
    };
    rig.StartRecording("twice.wav");
    // A full block and a partial one wait; the handler stops at the first.
    rig.sound.advance(Rig::kFrames + 10);
    // The outer call succeeds although the inner one has already closed the device.
    EXPECT_TRUE(rig.Rec().Stop());
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(rig.Rec().IsOpen());
    const auto b = ReadFile(rig.File("twice.wav"));
    ExpectFinished(b, "twice.wav");
    EXPECT_EQ(DataOf(b).size(), Rig::kBytes);
}

// The limit counts frames, not bytes or blocks, so the last block is cut wherever the limit falls
// inside it. The recorder then stops by itself; the test makes no call to Stop.
TEST(Recorder, FrameLimitCutsTheBlockThatReachesItAndStopsTheRecording) {
    struct Case {
        const char* name;
        std::uint16_t rate;
        TChannels channels;
        TBPS bits;
        std::uint32_t ms;
    };
    static const Case cases[] = {
        {"8000 Hz mono 16 bit, 1 s", 8000, TChannels::Mono, TBPS::_16, 1000},
        {"8000 Hz stereo 8 bit, 0.3 s", 8000, TChannels::Stereo, TBPS::_8, 300},
        {"11025 Hz mono 8 bit, 0.5 s", 11025, TChannels::Mono, TBPS::_8, 500},
        {"11025 Hz stereo 16 bit, 0.123 s", 11025, TChannels::Stereo, TBPS::_16, 123},
        {"44100 Hz mono 16 bit, 0.25 s", 44100, TChannels::Mono, TBPS::_16, 250},
        {"44100 Hz stereo 16 bit, 0.777 s", 44100, TChannels::Stereo, TBPS::_16, 777},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetSampleRate(c.rate);
        rec.SetChannels(c.channels);
        rec.SetBitsPerSample(c.bits);
        // Multiplied before dividing, and rounded down to whole frames: 11025 * 123 / 1000 gives
        // 1356.
        const std::uint64_t limit = std::uint64_t(c.rate) * c.ms / 1000;
        // Bytes per frame. The table holds 8-bit and 16-bit cases, so everything that is not 16
        // bits counts as one byte per sample here.
        const std::uint32_t block = (c.channels == TChannels::Stereo ? 2 : 1) * (c.bits == TBPS::_16 ? 2 : 1);
        rec.SetMaxFrames(limit);
        std::uint64_t reported = 0;
        rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t*, std::uint32_t n) { reported += n; };
        rig.StartRecording("limit.wav");
        // More than the limit arrives.
        while (rec.IsOpen() && rig.sound.calls("waveInAddBuffer") < 10000) rig.Buffers(1);
        EXPECT_TRUE(rec.LimitReached()) << c.name;
        // What came after the last frame was never the take's: not lost.
        EXPECT_EQ(rig.sound.lost_input_frames(), 0u) << c.name;
        EXPECT_FALSE(rec.Failed()) << c.name;
        // Reaching the limit must also finish and release the file, as Stop would.
        EXPECT_FALSE(rec.HasFile()) << c.name;
        const auto b = ReadFile(rig.File("limit.wav"));
        ExpectFinished(b, c.name);
        // For 11025 Hz stereo at 16 bits this is 1356 * 4 = 5424 bytes.
        EXPECT_EQ(DataOf(b).size(), limit * block) << c.name;
        // The event must report the cut size of the last block, not the full size of its buffer.
        EXPECT_EQ(reported, limit * block) << c.name;
        EXPECT_EQ(rec.FramesRecorded(), limit) << c.name;
    }
}

TEST(Recorder, AStallAcrossTheFrameLimitWritesExactlyTheLimitAndCallsNothingLost) {
    // The owner is held while the card records on past the take's last frame: the
    // frames wait in the slack. The take gets them up to its limit, whether the loop
    // hands them over or a stop comes first; the rest was never part of it.
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::uint64_t stalled;  // frames the card records while the owner is held
        bool stop_at_once;      // the owner's first act after the stall is Stop
    };
    // One block is handled before the stall, so the four queued buffers reach up to frame 1280. A
    // limit of 3 * 256 + 7 = 775 falls inside them, while 7 * 256 + 7 = 1799 is reached only in
    // the slack.
    static const Case cases[] = {
        {"limit in the queued blocks, the loop goes on", 3 * Rig::kFrames + 7, 9 * Rig::kFrames, false},
        {"limit in the slack, the loop goes on", 7 * Rig::kFrames + 7, 10 * Rig::kFrames, false},
        {"limit in the slack, a stop comes first", 7 * Rig::kFrames + 7, 10 * Rig::kFrames, true},
        {"limit beyond what came, a stop comes first", 20 * Rig::kFrames, 10 * Rig::kFrames + 3, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetMaxFrames(c.limit);
        rig.StartRecording("stall.wav");
        rig.Buffers(1);
        rig.sound.advance(c.stalled);
        // Stopping before the loop runs makes Stop itself hand over the waiting frames and apply
        // the limit. In the other cases Pump does this through the notifications.
        if (c.stop_at_once) rec.Stop();
        Pump();
        const std::uint64_t came = Rig::kFrames + c.stalled;
        // In the last case 256 + 2563 = 2819 frames came, fewer than the limit of 5120, so all of
        // them are kept and the limit does not count as reached.
        const std::uint64_t expected = std::min(c.limit, came);
        EXPECT_FALSE(rec.IsOpen()) << c.name;
        EXPECT_EQ(rec.LimitReached(), c.limit <= came) << c.name;
        EXPECT_EQ(rec.FramesRecorded(), expected) << c.name;
        const auto b = ReadFile(rig.File("stall.wav"));
        ExpectFinished(b, c.name);
        EXPECT_EQ(ExpectRampFrames(DataOf(b), 0, c.name), expected) << c.name;
        EXPECT_EQ(rig.sound.lost_input_frames(), 0u) << c.name;
    }
}

// Covers the gap between the two steps of a block's round: the notification has been handled, but
// the request that queues the buffer again has not. Frames of that gap are in no buffer at all, so
// Stop has to fetch them from the device.
TEST(Recorder, AStopBeforeTheReturnedBuffersAreQueuedAgainStillTakesWhatTheDeviceKept) {
    // The loop has handed the four returned blocks to the recorder, but its requests to
    // queue them again still wait: the device had no buffer, and kept what came.
    for (const bool by_signal : {false, true}) {
        const char* what = by_signal ? "a stop that arrived just now" : "a stop";
        Rig rig;
        auto& rec = rig.Rec();
        rig.StartRecording("unqueued.wav");
        rig.Buffers(1);
        rig.sound.advance(4 * Rig::kFrames);
        auto& loop = platform::MessageLoop::for_this_thread();
        // The messages are dispatched one at a time, because Pump would also run the re-queue
        // requests. The four waiting data notifications come first, and the requests they cause
        // line up behind them.
        for (int i = 0; i < 4; ++i) {
            platform::Message m;
            ASSERT_TRUE(loop.get_for(m, std::chrono::milliseconds(0))) << what;
            // The re-queue requests go to the recorder's own window. Seeing one here would mean
            // that the device has a buffer again and that the gap under test is gone.
            ASSERT_NE(m.window, rec.RecorderWindow()) << what;
            loop.dispatch(m);
        }
        // These frames arrive while the device holds no buffer of the recorder.
        rig.sound.advance(1000);
        // A stop time of now lies after every frame recorded so far, so StopAt must keep as much
        // as Stop does.
        EXPECT_TRUE(by_signal ? rec.StopAt(std::chrono::steady_clock::now()) : rec.Stop()) << what;
        Pump();
        // One block from the loop, four dispatched by hand and the 1000 frames the device kept:
        // 2280.
        const std::uint64_t expected = 5 * Rig::kFrames + 1000;
        EXPECT_EQ(rec.FramesRecorded(), expected) << what;
        const auto b = ReadFile(rig.File("unqueued.wav"));
        ExpectFinished(b, what);
        EXPECT_EQ(ExpectRampFrames(DataOf(b), 0, what), expected) << what;
        EXPECT_EQ(rig.sound.lost_input_frames(), 0u) << what;
    }
}

// StopAt gets the moment the stop arrived, which lies in the past when the call is made. The take
// has to be cut by the time its frames were recorded, not by how much has piled up.
TEST(Recorder, AStopThatArrivedWhileTheOwnerWasHeldEndsTheTakeWhereItArrived) {
    // The owner is held while the card records on; a stop arrives meanwhile and is
    // handled only once the owner goes on. The take holds what came before the stop, to
    // the frame; what came after is neither written nor, where it found the slack full,
    // counted as lost. Input lost before the stop still counts.
    constexpr std::uint64_t kQueued = 4 * Rig::kFrames;
    // What the device can hold, in frames at 44100 Hz, once the queued buffers are full. Together
    // with kQueued it is all that can wait while the owner is held.
    constexpr std::uint64_t kSlack = 44100 * platform::kCaptureSlackSeconds;
    struct Case {
        const char* name;
        std::uint64_t before;  // frames the card records from the hold to the stop
        std::uint64_t after;   // and from the stop until the owner goes on
        std::uint64_t lost;    // the input lost before the stop
    };
    // In the fourth case the slack overflows by 44100 - 1024 = 43076 frames, but after the stop,
    // so none count as lost. In the last one the overflow of 1000 frames comes before the stop and
    // does count.
    static const Case cases[] = {
        {"at once", 0, 3000, 0},
        {"in the queued blocks", 300, 5000, 0},
        {"in the slack", 44100, 2 * 44100, 0},
        {"the slack full after it", 44100, kSlack, 0},
        {"the slack full before it", kQueued + kSlack + 1000, 2000, 1000},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        rig.StartRecording("held.wav");
        rig.Buffers(1);
        rig.sound.advance(c.before);
        const auto arrived = std::chrono::steady_clock::now();
        // Waits until the clock has moved past the moment of the stop. With a coarse clock the
        // frames recorded next could otherwise carry the same time and fall on the wrong side of
        // it.
        while (std::chrono::steady_clock::now() <= arrived) {
        }
        rig.sound.advance(c.after);
        EXPECT_TRUE(rec.StopAt(arrived)) << c.name;
        Pump();
        // For 300 frames before the stop this is 556. Lost frames are taken off because they are
        // in no buffer and so cannot be in the file.
        const std::uint64_t expected = Rig::kFrames + c.before - c.lost;
        EXPECT_FALSE(rec.IsOpen()) << c.name;
        EXPECT_FALSE(rec.Failed()) << c.name;
        EXPECT_EQ(rec.FramesRecorded(), expected) << c.name;
        const auto b = ReadFile(rig.File("held.wav"));
        ExpectFinished(b, c.name);
        EXPECT_EQ(ExpectRampFrames(DataOf(b), 0, c.name), expected) << c.name;
        EXPECT_EQ(rig.sound.lost_input_frames(), c.lost) << c.name;
    }
}

// Stop with no open device returns true, yet still sets its message. The begun file is dropped and
// not finished, so nothing appears under its name.
TEST(Recorder, StopWithoutStartDropsTheBegunFile) {
    Rig rig;
    rig.Rec().CreateWaveFile(rig.File("never.wav"));
    EXPECT_TRUE(rig.Rec().Stop());
    EXPECT_EQ(rig.audio.ErrorMessage(), "Recorder already closed");
    EXPECT_FALSE(rig.Rec().HasFile());
    EXPECT_FALSE(std::filesystem::exists(rig.File("never.wav")));
}

// Messages carry the handle of the device they came from, and the recorder must compare it with
// the one now open. The header alone is no proof, as the late message below passes a header of the
// running recorder together with the old handle.
TEST(Recorder, NotificationsOfADeviceClosedSinceCountForNothing) {
    Rig rig;
    Events e;
    Listen(rig, e);
    auto& rec = rig.Rec();
    rec.CreateWaveFile("");
    rec.SetTriggered(true);
    // First device: a buffer is filled, then the device is stopped before the loop ran.
    // Stop hands that buffer out once; its notifications, still queued, are stale.
    ASSERT_TRUE(rec.Start());
    const platform::WaveInHandle first = rec.DeviceHandle();
    rig.sound.advance(Rig::kFrames);
    rec.Stop();
    ASSERT_EQ(e.count, 1);
    ASSERT_TRUE(rec.Start());
    // The whole test rests on the two handles being different; with equal ones an old message
    // could not be told from a new one.
    ASSERT_NE(rec.DeviceHandle(), first);
    Pump();
    EXPECT_TRUE(rec.DeviceActive());
    EXPECT_EQ(e.count, 1);
    // A late data notification from the first device, and a late re-queue request.
    platform::post(rig.audio.ComponentWindow(), platform::MM_WIM_DATA, first,
                   reinterpret_cast<std::intptr_t>(rec.Header(0)));
    const auto adds = rig.sound.calls("waveInAddBuffer");
    platform::post(rec.RecorderWindow(), platform::MM_WIM_DATA, first, 0);
    Pump();
    EXPECT_EQ(e.count, 1);
    // The late request must not queue a buffer on the second device, which already holds it.
    EXPECT_EQ(rig.sound.calls("waveInAddBuffer"), adds);
    // The second device's data come through from its own first frame.
    rig.Buffers(2);
    // One block from the first device, handed out by its Stop, and two from the second.
    ASSERT_EQ(e.count, 3);
    ExpectRampFrames(std::vector<std::uint8_t>(e.left.begin() + Rig::kBytes, e.left.end()), 0,
                     "second device");
}

// The handler closes the device and opens another before it returns. The recorder then goes on
// with a block of the old device and must not queue it on the new one, although a device is open
// again.
TEST(Recorder, RestartInsideOnRecordIsNotFedByTheOldDevicesRequest) {
    Rig rig;
    int events = 0;
    rig.audio.OnRecord = [&](audio::TAudio& a, std::uint8_t*, std::uint8_t*, std::uint16_t) {
        if (++events == 1) {
            a.Recorder().Stop();
            EXPECT_TRUE(a.Recorder().Start()) << a.ErrorMessage();
        }
    };
    rig.Rec().CreateWaveFile("");
    rig.Rec().SetTriggered(true);
    ASSERT_TRUE(rig.Rec().Start());
    rig.Buffers(1);
    rig.Buffers(6);
    EXPECT_TRUE(rig.Rec().IsOpen()) << rig.audio.ErrorMessage();
    // One event from the first device and six from the second: each buffer of the new device came
    // through once.
    EXPECT_EQ(events, 7);
}

// One fault and the state it must leave behind. The stage says where the fault shows: within
// Start, when the first handled block is queued again, or within Stop.
struct FailureCase {
    const char* name;
    const char* operation;
    // The first call that fails, counted from 1. Start queues four buffers, so for waveInAddBuffer
    // calls 1 and 3 belong to Start and call 5 is the first re-queue.
    std::uint64_t from_call;
    enum Stage { kStart, kRequeue, kStop } stage;
    const char* message;
    // Whether the platform's own text for the error code follows the message, after a space.
    bool with_reason;
    bool open_after;
    bool file_finished;  // else still open with size fields 0
};

// Runs each fault in three steps: provoke it, check message, device and file, then clear the fault
// and check that one more Stop brings the recorder back to rest.
TEST(Recorder, EveryFailureLeavesItsTextAndAConsistentState) {
    using S = FailureCase;
    static const FailureCase cases[] = {
        {"device cannot be opened", "waveInOpen", 1, S::kStart, "Could not open the input device for recording: ", true, false, false},
        {"a header cannot be prepared", "waveInPrepareHeader", 3, S::kStart, "Error preparing header for recording: ", true, false, false},
        {"first buffer cannot be queued", "waveInAddBuffer", 1, S::kStart, "Error adding next input buffer", false, false, true},
        {"third buffer cannot be queued", "waveInAddBuffer", 3, S::kStart, "Error adding next input buffer", false, false, true},
        {"recording cannot be started", "waveInStart", 1, S::kStart, "Error starting wave record: ", true, false, false},
        {"a buffer cannot be queued again", "waveInAddBuffer", 5, S::kRequeue, "Error adding input buffer", true, false, true},
        {"device cannot be reset", "waveInReset", 1, S::kStop, "Error in waveInReset", false, true, true},
        {"a header cannot be unprepared", "waveInUnprepareHeader", 2, S::kStop, "Error in waveInUnprepareHeader", true, true, true},
        {"device cannot be closed", "waveInClose", 1, S::kStop, "Error closing input device", false, true, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        const platform::MMRESULT code = platform::MMSYSERR_NOTENABLED;
        rig.sound.fail(c.operation, code, c.from_call);
        rec.CreateWaveFile(rig.File("f.wav"));
        rec.SetTriggered(true);
        bool result = rec.Start();
        EXPECT_EQ(result, c.stage != S::kStart) << c.name;
        Pump();
        // One block is enough: it is written and reported, and queuing it again is the fifth call.
        if (c.stage == S::kRequeue) rig.Buffers(1);
        if (c.stage == S::kStop) {
            // Gives the file some data first, so that finishing it despite the failed Stop can be
            // seen.
            rig.Buffers(1);
            EXPECT_FALSE(rec.Stop()) << c.name;
        }
        const std::string reason = rig.sound.waveInGetErrorTextA(code);
        // With an empty text, the cases with a reason could not show that the reason was appended.
        ASSERT_FALSE(reason.empty());
        // Some messages already end in a space, so the expected text then has two before the
        // reason.
        const std::string want = c.with_reason ? std::string(c.message) + " " + reason : c.message;
        EXPECT_EQ(rig.audio.ErrorMessage(), want) << c.name;
        EXPECT_EQ(rec.IsOpen(), c.open_after) << c.name;
        EXPECT_EQ(rec.HasFile(), !c.file_finished) << c.name;
        // A take that never started never got its file's name.
        const bool started = c.stage != S::kStart;
        if (!started) {
            EXPECT_FALSE(std::filesystem::exists(rig.File("f.wav"))) << c.name;
        } else if (c.file_finished) {
            const auto b = ReadFile(rig.File("f.wav"));
            ExpectFinished(b, c.name);
        } else {
            EXPECT_EQ(LE32(ReadFile(rig.File("f.wav")), 40), 0u) << c.name;
        }
        // The next Stop ends it all once the card behaves.
        rig.sound.clear_faults();
        // Also succeeds where the device is closed already. After a failed Start that still holds
        // its file, this call drops the file.
        EXPECT_TRUE(rec.Stop()) << c.name;
        EXPECT_FALSE(rec.IsOpen()) << c.name;
        EXPECT_FALSE(rec.HasFile()) << c.name;
        if (started) ExpectFinished(ReadFile(rig.File("f.wav")), c.name);
        else EXPECT_FALSE(std::filesystem::exists(rig.File("f.wav"))) << c.name;
    }
}

// Two failures in a row: queuing fails, and the stop that follows from it fails too. The message
// must stay that of the first, which is why the faults use different codes and so different texts.
TEST(Recorder, ARequeueFailureIsReportedAlsoWhenItsStopCannotCloseTheDevice) {
    struct Case {
        const char* name;
        const char* operation;
    };
    static const Case cases[] = {
        {"the reset fails", "waveInReset"},
        {"unpreparing fails", "waveInUnprepareHeader"},
        {"closing fails", "waveInClose"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        // The start queues four buffers; the fifth call is the first re-queue.
        rig.sound.fail("waveInAddBuffer", platform::MMSYSERR_NOTENABLED, 5);
        rig.sound.fail(c.operation, platform::MMSYSERR_NOMEM);
        rig.StartRecording("f.wav");
        EXPECT_FALSE(rec.Failed()) << c.name;
        // One handled block sets off both failures, with no call to Stop from the test.
        rig.Buffers(1);
        EXPECT_TRUE(rec.Failed()) << c.name;
        // The device could not be closed, and the recorder does not pretend it was.
        EXPECT_TRUE(rec.IsOpen()) << c.name;
        EXPECT_EQ(rig.audio.ErrorMessage(),
                  "Error adding input buffer " + rig.sound.waveInGetErrorTextA(platform::MMSYSERR_NOTENABLED))
            << c.name;
        // The file is finished even though the device stays open, so the take does not depend on a
        // later Stop.
        EXPECT_FALSE(rec.HasFile()) << c.name;
        ExpectFinished(ReadFile(rig.File("f.wav")), c.name);
        rig.sound.clear_faults();
        EXPECT_TRUE(rec.Stop()) << c.name;
        EXPECT_FALSE(rec.IsOpen()) << c.name;
        // A new start begins without the old failure.
        rec.CreateWaveFile("");
        ASSERT_TRUE(rec.Start()) << c.name;
        EXPECT_FALSE(rec.Failed()) << c.name;
        rec.Stop();
    }
}

// The limit stops the recording from inside the loop, where no caller sees a return value. A
// failure to close must therefore show in Failed() and the message, next to LimitReached().
TEST(Recorder, AStopAtTheFrameLimitThatCannotCloseTheDeviceFailsTheTake) {
    struct Case {
        const char* name;
        const char* operation;
        const char* message;
    };
    static const Case cases[] = {
        {"the reset fails", "waveInReset", "Error in waveInReset"},
        {"unpreparing fails", "waveInUnprepareHeader", "Error in waveInUnprepareHeader "},
        {"closing fails", "waveInClose", "Error closing input device"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        // 517 frames: two whole blocks and 5 frames of the third.
        rec.SetMaxFrames(2 * Rig::kFrames + 5);
        rig.sound.fail(c.operation, platform::MMSYSERR_NOMEM);
        rig.StartRecording("f.wav");
        rig.Buffers(3);
        EXPECT_TRUE(rec.LimitReached()) << c.name;
        EXPECT_TRUE(rec.Failed()) << c.name;
        // Compares the beginning only, since one of the messages goes on with the platform's
        // reason.
        EXPECT_EQ(rig.audio.ErrorMessage().rfind(c.message, 0), 0u) << c.name << ": " << rig.audio.ErrorMessage();
        // 517 * 4 = 2068 bytes: the failed close costs the take none of its frames.
        EXPECT_EQ(DataOf(ReadFile(rig.File("f.wav"))).size(), (2u * Rig::kFrames + 5) * 4) << c.name;
        rig.sound.clear_faults();
        EXPECT_TRUE(rec.Stop()) << c.name;
    }
}

// Changing the format changes the size of a block, so new buffers are due. They must not replace
// the old ones while the device still has those.
TEST(Recorder, AFormatChangedWhileAFailedCloseLeftTheDeviceOpenTakesEffectOnceItIsClosed) {
    // The device may still hold the recorder's buffers and write into them: they must
    // outlive it, and the next take is of the new format.
    static const char* const operations[] = {"waveInReset", "waveInUnprepareHeader", "waveInClose"};
    for (const char* operation : operations) {
        Rig rig;
        auto& rec = rig.Rec();
        rig.StartRecording("first.wav");
        rig.Buffers(1);
        rig.sound.fail(operation, platform::MMSYSERR_NOMEM);
        EXPECT_FALSE(rec.Stop()) << operation;
        rig.sound.clear_faults();
        // Set while the old device is still open with its 16-bit buffers.
        rec.SetBitsPerSample(TBPS::_8);
        // A device whose reset failed goes on filling what it holds.
        rig.sound.advance(4 * Rig::kFrames);
        Pump();
        // This start has to close the old device before it can open one in the new format.
        rig.StartRecording("second.wav");
        rig.Buffers(2);
        ASSERT_TRUE(rec.Stop()) << operation;
        const auto b = ReadFile(rig.File("second.wav"));
        ExpectFinished(b, operation);
        // Byte 34 of a PCM WAV header is the low byte of the bits per sample.
        EXPECT_EQ(b[34], 8) << operation << ": bits per sample";
        // Two blocks of 256 frames at 2 bytes each, as 8-bit stereo takes half of what 16-bit
        // does: 1024 bytes.
        EXPECT_EQ(DataOf(b).size(), 2u * Rig::kFrames * 2) << operation;
    }
}

// DescribeDevice opens the device to ask about it. If it cannot close it again, the next Start
// finds a device open that belongs to no take, and has to close it or report why it cannot.
TEST(Recorder, AStartAfterAProbeWhoseCloseFailedClosesTheDeviceFirstOrNamesWhatFailed) {
    struct Case {
        const char* name;
        // How many resets fail, from the first on. With one, the probe uses it up and the reset
        // made by Start succeeds.
        std::uint64_t failing_resets;
        bool starts;
    };
    static const Case cases[] = {
        {"the reset fails once", 1, true},
        {"every reset fails", UINT64_MAX, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& rec = rig.Rec();
        rig.sound.fail("waveInReset", platform::MMSYSERR_NOMEM, 1, c.failing_resets);
        std::string name, description;
        // The description is delivered although the close failed, so the caller learns of the open
        // device only from IsOpen or the next Start.
        ASSERT_TRUE(rig.audio.DescribeDevice(name, description)) << c.name;
        EXPECT_TRUE(rec.IsOpen()) << c.name << ": the probe could not close it";
        rec.CreateWaveFile(rig.File("f.wav"));
        rec.SetTriggered(true);
        EXPECT_EQ(rec.Start(), c.starts) << c.name << ": " << rig.audio.ErrorMessage();
        if (!c.starts) {
            EXPECT_EQ(rig.audio.ErrorMessage(), "Error in waveInReset") << c.name;
            rig.sound.clear_faults();
            EXPECT_TRUE(rec.Stop()) << c.name;
            // No recording took place in this case, so there is no take to check.
            continue;
        }
        Pump();
        rig.Buffers(2);
        EXPECT_TRUE(rec.Stop()) << c.name;
        // The take starts at frame 0 of a freshly opened device, with nothing left over from the
        // probe.
        EXPECT_EQ(ExpectRampFrames(DataOf(ReadFile(rig.File("f.wav"))), 0, c.name), 2u * Rig::kFrames) << c.name;
    }
}

// The mapper is device -1, which lets the platform choose. Any other negative number is passed on
// as it is and refused by the platform with its error for a bad device number.
TEST(Recorder, NegativeDeviceIdOtherThanTheMapperFailsWithThePlatformsReason) {
    Rig rig;
    rig.audio.SetAudioDeviceID(-5);
    EXPECT_FALSE(rig.Rec().Start());
    const std::string reason = rig.sound.waveInGetErrorTextA(platform::MMSYSERR_BADDEVICEID);
    // The two spaces are right: the message ends in one, and another is put before the reason.
    EXPECT_EQ(rig.audio.ErrorMessage(), "Could not open the input device for recording:  " + reason);
}

// The card goes away in the middle of a take. The recorder notices when a buffer cannot be queued
// any more, and ends the take as it does for any failed re-queue: device closed, file finished,
// Failed() set.
TEST(Recorder, UnpluggedDeviceEndsTheRecordingWithAFinishedFile) {
    Rig rig;
    Events e;
    Listen(rig, e);
    rig.StartRecording("unplug.wav");
    rig.Buffers(2);
    rig.sound.unplug(rig.Rec().DeviceHandle());
    Pump();
    EXPECT_FALSE(rig.Rec().IsOpen());
    EXPECT_TRUE(rig.Rec().Failed());
    EXPECT_EQ(rig.audio.ErrorMessage(),
              "Error adding input buffer " + rig.sound.waveInGetErrorTextA(platform::MMSYSERR_NODRIVER));
    const auto b = ReadFile(rig.File("unplug.wav"));
    ExpectFinished(b, "unplug.wav");
    // The two blocks handled before the card went away are kept.
    EXPECT_EQ(DataOf(b).size(), 2u * Rig::kBytes);
}

// Lost input alone is no failure: the device stays open and the blocks after it are reported as
// usual. The loss shows in the card's count of lost frames.
TEST(Recorder, OverrunLosesInputButTheRecordingGoesOn) {
    Rig rig;
    Events e;
    Listen(rig, e);
    rig.StartRecording("overrun.wav");
    rig.Buffers(1);
    rig.sound.overrun(rig.Rec().DeviceHandle(), 100);
    rig.Buffers(2);
    EXPECT_EQ(e.count, 3);
    EXPECT_TRUE(rig.Rec().IsOpen());
    EXPECT_EQ(rig.sound.lost_input_frames(), 100u);
}

}  // namespace
