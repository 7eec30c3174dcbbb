// The meter, level-control and device lists as start-up builds them, and their handlers.
#include <gtest/gtest.h>

#include "audio/mixer_settings.h"
#include "tests/audio/audio_rig.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/cards.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

using platform::sim::load_card_file;

// The destination has a volume but no meter, and Phone a meter but no volume, so the two lists
// differ: the meters are Mic, Line In and Phone, the volumes Recording, Mic and Line In.
const char* const kMixerA = R"(
[mixer 0]
name = Mixer A
[mixer 0 destination 0]
name = Recording
type = wavein
controls = volume
[mixer 0 destination 0 source 0]
name = Mic
type = microphone
controls = volume 40000 30000, mute 1, meter
[mixer 0 destination 0 source 1]
name = Line In
type = line
controls = volume, meter
[mixer 0 destination 0 source 2]
name = Phone
controls = meter
)";

// Wave has no controls and the destination no meter, so this mixer adds a single entry, Speakers,
// to the volumes and none to the meters.
const char* const kMixerB = R"(
[mixer 1]
name = Mixer B
[mixer 1 destination 0]
name = Speakers
type = speakers
controls = volume, mute
[mixer 1 destination 0 source 0]
name = Wave
type = waveout
)";

// Goes through a real card file, so the texts above pass the same parser as other card files. The
// folder is gone on return; the description has to stand without it. The manual pace leaves it to
// the test to move the card along.
platform::sim::CardDescription card_from(const std::string& text) {
    test_support::TempDir dir;
    platform::sim::CardDescription card =
        load_card_file(test_support::cards::write_card_file(dir.path(), text).string());
    card.pace = platform::sim::Pace::manual;
    return card;
}

// A negative outputs means as many outputs as inputs. Zero is a count of its own, used for a card
// without playback, so it cannot serve as the default.
std::string card_text(int mixers, int devices, const std::string& lines, int outputs = -1) {
    return "[card]\nmixers = " + std::to_string(mixers) + "\nwave_in = " + std::to_string(devices) +
           "\nwave_out = " + std::to_string(outputs < 0 ? devices : outputs) + "\n" + lines;
}

// Capture and playback devices of their own names, as on Linux.
const char* const kTwoMicsOneSpeaker = R"(
[wave_in 0]
name = Desk Mic
[wave_in 1]
name = USB Mic
[wave_out 0]
name = Speakers Out
)";

// The three vectors hold the full expected lists in order, the fixed first entries "refer to wave
// data" and "Wavemapper" included.
struct ListCase {
    const char* name;
    std::string card;
    std::vector<std::string> meters;
    std::vector<std::string> volumes;
    std::vector<std::string> devices;
};

