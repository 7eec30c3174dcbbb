// TMixerSettings driven through a real TAudio on the simulated card.
#include "audio/mixer_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/pump.h"

namespace {

using audio::TAudio;
using audio::TMixDetails;
using audio::TMixerSettings;
using namespace platform::sim;

// The id an entry holds for a volume, mute or meter it does not have. The device entry carries the
// same 65535 as its Destination and Source, so the number has two uses in these tests.
constexpr std::uint32_t kNone = 65535;

// One value is enough for a mono line such as "CD Audio", where the right value stays 0. Stereo
// lines give both.
ControlDesc Volume(std::uint32_t left, std::uint32_t right = 0) {
    return {ControlKind::volume, left, right};
}
ControlDesc Mute(bool on) { return {ControlKind::mute, on ? 1u : 0u, 0}; }
ControlDesc Meter() { return {ControlKind::meter, 0, 0}; }

// Builds a whole line in one expression, so that a mixer can be written as a nested table. The
// sources of a destination are themselves made by this function, and a line without sources leaves
// the last argument out.
LineDesc Line(std::string name, std::uint32_t type, std::uint32_t channels,
              std::vector<ControlDesc> controls, std::vector<LineDesc> sources = {}) {
    LineDesc line;
    line.name = std::move(name);
    line.component_type = type;
    line.channels = channels;
    line.controls = std::move(controls);
    line.sources = std::move(sources);
    return line;
}

// A mixer with every kind of line the component has to tell apart.
MixerDesc TestMixer() {
    MixerDesc m;
    m.name = "Test Mixer";
    // The position in these lists is the address the tests use. Destinations count from 0, source
    // 0 is the destination itself, and its sources count from 1. "CD Audio" is therefore (0, 2),
    // "Recording" (1, 0) and "Microphone" (1, 1). Adding or moving a line shifts the expected
    // tables and the pairs used throughout the tests.
    m.destinations = {
        Line("Speakers", platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2,
             {Volume(40000, 30000), Mute(false)},
             {
                 Line("Wave", platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2,
                      {Volume(1000, 2000), Mute(true)}),
                 Line("CD Audio", platform::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 1,
                      {Volume(5000)}),
             }),
        Line("Recording", platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, {Volume(20000, 21000)},
             {
                 // Two mutes (the first counts) and two volumes (the last counts).
                 Line("Microphone", platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1,
                      {Mute(true), Volume(100), Mute(false), Volume(7000), Meter()}),
                 Line("Line-In", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, {Meter()}),
                 Line("Aux", platform::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, 2, {}),
             }),
    };
    return m;
}

// A second device whose second source of its first destination cannot be read.
MixerDesc BrokenMixer() {
    MixerDesc m;
    m.name = "Broken Mixer";
    LineDesc bad = Line("B", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, {Volume(1, 1)});
    // Set before the line is copied into the list below, as a later change to this local would not
    // reach the copy. The line becomes (0, 2).
    bad.fail_line_info = true;
    // "C" and "In" stand after the unreadable line and are readable themselves, so their absence
    // from the entries shows that enumeration stopped there and did not merely skip one line.
    m.destinations = {
        Line("Out", platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, {Volume(9, 9)},
             {Line("A", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, {Volume(1, 1)}), bad,
              Line("C", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, {Volume(1, 1)})}),
        Line("In", platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, {Volume(1, 1)}),
    };
    return m;
}

CardDescription Card(std::vector<MixerDesc> mixers, std::vector<Fault> faults = {}) {
    CardDescription card;
    card.name = "Mixer test card";
    card.mixers = std::move(mixers);
    // With manual pace the sound moves on when a test calls advance, so a capture does not depend
    // on the clock. The wave input and the tone below serve capture_one_block, whose meters need a
    // signal that is not silent.
    card.pace = Pace::manual;
    card.wave_in = {{"Test In"}};
    card.signal.kind = SignalKind::tone;
    card.faults = std::move(faults);
    return card;
}

struct Report {
    std::uint16_t destination;
    std::uint16_t source;
    // Lets gtest compare single reports and whole vectors of them with EXPECT_EQ.
    bool operator==(const Report&) const = default;
};

// A component on its own simulated card, with the change reports it received.
struct Rig {
    // The card exists before the component that is built on it. The handler is set once TAudio is
    // complete, and it holds this Rig's address, so a Rig must stay where it was built.
    explicit Rig(CardDescription card) : sound(std::move(card)) {
        audio = std::make_unique<TAudio>(sound);
        audio->OnMixerChange = [this](TMixerSettings& sender, std::uint16_t d, std::uint16_t s) {
            EXPECT_EQ(&sender, &mixer());
            reports.push_back({d, s});
        };
    }
    TMixerSettings& mixer() { return audio->Mixer(); }
    // Searches the entries for a line by its numbers. A missing line is recorded as a failure but
    // does not end the test, so the first entry is returned to have something to refer to. That
    // needs a list with at least one entry.
    const TMixDetails& entry(std::uint16_t d, std::uint16_t s) {
        for (const TMixDetails& e : mixer().Entries())
            if (e.Destination == d && e.Source == s) return e;
        ADD_FAILURE() << "no entry " << d << "," << s;
        return mixer().Entries().front();
    }
    // Fails only the n-th call of `operation` counted from now.
    void fail_next(const std::string& operation, std::uint64_t n = 1) {
        // The card takes the absolute number of the call to fail, while n counts from now. If 14
        // calls were made so far, n = 2 makes the 16th fail, and the final 1 limits the fault to
        // that one call.
        sound.fail(operation, platform::MMSYSERR_ERROR, sound.calls(operation) + n, 1);
    }
    // Posts notifications and then one that must be reported, and returns what was
    // reported up to and including that last one.
    std::vector<Report> deliver(std::vector<std::pair<std::uint32_t, std::uint32_t>> messages) {
        reports.clear();
        // Line (0, 0) needs a volume control for this to work. Its report marks the end of the
        // queue: messages are handled in the order they were posted, so once it arrives the ones
        // before it have had their chance to be reported. The messages passed in should not belong
        // to (0, 0) themselves, as their report would look like the end.
        const std::uint32_t sentinel_id = entry(0, 0).VolumeID;
        messages.push_back({platform::MM_MIXM_CONTROL_CHANGE, sentinel_id});
        // A mixer message carries the mixer's handle first and the control's id second. The
        // current handle is used here, so a test for a stale handle has to post its message
        // itself.
        for (auto [message, id] : messages)
            platform::post(mixer().NotifyWindow(), message, mixer().MixerHandle(), id);
        EXPECT_TRUE(test_support::pump_until([&] {
            return !reports.empty() && reports.back() == Report{0, 0};
        }));
        std::vector<Report> got = reports;
        // Takes the end mark off again. The list is empty only if the wait failed, which has been
        // recorded above.
        if (!got.empty()) got.pop_back();
        return got;
    }

