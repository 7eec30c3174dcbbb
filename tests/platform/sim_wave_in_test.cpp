// The simulated card's wave-in devices: exact data, the notification contract and
// the result codes the audio component relies on.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/capture_slack.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/platform/sim_capture.h"
#include "tests/support/cards.h"
#include "tests/support/message_log.h"

namespace {

using namespace platform;
using platform::sim::Pace;
using platform::sim::SimSoundSystem;
using test_support::Buffers;
using test_support::deliver;
using test_support::MessageLog;
namespace cards = test_support::cards;

// The ramp's value of one channel at device frame n, as raw sample bits.
std::uint32_t ramp_value(std::uint64_t n, unsigned channel, unsigned bits) {
    // The second channel runs half the range ahead, so channels swapped or copied would show: at 8
    // bits frame 200 is 200 on channel 0 and (200 + 128) % 256 = 72 on channel 1.
    if (bits == 8) return std::uint32_t((n + (channel ? 128 : 0)) % 256);
    return std::uint32_t((n + (channel ? 32768 : 0)) % 65536);
}

// Gives the stored bits without sign, to be compared directly with ramp_value(). Nothing checks
// the index, so the caller must keep frame and channel inside the buffer.
std::uint32_t sample_at(const WaveHeader& h, std::size_t frame, unsigned channel,
                        unsigned channels, unsigned bits) {
    // Through plain char a byte above 127 could turn negative and spoil both the comparison and
    // the OR below.
    const auto* p = reinterpret_cast<const unsigned char*>(h.data);
    // Samples are interleaved by frame and stored low byte first: stereo frame 2, channel 1 is
    // sample 5, which at 16 bits is bytes 10 and 11.
    const std::size_t i = frame * channels + channel;
    if (bits == 8) return p[i];
    return p[2 * i] | (p[2 * i + 1] << 8);
}

// One format and buffer size to run the ramp through. ramp_start goes into the card and is also
// the first frame number the test expects.
struct RampCase {
    const char* name;
    unsigned channels;
    unsigned bits;
    std::uint64_t ramp_start;
    std::uint32_t buffer_frames;
};

// Starting at 65000, the 16-bit ramp wraps 536 frames in, which is frame 203 of the second
// 333-frame buffer; starting at 200, the 8-bit one wraps 56 frames in, inside the first 64-frame
// buffer.
const RampCase ramp_cases[] = {
    {"8-bit mono", 1, 8, 0, 100},
    {"8-bit stereo", 2, 8, 0, 77},
    {"16-bit mono", 1, 16, 0, 1000},
    {"16-bit stereo across the 16-bit wrap", 2, 16, 65000, 333},
    {"8-bit stereo with a ramp start", 2, 8, 200, 64},
};

// Keeps four buffers circulating until at least 40 have come back, and follows one frame counter
// through them all, so a frame dropped or repeated anywhere shifts the comparisons after it.
TEST(SimWaveIn, RampIsBitExactAcrossManyBuffersAndRequeues) {
    for (const RampCase& c : ramp_cases) {
        SimSoundSystem sys(cards::ramp_card(Pace::manual, c.ramp_start));
        MessageLog log;
        WaveInHandle h = 0;
        ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(c.channels, c.bits, 11025), log.handle()),
                  MMSYSERR_NOERROR) << c.name;
        const std::uint32_t block = c.channels * c.bits / 8;
        Buffers buffers(4, std::size_t(c.buffer_frames) * block);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(i)), MMSYSERR_NOERROR) << c.name;
            ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(i)), MMSYSERR_NOERROR) << c.name;
        }
        ASSERT_EQ(sys.waveInStart(h), MMSYSERR_NOERROR) << c.name;

        std::uint64_t frame = c.ramp_start;
        std::size_t returned = 0;
        std::size_t mismatches = 0;
        while (returned < 40) {
            // Buffers can complete in the middle of a step: with 100 frames each, the third step
            // reaches frame 111 and leaves 11 frames in the next buffer.
            sys.advance(37);  // not a divisor of any buffer size
            deliver();
            for (const Message& m : log.of(MM_WIM_DATA)) {
                WaveHeader* hdr = Buffers::from(m);
                EXPECT_EQ(hdr->bytes_recorded, c.buffer_frames * block) << c.name;
                // Buffers are queued again in the order they come back, so the return order stays
                // 0, 1, 2, 3, 0 and so on.
                EXPECT_EQ(hdr, buffers.get(returned % 4)) << c.name << ": out of order";
                for (std::uint32_t f = 0; f < c.buffer_frames; ++f, ++frame)
                    for (unsigned ch = 0; ch < c.channels; ++ch)
                        if (sample_at(*hdr, f, ch, c.channels, c.bits) != ramp_value(frame, ch, c.bits))
                            ++mismatches;
                ++returned;
                // The samples must be compared before this call, since the device may write into
                // the buffer once it is queued again. The header stays prepared, so no second
                // prepare is needed.
                ASSERT_EQ(sys.waveInAddBuffer(h, hdr), MMSYSERR_NOERROR) << c.name;
            }
            // Messages already handled must go, or the next round would count the same buffers
            // again.
            log.clear();
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
        // The four buffers are still queued here, and a close is refused with WAVERR_STILLPLAYING
        // until a reset has returned them.
        EXPECT_EQ(sys.waveInReset(h), MMSYSERR_NOERROR) << c.name;
        deliver();
        EXPECT_EQ(sys.waveInClose(h), MMSYSERR_NOERROR) << c.name;
        deliver();
    }
}