// The limit of ten counts devices and not entries: twelve devices give eleven lines, the
// Wavemapper and ten inputs. In the level-control texts D marks a destination and S a source.
TEST(SourceLists, StartUpFillsTheThreeListsInMixerAndDeviceOrder) {
    const ListCase cases[] = {
        {"one mixer: meters on two lines, volume on three",
         card_text(1, 2, kMixerA),
         {"refer to wave data", "Mixer A: Mic", "Mixer A: Line In", "Mixer A: Phone"},
         {"Mixer A: D Recording: Recording", "Mixer A: S Mic: Mic", "Mixer A: S Line In: Line In"},
         {"Wavemapper", "Sim In 1", "Sim In 2"}},
        {"two mixers: mixer 0 first in both lists, each with its own name",
         card_text(2, 1, std::string(kMixerA) + kMixerB),
         {"refer to wave data", "Mixer A: Mic", "Mixer A: Line In", "Mixer A: Phone"},
         {"Mixer A: D Recording: Recording", "Mixer A: S Mic: Mic", "Mixer A: S Line In: Line In",
          "Mixer B: D Speakers: Speakers"},
         {"Wavemapper", "Sim In 1"}},
        {"no mixer: the wave data alone drives the meters",
         card_text(0, 1, ""), {"refer to wave data"}, {}, {"Wavemapper", "Sim In 1"}},
        {"more than ten devices: the first ten",
         card_text(0, 12, ""), {"refer to wave data"}, {},
         {"Wavemapper", "Sim In 1", "Sim In 2", "Sim In 3", "Sim In 4", "Sim In 5", "Sim In 6", "Sim In 7",
          "Sim In 8", "Sim In 9", "Sim In 10"}},
        {"capture devices by their own names, more than there are outputs",
         card_text(0, 2, kTwoMicsOneSpeaker, 1), {"refer to wave data"}, {}, {"Wavemapper", "Desk Mic", "USB Mic"}},
        {"capture devices with no output at all",
         card_text(0, 2, "[wave_in 1]\nname = USB Mic\n", 0), {"refer to wave data"}, {},
         {"Wavemapper", "Sim In 1", "USB Mic"}},
    };
    for (const ListCase& c : cases) {
        FormRig rig(card_from(c.card));
        EXPECT_EQ(rig.view.items(Control::ComboBox1), c.meters) << c.name;
        EXPECT_EQ(rig.view.items(Control::ComboBox3), c.volumes) << c.name;
        EXPECT_EQ(rig.view.items(Control::ComboBox2), c.devices) << c.name;
        // Without saved choices: wave data, the wave mapper, the first level control.
        EXPECT_EQ(rig.view.item_index(Control::ComboBox1), c.meters.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(rig.view.item_index(Control::ComboBox2), 0) << c.name;
        // An empty list has no selection, which the view reports as -1.
        EXPECT_EQ(rig.view.item_index(Control::ComboBox3), c.volumes.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(rig.logic.Audio1().AudioDeviceID(), platform::WAVE_MAPPER) << c.name;
        // A card without a mixer is no error at start-up; the message about it waits for the first
        // capture.
        EXPECT_TRUE(rig.view.boxes.empty()) << c.name;
    }
}

TEST(SourceLists, EntriesKeepTheirLineAndMuteState) {
    FormRig rig(card_from(card_text(2, 1, std::string(kMixerA) + kMixerB)));
    const auto& volumes = rig.logic.lists().volumes();
    // Fatal, because the lines below index up to entry 3.
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[1].Destination, 0);
    // Sources count from 1 here although the card file counts from 0: Mic is source 0 in the file
    // and 1 in the entry.
    EXPECT_EQ(volumes[1].Source, 1);
    EXPECT_TRUE(volumes[1].Muted);
    // Line In has no mute control at all and counts as not muted.
    EXPECT_FALSE(volumes[2].Muted);
    // Entry 3 is Speakers, the first line from the second mixer.
    EXPECT_EQ(volumes[3].MixerID, 1);
    const auto& meters = rig.logic.lists().meters();
    EXPECT_TRUE(meters[0].WaveData);
    EXPECT_EQ(meters[3].Source, 3);
}

TEST(SourceLists, AFailedVolumeReadShowsOneBoxPerLineAndLeavesItOut) {
    // Holds FormCreate back, so that the failure can be set up before the lists are built.
    FormRig rig(card_from(card_text(1, 1, kMixerA)), nullptr, /*create=*/false);
    std::string name, info;
    ASSERT_TRUE(rig.logic.Audio1().Mixer().GetMixerInfo(name, info));  // mixer 0 answers before reads fail
    // Every control read fails from now on: meter lines are left out silently, each
    // volume line gives one box, captioned by its destination or by both names.
    rig.sound.fail("mixerGetControlDetailsA", platform::MMSYSERR_ERROR);
    rig.logic.FormCreate();
    EXPECT_EQ(rig.view.items(Control::ComboBox1), std::vector<std::string>{"refer to wave data"});
    EXPECT_TRUE(rig.view.items(Control::ComboBox3).empty());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Recording", "Volume GetControlError in Mixer"},
        {"D: 0Recording S: 1Mic", "Volume GetControlError in Mixer"},
        {"D: 0Recording S: 2Line In", "Volume GetControlError in Mixer"},
    };
    // Compares count and order too: the destination comes first, then its sources. Phone gives no
    // box because it has no volume to read.
    EXPECT_EQ(rig.view.boxes, expected);
}

TEST(SourceLists, SelectionHandlersTakeTheirEntries) {
    FormRig rig(card_from(card_text(2, 2, std::string(kMixerA) + kMixerB)));
    rig.view.user_selects(Control::ComboBox2, 2);
    // The list has the Wavemapper in front, so the device number is the index less one: entry 2 is
    // device 1.
    EXPECT_EQ(rig.logic.Audio1().AudioDeviceID(), 1);
    rig.view.user_selects(Control::ComboBox2, 0);
    EXPECT_EQ(rig.logic.Audio1().AudioDeviceID(), platform::WAVE_MAPPER);

    rig.view.user_selects(Control::ComboBox1, 2);
    EXPECT_EQ(rig.logic.lists().selected_meter()->Text, "Mixer A: Line In");

    // Choosing Mic reads its volume into the bars: 40000 and 30000 of 65535.
    rig.view.user_selects(Control::ComboBox3, 1);
    EXPECT_EQ(rig.logic.Audio2().MixerDeviceID(), 0);
    EXPECT_EQ(rig.logic.level().volume(0), 40000);
    EXPECT_EQ(rig.logic.level().volume(1), 30000);
    // The bars run upside down, with 0 as full volume. 40000 of 65535 is 61.04 percent, so 61 and
    // a bar at 39; 30000 is 45.78 percent, rounded up to 46, and a bar at 54.
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 100 - 61);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 100 - 46);

    rig.view.user_selects(Control::ComboBox3, 3);
    // Entry 3 belongs to Mixer B, so the choice also has to switch Audio2 to the other mixer.
    EXPECT_EQ(rig.logic.Audio2().MixerDeviceID(), 1);
}

