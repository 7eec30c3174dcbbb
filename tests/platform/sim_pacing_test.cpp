// Real-time pacing of the simulated card, checked as a ratio of frames to elapsed
// time with a generous tolerance, so that a loaded machine does not make it flaky.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/sim/sim_sound_system.h"
#include "tests/platform/sim_capture.h"
#include "tests/support/cards.h"
#include "tests/support/message_log.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;
using platform::sim::Pace;
using platform::sim::SimSoundSystem;
using test_support::Buffers;
using test_support::MessageLog;
using test_support::pump_until;
namespace cards = test_support::cards;
using Clock = std::chrono::steady_clock;

// Frames per second, used both to open the devices and to work out how many frames the elapsed
// time should have brought.
constexpr std::uint32_t rate = 8000;
constexpr std::uint32_t frames_per_buffer = 800;  // a tenth of a second

// Keeps four buffers circulating until ten have come back, which is 8000 frames or about one
// second of input.
TEST(SimPacing, RealtimeCaptureDeliversFramesAtTheSampleRate) {
    SimSoundSystem sys(cards::ramp_card(Pace::realtime));
    std::uint64_t frames = 0;
    WaveInHandle h = 0;
    Buffers buffers(4, frames_per_buffer * 2);
    MessageLog log;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, rate), log.handle()), 0u);
    // All four are queued before the start, which gives 0.4 seconds of reserve while the message
    // loop is busy.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(i)), 0u);
    }
    const auto start = Clock::now();
    ASSERT_EQ(sys.waveInStart(h), 0u);
    // Kept outside the predicate, which runs repeatedly and gets the whole log each time; without
    // it old messages would be counted and their buffers queued again.
    std::size_t seen = 0;
    ASSERT_TRUE(pump_until([&] {
        const auto data = log.of(MM_WIM_DATA);
        for (; seen < data.size(); ++seen) {
            WaveHeader* hdr = Buffers::from(data[seen]);
            frames += hdr->bytes_recorded / 2;
            // The buffer stays prepared and goes straight back into the queue, so that the input
            // does not run dry.
            sys.waveInAddBuffer(h, hdr);
        }
        return seen >= 10;
    }, std::chrono::seconds(10)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Ten buffers in exactly one second give 8000 / (1.0 * 8000) = 1. At 1.25 seconds the ratio is
    // 0.8, and at 0.8 seconds it is 1.25, both outside the bounds.
    const double ratio = double(frames) / (elapsed * rate);
    EXPECT_GT(ratio, 0.8) << frames << " frames in " << elapsed << " s";
    EXPECT_LT(ratio, 1.25) << frames << " frames in " << elapsed << " s";
    ASSERT_EQ(sys.waveInReset(h), 0u);
    ASSERT_EQ(sys.waveInClose(h), 0u);
}

// Eight buffers of 800 frames make 6400 frames, so the last should return after about 0.8 seconds.
// A stereo 8-bit frame takes 2 bytes, hence the buffer size.
TEST(SimPacing, RealtimePlaybackReturnsBuffersAtTheSampleRate) {
    SimSoundSystem sys(cards::ramp_card(Pace::realtime));
    MessageLog log;
    WaveOutHandle h = 0;
    ASSERT_EQ(sys.waveOutOpen(&h, 0, cards::pcm_format(2, 8, rate), log.handle()), 0u);
    Buffers buffers(8, frames_per_buffer * 2);
    // Output has no separate start call, so the clock must run from before the first write.
    const auto start = Clock::now();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_EQ(sys.waveOutPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveOutWrite(h, buffers.get(i)), 0u);
    }
    ASSERT_TRUE(pump_until([&] { return log.of(MM_WOM_DONE).size() == buffers.size(); },
                           std::chrono::seconds(10)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double ratio = double(buffers.size() * frames_per_buffer) / (elapsed * rate);
    EXPECT_GT(ratio, 0.8) << elapsed << " s";
    EXPECT_LT(ratio, 1.25) << elapsed << " s";
    ASSERT_EQ(sys.waveOutClose(h), 0u);
}

TEST(SimPacing, RealtimeResetReturnsThePartlyFilledBufferWithWhatHasArrived) {
    SimSoundSystem sys(cards::ramp_card(Pace::realtime));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, rate), log.handle()), 0u);
    Buffers buffers(2, frames_per_buffer * 2);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(sys.waveInPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveInAddBuffer(h, buffers.get(i)), 0u);
    }
    ASSERT_EQ(sys.waveInStart(h), 0u);
    ASSERT_TRUE(pump_until([&] { return !log.of(MM_WIM_DATA).empty(); }));
    // 50 ms at 8000 frames a second is 400 frames, half of the second buffer, so it should still
    // be partly filled at the reset.
    test_support::pump_for(std::chrono::milliseconds(50));  // at least 400 frames more
    ASSERT_EQ(sys.waveInReset(h), 0u);
    ASSERT_TRUE(pump_until([&] { return log.of(MM_WIM_DATA).size() == 2; }));
    EXPECT_EQ(buffers[0].bytes_recorded, frames_per_buffer * 2);
    EXPECT_GE(buffers[1].bytes_recorded, 400u * 2);
    // The upper bound admits a full buffer, since on a slow machine more than 50 ms may pass
    // before the reset.
    EXPECT_LE(buffers[1].bytes_recorded, frames_per_buffer * 2);
    // Both buffers were queued all along, so the ramp runs on without a gap.
    const auto* second = reinterpret_cast<const std::int16_t*>(buffers[1].data);
    // The first buffer took ramp values 0 to 799, so the second must begin with 800.
    EXPECT_EQ(second[0], std::int16_t(frames_per_buffer));
    ASSERT_EQ(sys.waveInClose(h), 0u);
}

// No buffer is ever queued and no message handle is given; the lost-frame counter is all the test
// watches.
TEST(SimPacing, InputWithNoBufferQueuedIsCountedAsLostOnceTheSlackIsFull) {
    SimSoundSystem sys(cards::ramp_card(Pace::realtime));
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 8, rate), 0), 0u);
    ASSERT_EQ(sys.waveInStart(h), 0u);
    // The slack holds five seconds first.
    ASSERT_TRUE(pump_until([&] { return sys.lost_input_frames() >= rate / 10; },
                           std::chrono::seconds(20)));
    // Closing a running device stops its thread; nothing is lost after that.
    ASSERT_EQ(sys.waveInClose(h), 0u);
    // Read after the close, so it is the final count. A thread still running would add about 1200
    // frames during the 150 ms that follow.
    const std::uint64_t lost = sys.lost_input_frames();
    test_support::pump_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sys.lost_input_frames(), lost);
}

}  // namespace