    // Runs wave-in device 0 for one block, straight on the card, so that its recording
    // meters show a peak.
    void capture_one_block() {
        // The device needs a window to notify, but nothing here depends on the notices, so its
        // handler is empty. It is declared first and so outlives the open device.
        platform::HiddenWindow window([](const platform::Message&) {});
        platform::WaveFormat format;
        // A frame is 2 channels of 2 bytes, hence the alignment of 4. The sample rate is the one
        // WaveFormat starts with, and the byte rate is derived from it.
        format.nChannels = 2;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
        // 4 * 1024 bytes hold 1024 frames, the same number that is passed to advance below, so the
        // block is filled exactly once.
        std::vector<char> data(4 * 1024);
        platform::WaveHeader header;
        header.data = data.data();
        header.buffer_length = static_cast<std::uint32_t>(data.size());
        platform::WaveInHandle h = 0;
        ASSERT_EQ(sound.waveInOpen(&h, 0, format, window.handle()), 0u);
        ASSERT_EQ(sound.waveInPrepareHeader(h, &header), 0u);
        ASSERT_EQ(sound.waveInAddBuffer(h, &header), 0u);
        ASSERT_EQ(sound.waveInStart(h), 0u);
        sound.advance(1024);
        // Reset hands back buffers the device still holds. It has to come before unpreparing the
        // header and closing, since wave input refuses both while a buffer is queued.
        ASSERT_EQ(sound.waveInReset(h), 0u);
        ASSERT_EQ(sound.waveInUnprepareHeader(h, &header), 0u);
        ASSERT_EQ(sound.waveInClose(h), 0u);
        // Handles what is still in the queue while the window and the buffer exist, and leaves the
        // queue empty for the test that goes on.
        platform::MessageLoop::for_this_thread().process_pending();
    }

