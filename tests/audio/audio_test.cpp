// The component: device selection and the description of a wave device with its
// volume and duplex probes.
#include "audio/audio.h"

#include <gtest/gtest.h>

#include "audio/mixer_settings.h"

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

// Cases 9 and 10 pin the boundary: 9 comes back as written, while 10 and 12 come back as -1. Only
// the upper end is folded, so a negative number such as -5 passes through unchanged.
TEST(Audio, DeviceIdsFromTenUpSelectTheMapperAndOthersAreStored) {
    struct Case {
        const char* name;
        std::int32_t written;
        std::int32_t stored;
    };
    static const Case cases[] = {
        {"9 stays 9", 9, 9},
        {"10 is the mapper", 10, -1},
        {"12 is the mapper", 12, -1},
        {"-5 is stored", -5, -5},
        {"0 is stored", 0, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Because the rig now stands at 3, an ignored second write would show up as 3 and could
        // not pass for the expected -1.
        rig.audio.SetAudioDeviceID(3);  // away from the default first
        rig.audio.SetAudioDeviceID(c.written);
        EXPECT_EQ(rig.audio.AudioDeviceID(), c.stored) << c.name;
    }
}

// The number written is compared with the stored one before it is folded. Writing -1 over a stored
// -1 does nothing, but writing 10 over it rebuilds, although the stored result is -1 again. The
// value 0x5A in a header's user field is the tracer: it survives as long as the header does and is
// gone after a rebuild.
TEST(Audio, ChangingTheDeviceRebuildsBothObjectsAndTheSameValueNothing) {
    Rig rig;
    // Both references are taken once and used again after the rebuild, so the rebuild has to
    // replace the headers inside these objects and leave the objects themselves where they are.
    auto& rec = rig.Rec();
    auto& player = rig.audio.Player();
    // A rebuild makes new headers, all their fields 0 but the data pointer and length.
    rec.Header(0)->user = 0x5A;
    player.Header(0)->user = 0x5A;
    rig.audio.SetAudioDeviceID(-1);  // the stored value
    EXPECT_EQ(rec.Header(0)->user, 0x5Au);
    EXPECT_EQ(player.Header(0)->user, 0x5Au);
    rig.audio.SetAudioDeviceID(10);  // stored as -1 as well, but a different write
    EXPECT_NE(rec.Header(0)->user, 0x5Au);
    EXPECT_NE(player.Header(0)->user, 0x5Au);
    // The buffer size set up by the rig has to outlast the rebuild; new headers must not mean a
    // return to some other size.
    EXPECT_EQ(rec.BufferBytes(), Rig::kBytes);
}

// The card has no wave-in device and one wave-out device, yet the player has no format either: the
// missing input holds back both sides. Setting a sample rate on the recorder is enough to give it
// a format.
TEST(Audio, NoWaveInDeviceMeansNoBuffersUntilAFormatIsSet) {
    platform::sim::SimSoundSystem sound(ManualCard(0, 1));
    audio::TAudio audio(sound);
    EXPECT_EQ(audio.Recorder().Format(), nullptr);
    EXPECT_EQ(audio.Player().Format(), nullptr);
    audio.Recorder().SetSampleRate(22050);
    EXPECT_NE(audio.Recorder().Format(), nullptr);
}

TEST(Audio, MixerDeviceIdOpensThatMixer) {
    auto card = ManualCard();
    card.mixers = {platform::sim::demo_mixer("First"), platform::sim::demo_mixer("Second")};
    platform::sim::SimSoundSystem sound(card);
    audio::TAudio audio(sound);
    EXPECT_EQ(audio.MixerDeviceID(), 0);
    EXPECT_TRUE(audio.Mixer().Available());
    // The count is taken after the mixer has been used, so opens made by construction or by that
    // first use are not charged to the writes below.
    const auto opens = sound.calls("mixerOpen");
    // Writing the number already selected must not reopen the device.
    audio.SetMixerDeviceID(0);
    EXPECT_EQ(sound.calls("mixerOpen"), opens);
    audio.SetMixerDeviceID(1);
    EXPECT_EQ(audio.MixerDeviceID(), 1);
    // Only an increase is asked for, so the test does not fix how many opens one change of device
    // takes.
    EXPECT_GT(sound.calls("mixerOpen"), opens);
}

// The simulated card counts calls across both components. The first one is destroyed at the end of
// its block and leaves the count at 1; the second must keep it at 1 until its mixer is asked for,
// which makes it 2.
TEST(Audio, OpensMixerDeviceZeroAtConstructionUnlessToldToWaitForItsFirstUse) {
    auto card = ManualCard();
    card.mixers = {platform::sim::demo_mixer("First")};
    platform::sim::SimSoundSystem sound(card);
    {
        audio::TAudio audio(sound);
        EXPECT_EQ(sound.calls("mixerOpen"), 1u);
    }
    audio::TAudio audio(sound, nullptr, audio::MixerOpening::on_first_use);
    EXPECT_EQ(sound.calls("mixerOpen"), 1u);
    // The call alone counts as the first use, so its result can be dropped.
    audio.Mixer();
    EXPECT_EQ(sound.calls("mixerOpen"), 2u);
}

// Setting up, starting, running and stopping a triggered recording must all work without touching
// the mixer. Even its capabilities are not read, so a read that slipped into the recording path
// would fail here before any open did.
TEST(Audio, ARecordingThatNeverUsesAMixerPutOffNeverOpensIt) {
    auto card = ManualCard();
    card.mixers = {platform::sim::demo_mixer("First")};
    platform::sim::SimSoundSystem sound(card);
    audio::TAudio audio(sound, nullptr, audio::MixerOpening::on_first_use);
    audio::TRecorder& rec = audio.Recorder();
    rec.SetBitsPerSample(audio::TBPS::_16);
    rec.SetTriggered(true);
    ASSERT_TRUE(rec.Start()) << audio.ErrorMessage();
    for (int i = 0; i < 3; ++i) {
        sound.advance(rec.NoSamples());
        Pump();
    }
    EXPECT_TRUE(rec.Stop());
    EXPECT_EQ(sound.calls("mixerGetDevCapsA"), 0u);
    EXPECT_EQ(sound.calls("mixerOpen"), 0u);
}

// Each first use of a mixer put off finds it as construction would have left it, with
// the one open that construction would have made.
TEST(Audio, TheFirstUseOfAMixerPutOffOpensDeviceZeroAsConstructionWould) {
    // SetMixerDeviceID(1) on a mixer not yet used counts two opens, one for device 0 as the
    // put-off first use and one for device 1. With first_opens true the fault starts at the second
    // open, so device 0 opens and device 1 fails; with false it starts at the first, so both fail.
    struct Case {
        const char* name;
        bool first_opens;  // mixer device 0 can be opened
        // A plain function pointer is enough because the lambdas capture nothing, and it lets the
        // table be static and const.
        void (*use)(audio::TAudio&);
        bool available;    // afterwards
        std::uint64_t opens;
    };
    static const Case cases[] = {
        {"asking whether it is available", true, [](audio::TAudio& a) { a.Mixer().Available(); }, true, 1},
        {"binding a change handler", true,
         [](audio::TAudio& a) { a.OnMixerChange = [](audio::TMixerSettings&, std::uint16_t, std::uint16_t) {}; },
         true, 1},
        {"unbinding the handler is no use", true, [](audio::TAudio& a) { a.OnMixerChange = nullptr; }, false, 0},
        {"writing the same device number is no use", true, [](audio::TAudio& a) { a.SetMixerDeviceID(0); }, false, 0},
        // Device 1 does not open; Available stays what the open of device 0 made it.
        {"selecting a device that fails after one that opens", true,
         [](audio::TAudio& a) { a.SetMixerDeviceID(1); }, true, 2},
        {"selecting a device that fails after one that failed", false,
         [](audio::TAudio& a) { a.SetMixerDeviceID(1); }, false, 2},
    };
    for (const auto& c : cases) {
        auto card = ManualCard();
        card.mixers = {platform::sim::demo_mixer("First"), platform::sim::demo_mixer("Second")};
        // Device 0 fails from the first open on, or device 1 (the second open) does.
        card.faults = {{"mixerOpen", platform::MMSYSERR_ERROR, c.first_opens ? 2u : 1u}};
        platform::sim::SimSoundSystem sound(card);
        audio::TAudio audio(sound, nullptr, audio::MixerOpening::on_first_use);
        c.use(audio);
        EXPECT_EQ(sound.calls("mixerOpen"), c.opens) << c.name;
        if (c.opens == 0) continue;  // asking now would be the first use
        // By now the first use has happened, so asking here must report its outcome without
        // another attempt, even when the open failed. The count is therefore checked a second time
        // below.
        EXPECT_EQ(audio.Mixer().Available(), c.available) << c.name;
        EXPECT_EQ(sound.calls("mixerOpen"), c.opens) << c.name;
    }
}

struct DescribeCase {
    const char* name;
    // Flags given to the capture device; they decide the rates, channels and sample sizes in the
    // text.
    std::uint32_t formats;
    // Flags given to the playback device; they decide the list of playback controls.
    std::uint32_t support;
    std::string description;
};

// The expected texts show which flag yields which words. WAVE_FORMAT_1M08 brings 11.025, Mono and
// 8 together with the comma between the last two, and the other flags add their word with a slash
// in front. So 0x2, 0x4 and 0x10 alone give "/Stereo", "/16" and "/22.05". When both volume flags
// are set, only "Separate L/R Volume" is listed.
TEST(Audio, DescriptionIsBuiltFromFormatAndSupportFlags) {
    using namespace platform;
    static const DescribeCase cases[] = {
        {"everything", WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_2M08 | WAVE_FORMAT_4M08,
         WAVECAPS_LRVOLUME | WAVECAPS_VOLUME,
         "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, Playback Controls: Separate L/R Volume"},
        {"only 0x2, 0x4 and 0x10", 0x2 | 0x4 | 0x10, 0,
         "Full-duplex support, /22.05 kHz, /Stereo/16-bit, Playback Controls: "
         " (not controllable with this DeviceID driver)"},
        {"plain volume, pitch, rate, sync", WAVE_FORMAT_1M08,
         WAVECAPS_VOLUME | WAVECAPS_PITCH | WAVECAPS_PLAYBACKRATE | WAVECAPS_SYNC,
         "Full-duplex support, 11.025 kHz, Mono, 8-bit, Playback Controls: Volume, Pitch, Rate, Synchronous Device"},
        {"nothing at all", 0, 0,
         "Full-duplex support,  kHz, -bit, Playback Controls:  (not controllable with this DeviceID driver)"},
    };
    for (const auto& c : cases) {
        // The name and formats are the capture device's own, the controls the playback's.
        auto card = ManualCard();
        card.wave_in[0].name = "Desk Mic";
        card.wave_in[0].formats = c.formats;
        card.wave_out[0].name = "Speaker One";
        // With no formats on the playback side, every format in the text must have come from the
        // capture device.
        card.wave_out[0].formats = 0;
        card.wave_out[0].support = c.support;
        Rig rig(card);
        rig.audio.SetAudioDeviceID(0);
        std::string name, description;
        EXPECT_TRUE(rig.audio.DescribeDevice(name, description)) << c.name;
        EXPECT_EQ(name, "Desk Mic") << c.name;
        EXPECT_EQ(description, c.description) << c.name;
        // A successful description still leaves a message behind, so callers must judge by the
        // return value and not by whether the message is empty.
        EXPECT_EQ(rig.audio.ErrorMessage(), "Recorder already closed") << c.name;
        // The player closes only when its pending request is handled, so the state of the devices
        // is checked after the messages have run.
        Pump();
        EXPECT_FALSE(rig.audio.Player().IsOpen()) << c.name;
        EXPECT_FALSE(rig.Rec().IsOpen()) << c.name;
        EXPECT_FALSE(rig.Rec().DeviceActive()) << c.name;
    }
}

// The capability flag promises a volume control, but the card does not keep what is written. The
// word Volume therefore stays in the text, and the remark comes from the probe and not from the
// flags.
TEST(Audio, VolumeThatDoesNotStickIsReportedAsNotControllable) {
    auto card = ManualCard();
    card.wave_in[0].formats = platform::WAVE_FORMAT_1M08;
    card.wave_out[0].support = platform::WAVECAPS_VOLUME;
    card.wave_out[0].volume_sticks = false;
    Rig rig(card);
    rig.audio.SetAudioDeviceID(0);
    std::string name, description;
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    EXPECT_EQ(description,
              "Full-duplex support, 11.025 kHz, Mono, 8-bit, Playback Controls: Volume"
              " (not controllable with this DeviceID driver)");
}

TEST(Audio, VolumeProbeWritesTenMoreModulo65535AndRestoresTheVolume) {
    auto card = ManualCard();
    // The two channels share one 32-bit value, the right one in the high word and the left one in
    // the low word. The left one is close enough to the top that adding ten wraps.
    card.wave_out[0].volume = (100u << 16) | 65530u;
    Rig rig(card);
    rig.audio.SetAudioDeviceID(0);
    std::string name, description;
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    EXPECT_EQ(description.find("not controllable"), std::string::npos) << description;
    std::uint32_t volume = 0;
    // Read back from the card itself, so a restore that was only remembered by the component would
    // not pass.
    ASSERT_EQ(rig.sound.waveOutGetVolume(0, &volume), 0u);
    EXPECT_EQ(volume, (100u << 16) | 65530u);
    // With the restoring write refused, the probe's own write stays visible.
    rig.sound.fail("waveOutSetVolume", platform::MMSYSERR_ERROR, rig.sound.calls("waveOutSetVolume") + 2);
    // The fault starts at the second volume write from here. The first is the probe's and goes
    // through, the second is the restoring one and is refused, and the description still succeeds.
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    ASSERT_EQ(rig.sound.waveOutGetVolume(0, &volume), 0u);
    // Each half moves on its own: 100 + 10 is 110, and 65530 + 10 is 65540, which modulo 65535
    // leaves 5. No carry reaches the high word.
    EXPECT_EQ(volume, (110u << 16) | 5u);
}

// Refusing waveInOpen while the player is open stands for a card that cannot do both at once. This
// is a result and not an error, so the description still succeeds.
TEST(Audio, DeviceThatCannotRecordWhilePlayingIsHalfDuplex) {
    Rig rig;
    rig.audio.SetAudioDeviceID(0);
    rig.sound.fail("waveInOpen", platform::MMSYSERR_ALLOCATED);
    std::string name, description;
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text.
    EXPECT_EQ(description.rfind("Half-duplex support, ", 0), 0u) << description;
    rig.sound.clear_faults();
    Pump();
    EXPECT_FALSE(rig.audio.Player().IsOpen());
}

// The first description leaves its player open until messages run. The second one, for another
// device number, makes do with that open player: waveOutOpen stays at one call, while waveInOpen
// is called once per description.
TEST(Audio, SecondDescriptionBeforeMessagesRunFindsThePlayerStillOpen) {
    Rig rig;
    rig.audio.SetAudioDeviceID(0);
    std::string name, description;
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    rig.audio.SetAudioDeviceID(1);
    ASSERT_TRUE(rig.audio.DescribeDevice(name, description));
    EXPECT_EQ(rig.sound.calls("waveOutOpen"), 1u);
    EXPECT_EQ(rig.sound.calls("waveInOpen"), 2u);
    EXPECT_EQ(description.rfind("Full-duplex support, ", 0), 0u) << description;
    Pump();
    EXPECT_FALSE(rig.audio.Player().IsOpen());
    // There was only one open to undo, so the card sees a single close, and what remains
    // afterwards is the message that the player was already closed.
    EXPECT_EQ(rig.audio.ErrorMessage(), "Player already closed");
    EXPECT_EQ(rig.sound.calls("waveOutClose"), 1u);
}

// A fresh rig has the mapper selected, so no device number is set here. The mapper's name is left
// to the card, hence only the check that there is one.
TEST(Audio, DescribingTheMapperWorks) {
    Rig rig;
    std::string name, description;
    EXPECT_TRUE(rig.audio.DescribeDevice(name, description));
    EXPECT_FALSE(name.empty());
}

// The card has two inputs and three outputs. Number 2 is a valid output but no input, which shows
// that the capture side decides whether a device can be described.
TEST(Audio, DescribingAnIdBeyondTheWaveInDevicesFails) {
    Rig rig(ManualCard(2, 3));
    std::string name = "x", description = "y";
    rig.audio.SetAudioDeviceID(1);
    EXPECT_TRUE(rig.audio.DescribeDevice(name, description));
    rig.audio.SetAudioDeviceID(2);
    EXPECT_FALSE(rig.audio.DescribeDevice(name, description));
    EXPECT_EQ(rig.audio.ErrorMessage(), "No waveform device available");
    // A failed description empties both strings, so text from the successful call for device 1
    // cannot be mistaken for its result.
    EXPECT_EQ(name, "");
    EXPECT_EQ(description, "");
    Pump();
}

// A capture device needs no playback device of its number: a USB microphone on a
// machine with one output, or none.
TEST(Audio, ACaptureDeviceWithoutAPlaybackDeviceOfItsIdIsDescribedByItsOwnName) {
    // Device 1 lies beyond the outputs in both rounds: with one output only number 0 exists, with
    // none not even that.
    for (const int outputs : {1, 0}) {
        auto card = ManualCard(2, outputs);
        card.wave_in[1].name = "USB Mic";
        card.wave_in[1].formats = platform::WAVE_FORMAT_4M08 | platform::WAVE_FORMAT_1M08;
        Rig rig(card);
        rig.audio.SetAudioDeviceID(1);
        std::string name, description;
        ASSERT_TRUE(rig.audio.DescribeDevice(name, description)) << outputs << " outputs";
        EXPECT_EQ(name, "USB Mic") << outputs << " outputs";
        // With no playback device the list of controls simply ends empty. The remark about a
        // volume that is not controllable belongs to a device that exists but fails the probe.
        EXPECT_EQ(description, "Half-duplex support, 11.025/44.1 kHz, Mono, 8-bit, Playback Controls: ")
            << outputs << " outputs";
        Pump();
        EXPECT_FALSE(rig.Rec().IsOpen()) << outputs << " outputs";
    }
}

TEST(Audio, DescriptionFailsWithThePlatformsTextWhenCapabilitiesCannotBeRead) {
    Rig rig;
    rig.sound.fail("waveInGetDevCapsA", platform::MMSYSERR_NODRIVER);
    std::string name, description;
    EXPECT_FALSE(rig.audio.DescribeDevice(name, description));
    // The platform's text follows a single space. Asking the simulated card for that text keeps
    // the test independent of its wording.
    EXPECT_EQ(rig.audio.ErrorMessage(), " " + rig.sound.waveInGetErrorTextA(platform::MMSYSERR_NODRIVER));
}

TEST(Audio, DestroyingTheComponentWithNothingOpenLeavesNothingAtTheCard) {
    // The card is declared outside the block because its call counts are read after the component
    // is gone.
    platform::sim::SimSoundSystem sound(ManualCard());
    {
        audio::TAudio audio(sound);
        std::string name, description;
        ASSERT_TRUE(audio.DescribeDevice(name, description));
        // The player's close request is still pending here.
    }
    // Whatever is still queued runs after the component has been destroyed, and the balance of
    // opens and closes has to hold after that too.
    Pump();
    EXPECT_EQ(sound.calls("waveOutOpen"), sound.calls("waveOutClose"));
    EXPECT_EQ(sound.calls("waveInOpen"), sound.calls("waveInClose"));
}

}  // namespace
