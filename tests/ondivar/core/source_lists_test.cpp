// The meter, level-control and device lists as start-up builds them, and their handlers.
#include <gtest/gtest.h>

#include "audio/mixer_settings.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/cards.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

using platform::sim::load_card_file;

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

platform::sim::CardDescription card_from(const std::string& text) {
    test_support::TempDir dir;
    platform::sim::CardDescription card =
        load_card_file(test_support::cards::write_card_file(dir.path(), text).string());
    card.pace = platform::sim::Pace::manual;
    return card;
}

std::string card_text(int mixers, int devices, const std::string& lines) {
    return "[card]\nmixers = " + std::to_string(mixers) + "\nwave_in = " + std::to_string(devices) +
           "\nwave_out = " + std::to_string(devices) + "\n" + lines;
}

struct ListCase {
    const char* name;
    std::string card;
    std::vector<std::string> meters;
    std::vector<std::string> volumes;
    std::vector<std::string> devices;
};

TEST(SourceLists, StartUpFillsTheThreeListsInMixerAndDeviceOrder) {
    const ListCase cases[] = {
        {"one mixer: meters on two lines, volume on three",
         card_text(1, 2, kMixerA),
         {"refer to wave data", "Mixer A: Mic", "Mixer A: Line In", "Mixer A: Phone"},
         {"Mixer A: D Recording: Recording", "Mixer A: S Mic: Mic", "Mixer A: S Line In: Line In"},
         {"Wavemapper", "Sim Out 1", "Sim Out 2"}},
        {"two mixers: mixer 0 first in both lists, each with its own name",
         card_text(2, 1, std::string(kMixerA) + kMixerB),
         {"refer to wave data", "Mixer A: Mic", "Mixer A: Line In", "Mixer A: Phone"},
         {"Mixer A: D Recording: Recording", "Mixer A: S Mic: Mic", "Mixer A: S Line In: Line In",
          "Mixer B: D Speakers: Speakers"},
         {"Wavemapper", "Sim Out 1"}},
        {"no mixer: no entry at all, not even the wave data",
         card_text(0, 1, ""), {}, {}, {"Wavemapper", "Sim Out 1"}},
        {"more than ten devices: the first ten",
         card_text(0, 12, ""), {}, {},
         {"Wavemapper", "Sim Out 1", "Sim Out 2", "Sim Out 3", "Sim Out 4", "Sim Out 5", "Sim Out 6", "Sim Out 7",
          "Sim Out 8", "Sim Out 9", "Sim Out 10"}},
    };
    for (const ListCase& c : cases) {
        FormRig rig(card_from(c.card));
        EXPECT_EQ(rig.view.items(Control::ComboBox1), c.meters) << c.name;
        EXPECT_EQ(rig.view.items(Control::ComboBox3), c.volumes) << c.name;
        EXPECT_EQ(rig.view.items(Control::ComboBox2), c.devices) << c.name;
        // Without saved choices: wave data, the wave mapper, the first level control.
        EXPECT_EQ(rig.view.item_index(Control::ComboBox1), c.meters.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(rig.view.item_index(Control::ComboBox2), 0) << c.name;
        EXPECT_EQ(rig.view.item_index(Control::ComboBox3), c.volumes.empty() ? -1 : 0) << c.name;
        EXPECT_EQ(rig.logic.Audio1().AudioDeviceID(), platform::WAVE_MAPPER) << c.name;
        EXPECT_TRUE(rig.view.boxes.empty()) << c.name;
    }
}

TEST(SourceLists, EntriesKeepTheirLineAndMuteState) {
    FormRig rig(card_from(card_text(2, 1, std::string(kMixerA) + kMixerB)));
    const auto& volumes = rig.logic.lists().volumes();
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[1].Destination, 0);
    EXPECT_EQ(volumes[1].Source, 1);
    EXPECT_TRUE(volumes[1].Muted);
    EXPECT_FALSE(volumes[2].Muted);
    EXPECT_EQ(volumes[3].MixerID, 1);
    const auto& meters = rig.logic.lists().meters();
    EXPECT_TRUE(meters[0].WaveData);
    EXPECT_EQ(meters[3].Source, 3);
}

TEST(SourceLists, AFailedVolumeReadShowsOneBoxPerLineAndLeavesItOut) {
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
    EXPECT_EQ(rig.view.boxes, expected);
}

TEST(SourceLists, SelectionHandlersTakeTheirEntries) {
    FormRig rig(card_from(card_text(2, 2, std::string(kMixerA) + kMixerB)));
    rig.view.user_selects(Control::ComboBox2, 2);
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
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 100 - 61);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 100 - 46);

    rig.view.user_selects(Control::ComboBox3, 3);
    EXPECT_EQ(rig.logic.Audio2().MixerDeviceID(), 1);
}

TEST(SourceLists, OnlyAChangeOfTheSelectedLineMovesTheBars) {
    FormRig rig(card_from(card_text(1, 1, kMixerA)));
    rig.view.user_selects(Control::ComboBox3, 1);  // Mic: destination 0, source 1
    const auto mixer = rig.logic.Audio2().Mixer().MixerHandle();
    const std::uint32_t line_in =
        test_support::cards::find_control(rig.sound, mixer, 0, 2, platform::MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::uint32_t mic =
        test_support::cards::find_control(rig.sound, mixer, 0, 1, platform::MIXERCONTROL_CONTROLTYPE_VOLUME);

    rig.sound.set_control_from_outside(0, line_in, 0, 0);
    rig.pump();
    EXPECT_EQ(rig.logic.level().volume(0), 40000);

    rig.sound.set_control_from_outside(0, mic, 65535, 0);
    rig.pump();
    EXPECT_EQ(rig.logic.level().volume(0), 65535);
    EXPECT_EQ(rig.logic.level().volume(1), 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar1), 0);
    EXPECT_EQ(rig.view.position(Control::TrackBar2), 100);
}

TEST(SourceLists, WithoutAMeterEntryNoCaptureStarts) {
    FormRig rig(card_from(card_text(0, 1, "")));
    rig.view.next_file = "unused.wav";
    const auto opens = rig.sound.calls("waveInOpen");
    rig.logic.BitBtn4Click();
    rig.logic.BitBtn2Click();
    rig.logic.BitBtn1Click();
    EXPECT_EQ(rig.sound.calls("waveInOpen"), opens);
    EXPECT_FALSE(rig.view.timer_running(Timer::Timer1));
}

}  // namespace
}  // namespace ondivar_test