TEST(SimWaveIn, FramesWithNoBufferQueuedWaitInTheSlackAndFillTheNextBuffersInOrder) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, WAVE_MAPPER, cards::pcm_format(1, 16, 8000), log.handle()), 0u);
    Buffers buffers(1, 200);  // 100 frames
    ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(0)), 0u);
    ASSERT_EQ(sys.waveInStart(h), 0u);
    sys.advance(250);  // nothing queued
    EXPECT_EQ(sys.lost_input_frames(), 0u);
    // Each buffer queued takes the oldest waiting frames at once, then the new ones.
    for (std::uint32_t first : {0u, 100u, 200u}) {
        // The 250 waiting frames fill the first two buffers without any further time passing. The
        // third gets the remaining 50 and is complete only after 50 more, holding frames 200 to
        // 299.
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
        if (first == 200) sys.advance(50);
        deliver();
        ASSERT_EQ(log.of(MM_WIM_DATA).size(), first / 100 + 1) << first;
        EXPECT_EQ(sample_at(buffers[0], 0, 0, 1, 16), first);
        EXPECT_EQ(sample_at(buffers[0], 99, 0, 1, 16), first + 99);
    }
    EXPECT_EQ(sys.lost_input_frames(), 0u);
    ASSERT_EQ(sys.waveInReset(h), 0u);
    ASSERT_EQ(sys.waveInClose(h), 0u);
}

