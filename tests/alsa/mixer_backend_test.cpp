// The ALSA mixer as the backend offers it: lines made from the test mixer's simple
// elements, volumes scaled to 16 bits, switches as inverted mutes, change events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/alsa/mixer_lines.h"
#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;
using alsa_tests::Inbox;
using alsa_tests::Rig;
using alsa_tests::RigOptions;
using test_support::pump_until;

// Exercises the mixer calls of the ALSA backend against a test mixer with a Master element and the
// sources Mic, Line and CD. The options built here give the rig that one control device and no
// PCMs. The tests fetch a line with read_line, pick a control id from it with control_of, and pass
// that id to the calls that read or write details. Writes are checked in the mixer's stored state
// as well as by reading back, and change reports are collected in an Inbox. The last test checks
// the scaling functions alone, without a rig.
RigOptions mixer_rig() {
    RigOptions o;
    o.mixer = true;
    o.mixers = {"testmixer"};
    o.pcms = {};
    return o;
}

// A snapshot of one mixer line; controls has as many entries as info.controls says.
struct Line {
    MixerLine info;
    std::vector<MixerControl> controls;
};

// A negative source asks for the destination line itself, any other value for that source of the
// destination. Failures are recorded with EXPECT, so the caller still gets a Line, possibly with
// default contents.
Line read_line(SoundSystem& s, MixerHandle h, std::uint32_t d, std::int32_t source) {
    Line l;
    l.info.destination = d;
    l.info.source = source < 0 ? 0 : static_cast<std::uint32_t>(source);
    EXPECT_EQ(s.mixerGetLineInfoA(h, &l.info, source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE),
              MMSYSERR_NOERROR);
    // The array must have its full size before the call, which writes the controls into it.
    l.controls.resize(l.info.controls);
    // A line may have no controls, as the recording destination does, and then there is nothing to
    // ask for.
    if (l.info.controls) {
        EXPECT_EQ(s.mixerGetLineControlsA(h, l.info.line_id, l.info.controls, l.controls.data()), MMSYSERR_NOERROR);
    }
    return l;
}

// Gives the first control of the type, or 0 when the line has none. The tests therefore treat 0 as
// absent and not as a usable id.
std::uint32_t control_of(const Line& l, std::uint32_t type) {
    for (const auto& c : l.controls)
        if (c.control_type == type) return c.control_id;
    return 0;
}

