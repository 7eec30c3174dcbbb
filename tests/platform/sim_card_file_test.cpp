// Card files: what a good file describes, and that a bad one is refused with the
// file name, the line number and what is wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/sim/sim_sound_system.h"
#include "platform/sim/wav_signal.h"
#include "tests/platform/sim_capture.h"
#include "tests/support/cards.h"
#include "tests/support/message_log.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using namespace platform::sim;
using test_support::Buffers;
using test_support::deliver;
using test_support::MessageLog;
using test_support::TempDir;
namespace cards = test_support::cards;

// Leaves things out on purpose: the first wave input and the second mixer have no section and must
// keep their defaults. It also has a comment after a value and a blank at the end of the formats
// line, neither of which may become part of the value.
const char* full_card = R"(# A card with two described lines
[card]
name = File Card
wave_in = 2
wave_out = 1
mixers = 2       # the second keeps the demo layout
pace = fast
signal = ramp
ramp_start = 7

[wave_in 1]
name = Second Input

[wave_out 0]
name = Player
formats = 0x2 
support = 0x14
volume = 0x00100020
volume_sticks = no

[mixer 0]
name = Described Mixer

[mixer 0 destination 0]
name = Recording
type = wavein
channels = 1
controls = volume 1000, volume 2000 3000, mute 1, mute, meter

[mixer 0 destination 0 source 0]
name = Mic
type = microphone
controls = meter
fail_controls = yes

[fail]
waveInOpen = 6@2
mixerOpen = 4
)";