TEST(SimWaveIn, FramesBeyondTheSlackAreLostAndTheRampCountsThem) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, WAVE_MAPPER, cards::pcm_format(1, 16, 8000), log.handle()), 0u);
    Buffers buffers(1, 16000);  // 8000 frames, a second
    ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(0)), 0u);
    ASSERT_EQ(sys.waveInStart(h), 0u);
    const std::uint64_t slack = std::uint64_t{kCaptureSlackSeconds} * 8000;
    sys.advance(slack + 500);  // nothing queued for longer than the slack holds
    EXPECT_EQ(sys.lost_input_frames(), 500u);
    for (std::uint64_t second = 0; second < kCaptureSlackSeconds; ++second) {
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
        deliver();
        EXPECT_EQ(sample_at(buffers[0], 0, 0, 1, 16), ramp_value(second * 8000, 0, 16)) << second;
        EXPECT_EQ(sample_at(buffers[0], 7999, 0, 1, 16), ramp_value(second * 8000 + 7999, 0, 16)) << second;
    }
    // The slack has been handed over; what comes now follows the lost frames.
    ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
    sys.advance(8000);
    deliver();
    // The oldest frames were kept and the 500 that found the slack full were dropped. The ramp
    // counted on over them, so the next sample shows the gap: slack + 500 rather than slack.
    EXPECT_EQ(sample_at(buffers[0], 0, 0, 1, 16), ramp_value(slack + 500, 0, 16));
    EXPECT_EQ(sys.lost_input_frames(), 500u);
    // What waits in the slack at a reset is the owner's to take: a buffer queued after
    // it comes back at once with the next of it, then empty; what the owner leaves there
    // at the close is not lost.
    log.clear();
    sys.advance(300);
    ASSERT_EQ(sys.waveInReset(h), 0u);
    deliver();
    ASSERT_EQ(log.of(MM_WIM_DATA).size(), 0u) << "nothing was queued";
    for (const std::uint32_t frames : {300u, 0u}) {
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
        // The flag is checked without deliver(): the buffer is already done when waveInAddBuffer
        // returns. The first takes the 300 waiting frames, 600 bytes, and the second finds nothing
        // left.
        EXPECT_TRUE(buffers[0].flags & WHDR_DONE) << frames;
        EXPECT_EQ(buffers[0].bytes_recorded, frames * 2);
        if (frames > 0) {
            EXPECT_EQ(sample_at(buffers[0], 0, 0, 1, 16), ramp_value(slack + 500 + 8000, 0, 16));
        }
    }
    sys.advance(300);
    ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
    // The same header can be added twice in a row only because the first call has already given it
    // back.
    ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u) << "came back at once";
    sys.advance(100);
    ASSERT_EQ(sys.waveInReset(h), 0u);
    ASSERT_EQ(sys.waveInClose(h), 0u);
    EXPECT_EQ(sys.lost_input_frames(), 500u);
}

TEST(SimWaveIn, NotificationsComeInOrderAndResetReturnsThePartialBufferWithItsBytes) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(2, 16, 11025), log.handle()), 0u);
    Buffers buffers(3, 400);  // 100 frames each
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(i)), 0u);
    }
    sys.advance(1000);  // not started: nothing moves
    ASSERT_EQ(sys.waveInStart(h), 0u);
    // 150 frames fill buffer 0 with 400 bytes and half of buffer 1 with 200; buffer 2 is untouched
    // and comes back from the reset with 0 bytes.
    sys.advance(150);
    ASSERT_EQ(sys.waveInReset(h), 0u);
    ASSERT_EQ(sys.waveInClose(h), 0u);
    // Nothing is delivered until after the close, so the whole sequence is waiting by now and must
    // still arrive in the order the calls caused it.
    deliver();

    const auto& m = log.messages();
    ASSERT_EQ(m.size(), 5u);
    const std::uint32_t expected[] = {MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_DATA, MM_WIM_CLOSE};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m[i].message, expected[i]) << "message " << i;
        EXPECT_EQ(m[i].wparam, h) << "message " << i;
    }
    EXPECT_EQ(Buffers::from(m[1]), buffers.get(0));
    EXPECT_EQ(Buffers::from(m[2]), buffers.get(1));
    EXPECT_EQ(Buffers::from(m[3]), buffers.get(2));
    EXPECT_EQ(buffers[0].bytes_recorded, 400u);
    EXPECT_EQ(buffers[1].bytes_recorded, 200u);
    EXPECT_EQ(buffers[2].bytes_recorded, 0u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(buffers[i].flags & WHDR_DONE) << i;
        EXPECT_FALSE(buffers[i].flags & WHDR_INQUEUE) << i;
    }
    // Frame 49 of buffer 1 is device frame 149, which also shows that the 1000 frames of time
    // before the start did not move the ramp.
    EXPECT_EQ(sample_at(buffers[1], 49, 0, 2, 16), 149u);  // the partial one holds real data
}