    // The card is declared before the component, so it is built first and destroyed last. A test
    // may also reset audio early and still ask the card for its call counts.
    SimSoundSystem sound;
    std::unique_ptr<TAudio> audio;
    std::vector<Report> reports;
};

// --- enumeration -------------------------------------------------------------------

struct EntryCase {
    const char* name;
    std::uint16_t destination, source;
    const char* line_name;
    // In the table below 0x20 goes with a volume, 0x40 with a volume that is mono, 0x10 with a
    // meter and 0x80 with the lack of a mute. The microphone has the first three and a mute: 0x20
    // + 0x40 + 0x10 = 0x70. A line with only a meter gives 0x80 + 0x10 = 0x90. The device entry
    // has 0 although it has no mute.
    std::uint16_t flags;
    bool speakers, has_control, mono, muted;
    std::uint16_t left, right, meter_channels;
    // Tell whether the entry's id for that control is a real one, that is, not kNone. The ids
    // themselves are given out by the card and are not fixed here.
    bool volume, mute, meter;
};

// Compares the whole list in order: the device, then the speakers with two sources, then the
// recording destination with three, which makes 1 + 3 + 4 = 8 entries. The position matters as
// much as the contents, since the table is walked alongside the list.
TEST(MixerEnumeration, ListsTheDeviceThenEachDestinationFollowedByItsSources) {
    static const EntryCase cases[] = {
        {"device entry", 65535, 65535, "Test Mixer", 0x00, false, false, false, false, 0, 0, 0,
         false, false, false},
        {"speakers destination", 0, 0, "Speakers", 0x20, true, true, false, false, 40000, 30000,
         0, true, true, false},
        {"stereo source with volume and mute", 0, 1, "Wave", 0x20, true, true, false, true, 1000,
         2000, 0, true, true, false},
        {"mono source with volume only", 0, 2, "CD Audio", 0xE0, true, true, true, false, 5000, 0,
         0, true, false, false},
        {"recording destination without mute", 1, 0, "Recording", 0xA0, false, true, false, false,
         20000, 21000, 0, true, false, false},
        {"two mutes and two volumes: first mute, last volume", 1, 1, "Microphone", 0x70, false,
         true, true, true, 7000, 0, 1, true, true, true},
        {"meter alone is no control", 1, 2, "Line-In", 0x90, false, false, false, false, 0, 0, 2,
         false, false, true},
        {"line without controls", 1, 3, "Aux", 0x80, false, false, false, false, 0, 0, 0, false,
         false, false},
    };
    Rig rig(Card({TestMixer()}));
    ASSERT_TRUE(rig.mixer().Available());
    const auto& entries = rig.mixer().Entries();
    // Has to stop the test on a mismatch, because the loop below advances the iterator once per
    // row without checking for the end.
    ASSERT_EQ(entries.size(), std::size(cases));
    auto it = entries.begin();
    for (const EntryCase& c : cases) {
        const TMixDetails& e = *it++;
        EXPECT_EQ(e.Destination, c.destination) << c.name;
        EXPECT_EQ(e.Source, c.source) << c.name;
        EXPECT_EQ(e.Name, c.line_name) << c.name;
        EXPECT_EQ(e.Flags, c.flags) << c.name;
        EXPECT_EQ(e.Speakers, c.speakers) << c.name;
        EXPECT_EQ(e.HasControl, c.has_control) << c.name;
        EXPECT_EQ(e.MonoVolume, c.mono) << c.name;
        EXPECT_EQ(e.Muted, c.muted) << c.name;
        EXPECT_EQ(e.LeftVolume, c.left) << c.name;
        EXPECT_EQ(e.RightVolume, c.right) << c.name;
        EXPECT_EQ(e.MeterChannels, c.meter_channels) << c.name;
        EXPECT_EQ(e.VolumeID != kNone, c.volume) << c.name;
        EXPECT_EQ(e.MuteID != kNone, c.mute) << c.name;
        EXPECT_EQ(e.MeterID != kNone, c.meter) << c.name;
    }
}

// Puts two different failures into one mixer: a single value that cannot be read on the
// destination, and a source whose list of controls cannot be read. Both lines must still be
// listed, and the line after them must be complete.
TEST(MixerEnumeration, LinesControlsThatCannotBeReadAreLeftOutAndEnumerationGoesOn) {
    MixerDesc m;
    m.name = "Faulty";
    LineDesc no_controls =
        Line("Dead", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, {Volume(5, 5), Mute(true)});
    no_controls.fail_controls = true;
    m.destinations = {Line("Out", platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2,
                           {Volume(10, 20), Mute(true)},
                           {no_controls, Line("Alive", platform::MIXERLINE_COMPONENTTYPE_SRC_LINE,
                                              2, {Volume(30, 40)})})};
    // The first value read during enumeration is the destination's volume.
    Rig rig(Card({m}, {{"mixerGetControlDetailsA", platform::MMSYSERR_ERROR, 1, 1}}));
    ASSERT_TRUE(rig.mixer().Available());
    // The device, "Out", "Dead" and "Alive": a failure to read controls costs no entry, unlike a
    // failure to read the line itself.
    ASSERT_EQ(rig.mixer().Entries().size(), 4u);

    const TMixDetails& out = rig.entry(0, 0);
    EXPECT_EQ(out.VolumeID, kNone);
    EXPECT_NE(out.MuteID, kNone);
    // No 0x20, as the volume was dropped, and no 0x80, as the mute was read. The mute alone is
    // enough for HasControl.
    EXPECT_EQ(out.Flags, 0x00);
    EXPECT_TRUE(out.HasControl);

    const TMixDetails& dead = rig.entry(0, 1);
    EXPECT_EQ(dead.Name, "Dead");
    EXPECT_EQ(dead.Flags, 0x80);
    EXPECT_FALSE(dead.HasControl);
    EXPECT_EQ(dead.VolumeID, kNone);
    EXPECT_EQ(dead.MuteID, kNone);

    const TMixDetails& alive = rig.entry(0, 2);
    EXPECT_EQ(alive.Name, "Alive");
    EXPECT_EQ(alive.Flags, 0xA0);
    EXPECT_EQ(alive.LeftVolume, 30);
    EXPECT_EQ(alive.RightVolume, 40);
}

TEST(MixerEnumeration, NamesComeFromTheLinesAndDestinationsByIndex) {
    Rig rig(Card({TestMixer()}));
    TMixerSettings& m = rig.mixer();
    // The list index is the number the other calls take. That is why lines without volume or mute
    // keep an empty place in the source lists: dropping them would shift the sources behind them.
    EXPECT_EQ(m.GetDestinations(), (std::vector<std::string>{"Speakers", "Recording"}));
    // Lines without volume or mute show as empty names at their position.
    EXPECT_EQ(m.GetSources(1),
              (std::vector<std::string>{"Recording", "Microphone", "", ""}));
    EXPECT_EQ(m.GetSources(0), (std::vector<std::string>{"Speakers", "Wave", "CD Audio"}));
    EXPECT_TRUE(m.GetSources(7).empty());

    std::string name = "stale";
    m.GetLineName(1, 2, name);
    // The name is found here although GetSources(1) shows this line as empty, as it has a meter
    // but no volume or mute.
    EXPECT_EQ(name, "Line-In");
    m.GetLineName(65535, 65535, name);
    EXPECT_EQ(name, "Test Mixer");
    m.GetLineName(1, 9, name);
    // A line that does not exist clears the output, so the "Test Mixer" from the call before must
    // be gone.
    EXPECT_EQ(name, "");
}

TEST(MixerEnumeration, EachNameListCallOverwritesTheListTheLastOneReturned) {
    Rig rig(Card({TestMixer()}));
    const std::vector<std::string>& destinations = rig.mixer().GetDestinations();
    ASSERT_EQ(destinations.size(), 2u);
    const std::vector<std::string>& sources = rig.mixer().GetSources(0);
    EXPECT_EQ(&destinations, &sources);
    EXPECT_EQ(destinations, (std::vector<std::string>{"Speakers", "Wave", "CD Audio"}));
}

// --- reading and writing controls ----------------------------------------------------

struct ControlCase {
    // One write and what is read back from it. The cases share a mixer and run in order, so the
    // second one starts from what the first one wrote to the same line.
    const char* name;
    std::uint16_t destination, source;
    std::uint16_t left, right;
    bool mute;
    // What GetControl gives afterwards, starting from outputs 1, 2, false.
    std::uint16_t want_left, want_right;
    bool want_mute;
    std::uint8_t want_flags;
};

// Shows what happens to arguments a line has no use for. Writing 3333 and 4444 to a mono line
// succeeds, drops the 4444 and reads back 3333 on both sides. A mute asked of a line without one
// is also no error, and reading leaves the caller's mute output as it was.
TEST(MixerControls, SetControlWritesWhatGetControlReadsBack) {
    static const ControlCase cases[] = {
        {"stereo line", 0, 1, 1111, 2222, false, 1111, 2222, false, 0x20},
        {"stereo line muted", 0, 1, 3, 65535, true, 3, 65535, true, 0x20},
        {"mono line writes only left", 0, 2, 3333, 4444, true, 3333, 3333, false, 0xE0},
        {"mono line with first of two mutes", 1, 1, 9000, 1, true, 9000, 9000, true, 0x70},
        {"destination without mute", 1, 0, 12345, 54321, true, 12345, 54321, false, 0xA0},
    };
    Rig rig(Card({TestMixer()}));
    for (const ControlCase& c : cases) {
        EXPECT_TRUE(rig.mixer().SetControl(c.destination, c.source, c.left, c.right, c.mute))
            << c.name;
        std::uint16_t left = 1, right = 2;
        bool mute = false;
        std::uint8_t flags = 0;
        ASSERT_TRUE(rig.mixer().GetControl(c.destination, c.source, left, right, mute, flags))
            << c.name;
        EXPECT_EQ(left, c.want_left) << c.name;
        EXPECT_EQ(right, c.want_right) << c.name;
        EXPECT_EQ(mute, c.want_mute) << c.name;
        EXPECT_EQ(flags, c.want_flags) << c.name;
    }
}

TEST(MixerControls, GetControlReadsTheLiveValueNotTheOneSeenAtEnumeration) {
    Rig rig(Card({TestMixer()}));
    const TMixDetails& wave = rig.entry(0, 1);
    // Changes the control on the card directly, past the component. The first argument is the
    // mixer's device number.
    rig.sound.set_control_from_outside(0, wave.VolumeID, 777, 888);
    rig.sound.set_control_from_outside(0, wave.MuteID, 0, 0);
    std::uint16_t left = 0, right = 0;
    // Starts as true, the opposite of the value on the card, so the check below cannot pass on an
    // output that was never written.
    bool mute = true;
    std::uint8_t flags = 0;
    ASSERT_TRUE(rig.mixer().GetControl(0, 1, left, right, mute, flags));
    EXPECT_EQ(left, 777);
    EXPECT_EQ(right, 888);
    EXPECT_FALSE(mute);
    EXPECT_EQ(wave.LeftVolume, 1000);  // the entry keeps what enumeration read
}

TEST(MixerControls, AMeterOnlyLineHasNoControlsButItsMeterReads) {
    Rig rig(Card({TestMixer()}));
    std::uint16_t left = 11, right = 22;
    bool mute = true;
    std::uint8_t flags = 0;
    // The call succeeds because the line exists. It fills in the flags, and the volume and mute
    // outputs keep what the caller put there.
    ASSERT_TRUE(rig.mixer().GetControl(1, 2, left, right, mute, flags));
    EXPECT_EQ(flags, 0x90);
    EXPECT_EQ(left, 11);
    EXPECT_EQ(right, 22);
    EXPECT_TRUE(mute);
    // Writing to a line with neither volume nor mute counts as success, since there is nothing
    // that could fail.
    EXPECT_TRUE(rig.mixer().SetControl(1, 2, 5, 5, false));

    // The recording lines' meters show the peak of the block captured last; the
    // microphone starts muted, which would silence the capture.
    ASSERT_TRUE(rig.mixer().SetControl(1, 1, 65535, 0, false));
    rig.capture_one_block();
    const platform::MixerHandle h = rig.mixer().MixerHandle();
    std::uint32_t raw[2] = {0, 0};
    // Reads the meter straight from the card, to have a value to compare with that did not pass
    // through the component.
    ASSERT_EQ(rig.sound.mixerGetControlDetailsA(h, rig.entry(1, 2).MeterID, 2, raw), 0u);
    // A meter at rest would make the comparison below hold with 0 on both sides and prove nothing.
    ASSERT_NE(raw[0], 0u) << "the capture must have moved the meter";
    std::int32_t l = 0, r = 0;
    ASSERT_TRUE(rig.mixer().GetMeter(1, 2, l, r));
    EXPECT_EQ(l, static_cast<std::int32_t>(raw[0]));
    EXPECT_EQ(r, static_cast<std::int32_t>(raw[1]));

    ASSERT_EQ(rig.sound.mixerGetControlDetailsA(h, rig.entry(1, 1).MeterID, 1, raw), 0u);
    l = r = 0;
    ASSERT_TRUE(rig.mixer().GetMeter(1, 1, l, r)) << "a single-channel meter";
    EXPECT_EQ(l, static_cast<std::int32_t>(raw[0]));
    // A single-channel meter gives its one value to both outputs, so that a caller can show two
    // sides without asking for the number of channels.
    EXPECT_EQ(r, l);

    EXPECT_FALSE(rig.mixer().GetMeter(0, 1, l, r)) << "a line without a meter";
    EXPECT_FALSE(rig.mixer().GetMeter(5, 0, l, r)) << "no such line";
}

// The speakers have sources 1 and 2, so (0, 3) is one past the last, and there is no destination
// 2. The outputs start at values the line could not give by chance, including flags of 99.
TEST(MixerControls, MissingLinesAnswerFalseAndLeaveOutputsAlone) {
    Rig rig(Card({TestMixer()}));
    std::uint16_t left = 11, right = 22;
    bool mute = true;
    std::uint8_t flags = 99;
    EXPECT_FALSE(rig.mixer().GetControl(0, 3, left, right, mute, flags));
    EXPECT_EQ(left, 11);
    EXPECT_EQ(right, 22);
    EXPECT_TRUE(mute);
    EXPECT_EQ(flags, 99);
    EXPECT_FALSE(rig.mixer().SetControl(2, 0, 1, 1, false));
}

struct FaultCase {
    const char* name;
    const char* operation;
    std::uint64_t nth_call;  // which of the next calls fails
    bool set;                // SetControl, else GetControl
    const char* text;
    std::uint64_t writes;    // mixerSetControlDetails calls made by the SetControl
};

// Each case gets its own card, so call counts and faults do not carry over. A read or write takes
// the volume first and the mute second, which is why the first call is the volume's and the second
// the mute's.
TEST(MixerControls, AFailingReadOrWriteLeavesItsErrorText) {
    static const FaultCase cases[] = {
        {"volume read", "mixerGetControlDetailsA", 1, false, "Volume GetControlError in Mixer", 0},
        {"mute read", "mixerGetControlDetailsA", 2, false, "Mute GetControlError in Mixer", 0},
        {"volume write skips the mute", "mixerSetControlDetails", 1, true,
         "Volume SetControlError in Mixer", 1},
        {"mute write", "mixerSetControlDetails", 2, true, "Mute SetControlError in Mixer", 2},
    };
    for (const FaultCase& c : cases) {
        Rig rig(Card({TestMixer()}));
        // Turns the mute off, which is on in the test mixer. The failing writes ask for it to be
        // on, so reading it as off afterwards shows that the write did not take effect.
        ASSERT_TRUE(rig.mixer().SetControl(0, 1, 100, 200, false)) << c.name;
        // An older text, to show that the failure replaces it.
        rig.audio->SetErrorMessage("earlier");
        rig.fail_next(c.operation, c.nth_call);
        const std::uint64_t writes_before = rig.sound.calls("mixerSetControlDetails");
        std::uint16_t left = 0, right = 0;
        bool mute = false;
        std::uint8_t flags = 0;
        const bool ok = c.set ? rig.mixer().SetControl(0, 1, 500, 600, true)
                              : rig.mixer().GetControl(0, 1, left, right, mute, flags);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(rig.audio->ErrorMessage(), c.text) << c.name;
        if (c.set) {
            // A failed call is counted too. When the volume fails the mute is not tried, which
            // gives 1 write; when the mute fails the volume went before it, which gives 2.
            EXPECT_EQ(rig.sound.calls("mixerSetControlDetails") - writes_before, c.writes)
                << c.name;
            rig.sound.clear_faults();
            ASSERT_TRUE(rig.mixer().GetControl(0, 1, left, right, mute, flags)) << c.name;
            EXPECT_FALSE(mute) << c.name << ": the mute must not have been written";
        }
    }
}

// The error text is left standing by calls that succeed, so a caller should go by the returned
// value and not by whether a text is there. A failed meter read is told by its return value alone.
TEST(MixerControls, SuccessKeepsTheLastErrorAndAFailingMeterWritesNone) {
    Rig rig(Card({TestMixer()}));
    rig.audio->SetErrorMessage("earlier");
    std::uint16_t left = 0, right = 0;
    bool mute = false;
    std::uint8_t flags = 0;
    EXPECT_TRUE(rig.mixer().GetControl(0, 1, left, right, mute, flags));
    EXPECT_TRUE(rig.mixer().SetControl(0, 1, 1, 2, false));
    rig.fail_next("mixerGetControlDetailsA");
    std::int32_t l = 0, r = 0;
    EXPECT_FALSE(rig.mixer().GetMeter(1, 1, l, r));
    EXPECT_EQ(rig.audio->ErrorMessage(), "earlier");
}

// --- change notifications ------------------------------------------------------------

TEST(MixerNotifications, OutsideChangesAreReportedForTheLineThatOwnsTheControl) {
    // Names the line and which of its two controls is changed. The expected report is the pair of
    // line numbers, as a report does not say which control it was.
    struct Case {
        const char* name;
        std::uint16_t destination, source;
        bool mute;
    };
    static const Case cases[] = {
        {"volume of a source", 0, 1, false},
        {"mute of a source", 0, 1, true},
        {"volume of a destination", 1, 0, false},
        {"first mute of a line with two", 1, 1, true},
        {"last volume of a line with two", 1, 1, false},
    };
    Rig rig(Card({TestMixer()}));
    for (const Case& c : cases) {
        rig.reports.clear();
        // Where a line has two mutes or two volumes, the entry holds the id of the one that
        // counts, so the change is made to that one.
        const TMixDetails& e = rig.entry(c.destination, c.source);
        // Values the controls do not hold yet (both mutes are on): only changes are reported.
        const std::uint32_t v = c.mute ? 0 : 1;
        rig.sound.set_control_from_outside(0, c.mute ? e.MuteID : e.VolumeID, v, v);
        ASSERT_TRUE(test_support::pump_until([&] { return !rig.reports.empty(); })) << c.name;
        EXPECT_EQ(rig.reports.front(), (Report{c.destination, c.source})) << c.name;
    }
}

TEST(MixerNotifications, OwnWritesAreReportedForTheWrittenLine) {
    Rig rig(Card({TestMixer()}));
    // Volume and mute both differ from what the card holds, so the two writes produce two reports.
    // A write of the same value would leave the wait below short of one.
    ASSERT_TRUE(rig.mixer().SetControl(0, 1, 2468, 1357, false));  // the mute was on
    ASSERT_TRUE(test_support::pump_until([&] { return rig.reports.size() >= 2; }));
    for (const Report& r : rig.reports) EXPECT_EQ(r, (Report{0, 1}));
}

TEST(MixerNotifications, OnlyControlChangesOfVolumeOrMuteAreReported) {
    Rig rig(Card({TestMixer()}));
    const TMixDetails& mic = rig.entry(1, 1);
    // A meter id, a line-change message and an unknown id report nothing; id 65535 is
    // that of the device entry, which comes first.
    const std::vector<Report> got = rig.deliver({
        {platform::MM_MIXM_CONTROL_CHANGE, mic.MeterID},
        {platform::MM_MIXM_LINE_CHANGE, mic.VolumeID},
        {platform::MM_MIXM_CONTROL_CHANGE, 0x7FFF0000u},
        {platform::MM_MIXM_CONTROL_CHANGE, 65535},
    });
    // The end mark in deliver is what makes the missing reports certain: the three other messages
    // were ahead of it in the queue and had been handled by then.
    EXPECT_EQ(got, (std::vector<Report>{{65535, 65535}}));
}

TEST(MixerNotifications, WithoutAHandlerNothingHappens) {
    Rig rig(Card({TestMixer()}));
    // Reports cannot arrive once the handler is gone, so what counts here is that handling the
    // message with no handler set returns normally.
    rig.audio->OnMixerChange = nullptr;
    rig.sound.set_control_from_outside(0, rig.entry(0, 1).VolumeID, 5, 5);
    platform::MessageLoop::for_this_thread().process_pending();
    EXPECT_TRUE(rig.reports.empty());
}

TEST(MixerNotifications, AMixerClosedSinceIsNotReported) {
    Rig rig(Card({TestMixer(), TestMixer()}));
    const platform::MixerHandle old_handle = rig.mixer().MixerHandle();
    // Copied as a number before the switch, because SetMixerDeviceID replaces the entries.
    const std::uint32_t id = rig.entry(0, 1).VolumeID;
    rig.audio->SetMixerDeviceID(1);
    // With equal handles the message below would be a valid one, and the test would say nothing
    // about closed mixers.
    ASSERT_NE(rig.mixer().MixerHandle(), old_handle);
    platform::post(rig.mixer().NotifyWindow(), platform::MM_MIXM_CONTROL_CHANGE, old_handle, id);
    // Adds nothing but the end mark behind the stale message, which is still waiting in the queue.
    // Had that one been reported, it would be in the list returned here.
    const std::vector<Report> got = rig.deliver({});
    EXPECT_TRUE(got.empty());
}

// --- device selection and lifecycle --------------------------------------------------

TEST(MixerDevice, SettingTheSameDeviceAgainDoesNotEnumerateAgain) {
    Rig rig(Card({TestMixer(), BrokenMixer()}));
    const std::uint64_t opens = rig.sound.calls("mixerOpen");
    const std::uint64_t lines = rig.sound.calls("mixerGetLineInfoA");
    rig.audio->SetMixerDeviceID(0);
    EXPECT_EQ(rig.sound.calls("mixerOpen"), opens);
    EXPECT_EQ(rig.sound.calls("mixerGetLineInfoA"), lines);
    EXPECT_TRUE(rig.mixer().Available());
}

TEST(MixerDevice, AnotherDeviceReplacesTheEntriesAndClosesTheFirst) {
    MixerDesc second = TestMixer();
    second.name = "Second";
    Rig rig(Card({TestMixer(), second}));
    const std::uint64_t closes = rig.sound.calls("mixerClose");
    rig.audio->SetMixerDeviceID(1);
    // The first device is closed exactly once in the switch, so no handle is left open behind the
    // new one.
    EXPECT_EQ(rig.sound.calls("mixerClose"), closes + 1);
    EXPECT_EQ(rig.mixer().Entries().front().Name, "Second");
    EXPECT_EQ(rig.mixer().Entries().size(), 8u);
    std::string name, info;
    ASSERT_TRUE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "Second");
}