// Checks the description as loaded first, then opens a sound system on it to see that the faults
// and the refused controls take effect there.
TEST(SimCardFile, DescribesDevicesLinesControlsAndFaults) {
    TempDir dir;
    const CardDescription card = load_card_file(cards::write_card_file(dir.path(), full_card));
    EXPECT_EQ(card.name, "File Card");
    ASSERT_EQ(card.wave_in.size(), 2u);
    EXPECT_EQ(card.wave_in[1].name, "Second Input");
    ASSERT_EQ(card.wave_out.size(), 1u);
    EXPECT_EQ(card.wave_out[0].name, "Player");
    EXPECT_EQ(card.wave_out[0].formats, 0x2u);
    EXPECT_EQ(card.wave_out[0].support, 0x14u);
    EXPECT_EQ(card.wave_out[0].volume, 0x00100020u);
    EXPECT_FALSE(card.wave_out[0].volume_sticks);
    EXPECT_EQ(card.pace, Pace::fast);
    EXPECT_EQ(card.signal.kind, SignalKind::ramp);
    EXPECT_EQ(card.signal.ramp_start, 7u);
    ASSERT_EQ(card.mixers.size(), 2u);
    EXPECT_EQ(card.mixers[0].name, "Described Mixer");
    ASSERT_EQ(card.mixers[0].destinations.size(), 1u);
    const LineDesc& rec = card.mixers[0].destinations[0];
    EXPECT_EQ(rec.component_type, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(rec.channels, 1u);
    ASSERT_EQ(rec.controls.size(), 5u);
    EXPECT_EQ(rec.controls[0].kind, ControlKind::volume);
    // "volume 1000" gives one number, which must reach the right side too; "volume 2000 3000" sets
    // the sides apart.
    EXPECT_EQ(rec.controls[0].right, 1000u);
    EXPECT_EQ(rec.controls[1].left, 2000u);
    EXPECT_EQ(rec.controls[1].right, 3000u);
    EXPECT_EQ(rec.controls[2].kind, ControlKind::mute);
    EXPECT_EQ(rec.controls[2].left, 1u);
    // A mute without a number is off.
    EXPECT_EQ(rec.controls[3].left, 0u);
    EXPECT_EQ(rec.controls[4].kind, ControlKind::meter);
    ASSERT_EQ(rec.sources.size(), 1u);
    EXPECT_EQ(rec.sources[0].component_type, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_TRUE(rec.sources[0].fail_controls);
    // Mixer 1 is within the count but has no section, so it is compared with the demo layout.
    EXPECT_EQ(card.mixers[1].destinations.size(), demo_mixer("x").destinations.size());

    SimSoundSystem sys(card);
    WaveInHandle h = 0;
    // "6@2" puts code 6 on the second call, so this first one must succeed and the same call right
    // after it must fail.
    EXPECT_EQ(sys.waveInOpen(&h, 1, cards::pcm_format(1, 8, 8000), 0), 0u);
    EXPECT_EQ(sys.waveInOpen(&h, 1, cards::pcm_format(1, 8, 8000), 0), 6u);
    MixerHandle mx = 0;
    // A code without "@" hits the first call already.
    EXPECT_EQ(sys.mixerOpen(&mx, 0, 0), 4u);
    // Without this the fault could still be in force for the open below, which the line queries
    // need.
    sys.clear_faults();
    ASSERT_EQ(sys.mixerOpen(&mx, 0, 0), 0u);
    MixerLine src;
    ASSERT_EQ(sys.mixerGetLineInfoA(mx, &src, MIXER_GETLINEINFOF_SOURCE), 0u);
    EXPECT_EQ(src.name, "Mic");
    MixerControl c;
    // The line itself was described just above; fail_controls refuses nothing but the query for
    // its controls.
    EXPECT_NE(sys.mixerGetLineControlsA(mx, src.line_id, 1, &c), 0u);
}

// Writes a PCM WAV file with the given raw sample bytes.
void write_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint16_t bits,
               std::uint32_t rate, const std::vector<unsigned char>& bytes) {
    std::ofstream wav(path, std::ios::binary);
    // Writes the number as it lies in memory. WAV numbers are little-endian, so the helper relies
    // on a host of that byte order.
    auto u32 = [&](std::uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    // Bytes in one frame, a sample for each channel: 2 channels of 8 bits make 2.
    const std::uint16_t block = std::uint16_t(channels * bits / 8);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples. The 16 is the length of the format
    // fields that follow.
    wav.write("RIFF", 4); u32(std::uint32_t(36 + bytes.size())); wav.write("WAVEfmt ", 8); u32(16);
    // The order is fixed by the format: tag (1 is PCM), channels, frames per second, bytes per
    // second, bytes per frame, bits per sample.
    u16(1); u16(channels); u32(rate); u32(rate * block); u16(block); u16(bits);
    wav.write("data", 4); u32(std::uint32_t(bytes.size()));
    wav.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The first four fields describe the file that is written, record_channels the format it is
// recorded in; that is 16 bits at 8000 Hz in all rows.
struct FileCase {
    const char* name;
    std::uint16_t channels, bits;
    std::uint32_t rate;
    std::vector<unsigned char> bytes;
    unsigned record_channels;
    std::vector<std::int16_t> expected;  // the first 16-bit samples recorded at 8000 Hz
};

TEST(SimCardFile, AFileSignalIsConvertedToTheRecordingFormatAndLooped) {
    // First row: the bytes 0x38 0xFF are 0xFF38, or -200, and after the third sample the file
    // starts over. Second: 8-bit samples centre on 128, so 129 becomes 1 times 256, and at half
    // the rate each frame is played twice. Third: 1000 and 2000 average to 1500, and the single
    // frame repeats.
    const FileCase cases[] = {
        {"16-bit mono at the same rate", 1, 16, 8000, {100, 0, 0x38, 0xFF, 44, 1},
         1, {100, -200, 300, 100, -200, 300, 100}},
        {"8-bit stereo at half the rate, to stereo", 2, 8, 4000, {129, 127, 130, 128},
         2, {256, -256, 256, -256, 512, 0, 512, 0, 256, -256}},
        {"16-bit stereo to mono averages", 2, 16, 8000, {0xE8, 0x03, 0xD0, 0x07}, 1, {1500, 1500}},
    };
    for (const FileCase& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("sounds"));
        write_wav(dir.file("sounds") / "in.wav", c.channels, c.bits, c.rate, c.bytes);
        // The signal's path is relative and leads to the folder made beside the card file, not to
        // one in the directory the tests run from.
        const auto path = cards::write_card_file(dir.path(), "[card]\nsignal = file:sounds/in.wav\nmixers = 0\n");
        CardDescription card = load_card_file(path);
        // A card file can ask for realtime or fast only, so manual pace is set here; the device
        // then moves on by what advance is told and not by the clock.
        card.pace = Pace::manual;
        SimSoundSystem sys(card);
        MessageLog log;
        WaveInHandle h = 0;
        ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(c.record_channels, 16, 8000), log.handle()), 0u)
            << c.name;
        // Sized for exactly the expected samples at two bytes each, so the buffer comes back full
        // at the end of the advance.
        Buffers buffers(1, c.expected.size() * 2);
        sys.waveInPrepareHeader(h, buffers.get(0));
        sys.waveInAddBuffer(h, buffers.get(0));
        sys.waveInStart(h);
        // Counts frames, not samples: ten stereo samples are 5 frames.
        sys.advance(c.expected.size() / c.record_channels);
        // The device posts its notifications to this thread's message loop, so the log stays empty
        // until they are dispatched.
        deliver();
        ASSERT_EQ(log.of(MM_WIM_DATA).size(), 1u) << c.name;
        const auto* s = reinterpret_cast<const std::int16_t*>(buffers[0].data);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(s[i], c.expected[i], 1) << c.name << ", sample " << i;
        // Reset and close come before the end of the scope, where the buffers are destroyed ahead
        // of the sound system.
        sys.waveInReset(h);
        sys.waveInClose(h);
    }
}

