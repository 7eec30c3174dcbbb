// The level control reads meters and reads and writes a line every 25 ms, and each
// write comes back as a change report: none of that may touch the heap. The global
// operator new counts every allocation of this process.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/audio.h"
#include "audio/mixer_settings.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/alloc_count/alloc_count.h"

namespace {

TEST(MixerLevelControlPath, ReadsWritesAndReportsWithoutAnyHeapAllocation) {
    platform::sim::CardDescription card = platform::sim::demo_card();
    card.pace = platform::sim::Pace::manual;
    platform::sim::SimSoundSystem sound(card);
    audio::TAudio audio(sound);
    audio::TMixerSettings& mixer = audio.Mixer();
    ASSERT_TRUE(mixer.Available());
    long reports = 0;
    audio.OnMixerChange = [&reports](audio::TMixerSettings&, std::uint16_t, std::uint16_t) {
        ++reports;
    };
    auto& loop = platform::MessageLoop::for_this_thread();

    // The microphone of the recording destination: volume, mute and a meter.
    auto step = [&](std::uint16_t volume) {
        std::uint16_t left = 0, right = 0;
        bool mute = false;
        std::uint8_t flags = 0;
        std::int32_t peak_left = 0, peak_right = 0;
        bool ok = mixer.GetMeter(1, 1, peak_left, peak_right);
        ok = mixer.GetControl(1, 1, left, right, mute, flags) && ok;
        // Both the volume and the mute change, so both writes are reported.
        ok = mixer.SetControl(1, 1, volume, volume, (volume & 1) != 0) && ok;
        loop.process_pending();
        return ok;
    };
    ASSERT_TRUE(step(1001));  // lets the queue and the handler reach their sizes

    const long reports_before = reports;
    const long before = test_support::allocation_count();
    bool all_ok = true;
    for (int i = 0; i < 400; ++i) all_ok = step(static_cast<std::uint16_t>(2000 + i)) && all_ok;
    const long allocations = test_support::allocation_count() - before;

    EXPECT_TRUE(all_ok);
    EXPECT_EQ(reports - reports_before, 800) << "volume and mute writes are each reported";
    EXPECT_EQ(allocations, 0);
}

}  // namespace