TEST(MixerDevice, ADeviceNumberBeyondTheLastLeavesAnAvailableMixerWithNoEntries) {
    Rig rig(Card({TestMixer()}));
    rig.audio->SetMixerDeviceID(3);
    // Available keeps the answer from the first device here, so it does not tell that the chosen
    // device exists. The empty list of entries and the false from GetMixerInfo do.
    EXPECT_TRUE(rig.mixer().Available());
    EXPECT_TRUE(rig.mixer().Entries().empty());
    std::string name = "x", info = "y";
    EXPECT_FALSE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "");
    // Written with a capital P for a device number out of range. When no device is found at all,
    // as in the next test, the text has a small one.
    EXPECT_EQ(info, "Mixer not Present");
    EXPECT_TRUE(rig.mixer().GetDestinations().empty());
    std::uint16_t left = 0, right = 0;
    bool mute = false;
    std::uint8_t flags = 0;
    EXPECT_FALSE(rig.mixer().GetControl(0, 1, left, right, mute, flags));
}

TEST(MixerDevice, NoMixerDeviceLeftWhileAvailableIsToldApartFromAClosedOne) {
    Rig rig(Card({TestMixer()}));
    // A failed count reads as no devices. The fault covers one call, so the second GetMixerInfo
    // below sees the mixer again.
    rig.fail_next("mixerGetNumDevs");
    std::string name = "x", info;
    EXPECT_FALSE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "");
    EXPECT_EQ(info, "Mixer not present");
    EXPECT_TRUE(rig.mixer().GetMixerInfo(name, info)) << "the count is read on each call";
}