// The line is the one the message must name, counted from 1 with blank and comment lines included.
struct BadCase {
    const char* name;
    const char* text;
    int line;
    const char* says;  // a part of the message
};

const BadCase bad_cases[] = {
    {"a line that is neither key nor section", "[card]\nname = x\nwave_in 2\n", 3, "key = value"},
    {"an unclosed section", "[card\n", 1, "']'"},
    {"an unknown key", "[card]\n\nspeed = 3\n", 3, "unknown key 'speed'"},
    {"an unknown section", "[card]\n[speakers]\n", 2, "unknown section [speakers]"},
    {"a key outside any section", "name = x\n", 1, "outside"},
    {"a count that is no number", "[card]\nwave_in = two\n", 2, "wave_in"},
    {"a count that is too large", "[card]\nmixers = 1000\n", 2, "mixers"},
    {"a bad pace", "[card]\npace = slow\n", 2, "pace: expected realtime or fast"},
    {"a bad signal", "[card]\nsignal = music\n", 2, "signal"},
    {"a missing signal file", "[card]\nsignal = file:nowhere.wav\n", 2, "nowhere.wav"},
    {"a signal file that is a folder", "[card]\nsignal = file:.\n", 2, "not a regular file"},
    {"a signal file that never ends", "[card]\nsignal = file:/dev/zero\n", 2, "not a regular file"},
    {"a fail line without a code", "[fail]\nwaveInOpen = x\n", 2, "CODE"},
    {"a fail line with a bad call number", "[fail]\nwaveInOpen = 6@0\n", 2, "@"},
    {"an unknown operation", "[fail]\n# comment\nwaveInOpenX = 6\n", 3, "unknown operation 'waveInOpenX'"},
    {"a device beyond the count", "[card]\nwave_in = 1\n[wave_in 1]\nname = x\n", 3, "wave_in = 1"},
    {"a twice given key", "[card]\nname = a\nname = b\n", 3, "twice"},
    {"a twice given section", "[card]\n[card]\n", 2, "twice"},
    {"bad controls", "[mixer 0 destination 0]\ncontrols = volume 70000\n", 2, "controls"},
    {"an unknown control", "[mixer 0 destination 0]\ncontrols = bass\n", 2, "controls"},
    {"bad channels", "[mixer 0 destination 0]\nchannels = 6\n", 2, "channels"},
    {"a bad line type", "[mixer 0 destination 0]\ntype = piano\n", 2, "type"},
    {"a gap in the destinations", "[mixer 0 destination 1]\nname = x\n", 1, "0 is missing"},
    {"a source without its destination", "[mixer 0 destination 0 source 0]\nname = x\n", 1, "without"},
    {"the first of two mistakes", "[card]\nwave_out = x\npace = slow\n", 2, "wave_out"},
    {"a bad yes or no", "[wave_out 0]\nvolume_sticks = maybe\n", 2, "yes or no"},
};

