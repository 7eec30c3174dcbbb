// Wave devices of the ALSA backend: numbering, capabilities from the real hardware
// parameters, playback, wave-out volume, and error texts that say what failed.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/alsa/alsa_sound_system.h"
#include "platform/alsa/device_list.h"
#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;
using alsa_tests::Inbox;
using alsa_tests::Rig;
using alsa_tests::RigOptions;
using test_support::pump_until;

// Drives the ALSA wave devices through the SoundSystem calls and compares the results with test
// PCMs whose abilities are known. A Rig built from RigOptions supplies the configuration and the
// sound system; the tests about numbering also call list_devices directly and compare its complete
// list with what a sound system reports. Device numbers follow the order of the configured PCM
// names, so the numbers passed to open, capability and volume calls depend on each test's options.
// Playback and open results arrive as messages, which the tests must pump before they look at the
// inbox.
TEST(AlsaDevices, OffersTheExtraPcmsFirstAndAtTheSameNumberForInputAndOutput) {
    RigOptions o;
    // The repeat of the first name must not take a number of its own: testsrc_file stays 0 and
    // testsrc_paced stays 1.
    o.pcms = {"testsrc_file", "testsrc_paced", "testsrc_file"};
    Rig rig(o);
    SoundSystem& s = rig.sound();
    ASSERT_EQ(s.waveInGetNumDevs(), 2u) << "a name given twice is one device";
    ASSERT_EQ(s.waveOutGetNumDevs(), 2u);
    const char* names[] = {"testsrc_file", "testsrc_paced"};
    for (std::int32_t k = 0; k < 2; ++k) {
        WaveOutCaps caps;
        ASSERT_EQ(s.waveOutGetDevCapsA(k, &caps), MMSYSERR_NOERROR) << names[k];
        EXPECT_EQ(caps.product_name, names[k]);
    }
}

TEST(AlsaDevices, AdvertisedPcmsJoinTheListOnceWithoutNullOrFilterPlugins) {
    // The rig has to stay alive for its configuration, although the lists below are made without
    // its sound system.
    Rig rig;  // the test configuration advertises both test sources
    alsa::DeviceChoice choice;
    choice.extra_pcms = {"testsrc_paced"};
    // Keeps the sound cards of the machine running the test out of the lists.
    choice.cards = false;
    const alsa::DeviceLists lists = alsa::list_devices(choice);
    for (const auto* list : {&lists.wave_in, &lists.wave_out}) {
        std::vector<std::string> names;
        for (const auto& d : *list) names.push_back(d.product_name);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "testsrc_paced") << "the extra PCMs come first";
        // This PCM is both an extra name and an advertised one, so it would show up twice if the
        // two sources were simply joined.
        EXPECT_EQ(std::count(names.begin(), names.end(), "testsrc_paced"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "testsrc_file"), 1);
        for (const char* left_out : {"null", "samplerate", "speexrate", "upmix", "vdownmix"})
            EXPECT_EQ(std::count(names.begin(), names.end(), left_out), 0) << left_out;
    }
    // Leaving out the cards does not empty the mixer list: the default control is still there, in
    // first place.
    ASSERT_FALSE(lists.mixers.empty());
    EXPECT_EQ(lists.mixers[0].control, "default");
}