TEST(MixerDevice, ALineThatCannotBeReadStopsEnumerationButKeepsTheLinesBefore) {
    Rig rig(Card({TestMixer(), BrokenMixer()}));
    rig.audio->SetMixerDeviceID(1);
    EXPECT_TRUE(rig.mixer().Available()) << "kept from the first device";
    // The device entry, "Out" and "A". The unreadable "B" ends the list, and the text below breaks
    // off after "A, " with no line for "In".
    ASSERT_EQ(rig.mixer().Entries().size(), 3u);
    std::string name, info;
    ASSERT_TRUE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "Broken Mixer");
    EXPECT_EQ(info, "Mixer devices present: 2. DeviceID 1 has:\r\nOut: A, ");
    // The device stays open: its lines still answer.
    EXPECT_TRUE(rig.mixer().SetControl(0, 1, 10, 10, false));
}

// The last two fields have defaults, so rows that need no device name or fault can leave them out.
// entries is 1 where the device could be opened, which leaves its own entry in the list, and 0
// where it could not.
struct UnavailableCase {
    const char* name;
    std::vector<MixerDesc> mixers;
    std::size_t entries;
    const char* device_name = "";
    std::vector<Fault> faults = {};
};

// Sends the same questions to mixers that are unusable for five different reasons. They must all
// be answered alike, with false or empty values and no error text, whether or not a device entry
// exists.
TEST(MixerDevice, AnUnavailableMixerGivesEmptyAnswers) {
    MixerDesc no_destinations;
    no_destinations.name = "Empty";
    MixerDesc first_line_broken = TestMixer();
    first_line_broken.destinations[0].fail_line_info = true;
    const UnavailableCase cases[] = {
        {"no mixer at all", {}, 0},
        {"a mixer without destinations", {no_destinations}, 1, "Empty"},
        {"a mixer whose first line cannot be read", {first_line_broken}, 1, "Test Mixer"},
        // Without its capabilities the device seems to have no destinations.
        {"a mixer whose capabilities cannot be read", {TestMixer()}, 1, "",
         {{"mixerGetDevCapsA", platform::MMSYSERR_ERROR, 1, 1}}},
        {"a mixer that cannot be opened", {TestMixer()}, 0, "",
         {{"mixerOpen", platform::MMSYSERR_ALLOCATED, 1, 1}}},
    };
    for (const UnavailableCase& c : cases) {
        Rig rig(Card(c.mixers, c.faults));
        TMixerSettings& m = rig.mixer();
        EXPECT_FALSE(m.Available()) << c.name;
        // Stops the test before front() is used on a list that is shorter than expected.
        ASSERT_EQ(m.Entries().size(), c.entries) << c.name;
        if (c.entries > 0) {
            EXPECT_EQ(m.Entries().front().Destination, 65535) << c.name;
            EXPECT_EQ(m.Entries().front().Flags, 0) << c.name;
            EXPECT_EQ(m.Entries().front().Name, c.device_name) << c.name;
        }
        // Both outputs start filled, so the empty values below show that a failed call clears
        // them. The text is empty too, unlike the "Mixer not Present" of an available mixer with a
        // wrong device number.
        std::string name = "x", info = "y";
        EXPECT_FALSE(m.GetMixerInfo(name, info)) << c.name;
        EXPECT_EQ(name, "") << c.name;
        EXPECT_EQ(info, "") << c.name;
        EXPECT_TRUE(m.GetDestinations().empty()) << c.name;
        EXPECT_TRUE(m.GetSources(0).empty()) << c.name;
        m.GetLineName(65535, 65535, name);
        EXPECT_EQ(name, "") << c.name;
        std::uint16_t left = 11, right = 22;
        bool mute = true;
        std::uint8_t flags = 9;
        EXPECT_FALSE(m.GetControl(0, 0, left, right, mute, flags)) << c.name;
        EXPECT_EQ(left, 11) << c.name;
        EXPECT_FALSE(m.SetControl(0, 0, 1, 1, false)) << c.name;
        std::int32_t l = 0, r = 0;
        EXPECT_FALSE(m.GetMeter(1, 1, l, r)) << c.name;
        EXPECT_EQ(rig.audio->ErrorMessage(), "") << c.name;
        // Even the device entry, where there is one, is not reported.
        platform::post(m.NotifyWindow(), platform::MM_MIXM_CONTROL_CHANGE, m.MixerHandle(), 65535);
        platform::MessageLoop::for_this_thread().process_pending();
        EXPECT_TRUE(rig.reports.empty()) << c.name;
    }
}