TEST(SourceLists, OnlyAChangeOfTheSelectedLineMovesTheBars) {
    FormRig rig(card_from(card_text(1, 1, kMixerA)));
    rig.view.user_selects(Control::ComboBox3, 1);  // Mic: destination 0, source 1
    // Taken after the selection above, which decides the mixer that Audio2 works on.
    const auto mixer = rig.logic.Audio2().Mixer().MixerHandle();
    // The two numbers after the handle are destination and source, so 0, 2 is Line In and 0, 1 is
    // Mic.
    const std::uint32_t line_in =
        test_support::cards::find_control(rig.sound, mixer, 0, 2, platform::MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::uint32_t mic =
        test_support::cards::find_control(rig.sound, mixer, 0, 1, platform::MIXERCONTROL_CONTROLTYPE_VOLUME);

    rig.sound.set_control_from_outside(0, line_in, 0, 0);
    // The change reaches the window when the rig pumps; checked earlier, the volume would be
    // unchanged whatever the handler does.
    rig.pump();
    EXPECT_EQ(rig.logic.level().volume(0), 40000);

    rig.sound.set_control_from_outside(0, mic, 65535, 0);
    rig.pump();
    // The counterpart to the check above: a change of Mic does arrive, so the ignored Line In was
    // not just a lost message.
    EXPECT_EQ(rig.logic.level().volume(0), 65535);
    EXPECT_EQ(rig.logic.level().volume(1), 0);
    // Left at 65535 is 100 percent and puts its bar at 0; right at 0 puts its bar at 100.
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 100);
}

TEST(SourceLists, WithoutASavedChoiceTheLevelControlTakesTheFirstLineThatFeedsTheRecording) {
    // Both lines have a volume but lead to the speakers, so the search for a recording line has to
    // pass over them.
    const char* const kSpeakersOnly = R"(
[mixer 0]
name = Mixer S
[mixer 0 destination 0]
name = Speakers
type = speakers
controls = volume, mute
[mixer 0 destination 0 source 0]
name = Wave
type = waveout
controls = volume
)";
    // In the second case Capture has just a mute and Phone just a meter, so neither is in the
    // list. Mic is the first entry under the recording destination and wins over Speakers, which
    // stands before it.
    const struct {
        const char* name;
        std::string card;
        std::string selected;
    } cases[] = {
        {"the demo mixer: the recording destination, after the speakers and their sources",
         card_text(1, 1, ""), "Sim Mixer 1: D Recording Control: Recording Control"},
        {"a recording destination without a volume: its first source with one",
         card_text(1, 1, R"(
[mixer 0]
name = Mixer C
[mixer 0 destination 0]
name = Speakers
type = speakers
controls = volume
[mixer 0 destination 1]
name = Capture
type = wavein
controls = mute
[mixer 0 destination 1 source 0]
name = Phone
controls = meter
[mixer 0 destination 1 source 1]
name = Mic
type = microphone
controls = volume
)"),
         "Mixer C: S Mic: Mic"},
        {"the recording side on the second mixer",
         card_text(2, 1, std::string(kSpeakersOnly) + R"(
[mixer 1]
name = Mixer R
[mixer 1 destination 0]
name = Rec
type = wavein
controls = volume
)"),
         "Mixer R: D Rec: Rec"},
        {"no line feeds the recording: the first line", card_text(1, 1, kSpeakersOnly), "Mixer S: D Speakers: Speakers"},
    };
    for (const auto& c : cases) {
        FormRig rig(card_from(c.card));
        const int index = rig.view.item_index(Control::ComboBox3);
        // Fatal, because an index of -1 would read outside the vector in the next line.
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(rig.view.items(Control::ComboBox3)[index], c.selected) << c.name;
        ASSERT_NE(rig.logic.lists().selected_volume(), nullptr) << c.name;
        EXPECT_EQ(rig.logic.lists().selected_volume()->Text, c.selected) << c.name;
        // The choice made at start-up must open the mixer of its line, just as a choice by the
        // user does: for Mixer R that is mixer 1.
        EXPECT_EQ(rig.logic.Audio2().MixerDeviceID(), rig.logic.lists().selected_volume()->MixerID) << c.name;
    }
}