// The configuration's hints are read only when a number past the devices listed
// without them is asked for; whenever that happens, every number names the device the
// complete list gives it.
TEST(AlsaDevices, DevicesNumberedAlikeWhetherTheHintsAreReadFirstOrLast) {
    Rig rig;
    alsa::DeviceChoice choice;
    choice.extra_pcms = {"testsrc_paced", "testsrc_file"};
    const alsa::DeviceLists complete = alsa::list_devices(choice);
    ASSERT_GT(complete.wave_out.size(), 2u) << "the test configuration advertises more PCMs";
    // The hints are switched off in a copy, so that choice itself still asks for the complete list
    // further down. The two entries counted are the two extra names.
    EXPECT_EQ(alsa::entries_before_hints(alsa::list_devices([&] {
                  auto c = choice;
                  c.hints = false;
                  return c;
              }())),
              2u);
    // A device that cannot be opened now (a sound server's PCM) shows as its error.
    const auto name_of = [](SoundSystem& s, std::int32_t k) {
        // Turning a failure into text lets both passes be compared entry by entry even when some
        // device cannot be opened on this machine.
        WaveOutCaps caps;
        const MMRESULT r = s.waveOutGetDevCapsA(k, &caps);
        return r == MMSYSERR_NOERROR ? caps.product_name : "error " + std::to_string(r);
    };
    std::vector<std::string> seen[2];
    // The first pass goes straight to device 1 and climbs, so the list has to grow on demand. The
    // second asks for the count before anything else. The flag doubles as the index into seen.
    for (const bool count_first : {false, true}) {
        auto sound = alsa::make_sound_system(choice);
        if (count_first) {
            EXPECT_EQ(sound->waveInGetNumDevs(), complete.wave_in.size());
        }
        EXPECT_TRUE(sound->wave_in_exists(1));
        EXPECT_EQ(name_of(*sound, 1), "testsrc_file");
        // The upper bound is included on purpose: with 5 devices the numbers 0 to 5 are asked for,
        // and the sixth entry must be the bad device error.
        for (std::size_t k = 0; k <= complete.wave_out.size(); ++k)
            seen[count_first].push_back(name_of(*sound, static_cast<std::int32_t>(k)));
        EXPECT_FALSE(sound->wave_out_exists(static_cast<std::uint32_t>(complete.wave_out.size())));
        // In the first pass this is the first request for a count, made after devices were already
        // looked up by number; it must still agree with the complete list.
        EXPECT_EQ(sound->waveInGetNumDevs(), complete.wave_in.size());
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][0], "testsrc_paced");
    EXPECT_EQ(seen[0].back(), "error " + std::to_string(MMSYSERR_BADDEVICEID)) << "one past the last";
}