// A mixer without destinations is not available but was opened, so it must still be closed.
// Closing therefore depends on whether the device is open and not on Available.
TEST(MixerDevice, DestroyingTheComponentClosesAnOpenMixerOnly) {
    struct Case {
        const char* name;
        std::vector<MixerDesc> mixers;
        std::uint64_t closes;
    };
    MixerDesc no_destinations;
    no_destinations.name = "Empty";
    const Case cases[] = {
        {"enumerated mixer", {TestMixer()}, 1},
        {"mixer open without destinations", {no_destinations}, 1},
        {"no mixer", {}, 0},
    };
    for (const Case& c : cases) {
        Rig rig(Card(c.mixers));
        // Destroys the component while the card lives on, so that its count of closes can be read
        // afterwards.
        rig.audio.reset();
        EXPECT_EQ(rig.sound.calls("mixerClose"), c.closes) << c.name;
    }
}

TEST(MixerInfo, DescribesTheDemoCardsDevicesAndLines) {
    CardDescription card = demo_card();
    card.pace = Pace::manual;
    Rig rig(std::move(card));
    std::string name, info;
    ASSERT_TRUE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "Sim Mixer 1");
    // The text starts a new line before each destination and puts a comma and a space after each
    // source, the last one included. Code that shows or splits it meets that trailing ", ".
    EXPECT_EQ(info,
              "Mixer devices present: 1. DeviceID 0 has:"
              "\r\nMaster Volume: Wave, CD Audio, Line-In, "
              "\r\nRecording Control: Microphone, Line-In, ");
}

// The count covers both devices, but the lines belong to device 0 alone, so the unreadable line of
// the second does no harm. "Line-In" and "Aux" are named here although GetSources shows them as
// empty, since this text does not ask for a volume or mute.
TEST(MixerInfo, ListsEveryDestinationOnItsOwnLineWithItsSources) {
    Rig rig(Card({TestMixer(), BrokenMixer()}));
    std::string name, info;
    ASSERT_TRUE(rig.mixer().GetMixerInfo(name, info));
    EXPECT_EQ(name, "Test Mixer");
    EXPECT_EQ(info,
              "Mixer devices present: 2. DeviceID 0 has:"
              "\r\nSpeakers: Wave, CD Audio, "
              "\r\nRecording: Microphone, Line-In, Aux, ");
}

}  // namespace