TEST(SourceLists, WithoutALevelControlLineCapturesRunWithTheLevelControlOffAndSaySoOnce) {
    const char* const kUnreadableMixer = R"(
[mixer 0]
name = Mixer U
[mixer 0 destination 0]
name = Recording
type = wavein
controls = volume
[mixer 0 destination 0 source 0]
name = Mic
type = microphone
controls = volume, meter
fail_line_info = yes
)";
    // The boxes at start-up come from failed volume reads: kMixerA has three lines with a volume,
    // hence 3.
    const struct {
        const char* name;
        std::string card;
        bool volume_reads_fail;  // from the start on
        std::size_t boxes_at_start;
    } cases[] = {
        {"no mixer", card_text(0, 1, ""), false, 0},
        {"a mixer whose lines cannot be read", card_text(1, 1, kUnreadableMixer), false, 0},
        {"a mixer whose volumes cannot be read", card_text(1, 1, kMixerA), true, 3},
    };
    // Just the beginning of the message; the check below accepts what follows it.
    const std::string kNoLine = "The level control has no line to act on";
    for (const auto& c : cases) {
        test_support::TempDir dir;
        FormRig rig(card_from(c.card), nullptr, /*create=*/false);
        // Set before FormCreate, so that the reads made while the lists are built fail already.
        if (c.volume_reads_fail) rig.sound.fail("mixerGetControlDetailsA", platform::MMSYSERR_ERROR);
        rig.logic.FormCreate();
        ASSERT_EQ(rig.view.boxes.size(), c.boxes_at_start) << c.name;
        EXPECT_EQ(rig.logic.lists().selected_volume(), nullptr) << c.name;
        ASSERT_NE(rig.logic.lists().selected_meter(), nullptr) << c.name;
        EXPECT_TRUE(rig.logic.lists().selected_meter()->WaveData) << c.name;
        rig.view.user_checks(Control::RadioButton5, true);  // Up/Down would raise a line after 5 s
        // Remembered instead of a fixed number, since the check is that the bar does not move,
        // wherever it starts.
        const int left_bar = rig.view.position(Control::TrackBar1);

        // The same button starts and stops this capture, which runs without a file; the second
        // click below ends it.
        rig.logic.BitBtn4Click();
        ASSERT_TRUE(rig.logic.recording().capture_running()) << c.name;
        // Twelve seconds go well past the 5 s after which Up/Down would act, so a bar that still
        // stands shows the level control is off.
        rig.run_ms(12'000);
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:12") << c.name;
        EXPECT_EQ(rig.view.position(Control::TrackBar1), left_bar) << c.name << ": the bars stay";
        rig.logic.BitBtn4Click();

        rig.view.next_file = (dir.path() / "take.wav").string();
        // BitBtn2Click takes the file name, BitBtn1Click starts recording into it and BitBtn3Click
        // ends it. The file is read after that, when its header must match its length.
        rig.logic.BitBtn2Click();
        rig.logic.BitBtn1Click();
        ASSERT_TRUE(rig.logic.recording().capture_running()) << c.name;
        rig.deliver_blocks(5);
        rig.logic.BitBtn3Click();
        const auto bytes = audio_test::ReadFile(*rig.view.next_file);
        audio_test::ExpectFinished(bytes, c.name);
        // Five blocks of 4410 samples at 4 bytes, 16-bit stereo, make 88200 bytes; with the
        // 44-byte WAV header that is 88244.
        EXPECT_EQ(bytes.size(), 44u + 5 * 4410 * 4) << c.name;

        // The capture without a file has already shown the message, so the recording must not add
        // a second: the third case ends with 4 boxes.
        ASSERT_EQ(rig.view.boxes.size(), c.boxes_at_start + 1) << c.name << ": one box for both captures";
        EXPECT_EQ(rig.view.boxes.back().first, "Aufnahme") << c.name;
        // rfind with position 0 can match at the very start alone, so this tests for a prefix.
        EXPECT_EQ(rig.view.boxes.back().second.rfind(kNoLine, 0), 0u) << c.name << ": " << rig.view.boxes.back().second;
    }
}

// This card has no level-control line either, yet the single box must give the recorder's reason,
// not the message about the level control.
TEST(SourceLists, ACardThatCannotCaptureStillGetsTheRecordersOwnText) {
    FormRig rig(card_from("[card]\nmixers = 0\nwave_in = 0\nwave_out = 0\n"));
    rig.logic.BitBtn4Click();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].first, "Aufnahme");
    EXPECT_EQ(rig.view.boxes[0].second.rfind("Could not open the input device for recording: ", 0), 0u)
        << rig.view.boxes[0].second;
    // A failed open must not leave the logic believing that a capture runs.
    EXPECT_FALSE(rig.logic.recording().capture_running());
}

}  // namespace
}  // namespace ondivar_test