TEST(SimCardFile, RefusesABadFileWithItsNameLineAndReason) {
    for (const BadCase& c : bad_cases) {
        TempDir dir;
        const auto path = cards::write_card_file(dir.path(), c.text, "bad.card");
        try {
            load_card_file(path.string());
            // Reached only if no exception was thrown; without it, a bad file that loads would
            // pass unnoticed.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CardFileError& e) {
            const std::string what = e.what();
            const std::string prefix = path.string() + ":" + std::to_string(c.line) + ": ";
            // rfind with position 0 finds the prefix at the very start of the message or not at
            // all.
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST(SimCardFile, AMissingFileIsRefusedWithItsName) {
    TempDir dir;
    const std::string path = dir.file("absent.card").string();
    try {
        load_card_file(path);
        ADD_FAILURE() << "accepted";
    } catch (const CardFileError& e) {
        // There is no line to name in a file that was not read, so the message just has to start
        // with the path.
        EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << e.what();
    }
}

TEST(SimCardFile, AnEmptyFileIsTheSmallestDemoCard) {
    TempDir dir;
    // The file holds one comment and no section, so all that is checked below comes from the
    // defaults.
    const CardDescription card = load_card_file(cards::write_card_file(dir.path(), "# nothing\n"));
    EXPECT_EQ(card.wave_in.size(), 1u);
    EXPECT_EQ(card.wave_out.size(), 1u);
    ASSERT_EQ(card.mixers.size(), 1u);
    EXPECT_EQ(card.mixers[0].destinations.size(), demo_mixer("x").destinations.size());
    EXPECT_EQ(card.pace, Pace::realtime);
}

TEST(SimCardFile, ASignalFileNameWithANulByteIsRefusedAtItsLine) {
    TempDir dir;
    // "/tmp" up to the NUL would be a folder.
    static const char raw[] = "[card]\nname = x\nsignal = file:/tmp\0/x.wav\n";
    // The explicit length carries the text past the inner NUL, where a plain conversion from the
    // array would stop at "/tmp". The 1 taken off is the literal's own closing NUL.
    const std::string text(raw, sizeof raw - 1);
    const auto path = cards::write_card_file(dir.path(), text, "nul.card");
    try {
        load_card_file(path.string());
        ADD_FAILURE() << "accepted";
    } catch (const CardFileError& e) {
        // Compares the entire message, so a complaint about a folder, which is what a name cut at
        // the NUL would lead to, does not pass.
        EXPECT_EQ(std::string(e.what()), path.string() + ":3: signal: the file name holds a NUL byte");
    }
}

TEST(SimCardFile, AFifoOrAnOversizedFileIsRefusedAsSignalWithoutReadingIt) {
    TempDir dir;
    // Has no writer, so a loader that simply opened it for reading would wait here for good.
    ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    // Sparse: as large as it says, without the disk space.
    write_wav(dir.file("huge.wav"), 1, 16, 8000, {0, 0});
    // One byte beyond the limit. The header still announces a single sample, so the size of the
    // file itself must be what refuses it, not the length the header gives.
    std::filesystem::resize_file(dir.file("huge.wav"), kMaxWavSignalBytes + 1);
    const struct {
        const char* name;
        const char* signal;
        const char* says;
    } cases[] = {
        {"a FIFO without a writer", "pipe.wav", "not a regular file"},
        {"a file beyond the limit", "huge.wav", "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        const auto path = cards::write_card_file(dir.path(), std::string("[card]\nsignal = file:") + c.signal + "\n");
        try {
            load_card_file(path.string());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CardFileError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(path.string() + ":2: signal: ", 0), 0u) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST(SimCardFile, AFolderOrAnEndlessDeviceIsRefusedAsCardFile) {
    TempDir dir;
    // Unlike a signal, a device is not refused here for what it is. /dev/zero has no end to find,
    // so the reader has to stop at its limit instead of reading to the end first.
    const struct {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"a folder", dir.path().string(), ": cannot be read: Is a directory"},
        {"an endless device", "/dev/zero", ": cannot be read: larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        try {
            load_card_file(c.path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CardFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.path + c.says) << c.name;
        }
    }
}

// Shows that the input is converted as it is played and not all at once beforehand: 25000 frames
// times 44100 are 1,102,500,000.
TEST(SimCardFile, ASignalAtOneHertzPlaysAtAnyRateFromItsOwnSamples) {
    TempDir dir;
    // 25000 frames at 1 Hz: converted in one go to 44100 Hz, over a billion frames.
    std::vector<unsigned char> bytes(50000);
    // Sets the low byte of each sample and leaves the high one 0. Frame 0 holds 1, frame 1 holds 2
    // and frame 2 holds 3, so a recorded value tells which input frame it came from.
    for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = static_cast<unsigned char>(i / 2 + 1);
    write_wav(dir.file("slow.wav"), 1, 16, 1, bytes);
    CardDescription card = load_card_file(
        cards::write_card_file(dir.path(), "[card]\nsignal = file:slow.wav\nmixers = 0\n"));
    card.pace = Pace::manual;
    SimSoundSystem sys(card);
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, 44100), log.handle()), 0u);
    // 4 bytes are two 16-bit mono frames, one on each side of the change between two input frames.
    Buffers buffers(1, 4);
    sys.waveInPrepareHeader(h, buffers.get(0));
    // Started without a buffer, so that the overrun below can let time pass with nothing recorded.
    sys.waveInStart(h);
    // Second 2 of the input plays from frame 88200 on: two frames just before and after.
    sys.overrun(h, 88199);
    // Added after the overrun, since a buffer queued earlier would have taken the first frames of
    // the signal.
    sys.waveInAddBuffer(h, buffers.get(0));
    sys.advance(2);
    deliver();
    ASSERT_EQ(log.of(MM_WIM_DATA).size(), 1u);
    const auto* s = reinterpret_cast<const std::int16_t*>(buffers[0].data);
    // Output frame 88199 divided by 44100 is just under 2 and falls in input frame 1, which holds
    // 2; frame 88200 is exactly 2 and takes the 3 from input frame 2.
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[1], 3);
    sys.waveInReset(h);
    sys.waveInClose(h);
}

TEST(SimCardFile, ASignalFileThatBecameUnusableFailsTheOpenWithACode) {
    TempDir dir;
    // The file has to be good at first, because loading the card already refuses an unusable
    // signal.
    write_wav(dir.file("in.wav"), 1, 16, 8000, {1, 0});
    CardDescription card =
        load_card_file(cards::write_card_file(dir.path(), "[card]\nsignal = file:in.wav\nmixers = 0\n"));
    card.pace = Pace::manual;
    SimSoundSystem sys(card);
    // Replaced after the card was loaded and the system built, so the open cannot rely on the
    // earlier check. It must neither wait on the FIFO nor let an exception out, but return a code
    // as a wave call does.
    std::filesystem::remove(dir.file("in.wav"));
    ASSERT_EQ(::mkfifo(dir.file("in.wav").c_str(), 0600), 0);
    WaveInHandle h = 0;
    EXPECT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, 8000), 0), MMSYSERR_ERROR);
}

}  // namespace