TEST(AlsaMixer, OffersTheExtraControlDeviceWithASpeakersAndARecordingDestination) {
    Rig rig(mixer_rig());
    SoundSystem& s = rig.sound();
    ASSERT_EQ(s.mixerGetNumDevs(), 1u);
    MixerCaps caps;
    ASSERT_EQ(s.mixerGetDevCapsA(0, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.destinations, 2u);
    EXPECT_FALSE(caps.product_name.empty());
    // Windows multimedia names hold 32 characters including the terminator, which leaves 31 for
    // the text.
    EXPECT_LE(caps.product_name.size(), 31u);

    MixerHandle h = 0;
    ASSERT_EQ(s.mixerOpen(&h, 0, 0), MMSYSERR_NOERROR);
    const Line speakers = read_line(s, h, 0, -1);
    EXPECT_EQ(speakers.info.name, "Master");
    EXPECT_EQ(speakers.info.component_type, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_EQ(speakers.info.channels, 2u);
    EXPECT_EQ(speakers.info.connections, 0u);
    ASSERT_EQ(speakers.controls.size(), 2u);
    EXPECT_EQ(speakers.controls[0].control_type, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(speakers.controls[1].control_type, MIXERCONTROL_CONTROLTYPE_MUTE);

    const Line recording = read_line(s, h, 1, -1);
    EXPECT_EQ(recording.info.component_type, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(recording.info.controls, 0u);
    ASSERT_EQ(recording.info.connections, 3u);

    struct Source {
        const char* name;
        std::uint32_t type;
    };
    static const Source sources[] = {{"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
                                     {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
                                     {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC}};
    // Collects the ids from the speakers and from all sources, since an id alone selects a control
    // on the whole mixer and must not repeat between lines.
    std::vector<std::uint32_t> ids;
    for (const auto& c : speakers.controls) ids.push_back(c.control_id);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Line l = read_line(s, h, 1, static_cast<std::int32_t>(i));
        // The sources may come in any order, so each is looked up by name; one that is not in the
        // table fails the check after the loop.
        bool found = false;
        for (const auto& src : sources) {
            if (l.info.name != src.name) continue;
            found = true;
            EXPECT_EQ(l.info.component_type, src.type) << src.name;
            EXPECT_EQ(l.info.channels, 2u) << src.name;
            EXPECT_NE(control_of(l, MIXERCONTROL_CONTROLTYPE_VOLUME), 0u) << src.name;
            EXPECT_NE(control_of(l, MIXERCONTROL_CONTROLTYPE_MUTE), 0u) << src.name;
            EXPECT_EQ(control_of(l, MIXERCONTROL_CONTROLTYPE_PEAKMETER), 0u) << src.name;
        }
        EXPECT_TRUE(found) << l.info.name;
        for (const auto& c : l.controls) ids.push_back(c.control_id);
    }
    // Sorting puts equal ids next to each other, where adjacent_find would see them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "control ids are unique";

    MixerLine beyond;
    // Destinations are 0 and 1, so 2 is the first invalid one; below, source 3 is likewise the
    // first past the three of destination 1.
    beyond.destination = 2;
    EXPECT_EQ(s.mixerGetLineInfoA(h, &beyond, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
    beyond.destination = 1;
    beyond.source = 3;
    EXPECT_EQ(s.mixerGetLineInfoA(h, &beyond, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
    std::uint32_t v[2];
    EXPECT_EQ(s.mixerGetControlDetailsA(h, 999, 2, v), MIXERR_INVALCONTROL);
    EXPECT_EQ(s.mixerClose(h), MMSYSERR_NOERROR);
    // The first close ended the handle's life, so using it again must be refused rather than
    // succeed a second time.
    EXPECT_EQ(s.mixerClose(h), MMSYSERR_INVALHANDLE);
}

TEST(AlsaMixer, ReadsAndWritesVolumeAndMuteOfALineAndReportsEachChangeOnce) {
    Rig rig(mixer_rig());
    SoundSystem& s = rig.sound();
    Inbox inbox;
    MixerHandle h = 0;
    ASSERT_EQ(s.mixerOpen(&h, 0, inbox.handle()), MMSYSERR_NOERROR);
    const Line master = read_line(s, h, 0, -1);
    const std::uint32_t volume = control_of(master, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::uint32_t mute = control_of(master, MIXERCONTROL_CONTROLTYPE_MUTE);

    std::uint32_t v[2] = {0, 0};
    ASSERT_EQ(s.mixerGetControlDetailsA(h, volume, 2, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v[0], 49151u) << "75 of 0..100";
    EXPECT_EQ(v[1], 49151u);
    ASSERT_EQ(s.mixerGetControlDetailsA(h, mute, 1, v), MMSYSERR_NOERROR);
    // v[0] still held the volume, so a 0 here was really written by the call.
    EXPECT_EQ(v[0], 0u) << "the switch is on: not muted";

    // On the 0 to 100 range 30000 is 45.78, stored as 46, and 6553 is 9.999, stored as 10.
    const std::uint32_t stereo[2] = {30000, 6553};
    ASSERT_EQ(s.mixerSetControlDetails(h, volume, 2, stereo), MMSYSERR_NOERROR);
    EXPECT_NE(rig.mixer_state().find("Master Playback Volume 46 10"), std::string::npos) << rig.mixer_state();
    ASSERT_EQ(s.mixerGetControlDetailsA(h, volume, 2, v), MMSYSERR_NOERROR);
    // Reads give the stored step and not the number written: step 46 scales to 30146.1 and step 10
    // to 6553.5, hence 30146 and 6554.
    EXPECT_EQ(v[0], 30146u);
    EXPECT_EQ(v[1], 6554u);

    // Mute is the inverse of the element's switch, so writing 1 must leave the playback switch at
    // 0.
    const std::uint32_t one[1] = {1};
    ASSERT_EQ(s.mixerSetControlDetails(h, mute, 1, one), MMSYSERR_NOERROR);
    EXPECT_NE(rig.mixer_state().find("Master Playback Switch 0"), std::string::npos) << rig.mixer_state();
    ASSERT_EQ(s.mixerGetControlDetailsA(h, mute, 1, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v[0], 1u);

    // One channel on a two-channel line sets both alike.
    const std::uint32_t all[1] = {65535};
    ASSERT_EQ(s.mixerSetControlDetails(h, volume, 1, all), MMSYSERR_NOERROR);
    EXPECT_NE(rig.mixer_state().find("Master Playback Volume 100 100"), std::string::npos) << rig.mixer_state();

    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_MIXM_CONTROL_CHANGE) >= 3; }));
    // Three reports have arrived by now; the extra wait gives a surplus one, such as the mixer's
    // own event for a write made here, time to show up.
    test_support::pump_for(std::chrono::milliseconds(150));
    const auto changes = inbox.of(MM_MIXM_CONTROL_CHANGE);
    ASSERT_EQ(changes.size(), 3u) << "one report per write, none from the echo";
    // The reports must follow the order of the writes: volume, mute, volume. lparam carries the
    // control id and wparam the mixer handle.
    EXPECT_EQ(changes[0].lparam, static_cast<std::intptr_t>(volume));
    EXPECT_EQ(changes[1].lparam, static_cast<std::intptr_t>(mute));
    EXPECT_EQ(changes[2].lparam, static_cast<std::intptr_t>(volume));
    for (const auto& m : changes) EXPECT_EQ(m.wparam, h);
    EXPECT_EQ(s.mixerClose(h), MMSYSERR_NOERROR);
}

TEST(AlsaMixer, AWriteByAnotherProcessRaisesTheChangeForThatControl) {
    Rig rig(mixer_rig());
    SoundSystem& s = rig.sound();
    Inbox inbox;
    MixerHandle h = 0;
    ASSERT_EQ(s.mixerOpen(&h, 0, inbox.handle()), MMSYSERR_NOERROR);
    struct Case {
        const char* name;
        const char* amixer;
        std::uint32_t type;
    };
    static const Case cases[] = {
        {"CD volume", "cset name='CD Capture Volume' 20,30", MIXERCONTROL_CONTROLTYPE_VOLUME},
        {"Mic switch", "cset name='Mic Capture Switch' off", MIXERCONTROL_CONTROLTYPE_MUTE},
    };
    std::vector<Line> sources;
    for (std::int32_t i = 0; i < 3; ++i) sources.push_back(read_line(s, h, 1, i));
    for (const auto& c : cases) {
        // The line's name is the first word of the case name, so "CD volume" selects the line CD.
        const std::string line = std::string(c.name).substr(0, std::string(c.name).find(' '));
        std::uint32_t expected = 0;
        for (const auto& l : sources)
            if (l.info.name == line) expected = control_of(l, c.type);
        ASSERT_NE(expected, 0u) << c.name;
        // Counted before amixer runs, so reports from the earlier case do not satisfy the wait.
        const std::size_t before = inbox.count(MM_MIXM_CONTROL_CHANGE);
        ASSERT_EQ(alsa_tests::run(std::string("amixer -q -D testmixer ") + c.amixer), 0) << c.name;
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_MIXM_CONTROL_CHANGE) > before; })) << c.name;
        // Leaves time for a second report of the same change, which the exact count below would
        // catch.
        test_support::pump_for(std::chrono::milliseconds(100));
        const auto changes = inbox.of(MM_MIXM_CONTROL_CHANGE);
        ASSERT_EQ(changes.size(), before + 1) << c.name;
        EXPECT_EQ(changes.back().lparam, static_cast<std::intptr_t>(expected)) << c.name;
    }
    // And the new values are what a read gives.
    std::uint32_t v[2] = {0, 0};
    // Steps 20 and 30 of 100 scale to 13107 and 19660.5, the latter rounded to 19661. The Mic
    // switch was turned off, so its mute reads 1.
    for (const auto& l : sources) {
        if (l.info.name == "CD") {
            ASSERT_EQ(s.mixerGetControlDetailsA(h, control_of(l, MIXERCONTROL_CONTROLTYPE_VOLUME), 2, v), 0u);
            EXPECT_EQ(v[0], 13107u);
            EXPECT_EQ(v[1], 19661u);
        }
        if (l.info.name == "Mic") {
            ASSERT_EQ(s.mixerGetControlDetailsA(h, control_of(l, MIXERCONTROL_CONTROLTYPE_MUTE), 1, v), 0u);
            EXPECT_EQ(v[0], 1u);
        }
    }
    EXPECT_EQ(s.mixerClose(h), MMSYSERR_NOERROR);
}

TEST(AlsaMixer, OpeningAControlDeviceThatDoesNotExistSaysWhichOne) {
    RigOptions o = mixer_rig();
    // The name is listed without being checked, so device 0 exists as a number and the failure
    // comes when it is opened.
    o.mixers = {"h6a_no_such_ctl"};
    Rig rig(o);
    SoundSystem& s = rig.sound();
    MixerHandle h = 0;
    const MMRESULT r = s.mixerOpen(&h, 0, 0);
    ASSERT_NE(r, MMSYSERR_NOERROR);
    EXPECT_EQ(h, 0u);
    // The text for a mixer error is fetched through the wave-in call, which has to know about
    // failures of control devices too.
    EXPECT_NE(s.waveInGetErrorTextA(r).find("opening control device \"h6a_no_such_ctl\": "), std::string::npos)
        << s.waveInGetErrorTextA(r);
    // With one mixer name configured, 1 is past the end, which is a different error from a listed
    // device that fails to open.
    EXPECT_EQ(s.mixerOpen(&h, 1, 0), MMSYSERR_BADDEVICEID);
}

TEST(AlsaMixerScale, MapsTheElementRangeLinearlyTo16BitsAndBackToTheNearestStep) {
    struct Case {
        const char* name;
        long min, max, raw;
        std::uint32_t scaled;
    };
    // Each row is checked in both directions. In the negative range -30 lies halfway between -60
    // and 0, so it scales to 32767.5 and rounds to 32768; going back, 32768 gives 30.0005 steps
    // above -60, which is -30 again.
    static const Case cases[] = {
        {"bottom", 0, 100, 0, 0},
        {"top", 0, 100, 100, 65535},
        {"three quarters", 0, 100, 75, 49151},
        {"negative range", -60, 0, -30, 32768},
        {"one step", 0, 1, 1, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alsa::scale_to_16(c.raw, c.min, c.max), c.scaled) << c.name;
        EXPECT_EQ(alsa::scale_from_16(c.scaled, c.min, c.max), c.raw) << c.name;
    }
    EXPECT_EQ(alsa::scale_from_16(654, 0, 100), 1) << "0.998 rounds up";
    EXPECT_EQ(alsa::scale_from_16(327, 0, 100), 0) << "0.499 rounds down";
    // The low 16 bits of 0x1FFFF are 65535, the top of the range; unmasked, the value would land
    // at about 200, beyond the maximum.
    EXPECT_EQ(alsa::scale_from_16(0x1FFFF, 0, 100), 100) << "only the low 16 bits count";
}

}  // namespace
