// The simulated card's mixers: lines and controls, values, change notifications, and
// the closed loop from the recording lines to the recorded level and the peak meters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "platform/sim/sim_sound_system.h"
#include "tests/platform/sim_capture.h"
#include "tests/support/cards.h"
#include "tests/support/message_log.h"

namespace {

using namespace platform;
using platform::sim::Pace;
using platform::sim::SignalKind;
using platform::sim::SimSoundSystem;
using test_support::Buffers;
using test_support::deliver;
using test_support::MessageLog;
namespace cards = test_support::cards;

// Callers pass 0 as s for the destination line itself, 1 for the microphone and 2 for the line-in.
// The tests take a result of 0 to mean that the line has no such control.
std::uint32_t control_id(SimSoundSystem& sys, MixerHandle mx, std::uint32_t d, std::uint32_t s,
                         std::uint32_t type) {
    return cards::find_control(sys, mx, d, s, type);
}

TEST(SimMixer, DemoMixerListsDestinationsSourcesAndControlsWithUniqueIds) {
    SimSoundSystem sys(platform::sim::demo_card());
    ASSERT_EQ(sys.mixerGetNumDevs(), 1u);
    MixerCaps caps;
    ASSERT_EQ(sys.mixerGetDevCapsA(0, &caps), 0u);
    EXPECT_EQ(caps.destinations, 2u);
    EXPECT_FALSE(caps.product_name.empty());
    MixerHandle mx = 0;
    ASSERT_EQ(sys.mixerOpen(&mx, 0, 0), 0u);

    // Both sets span the whole mixer, so an id repeated under another destination is caught as
    // well as one repeated within a line.
    std::set<std::uint32_t> line_ids, control_ids;
    bool speakers = false, recording = false;
    for (std::uint32_t d = 0; d < caps.destinations; ++d) {
        MixerLine dest;
        dest.destination = d;
        ASSERT_EQ(sys.mixerGetLineInfoA(mx, &dest, MIXER_GETLINEINFOF_DESTINATION), 0u);
        speakers |= dest.component_type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        recording |= dest.component_type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        EXPECT_TRUE(line_ids.insert(dest.line_id).second) << dest.name;
        // Pass 0 looks at the destination line and pass s at its source s - 1, so a destination
        // with two connections gives three passes.
        for (std::uint32_t s = 0; s <= dest.connections; ++s) {
            // The copy carries the destination number that a source query needs; for pass 0 it
            // already is the line to examine.
            MixerLine line = dest;
            if (s > 0) {
                line.source = s - 1;
                ASSERT_EQ(sys.mixerGetLineInfoA(mx, &line, MIXER_GETLINEINFOF_SOURCE), 0u);
                EXPECT_TRUE(line_ids.insert(line.line_id).second) << line.name;
            }
            std::vector<MixerControl> controls(line.controls);
            ASSERT_EQ(sys.mixerGetLineControlsA(mx, line.line_id, line.controls, controls.data()), 0u);
            for (const auto& c : controls) {
                EXPECT_TRUE(control_ids.insert(c.control_id).second) << line.name;
                EXPECT_NE(c.control_id, 65535u);
            }
        }
        MixerLine beyond = dest;
        // Sources are numbered from 0, so the connection count is the first number past the end.
        beyond.source = dest.connections;
        EXPECT_EQ(sys.mixerGetLineInfoA(mx, &beyond, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
    }
    EXPECT_TRUE(speakers);
    EXPECT_TRUE(recording);
    // The recording destination's microphone and line-in have volume, mute and meter.
    for (std::uint32_t s : {1u, 2u}) {
        EXPECT_NE(control_id(sys, mx, 1, s, MIXERCONTROL_CONTROLTYPE_VOLUME), 0u) << s;
        EXPECT_NE(control_id(sys, mx, 1, s, MIXERCONTROL_CONTROLTYPE_MUTE), 0u) << s;
        EXPECT_NE(control_id(sys, mx, 1, s, MIXERCONTROL_CONTROLTYPE_PEAKMETER), 0u) << s;
    }
    MixerLine none;
    // The card has destinations 0 and 1, so 2 is the first invalid one.
    none.destination = 2;
    EXPECT_EQ(sys.mixerGetLineInfoA(mx, &none, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
    EXPECT_EQ(sys.mixerClose(mx), 0u);
    // The same query gave MIXERR_INVALLINE while the mixer was open. The closed handle is now
    // reported ahead of the bad line.
    EXPECT_EQ(sys.mixerGetLineInfoA(mx, &none, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALHANDLE);
}

// Two handles are open on one mixer, but just mx asked for messages. It must hear of four changes:
// one made through the other handle, two of its own and one from outside.
TEST(SimMixer, ValuesReadAndWriteByChannelCountAndEveryChangeIsNotified) {
    SimSoundSystem sys(platform::sim::demo_card());
    MessageLog log;
    MixerHandle mx = 0, other = 0;
    ASSERT_EQ(sys.mixerOpen(&mx, 0, log.handle()), 0u);
    ASSERT_EQ(sys.mixerOpen(&other, 0, 0), 0u);  // a second client without notifications
    const std::uint32_t vol = control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::uint32_t mute = control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_MUTE);

    const std::uint32_t lr[2] = {1000, 2000};
    // Written through one handle and read back through the other: the values belong to the mixer,
    // not to the handle.
    ASSERT_EQ(sys.mixerSetControlDetails(other, vol, 2, lr), 0u);
    std::uint32_t v[2] = {};
    ASSERT_EQ(sys.mixerGetControlDetailsA(mx, vol, 2, v), 0u);
    EXPECT_EQ(v[0], 1000u);
    EXPECT_EQ(v[1], 2000u);
    ASSERT_EQ(sys.mixerGetControlDetailsA(mx, vol, 1, v), 0u);
    EXPECT_EQ(v[0], 1000u) << "one channel reads the left value";
    const std::uint32_t one = 3000;
    ASSERT_EQ(sys.mixerSetControlDetails(mx, vol, 1, &one), 0u);
    ASSERT_EQ(sys.mixerGetControlDetailsA(mx, vol, 2, v), 0u);
    EXPECT_EQ(v[0], 3000u);
    EXPECT_EQ(v[1], 3000u) << "one channel writes both";
    const std::uint32_t on = 1;
    ASSERT_EQ(sys.mixerSetControlDetails(mx, mute, 1, &on), 0u);
    // This takes the mixer's device number, 0, where the client calls take a handle; the two
    // values are left and right.
    sys.set_control_from_outside(0, vol, 4000, 5000);
    deliver();

    const auto changes = log.of(MM_MIXM_CONTROL_CHANGE);
    ASSERT_EQ(changes.size(), 4u);
    // Messages arrive in the order of the writes, each with the control id in lparam and the
    // receiving handle in wparam.
    const std::uint32_t ids[] = {vol, vol, mute, vol};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(changes[i].lparam, std::intptr_t(ids[i])) << i;
        EXPECT_EQ(changes[i].wparam, mx) << i;
    }
    // The handle, the count and the array are valid, so the unknown id alone causes the error. A
    // refused write must not add a message either.
    EXPECT_EQ(sys.mixerGetControlDetailsA(mx, 999, 1, v), MIXERR_INVALCONTROL);
    EXPECT_EQ(sys.mixerSetControlDetails(mx, 999, 1, &one), MIXERR_INVALCONTROL);
    EXPECT_EQ(log.of(MM_MIXM_CONTROL_CHANGE).size(), 4u);
}

// The rows share one mixer and depend on their order, because each is judged against the values
// left by the rows before it. Moving "the same volumes" to the top, for instance, would make it a
// real change.
TEST(SimMixer, AWriteThatChangesNothingIsNotNotified) {
    SimSoundSystem sys(platform::sim::demo_card());
    MessageLog log;
    MixerHandle mx = 0;
    ASSERT_EQ(sys.mixerOpen(&mx, 0, log.handle()), 0u);
    const std::uint32_t vol = control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::uint32_t mute = control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_MUTE);
    // 70000 is beyond the range and is stored as 65535, so the later write of 65535 finds the
    // value already there and sends nothing.
    const std::uint32_t lr[2] = {1000, 2000}, on = 1, big[2] = {70000, 70000}, full[2] = {65535, 65535};
    const struct {
        const char* name;
        std::function<void()> write;
        bool reported;
    } cases[] = {
        {"new volumes", [&] { sys.mixerSetControlDetails(mx, vol, 2, lr); }, true},
        {"the same volumes", [&] { sys.mixerSetControlDetails(mx, vol, 2, lr); }, false},
        {"the same from outside", [&] { sys.set_control_from_outside(0, vol, 1000, 2000); }, false},
        {"mute on", [&] { sys.mixerSetControlDetails(mx, mute, 1, &on); }, true},
        {"mute on again", [&] { sys.mixerSetControlDetails(mx, mute, 1, &on); }, false},
        {"beyond full scale", [&] { sys.mixerSetControlDetails(mx, vol, 2, big); }, true},
        {"full scale, as it was clamped", [&] { sys.mixerSetControlDetails(mx, vol, 2, full); }, false},
    };
    for (const auto& c : cases) {
        // The log keeps growing over the rows, so each row is judged by the difference it makes.
        const auto before = log.of(MM_MIXM_CONTROL_CHANGE).size();
        c.write();
        deliver();
        EXPECT_EQ(log.of(MM_MIXM_CONTROL_CHANGE).size() - before, c.reported ? 1u : 0u) << c.name;
    }
}

// Records one buffer of 4410 stereo 16-bit frames and returns its peaks (|sample|).
struct Peaks {
    int left = 0;
    int right = 0;
    int full_scale = 0;  // samples at +-32767 or beyond
};

// Opens and closes its own input, so it can be called again on the same card after a mixer change.
// EXPECT stands in for ASSERT, which cannot be used in a function that returns a value.
Peaks record_block(SimSoundSystem& sys) {
    MessageLog log;
    WaveInHandle h = 0;
    EXPECT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(2, 16, 44100), log.handle()), 0u);
    // 4410 frames of 4 bytes, a tenth of a second at 44100 Hz. The advance below is the same
    // number, so the buffer is exactly full before the reset.
    Buffers buffers(1, 4410 * 4);
    sys.waveInPrepareHeader(h, buffers.get(0));
    sys.waveInAddBuffer(h, buffers.get(0));
    sys.waveInStart(h);
    sys.advance(4410);
    sys.waveInReset(h);
    sys.waveInClose(h);
    deliver();
    Peaks p;
    const auto* s = reinterpret_cast<const std::int16_t*>(buffers[0].data);
    for (std::size_t i = 0; i < 4410 * 2; ++i) {
        // Samples alternate left and right, so odd indexes belong to the right channel.
        int& peak = (i % 2) ? p.right : p.left;
        // Widened to int before abs, so that -32768 gives 32768, which a 16-bit value could not
        // hold.
        peak = std::max(peak, std::abs(int(s[i])));
        if (std::abs(int(s[i])) >= 32767) ++p.full_scale;
    }
    return p;
}

// Expected peaks follow from a tone of 16384 times the volumes as fractions of full scale: a
// microphone at 16384 is a quarter and gives 4096. Open sources are not added up; the loudest one
// counts. With the microphone at a quarter and the line-in at a half the level is 8192, not 12288.
// The destination volume then scales the result.
struct LoopCase {
    const char* name;
    std::uint32_t mic_left, mic_right;
    bool mic_muted;
    std::uint32_t line_in;  // volume of the recording line-in
    bool line_muted;
    std::uint32_t destination;  // volume of the recording destination
    int left, right;            // expected peaks of a tone at half full scale
};

const LoopCase loop_cases[] = {
    {"all at full volume", 65535, 65535, false, 65535, true, 65535, 16384, 16384},
    {"microphone at a quarter", 16384, 16384, false, 65535, true, 65535, 4096, 4096},
    {"microphone left only", 65535, 0, false, 65535, true, 65535, 16384, 0},
    {"microphone muted, line-in muted", 65535, 65535, true, 65535, true, 65535, 0, 0},
    {"microphone muted, line-in open", 65535, 65535, true, 65535, false, 65535, 16384, 16384},
    {"the loudest open source sets the level", 16384, 16384, false, 32768, false, 65535, 8192, 8192},
    {"the recording destination at half", 65535, 65535, false, 65535, true, 32768, 8192, 8192},
};

TEST(SimMixer, RecordingLinesScaleTheRecordedSignalAndTheMetersShowIt) {
    for (const LoopCase& c : loop_cases) {
        // A fresh card for each row keeps the settings and meter readings of one row out of the
        // next.
        SimSoundSystem sys(cards::signal_card(SignalKind::tone, Pace::manual));
        MixerHandle mx = 0;
        ASSERT_EQ(sys.mixerOpen(&mx, 0, 0), 0u) << c.name;
        auto set = [&](std::uint32_t s, std::uint32_t type, std::uint32_t l, std::uint32_t r) {
            const std::uint32_t v[2] = {l, r};
            // A failing ASSERT in here leaves just the lambda, so the row still goes on to record.
            ASSERT_EQ(sys.mixerSetControlDetails(mx, control_id(sys, mx, 1, s, type), 2, v), 0u) << c.name;
        };
        set(1, MIXERCONTROL_CONTROLTYPE_VOLUME, c.mic_left, c.mic_right);
        set(1, MIXERCONTROL_CONTROLTYPE_MUTE, c.mic_muted, c.mic_muted);
        set(2, MIXERCONTROL_CONTROLTYPE_VOLUME, c.line_in, c.line_in);
        set(2, MIXERCONTROL_CONTROLTYPE_MUTE, c.line_muted, c.line_muted);
        set(0, MIXERCONTROL_CONTROLTYPE_VOLUME, c.destination, c.destination);

        const Peaks p = record_block(sys);
        // The tolerance absorbs rounding in the scaling and a tone whose samples miss its exact
        // crest. The meter below has none, as it is compared with the peak actually recorded.
        EXPECT_NEAR(p.left, c.left, 40) << c.name;
        EXPECT_NEAR(p.right, c.right, 40) << c.name;
        std::uint32_t meter[2] = {};
        ASSERT_EQ(sys.mixerGetControlDetailsA(
                      mx, control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_PEAKMETER), 2, meter), 0u);
        // The meter read is the microphone's, yet it must match the recording even in the row
        // where the microphone is muted and the line-in supplies the signal. Its value is signed
        // but carried in an unsigned word, hence the cast before abs.
        EXPECT_EQ(std::abs(std::int32_t(meter[0])), p.left) << c.name << ": the meter shows the recorded peak";
        EXPECT_EQ(std::abs(std::int32_t(meter[1])), p.right) << c.name;
    }
}

TEST(SimMixer, DemoBurstsClipAtFullVolumeAndStopClippingWhenTurnedDown) {
    SimSoundSystem sys(cards::demo_card(Pace::manual));
    MixerHandle mx = 0;
    ASSERT_EQ(sys.mixerOpen(&mx, 0, 0), 0u);
    // Recorded with the volumes the card starts with; nothing has been set yet.
    const Peaks loud = record_block(sys);
    EXPECT_EQ(loud.left, 32767);
    EXPECT_GT(loud.full_scale, 100);
    const std::uint32_t quarter[2] = {16384, 16384};
    ASSERT_EQ(sys.mixerSetControlDetails(mx, control_id(sys, mx, 1, 1, MIXERCONTROL_CONTROLTYPE_VOLUME), 2,
                                         quarter), 0u);
    const Peaks soft = record_block(sys);
    EXPECT_EQ(soft.full_scale, 0);
    // A quarter of the volume still leaves a peak of 16384, so the burst is about twice full scale
    // before scaling. Clipping therefore has to come after the volume: a signal clipped first
    // would peak near 8192 here.
    EXPECT_NEAR(soft.left, 16384, 100);
}

}  // namespace
