// The simulated card's wave-out devices: playing at the pace, capabilities and volume.
#include <gtest/gtest.h>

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

// Time moves in device frames, so the steps of 99 and 101 put the test one frame before the end of
// the first buffer and then exactly at the end of the second.
TEST(SimWaveOut, WrittenBuffersArePlayedAtThePaceAndReturnedInOrder) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveOutHandle h = 0;
    ASSERT_EQ(sys.waveOutOpen(&h, WAVE_MAPPER, cards::pcm_format(2, 16, 22050), log.handle()), 0u);
    Buffers buffers(3, 400);  // 100 frames each
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(sys.waveOutPrepareHeader(h, buffers.get(i)), 0u);
        ASSERT_EQ(sys.waveOutWrite(h, buffers.get(i)), 0u);
    }
    // A header still in the queue is refused and not queued twice, which is why only three
    // MM_WOM_DONE are in the log at the end.
    EXPECT_EQ(sys.waveOutWrite(h, buffers.get(0)), WAVERR_STILLPLAYING);
    sys.advance(99);
    deliver();
    EXPECT_TRUE(log.of(MM_WOM_DONE).empty());
    sys.advance(101);
    deliver();
    ASSERT_EQ(log.of(MM_WOM_DONE).size(), 2u);
    // The third buffer has not played yet. The reset returns it with MM_WOM_DONE as if played, and
    // only then does the close succeed.
    EXPECT_EQ(sys.waveOutClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(sys.waveOutReset(h), 0u);
    ASSERT_EQ(sys.waveOutClose(h), 0u);
    deliver();
    const auto& m = log.messages();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].message, MM_WOM_OPEN);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i + 1].message, MM_WOM_DONE) << i;
        EXPECT_EQ(Buffers::from(m[i + 1]), buffers.get(i)) << i;
        EXPECT_TRUE(buffers[i].flags & WHDR_DONE) << i;
    }
    EXPECT_EQ(m[4].message, MM_WOM_CLOSE);
    for (const auto& msg : m) EXPECT_EQ(msg.wparam, h);
}

TEST(SimWaveOut, FastPaceReturnsEachBufferAtOnce) {
    SimSoundSystem sys(cards::ramp_card(Pace::fast));
    MessageLog log;
    WaveOutHandle h = 0;
    ASSERT_EQ(sys.waveOutOpen(&h, 0, cards::pcm_format(1, 8, 11025), log.handle()), 0u);
    Buffers buffers(1, 1000);
    ASSERT_EQ(sys.waveOutPrepareHeader(h, buffers.get(0)), 0u);
    // No advance() follows: at the fast pace a written buffer comes back without it, which leaves
    // the queue empty for the close.
    ASSERT_EQ(sys.waveOutWrite(h, buffers.get(0)), 0u);
    deliver();
    EXPECT_EQ(log.of(MM_WOM_DONE).size(), 1u);
    EXPECT_EQ(sys.waveOutClose(h), 0u);
}

TEST(SimWaveOut, CapabilitiesAndVolumeFollowTheCardByDeviceNumber) {
    auto card = cards::ramp_card(Pace::manual);
    card.wave_out[0].formats = WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16;
    card.wave_out[0].support = WAVECAPS_VOLUME | WAVECAPS_PITCH;
    card.wave_out[0].volume = 0x1234ABCDu;
    platform::sim::WaveOutDesc second;
    second.name = "A name much longer than thirty-one characters";
    second.volume_sticks = false;
    card.wave_out.push_back(second);
    SimSoundSystem sys(card);

    WaveOutCaps caps;
    // The mapper answers for device 0, so the caps and volume read through it are those set on
    // wave_out[0].
    ASSERT_EQ(sys.waveOutGetDevCapsA(WAVE_MAPPER, &caps), 0u);
    EXPECT_EQ(caps.product_name, "Test Out");
    EXPECT_EQ(caps.formats, WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16);
    EXPECT_EQ(caps.support, WAVECAPS_VOLUME | WAVECAPS_PITCH);
    ASSERT_EQ(sys.waveOutGetDevCapsA(1, &caps), 0u);
    // The name is cut to 31 characters, which with the closing zero fill the 32 of the Windows
    // structure.
    EXPECT_EQ(caps.product_name.size(), 31u);
    EXPECT_EQ(sys.waveOutGetDevCapsA(2, &caps), MMSYSERR_BADDEVICEID);

    std::uint32_t v = 0;
    ASSERT_EQ(sys.waveOutGetVolume(-1, &v), 0u);
    EXPECT_EQ(v, 0x1234ABCDu);
    ASSERT_EQ(sys.waveOutSetVolume(0, 0x00050006u), 0u);
    ASSERT_EQ(sys.waveOutGetVolume(0, &v), 0u);
    EXPECT_EQ(v, 0x00050006u);
    ASSERT_EQ(sys.waveOutSetVolume(1, 0x00050006u), 0u) << "accepted";
    ASSERT_EQ(sys.waveOutGetVolume(1, &v), 0u);
    // The second device takes the value and reports success, yet still reads as full volume,
    // because volume_sticks is false.
    EXPECT_EQ(v, 0xFFFFFFFFu) << "but does not stick";
    EXPECT_EQ(sys.waveOutGetVolume(2, &v), MMSYSERR_BADDEVICEID);
    // Only -1 stands for the mapper; other negative numbers are no device.
    EXPECT_EQ(sys.waveOutSetVolume(-3, 0), MMSYSERR_BADDEVICEID);
}

}  // namespace