TEST(SimWaveIn, HandlesAreNeverReusedAndStaleNotificationsCarryTheOldHandle) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    // One set for wave-in, wave-out and mixer handles, so a number used by one kind may not turn
    // up in another either.
    std::set<std::uint32_t> seen;
    WaveInHandle first = 0;
    ASSERT_EQ(sys.waveInOpen(&first, 0, cards::pcm_format(1, 8, 11025), log.handle()), 0u);
    Buffers buffers(1, 50);
    ASSERT_EQ(sys.waveInPrepareHeader(first, buffers.get(0)), 0u);
    ASSERT_EQ(sys.waveInAddBuffer(first, buffers.get(0)), 0u);
    // The device was never started, yet the reset still returns the queued buffer with its
    // MM_WIM_DATA.
    ASSERT_EQ(sys.waveInReset(first), 0u);
    ASSERT_EQ(sys.waveInClose(first), 0u);
    seen.insert(first);
    WaveInHandle second = 0;  // opened before the owner saw anything of the first
    ASSERT_EQ(sys.waveInOpen(&second, 0, cards::pcm_format(1, 8, 11025), log.handle()), 0u);
    EXPECT_TRUE(seen.insert(second).second);
    for (int i = 0; i < 5; ++i) {
        WaveOutHandle o = 0;
        MixerHandle mx = 0;
        // Opened with callback 0, these post nothing into the log, which is why it ends with four
        // messages.
        ASSERT_EQ(sys.waveOutOpen(&o, 0, cards::pcm_format(1, 8, 11025), 0), 0u);
        ASSERT_EQ(sys.mixerOpen(&mx, 0, 0), 0u);
        EXPECT_TRUE(seen.insert(o).second) << "wave-out handle reused";
        EXPECT_TRUE(seen.insert(mx).second) << "mixer handle reused";
        ASSERT_EQ(sys.waveOutClose(o), 0u);
        ASSERT_EQ(sys.mixerClose(mx), 0u);
    }
    deliver();
    const auto& m = log.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].message, MM_WIM_OPEN);
    EXPECT_EQ(m[1].message, MM_WIM_DATA);
    EXPECT_EQ(m[2].message, MM_WIM_CLOSE);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m[i].wparam, first) << i;
    EXPECT_EQ(m[3].message, MM_WIM_OPEN);
    EXPECT_EQ(m[3].wparam, second);
    EXPECT_EQ(sys.waveInClose(second), 0u);
    EXPECT_EQ(sys.waveInClose(first), MMSYSERR_INVALHANDLE);
}

TEST(SimWaveIn, FastPaceDeliversEachBufferAsSoonAsItIsQueuedAfterStart) {
    SimSoundSystem sys(cards::ramp_card(Pace::fast));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, 44100), log.handle()), 0u);
    Buffers buffers(2, 2000);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(i)), 0u);
    }
    deliver();
    EXPECT_TRUE(log.of(MM_WIM_DATA).empty()) << "data before start";
    ASSERT_EQ(sys.waveInStart(h), 0u);
    deliver();
    ASSERT_EQ(log.of(MM_WIM_DATA).size(), 2u);
    // No advance() is needed at this pace. Each 2000-byte buffer holds 1000 frames, so the third
    // starts at frame 2000, with none skipped while nothing was queued.
    ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), 0u);
    deliver();
    ASSERT_EQ(log.of(MM_WIM_DATA).size(), 3u);
    EXPECT_EQ(buffers[0].bytes_recorded, 2000u);
    EXPECT_EQ(sample_at(buffers[0], 0, 0, 1, 16), 2000u);  // frames 2000.. after two buffers
    EXPECT_EQ(sys.lost_input_frames(), 0u);
    // No reset is needed here, since each buffer has come back and the queue is empty.
    EXPECT_EQ(sys.waveInClose(h), 0u);
}

// One misuse and the code it must give. call gets a fresh card with one device open but not
// started, and a 64-byte buffer whose header is not yet prepared.
struct CodeCase {
    const char* name;
    std::function<MMRESULT(SimSoundSystem&, WaveInHandle open, Buffers&)> call;
    MMRESULT expected;
};