TEST(AlsaDevices, SplitsTheListOfExtraNamesAtCommas) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> names;
    };
    // A null pointer is allowed and gives no names. In the last row the commas cut out five parts,
    // of which the two that hold text are kept in their order.
    static const Case cases[] = {
        {"unset", nullptr, {}},
        {"empty", "", {}},
        {"one", "testsrc", {"testsrc"}},
        {"two with empty parts", ",a,,b,", {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(alsa::split_names(c.text), c.names) << c.name;
}

TEST(AlsaDevices, FormatFlagsAreThoseTheDeviceReallyAccepts) {
    Rig rig;  // the paced source takes only 16-bit stereo at 44100 Hz
    SoundSystem& s = rig.sound();
    WaveOutCaps file, paced;
    ASSERT_EQ(s.waveOutGetDevCapsA(0, &file), MMSYSERR_NOERROR) << s.waveOutGetErrorTextA(MMSYSERR_ERROR);
    ASSERT_EQ(s.waveOutGetDevCapsA(1, &paced), MMSYSERR_NOERROR);
    // The mask has twelve bits set, one for each mix of three rates, mono or stereo, and 8 or 16
    // bits.
    EXPECT_EQ(file.formats, 0xFFFu) << "the file plugin takes everything";
    EXPECT_EQ(file.channels, 2u);
    EXPECT_EQ(paced.formats, WAVE_FORMAT_4S16);
    EXPECT_EQ(file.support, 0u) << "no playback volume for a plain PCM";
    WaveOutCaps none;
    // The default rig offers two PCMs, so 2 is the first number past the end.
    EXPECT_EQ(s.waveOutGetDevCapsA(2, &none), MMSYSERR_BADDEVICEID);
}

TEST(AlsaDevices, CaptureCapabilitiesNameEachWaveInDeviceAndTheFormatsItCaptures) {
    Rig rig;  // the paced source takes only 16-bit stereo at 44100 Hz
    SoundSystem& s = rig.sound();
    WaveInCaps file, paced, mapper;
    ASSERT_EQ(s.waveInGetDevCapsA(0, &file), MMSYSERR_NOERROR) << s.waveInGetErrorTextA(MMSYSERR_ERROR);
    ASSERT_EQ(s.waveInGetDevCapsA(1, &paced), MMSYSERR_NOERROR);
    EXPECT_EQ(file.product_name, "testsrc_file");
    EXPECT_EQ(paced.product_name, "testsrc_paced");
    EXPECT_EQ(file.formats, 0xFFFu);
    EXPECT_EQ(paced.formats, WAVE_FORMAT_4S16);
    // The mapper is not one of the counted devices, yet a capability query for it must succeed and
    // give a name.
    EXPECT_EQ(s.waveInGetDevCapsA(WAVE_MAPPER, &mapper), MMSYSERR_NOERROR);
    EXPECT_FALSE(mapper.product_name.empty());
    WaveInCaps none;
    EXPECT_EQ(s.waveInGetDevCapsA(2, &none), MMSYSERR_BADDEVICEID);
}

TEST(AlsaDevices, WaveOutVolumeIsThePlaybackVolumeOfTheDevicesControl) {
    RigOptions o;
    o.mixer = true;
    // A PCM named like the test mixer, as a card's PCM and control share its name.
    o.extra_conf = "pcm.testmixer { type plug slave.pcm \"testsrc_file\" }";
    // Device 0 has no control device of its own name and device 1 has one, so the same calls show
    // both outcomes.
    o.pcms = {"testsrc_file", "testmixer"};
    Rig rig(o);
    SoundSystem& s = rig.sound();
    WaveOutCaps caps;
    ASSERT_EQ(s.waveOutGetDevCapsA(1, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.support, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);

    std::uint32_t volume = 0;
    MMRESULT r = s.waveOutGetVolume(1, &volume);
    ASSERT_EQ(r, MMSYSERR_NOERROR) << s.waveOutGetErrorTextA(r);
    // Each half holds one channel: 75 of 100 steps is 49151.25, rounded to 49151.
    EXPECT_EQ(volume, 49151u << 16 | 49151u);
    // The low half is the left channel. 65535 becomes step 100 and 6554 becomes 10.0009, so step
    // 10, which is why the mixer state reads 100 10.
    ASSERT_EQ(s.waveOutSetVolume(1, 6554u << 16 | 65535u), MMSYSERR_NOERROR);
    EXPECT_NE(rig.mixer_state().find("Master Playback Volume 100 10"), std::string::npos) << rig.mixer_state();
    ASSERT_EQ(s.waveOutGetVolume(1, &volume), MMSYSERR_NOERROR);
    // Step 10 scales back to 6553.5, which rounds up to 6554, so these values survive the trip
    // unchanged.
    EXPECT_EQ(volume, 6554u << 16 | 65535u);

    // A device without a control device says which one it looked for.
    r = s.waveOutGetVolume(0, &volume);
    EXPECT_NE(r, MMSYSERR_NOERROR);
    EXPECT_NE(s.waveOutGetErrorTextA(r).find("opening control device \"testsrc_file\": "), std::string::npos)
        << s.waveOutGetErrorTextA(r);
    EXPECT_EQ(s.waveOutGetVolume(2, &volume), MMSYSERR_BADDEVICEID);
}

TEST(AlsaDevices, PlaybackReturnsEveryBufferInOrderAndResetReturnsTheQueuedOnes) {
    Rig rig;
    SoundSystem& s = rig.sound();
    Inbox inbox;
    WaveOutHandle h = 0;
    MMRESULT r = s.waveOutOpen(&h, 0, alsa_tests::wave_format(16, 2, 44100), inbox.handle());
    ASSERT_EQ(r, MMSYSERR_NOERROR) << s.waveOutGetErrorTextA(r);
    std::vector<std::vector<char>> data(6, alsa_tests::pattern_bytes(8192));
    // Sized once and never grown, because the done messages carry the addresses of these headers
    // and a reallocation would change them.
    std::vector<WaveHeader> headers(6);
    for (std::size_t i = 0; i < 3; ++i) {
        headers[i].data = data[i].data();
        headers[i].buffer_length = 8192;
        ASSERT_EQ(s.waveOutPrepareHeader(h, &headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(s.waveOutWrite(h, &headers[i]), MMSYSERR_NOERROR);
    }
    // The first three buffers are left to play to their end with no reset, so their order shows
    // the order of playback.
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WOM_DONE) == 3; }));
    const auto done = inbox.of(MM_WOM_DONE);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<WaveHeader*>(done[i].lparam), &headers[i]) << "buffer " << i;
        EXPECT_TRUE(headers[i].flags & WHDR_DONE);
    }
    for (std::size_t i = 3; i < 6; ++i) {
        headers[i].data = data[i].data();
        headers[i].buffer_length = 8192;
        ASSERT_EQ(s.waveOutPrepareHeader(h, &headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(s.waveOutWrite(h, &headers[i]), MMSYSERR_NOERROR);
    }
    // Follows the writes at once, so that buffers are still waiting; reset has to hand them back
    // rather than leave them unreported.
    ASSERT_EQ(s.waveOutReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WOM_DONE) == 6; }));
    // Covers the played and the reset buffers alike: none may still count as queued when it is
    // unprepared.
    for (auto& header : headers) {
        EXPECT_FALSE(header.flags & WHDR_INQUEUE);
        EXPECT_EQ(s.waveOutUnprepareHeader(h, &header), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(s.waveOutClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WOM_CLOSE) == 1; }));
    EXPECT_EQ(inbox.messages().front().message, MM_WOM_OPEN);
}

