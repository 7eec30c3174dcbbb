// The level controller's arithmetic: meter scale, block analysis, bars and volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mixer_settings.h"
#include "audio/recorder.h"
#include "ondivar/core/metering.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/cards.h"

namespace ondivar_test {
namespace {

using audio::TBPS;
using audio::TChannels;

// The table fits rounding to the nearest LED: with 16 LEDs over 32768, one LED spans 2048, so the
// position is (|value| + 1024) / 2048 in whole numbers. 3071 gives 4095 / 2048 = 1 and 3072 gives
// 4096 / 2048 = 2. Negative values count by their size, and 40000, which would give 20, stops at
// 16. The multiples of 256 are byte peaks brought to the 16-bit scale, so a byte peak of 4 is the
// first to light an LED.
TEST(MeterScale, ValuesBecomeLedPositions) {
    const struct {
        std::int32_t value;
        int position;
    } cases[] = {{0, 0},          {1023, 0},     {1024, 1},     {3071, 1},    {3072, 2},
                 {16384, 8},      {31743, 15},   {31744, 16},   {32767, 16},  {-32768, 16},
                 {-16384, 8},     {3 * 256, 0},  {4 * 256, 1},  {12 * 256, 2}, {124 * 256, 16},
                 {128 * 256, 16}, {40000, 16}};
    for (const auto& c : cases) EXPECT_EQ(ondivar::meter_position(c.value, 16), c.position) << c.value;
}

// A block of interleaved samples in the capture's format. 24-bit and float samples are
// given on the 16-bit scale: a 24-bit one gets low bits that the scale drops, a float
// one is divided by 32768.
std::vector<std::uint8_t> block(TBPS bits, const std::vector<int>& samples) {
    std::vector<std::uint8_t> data;
    for (int s : samples) {
        if (bits == TBPS::_8) {
            // Bytes go in raw and unsigned, not centred: silence is 128, so the 8-bit cases below
            // give byte values and not signed samples.
            data.push_back(static_cast<std::uint8_t>(s));
        } else if (bits == TBPS::_24) {
            // The added 0x7F fills the low byte that the 16-bit scale drops: 999 becomes 255871,
            // which is 999 again after a shift by 8. It stays at or below the limit of 1000 in the
            // 24-bit case only if those low bits are left out. The cast to unsigned keeps the
            // shifts below well defined for negative samples.
            const auto v = static_cast<std::uint32_t>(s * 256 + 0x7F);
            for (int i = 0; i < 3; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        } else if (bits == TBPS::_32F) {
            // Nothing is clamped here, so 40000 becomes about 1.22. The case beyond full scale
            // depends on that.
            const float f = static_cast<float>(s) / 32768.0f;
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            data.insert(data.end(), b, b + 4);
        } else {
            // Low byte first. The masks also take a negative sample apart correctly: -1 gives 0xFF
            // twice.
            data.push_back(static_cast<std::uint8_t>(s & 0xFF));
            data.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
    }
    return data;
}

// One block and what its analysis must give. A run is a stretch of consecutive samples of one
// channel over the limit. It counts only once a sample within the limit closes it inside the
// block, and the longest such run is the block's figure.
struct AnalysisCase {
    const char* name;
    TBPS bits;
    TChannels channels;
    int limit;  // max16 or max8
    std::vector<int> samples;
    int peak_left, run_left, peak_right, run_right;
};

// The cases fix some uneven rules. A 16-bit peak is taken from positive samples only, while both
// signs can be over the limit. An 8-bit peak is the distance from 128, so byte 0 gives 128, but
// bytes below the middle are held against the limit from 127: with max8 120, byte 6 is 121 away
// and over, byte 7 is 120 away and not.
TEST(BlockAnalysis, PeaksAndLongestClosedRuns) {
    const AnalysisCase cases[] = {
        {"all negative 16-bit samples leave the peak at 0", TBPS::_16, TChannels::Mono, 32000,
         {-5, -32768, -100, -1}, 0, 1, 0, 0},
        {"max16 32767: only -32768 is over", TBPS::_16, TChannels::Mono, 32767,
         {32767, -32767, -32768, 0}, 32767, 1, 0, 0},
        {"a run open at the block's end counts nothing", TBPS::_16, TChannels::Mono, 100,
         {0, 200, 300, 400}, 400, 0, 0, 0},
        {"the longest of several runs", TBPS::_16, TChannels::Mono, 100,
         {200, 0, 200, 200, 200, 0, -200, -200, 0}, 200, 3, 0, 0},
        {"stereo channels are apart", TBPS::_16, TChannels::Stereo, 1000,
         {2000, 10, 2000, 5000, 0, 5000, 0, 5000, 0, 0}, 2000, 2, 5000, 3},
        {"max8 255: no byte is over", TBPS::_8, TChannels::Mono, 255, {0, 255, 0, 128}, 128, 0, 0, 0},
        {"max8 0: all but 127 and 128 are over", TBPS::_8, TChannels::Mono, 0,
         {129, 126, 0, 127, 128, 200, 127}, 128, 3, 0, 0},
        {"max8 120: 249..255 and 0..6 are over", TBPS::_8, TChannels::Mono, 120,
         {249, 6, 7, 248, 255, 0, 128}, 128, 2, 0, 0},
        {"mono leaves the right channel at 0", TBPS::_8, TChannels::Mono, 10, {255, 255, 128}, 127, 2, 0, 0},
        {"24-bit samples are measured on the 16-bit scale", TBPS::_24, TChannels::Mono, 1000,
         {2000, 999, 1001, 1001, 0, -32768}, 2000, 2, 0, 0},
        {"float beyond full scale counts as full scale", TBPS::_32F, TChannels::Stereo, 32000,
         {40000, 0, 40000, 0, 0, 100}, 32767, 2, 100, 0},
    };
    for (const AnalysisCase& c : cases) {
        // A new rig for each case, because clip counts add up from block to block and would carry
        // over into the next case.
        FormRig rig(manual_card(platform::sim::SignalKind::silence));
        rig.logic.Audio1().Recorder().SetBitsPerSample(c.bits);
        rig.logic.Audio1().Recorder().SetChannels(c.channels);
        // The same limit goes into both settings, so a case need not say which one its sample
        // format reads.
        rig.logic.settings().max16 = c.limit;
        rig.logic.settings().max8 = c.limit;
        const auto data = block(c.bits, c.samples);
        ondivar::LevelController& level = rig.logic.level();
        level.prepare_blocks();  // as a capture's start does
        level.analyse_block(data.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(level.block_peak(0), c.peak_left) << c.name;
        EXPECT_EQ(level.block_peak(1), c.peak_right) << c.name;
        EXPECT_EQ(level.clip_count(0), c.run_left) << c.name;
        EXPECT_EQ(level.clip_count(1), c.run_right) << c.name;
        // The labels show the clip counts as plain decimal text, and must already do so when the
        // analysis returns.
        EXPECT_EQ(rig.view.text(Control::Label1), std::to_string(c.run_left)) << c.name;
        EXPECT_EQ(rig.view.text(Control::Label12), std::to_string(c.run_right)) << c.name;
    }
}

TEST(BlockAnalysis, ClipCountsAddUpAndWrap) {
    FormRig rig(manual_card(platform::sim::SignalKind::silence));
    rig.logic.Audio1().Recorder().SetChannels(TChannels::Mono);
    // With a limit of 0 each sample of 1 is over and the closing 0 is not. The sample width is
    // left as the rig sets it up, which has to be 16 bits to match the block.
    rig.logic.settings().max16 = 0;
    std::vector<int> closed(30001, 1);  // a run of 30000 closed by the last sample
    closed.back() = 0;
    const auto run = block(TBPS::_16, closed);
    // 30001 samples of two bytes are 60002 bytes, which still fits the 16-bit cast. A run longer
    // than about 32766 samples would not.
    rig.logic.level().analyse_block(run.data(), static_cast<std::uint16_t>(run.size()));
    rig.logic.level().analyse_block(run.data(), static_cast<std::uint16_t>(run.size()));
    rig.logic.level().analyse_block(run.data(), static_cast<std::uint16_t>(run.size()));
    // Each block adds its longest run. The third addition passes the 16-bit range: 90000 - 65536 =
    // 24464.
    EXPECT_EQ(rig.logic.level().clip_count(0), (3 * 30000) % 65536);
}

TEST(CutCounts, FollowTheSampleRate) {
    const struct {
        std::uint32_t rate;
        int big, mid;
    } cases[] = {{8000, 8, 1}, {11025, 11, 2}, {22050, 22, 3}, {44100, 44, 6}, {96000, 96, 13}, {192000, 192, 27}};
    FormRig rig(manual_card(platform::sim::SignalKind::silence));
    for (const auto& c : cases) {
        // One controller takes all the rates in turn, so a call has to replace the counts of the
        // previous rate and not build on them. The big count is the rate in whole thousands, 11025
        // giving 11.
        rig.logic.level().set_cut_counts(c.rate);
        EXPECT_EQ(rig.logic.level().bigCutCount(), c.big) << c.rate;
        EXPECT_EQ(rig.logic.level().midCutCount(), c.mid) << c.rate;
    }
}

// A rig whose level-control line is the demo card's microphone, set to known volumes.
struct BarRig : FormRig {
    BarRig() : FormRig(manual_card(platform::sim::SignalKind::silence)) {
        // Indexes start at 0, so 5 is the sixth entry. The other members depend on this selection:
        // without a selected line there is nothing for line() to refer to.
        view.user_selects(Control::ComboBox3, 5);  // "... S Microphone: Microphone"
    }
    // Writes the line through the mixer, past the controller, and then pumps so that the change
    // report arrives. Only after that do the controller's volumes and the bars agree with the
    // line.
    void set_line(std::uint16_t left, std::uint16_t right) {
        logic.Audio2().Mixer().SetControl(line().Destination, line().Source, left, right, false);
        pump();
    }
    // Asks the mixer itself, so a test sees what the line holds and not what the controller
    // believes. Mute and flags are read because the call delivers them, and then dropped.
    std::pair<std::uint16_t, std::uint16_t> read_line() {
        std::uint16_t l = 0, r = 0;
        bool mute = false;
        std::uint8_t flags = 0;
        logic.Audio2().Mixer().GetControl(line().Destination, line().Source, l, r, mute, flags);
        return {l, r};
    }
    // Looked up afresh on each call, so it follows the current selection. It dereferences without
    // a check and needs a selected line.
    const ondivar::TVolumlist& line() { return *logic.lists().selected_volume(); }
};

// Guards the index that BarRig selects. If the order of the list changes, this test names the
// cause before the bar tests fail for reasons hard to read.
TEST(LevelBars, TheMicrophoneIsTheSixthLevelControl) {
    BarRig rig;
    EXPECT_EQ(rig.line().Text, "Sim Mixer 1: S Microphone: Microphone");
}

TEST(LevelBars, ChangetrackPutsVolumesOnTheBars) {
    BarRig rig;
    // Bars run from 0 at full volume to 100 at silence, so 65535 is 0 and half of it is 50. The
    // balance is 50 in the centre and moves towards the louder side: right at half of left gives
    // 50 * 32768 / 65535 = 25.
    rig.set_line(65535, 32768);
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 50);
    EXPECT_EQ(rig.view.position(Control::TrackBar4), 25);

    // Two silent channels have no ratio, and with separate bars the balance then goes to the
    // centre.
    rig.set_line(0, 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 100);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 100);
    EXPECT_EQ(rig.view.position(Control::TrackBar4), 50);

    rig.set_line(65535, 32768);
    rig.view.user_checks(Control::RadioButton1, true);  // Level/Balance
    EXPECT_TRUE(rig.view.visible(Control::TrackBar5));
    EXPECT_FALSE(rig.view.visible(Control::TrackBar1));
    // The single bar follows the louder channel, here left at full volume, and the balance bar
    // carries the difference.
    EXPECT_EQ(rig.view.position(Control::TrackBar5), 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar4), 25);
    // With the single bar, silence must not reset the balance: it is the only record of how the
    // channels relate when the volume comes up again.
    rig.set_line(0, 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar5), 100);
    EXPECT_EQ(rig.view.position(Control::TrackBar4), 25);  // kept
}

TEST(LevelBars, ABarMovedByTheControllerWritesNothing) {
    BarRig rig;
    // Counted before the controller acts, so any write caused by moving the bars shows up as a
    // difference. A bar has whole positions from 0 to 100, and writing one back would replace the
    // exact volume by a rounded one.
    const auto writes = rig.sound.calls("mixerSetControlDetails");
    rig.logic.level().set_volumes(20000, 60000);
    rig.logic.level().changetrack();
    // Makes sure that the bar really moved. Without this the unchanged write count would prove
    // nothing.
    EXPECT_NE(rig.view.position(Control::TrackBar1), 0);
    EXPECT_EQ(rig.sound.calls("mixerSetControlDetails"), writes);
}

// A balance move keeps the louder volume and scales the other side. From 40000 and 30000, position
// 75 leaves the right at 40000 and sets the left to 40000 * (100 - 75) / 50 = 20000. A left bar at
// 50 gives 32767.5, rounded up to 32768, and leaves the right channel alone.
TEST(LevelBars, UserMovesBecomeMixerWrites) {
    const struct {
        const char* name;
        bool single;  // Level/Balance
        std::uint16_t left, right;
        Control bar;
        int position;
        // -1 leaves the balance bar where set_line put it.
        int balance;  // moved first, in the single bar cases
        std::uint16_t want_left, want_right;
    } cases[] = {
        {"balance to 75 in Level L/R", false, 40000, 30000, Control::TrackBar4, 75, -1, 20000, 40000},
        {"balance to 25 in Level L/R", false, 40000, 30000, Control::TrackBar4, 25, -1, 40000, 20000},
        {"left bar to the middle", false, 65535, 65535, Control::TrackBar1, 50, -1, 32768, 65535},
        {"single bar at the top, centred", true, 1000, 1000, Control::TrackBar5, 0, 50, 65535, 65535},
        {"single bar at the top, balance left", true, 1000, 1000, Control::TrackBar5, 0, 0, 65535, 0},
        {"single bar at the top, balance right", true, 1000, 1000, Control::TrackBar5, 0, 100, 0, 65535},
    };
    for (const auto& c : cases) {
        BarRig rig;
        if (c.single) rig.view.user_checks(Control::RadioButton1, true);
        rig.set_line(c.left, c.right);
        // The order matters: the balance has to stand before the single bar moves, as the bar's
        // move applies it. At balance 0 the top position then gives 65535 on the left and 0 on the
        // right.
        if (c.balance >= 0) rig.view.user_moves(Control::TrackBar4, c.balance);
        rig.view.user_moves(c.bar, c.position);
        const auto [l, r] = rig.read_line();
        EXPECT_EQ(l, c.want_left) << c.name;
        EXPECT_EQ(r, c.want_right) << c.name;
        // Checked after each kind of move, so that none of them leaves the guard or the change
        // source set behind it.
        EXPECT_FALSE(rig.logic.level().update_guard()) << c.name;
        EXPECT_EQ(rig.logic.level().change_source(), 0) << c.name;
    }
}

TEST(LevelBars, ABarMoveWhoseMuteReadFailsUsesTheVolumesJustRead) {
    BarRig rig;
    rig.set_line(40000, 30000);
    // Pins the stale value. The controller still holds 40000 when the outside change comes, so a
    // result based on it can be told from one based on the fresh read.
    ASSERT_EQ(rig.logic.level().volume(0), 40000);
    const std::uint32_t volume = test_support::cards::find_control(
        rig.sound, rig.logic.Audio2().Mixer().MixerHandle(), static_cast<std::uint32_t>(rig.line().Destination),
        static_cast<std::uint32_t>(rig.line().Source), platform::MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_NE(volume, 0u);
    // Another program sets the line; its change report is still pending when the user
    // moves the balance bar, and the mute read that follows the volume read fails.
    rig.sound.set_control_from_outside(0, volume, 20000, 10000);
    // Faults are placed by call number. The move reads the volume first and mute second, so the
    // current count plus 2 hits the mute read alone.
    rig.sound.fail("mixerGetControlDetailsA", platform::MMSYSERR_ERROR, rig.sound.calls("mixerGetControlDetailsA") + 2,
                   1);
    rig.view.user_moves(Control::TrackBar4, 75);
    rig.sound.clear_faults();
    const auto [l, r] = rig.read_line();
    // From the volumes just read, 20000 and 10000, the louder 20000 goes to the right and half of
    // it to the left. The old 40000 and 30000 would have given 20000 and 40000.
    EXPECT_EQ(l, 10000);
    EXPECT_EQ(r, 20000);
}

// The 25 ms step writes the line only when the controller's volumes differ from what
// the line holds; a change of the line is reported and read, a failed write is retried.
TEST(LevelControlStep, OnlyAChangeReachesTheMixer) {
    BarRig rig;
    rig.set_line(40000, 30000);
    ondivar::LevelController& level = rig.logic.level();
    ASSERT_EQ(level.volume(0), 40000);
    // Reads and writes together: a step without a change must not even ask the mixer.
    const auto mixer_calls = [&] {
        return rig.sound.calls("mixerGetControlDetailsA") + rig.sound.calls("mixerSetControlDetails");
    };
    // 40 steps of 25 ms make one second. Reports are pumped after the last step, not between
    // steps.
    const auto steps = [&](int n) {
        for (int i = 0; i < n; ++i) level.alc_step();
        rig.pump();
    };

    auto before = mixer_calls();
    steps(40);
    EXPECT_EQ(mixer_calls(), before) << "a second of steps without a change";

    // One clipped block: one cut of 1 %, written by one step.
    level.set_cut_counts(44100);
    rig.logic.Audio1().Recorder().SetChannels(audio::TChannels::Stereo);
    rig.logic.settings().max16 = 1000;
    // Interleaved stereo: the left channel has a run of two closed by the third frame, the right
    // stays silent. So only the left is cut, 40000 * 0.99 = 39600, and the right keeps 30000.
    const auto clipped = block(TBPS::_16, {2000, 0, 2000, 0, 0, 0});
    level.analyse_block(clipped.data(), static_cast<std::uint16_t>(clipped.size()));
    const auto writes = rig.sound.calls("mixerSetControlDetails");
    steps(1);
    const auto cut = rig.sound.calls("mixerSetControlDetails");
    EXPECT_GT(cut, writes);
    steps(39);
    EXPECT_EQ(rig.sound.calls("mixerSetControlDetails"), cut);
    EXPECT_EQ(rig.read_line(), (std::pair<std::uint16_t, std::uint16_t>{39600, 30000}));

    // Another program's change is reported, read once, and not written back.
    const std::uint32_t volume = test_support::cards::find_control(
        rig.sound, rig.logic.Audio2().Mixer().MixerHandle(), static_cast<std::uint32_t>(rig.line().Destination),
        static_cast<std::uint32_t>(rig.line().Source), platform::MIXERCONTROL_CONTROLTYPE_VOLUME);
    rig.sound.set_control_from_outside(0, volume, 20000, 10000);
    rig.pump();
    // The report alone has to bring the controller up to date, before any step runs. Otherwise the
    // steps below would see a difference and write the old volumes over the other program's
    // change.
    EXPECT_EQ(level.volume(0), 20000);
    before = rig.sound.calls("mixerSetControlDetails");
    steps(40);
    EXPECT_EQ(rig.sound.calls("mixerSetControlDetails"), before);
    EXPECT_EQ(rig.read_line(), (std::pair<std::uint16_t, std::uint16_t>{20000, 10000}));

    // A write that fails is tried again by the next step, and only until it succeeds.
    level.set_volumes(5000, 6000);
    // Hits the very next write and only that one, so the first step fails and the second can
    // succeed.
    rig.sound.fail("mixerSetControlDetails", platform::MMSYSERR_ERROR, rig.sound.calls("mixerSetControlDetails") + 1,
                   1);
    level.alc_step();
    EXPECT_EQ(rig.read_line(), (std::pair<std::uint16_t, std::uint16_t>{20000, 10000}));
    rig.sound.clear_faults();
    steps(1);
    EXPECT_EQ(rig.read_line(), (std::pair<std::uint16_t, std::uint16_t>{5000, 6000}));
    // Taken after the successful retry: from here the controller and the line agree, and the steps
    // must fall silent again.
    before = mixer_calls();
    steps(40);
    EXPECT_EQ(mixer_calls(), before);
}

// The target has to change with the mode because Level/Balance hides TrackBar1, and focus would
// otherwise go to a bar the user cannot see.
TEST(LevelBars, LevelLabelFocusesTheBarOfTheControlMode) {
    BarRig rig;
    EXPECT_EQ(rig.logic.level_focus_target(), Control::TrackBar1);
    rig.view.user_checks(Control::RadioButton1, true);
    EXPECT_EQ(rig.logic.level_focus_target(), Control::TrackBar5);
}

}  // namespace
}  // namespace ondivar_test
