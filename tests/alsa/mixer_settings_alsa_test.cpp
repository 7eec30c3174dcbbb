// TMixerSettings through a real TAudio on the ALSA backend, against the test mixer
// (tests/support/alsa): a control device whose state another process can change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/mixer_settings.h"
#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using audio::TAudio;
using audio::TMixDetails;
using audio::TMixerSettings;

// Runs the mixer settings against a control device whose state is a text file. The fixture writes
// known values, builds a TAudio over them and collects its change reports. Reads are compared with
// the written values, writes with the file afterwards, and outside changes are made by running
// amixer while the message loop is pumped. A destination and source pair addresses a line in calls
// and also names it in a report, so the two can be compared directly.
struct Report {
    std::uint16_t destination;
    std::uint16_t source;
    bool operator==(const Report&) const = default;
};

// Writes the mixer's whole state the way the plugin keeps it: atomically, so that an
// open mixer never reads half a file.
void write_state(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the old state in one step.
    const auto tmp = path.string() + ".test";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is renamed.
    std::ofstream(tmp, std::ios::trunc) << text;
    std::filesystem::rename(tmp, path);
}

// The value of one element in the state file, e.g. "Mic Capture Volume" -> "50 100".
std::string state_of(const std::string& state, const std::string& element) {
    // The added space ends the element name, so the value starts one past it: "Master Playback
    // Volume" has 22 characters, and found at 0 its value "50 40" begins at 23.
    const auto at = state.find(element + " ");
    if (at == std::string::npos) return "(missing)";
    const auto begin = at + element.size() + 1;
    // On a last line without a newline, find gives npos and the huge count makes substr run to the
    // end of the text.
    return state.substr(begin, state.find('\n', begin) - begin);
}

class MixerOnAlsa : public ::testing::Test {
protected:
    // Values that tell the lines and their channels apart.
    static constexpr const char* kState =
        "Master Playback Volume 50 40\n"
        "Master Playback Switch 0\n"
        "Mic Capture Volume 30 60\n"
        "Mic Capture Switch 0\n"
        "Line Capture Volume 100 0\n"
        "Line Capture Switch 1\n"
        "CD Capture Volume 1 99\n"
        "CD Capture Switch 1\n";

    void SetUp() override {
        alsa_tests::RigOptions options;
        options.mixer = true;
        options.mixers = {"testmixer"};
        options.pcms = {};
        rig_ = std::make_unique<alsa_tests::Rig>(options);
        // The path comes from the rig, so the rig must exist first; the state must be in place
        // before TAudio is built, or the tests would start from other values.
        write_state(state_path(), kState);
        audio_ = std::make_unique<TAudio>(rig_->sound());
        audio_->OnMixerChange = [this](TMixerSettings&, std::uint16_t d, std::uint16_t s) {
            reports_.push_back({d, s});
        };
        // A fatal failure here makes gtest skip the test body, so the tests can use the mixer
        // without checking again.
        ASSERT_TRUE(mixer().Available()) << audio_->ErrorMessage();
    }

    std::filesystem::path state_path() const { return rig_->dir().file("mixer.state"); }
    TMixerSettings& mixer() { return audio_->Mixer(); }

    // The (destination, source) of the line with this name.
    Report line(const std::string& name) {
        // Entries with destination 65535 do not count as lines. The same value is returned for an
        // unknown name, after a recorded failure, so the result cannot pass for a real line.
        for (const TMixDetails& e : mixer().Entries())
            if (e.Name == name && e.Destination != 65535) return {e.Destination, e.Source};
        ADD_FAILURE() << "no line " << name;
        return {65535, 65535};
    }

    // Members are destroyed in reverse order, so audio_ goes before the rig whose sound system it
    // was built on.
    std::unique_ptr<alsa_tests::Rig> rig_;
    std::unique_ptr<TAudio> audio_;
    std::vector<Report> reports_;
};

TEST_F(MixerOnAlsa, ListsAPlaybackAndARecordingDestinationWithTheCaptureLinesAsSources) {
    std::string name, info;
    ASSERT_TRUE(mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "Ondivar Test Mixer");

    const std::vector<std::string> destinations = mixer().GetDestinations();
    // Fatal, because the next check indexes the list.
    ASSERT_EQ(destinations.size(), 2u);
    EXPECT_EQ(destinations[0], "Master");

    // Index 0 is the destination's own line: named where it has a control of its own.
    EXPECT_EQ(mixer().GetSources(0), (std::vector<std::string>{"Master"}));
    std::vector<std::string> sources = mixer().GetSources(1);
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources[0], "") << "the test mixer has no Capture element of its own";
    // Index 0 has a fixed meaning and stays out of the sort; the order of the capture lines after
    // it is not part of what is tested.
    std::sort(sources.begin() + 1, sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{"", "CD", "Line", "Mic"}));

    for (const TMixDetails& e : mixer().Entries()) {
        if (e.Destination == 65535) continue;
        EXPECT_EQ(e.Speakers, e.Destination == 0) << e.Name;
        EXPECT_EQ(e.MeterID, 65535u) << e.Name << ": ALSA has no peak meters";
    }
}