TEST(AlsaDevices, ErrorTextsNameWhatFailedWithAlsasReason) {
    struct Case {
        const char* name;
        std::vector<std::string> pcms;
        std::int32_t device;
        unsigned bits, channels, rate;
        MMRESULT code;
        std::string text;  // the text holds this
    };
    // The expected reason is taken from snd_strerror at run time, so the test does not depend on
    // ALSA's exact wording. Rows that use device 1 with two PCMs address the paced source, which
    // refuses the rate or the sample size.
    const Case cases[] = {
        {"a PCM that does not exist", {"h6a_no_such_pcm"}, 0, 16, 2, 44100, MMSYSERR_NODRIVER,
         std::string("opening capture PCM \"h6a_no_such_pcm\": ") + snd_strerror(-ENOENT)},
        {"a rate the device does not take", {"testsrc_file", "testsrc_paced"}, 1, 16, 2, 22050, WAVERR_BADFORMAT,
         "setting the rate 22050 Hz on capture PCM \"testsrc_paced\": "},
        {"a sample size the device does not take", {"testsrc_file", "testsrc_paced"}, 1, 8, 2, 44100,
         WAVERR_BADFORMAT, "setting 8-bit samples on capture PCM \"testsrc_paced\": "},
        {"a device number beyond the list", {"testsrc_file"}, 1, 16, 2, 44100, MMSYSERR_BADDEVICEID, ""},
        {"a 12-bit format", {"testsrc_file"}, 0, 12, 1, 44100, WAVERR_BADFORMAT, ""},
    };
    for (const auto& c : cases) {
        RigOptions o;
        o.pcms = c.pcms;
        // A new rig for each row keeps the error text of one failure from being mistaken for that
        // of the next.
        Rig rig(o);
        SoundSystem& s = rig.sound();
        Inbox inbox;
        WaveInHandle h = 0;
        const MMRESULT r = s.waveInOpen(&h, c.device, alsa_tests::wave_format(c.bits, c.channels, c.rate), inbox.handle());
        EXPECT_EQ(r, c.code) << c.name;
        EXPECT_EQ(h, 0u) << c.name;
        const std::string text = s.waveInGetErrorTextA(r);
        EXPECT_FALSE(text.empty()) << c.name;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
        // An open message sent by mistake would arrive late, so the queue is pumped for a moment
        // before its absence is checked.
        test_support::pump_for(std::chrono::milliseconds(20));
        EXPECT_EQ(inbox.count(MM_WIM_OPEN), 0u) << c.name;
    }
}

}  // namespace