TEST(SimWaveIn, RefusesWhatTheComponentMustNotDoWithTheRightCode) {
    const auto fmt = cards::pcm_format(1, 16, 11025);
    auto with = [](std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
        WaveFormat f = cards::pcm_format(channels, bits, rate);
        f.nChannels = channels;
        return f;
    };
    const CodeCase cases[] = {
        {"device id beyond the devices", [&](SimSoundSystem& s, WaveInHandle, Buffers&) {
             WaveInHandle h; return s.waveInOpen(&h, 1, fmt, 0); }, MMSYSERR_BADDEVICEID},
        {"negative device id other than the mapper", [&](SimSoundSystem& s, WaveInHandle, Buffers&) {
             WaveInHandle h; return s.waveInOpen(&h, -2, fmt, 0); }, MMSYSERR_BADDEVICEID},
        {"12 bits", [&](SimSoundSystem& s, WaveInHandle, Buffers&) {
             WaveInHandle h; return s.waveInOpen(&h, 0, with(1, 12, 11025), 0); }, WAVERR_BADFORMAT},
        {"3 channels", [&](SimSoundSystem& s, WaveInHandle, Buffers&) {
             WaveInHandle h; return s.waveInOpen(&h, 0, with(3, 16, 11025), 0); }, WAVERR_BADFORMAT},
        {"rate 0", [&](SimSoundSystem& s, WaveInHandle, Buffers&) {
             WaveInHandle h; return s.waveInOpen(&h, 0, with(1, 16, 0), 0); }, WAVERR_BADFORMAT},
        {"add of an unprepared header", [](SimSoundSystem& s, WaveInHandle h, Buffers& b) {
             return s.waveInAddBuffer(h, b.get(0)); }, WAVERR_UNPREPARED},
        {"close while a buffer is queued", [](SimSoundSystem& s, WaveInHandle h, Buffers& b) {
             // The device is not started, so the buffer stays queued.
             s.waveInPrepareHeader(h, b.get(0));
             s.waveInAddBuffer(h, b.get(0));
             return s.waveInClose(h); }, WAVERR_STILLPLAYING},
        {"unprepare while queued", [](SimSoundSystem& s, WaveInHandle h, Buffers& b) {
             s.waveInPrepareHeader(h, b.get(0));
             s.waveInAddBuffer(h, b.get(0));
             return s.waveInUnprepareHeader(h, b.get(0)); }, WAVERR_STILLPLAYING},
        {"start on a closed handle", [](SimSoundSystem& s, WaveInHandle h, Buffers&) {
             s.waveInClose(h);
             return s.waveInStart(h); }, MMSYSERR_INVALHANDLE},
        {"add on a handle never opened", [](SimSoundSystem& s, WaveInHandle, Buffers& b) {
             // The header is unprepared as well, so this also fixes that the handle is checked
             // before the header.
             return s.waveInAddBuffer(0, b.get(0)); }, MMSYSERR_INVALHANDLE},
        {"reset on a handle never opened", [](SimSoundSystem& s, WaveInHandle, Buffers&) {
             return s.waveInReset(0xFFFFFFF0u); }, MMSYSERR_INVALHANDLE},
    };
    for (const CodeCase& c : cases) {
        SimSoundSystem sys(cards::ramp_card(Pace::manual));
        WaveInHandle h = 0;
        ASSERT_EQ(sys.waveInOpen(&h, 0, fmt, 0), 0u) << c.name;
        Buffers buffers(1, 64);
        EXPECT_EQ(c.call(sys, h, buffers), c.expected) << c.name;
        // Results are not checked, as one case has closed the handle already. The reset must come
        // before buffers goes out of scope, because sys outlives it and may still hold the queued
        // header.
        sys.waveInReset(h);
        sys.waveInClose(h);
    }
}

TEST(SimWaveIn, ErrorTextsAreTheSharedStandardTexts) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    EXPECT_EQ(sys.waveInGetErrorTextA(WAVERR_BADFORMAT), standard_error_text(WAVERR_BADFORMAT));
    EXPECT_FALSE(sys.waveInGetErrorTextA(MMSYSERR_BADDEVICEID).empty());
}

}  // namespace