TEST_F(MixerOnAlsa, ReadsEachLinesVolumesScaledTo16BitsAndItsSwitchAsAnInvertedMute) {
    struct Case {
        const char* name;
        std::uint16_t left, right;
        bool mute;
    };
    // Raw 0..100 scaled linearly to 0..65535, to the nearest.
    static const Case cases[] = {
        {"Master", 32768, 26214, true},
        {"Mic", 19661, 39321, true},
        {"Line", 65535, 0, false},
        {"CD", 655, 64880, false},
    };
    for (const Case& c : cases) {
        const Report at = line(c.name);
        // The starting values differ from what each case expects, so a GetControl that returned
        // true without filling them in would fail.
        std::uint16_t left = 1, right = 1;
        bool mute = !c.mute;
        std::uint8_t flags = 0;
        ASSERT_TRUE(mixer().GetControl(at.destination, at.source, left, right, mute, flags)) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
        EXPECT_EQ(mute, c.mute) << c.name;
    }
}

TEST_F(MixerOnAlsa, WritesReachTheDeviceRoundedToTheNearestStep) {
    struct Case {
        const char* name;
        std::uint16_t left, right;
        bool mute;
        const char* volume_element;
        const char* switch_element;
        const char* volume, *on;
    };
    // 32768 and 32767 lie on either side of the middle, at 50.0008 and 49.9992 steps, and both
    // must become 50. Likewise 6553 is 9.9992 steps and becomes 10. A mute of true is written as
    // switch 0.
    static const Case cases[] = {
        // 655/65535 of 100 is 0.9995: the nearest step is 1, not 0.
        {"Mic", 655, 65535, false, "Mic Capture Volume", "Mic Capture Switch", "1 100", "1"},
        {"Line", 32768, 32767, true, "Line Capture Volume", "Line Capture Switch", "50 50", "0"},
        {"Master", 0, 6553, false, "Master Playback Volume", "Master Playback Switch", "0 10", "1"},
    };
    for (const Case& c : cases) {
        const Report at = line(c.name);
        ASSERT_TRUE(mixer().SetControl(at.destination, at.source, c.left, c.right, c.mute)) << c.name;
        // The file is read straight after SetControl without pumping the loop, so the write must
        // have reached the device by the time the call returns.
        const std::string state = rig_->mixer_state();
        EXPECT_EQ(state_of(state, c.volume_element), c.volume) << c.name;
        EXPECT_EQ(state_of(state, c.switch_element), c.on) << c.name;
    }
}

TEST_F(MixerOnAlsa, AChangeMadeByAnotherProcessIsReportedForThatLineOnly) {
    struct Case {
        const char* name;
        const char* command;  // amixer arguments
        std::uint16_t left;   // expected afterwards
        bool mute;
    };
    // Each command changes either volume or switch, and the other keeps its starting value: "cap"
    // leaves Mic at 30, still 19661, while Master at 20% stays muted. Line at 10% is 6553.5,
    // rounded up to 6554. No line occurs twice, so no case depends on an earlier one.
    static const Case cases[] = {
        {"Line", "set Line 10%", 6554, false},
        {"Mic", "set Mic cap", 19661, false},
        {"CD", "set CD nocap", 655, true},
        {"Master", "set Master 20%", 13107, true},
    };
    for (const Case& c : cases) {
        const Report expected = line(c.name);
        // Reports left from the previous case would end the wait at once and then fail the
        // comparison.
        reports_.clear();
        ASSERT_EQ(alsa_tests::run(std::string("amixer -q -D testmixer ") + c.command), 0) << c.name;
        EXPECT_TRUE(test_support::pump_until([&] { return !reports_.empty(); })) << c.name;
        // Let any further notification of the same change arrive before judging.
        test_support::pump_for(std::chrono::milliseconds(100));
        // Several reports of one change are accepted as long as each names this line. An empty
        // list would pass this loop, which is why the wait above has its own check.
        for (const Report& r : reports_) {
            EXPECT_EQ(r, expected) << c.name << ": reported " << r.destination << "," << r.source;
        }
        std::uint16_t left = 0, right = 0;
        bool mute = false;
        std::uint8_t flags = 0;
        ASSERT_TRUE(mixer().GetControl(expected.destination, expected.source, left, right, mute, flags))
            << c.name;
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(mute, c.mute) << c.name;
    }
}

}  // namespace
