// The finishing step of a Broadcast WAV take, on files libsndfile makes here (RIFF and
// RF64, with and without a bext chunk): libsndfile reads the loudness fields and the
// cue points back, a small chunk reader the labels and the sizes, and the sound is
// untouched.
#include "audio/broadcast_wave_marks.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/audio/audio_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using audio::Marker;
using audio::MarkerKind;
using audio_test::LE32;
using audio_test::ReadFile;

// One second at the 44100 Hz used for the takes; the markers' frame numbers lie within it.
constexpr int kFrames = 44100;

// Interleaved stereo, so two values per frame. The ramp wraps through the whole 16-bit range, for
// example 4681 * 7 is 32767 and the next value is -32762, so shifted or lost bytes make a
// difference.
std::vector<short> Sound() {
    std::vector<short> s(kFrames * 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<short>(i * 7);
    return s;
}

// A take as the Broadcast WAV writer leaves it: libsndfile's file, finished.
void MakeTake(const std::string& path, int major, bool bext) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = major | SF_FORMAT_PCM_16;
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with whatever file exists.
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The bext data has to be set before the first samples are written, since libsndfile puts that
    // chunk ahead of the sound.
    if (bext) {
        SF_BROADCAST_INFO b{};
        std::strcpy(b.description, "A take");
        std::strcpy(b.originator, "ondivar");
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &b, sizeof b), SF_TRUE);
    }
    const std::vector<short> s = Sound();
    ASSERT_EQ(sf_writef_short(f, s.data(), kFrames), kFrames);
    sf_close(f);
}

// The size is the one stated for the data alone, without chunk header or pad byte.
struct Chunk {
    std::size_t at;  // of its data
    std::uint64_t size;
};

// The file's top-level chunks by id, in order.
std::multimap<std::string, Chunk> Chunks(const std::vector<std::uint8_t>& b) {
    std::multimap<std::string, Chunk> chunks;
    std::uint64_t data64 = 0;
    // The first 12 bytes are the RIFF or RF64 id, the size and the WAVE id. The loop stops when
    // fewer than the 8 bytes of a chunk header are left.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        std::uint64_t size = LE32(b, at + 4);
        // Past the 8-byte header, ds64 holds the 64-bit RIFF size and then the 64-bit data size,
        // which therefore starts at offset 16. The chunk comes before the data chunk, so the value
        // is known when it is needed.
        if (id == "ds64") data64 = LE32(b, at + 16) | (std::uint64_t{LE32(b, at + 20)} << 32);
        // In RF64 a data size of all ones means that the real size is in ds64; taken literally, it
        // would carry the walk past the end of the file.
        if (id == "data" && size == 0xFFFFFFFF) size = data64;
        chunks.insert({id, {at + 8, size}});
        // Chunks start at even offsets, so an odd size is followed by a pad byte it does not
        // count: a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The labl texts of the file's LIST/adtl chunk, by cue id.
std::map<std::uint32_t, std::string> Labels(const std::vector<std::uint8_t>& b) {
    std::map<std::uint32_t, std::string> labels;
    for (const auto& [id, c] : Chunks(b)) {
        // A LIST chunk names its kind in its first four bytes; lists of another kind, such as
        // INFO, hold no labels.
        if (id != "LIST" || std::string(b.begin() + c.at, b.begin() + c.at + 4) != "adtl") continue;
        for (std::size_t at = c.at + 4; at + 8 <= c.at + c.size;) {
            const std::uint32_t size = LE32(b, at + 4);
            // After the 8-byte header a labl entry has the cue id in four bytes and then its text,
            // ended by a zero byte, which is where the string stops.
            if (std::string(b.begin() + at, b.begin() + at + 4) == "labl")
                labels[LE32(b, at + 8)] = std::string(reinterpret_cast<const char*>(&b[at + 12]));
            at += 8 + size + (size & 1);
        }
    }
    return labels;
}

// The order is measured, integrated, range, true peak, highest momentary and highest short-term
// loudness. The bext chunk stores hundredths, so -18.33 is expected as -1833 and 6.08 as 608.
const audio::LoudnessFigures kFigures{true, -18.33, 6.08, -1.21, -10.5, -14.25};
const Marker kMarkers[] = {
    {0, MarkerKind::PreRecordStart, 0, 0, 0},
    {4410, MarkerKind::Trigger, 0, 0, 0},
    {30000, MarkerKind::AlcCut, 1, -0.915f, 0},
};

// What every finished take must show: the fields, the cue points and their labels, the
// sound as it was and a RIFF size (or ds64 RIFF size) that takes in the whole file.
void ExpectMarked(const std::string& path, bool rf64, const char* description) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << description << ": " << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, kFrames) << description;
    std::vector<short> s(kFrames * 2);
    EXPECT_EQ(sf_readf_short(f, s.data(), kFrames), kFrames) << description;
    EXPECT_EQ(s, Sound()) << description;
    // The fields are read through libsndfile for RIFF only; the byte checks further down cover
    // both kinds of file.
    if (!rf64) {
        SF_BROADCAST_INFO b{};
        ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &b, sizeof b), SF_TRUE) << description;
        EXPECT_EQ(b.version, 2) << description;
        EXPECT_EQ(b.loudness_value, -1833) << description;
        EXPECT_EQ(b.loudness_range, 608) << description;
        EXPECT_EQ(b.max_true_peak_level, -121) << description;
        EXPECT_EQ(b.max_momentary_loudness, -1050) << description;
        EXPECT_EQ(b.max_shortterm_loudness, -1425) << description;
        SF_CUES cues{};
        ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE) << description;
        ASSERT_EQ(cues.cue_count, 3u) << description;
        for (int i = 0; i < 3; ++i) {
            // Cue ids count from 1, and the labels refer to the cue points by these ids.
            EXPECT_EQ(cues.cue_points[i].indx, i + 1) << description;
            EXPECT_EQ(cues.cue_points[i].sample_offset, kMarkers[i].frame) << description;
        }
    }
    sf_close(f);

    const std::vector<std::uint8_t> b = ReadFile(path);
    // RF64 keeps the real size in ds64, whose data starts at byte 20; plain RIFF has it at byte 4.
    // Either way the size leaves out the first 8 bytes of the file.
    const std::uint64_t riff = rf64 ? (LE32(b, 20) | (std::uint64_t{LE32(b, 24)} << 32)) : LE32(b, 4);
    EXPECT_EQ(riff, b.size() - 8) << description;
    const auto chunks = Chunks(b);
    // Exactly one cue chunk is allowed, which is what catches a second finishing that appends
    // instead of replacing.
    EXPECT_EQ(chunks.count("cue "), 1u) << description;
    ASSERT_EQ(chunks.count("bext"), 1u) << description;
    const Chunk bext = chunks.find("bext")->second;
    // The version follows 346 bytes of texts, date, time and time reference. It takes 2 bytes and
    // the UMID 64, which puts the loudness value at 412. That value is signed, hence the cast.
    EXPECT_EQ(audio_test::LE16(b, bext.at + 346), 2) << description;
    EXPECT_EQ(static_cast<std::int16_t>(audio_test::LE16(b, bext.at + 412)), -1833) << description;
    const Chunk cue = chunks.find("cue ")->second;
    // The chunk starts with a 4-byte count, followed by 24 bytes per cue point with the sample
    // offset in the last four. For the second point that is 4 + 24 + 20, or byte 48.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LE32(b, cue.at + 4 + 24 * i + 20), kMarkers[i].frame) << description;
    // The third label is made from the marker's channel and gain: channel 1 reads as right, and
    // -0.915 appears with two decimals.
    const std::map<std::uint32_t, std::string> want{
        {1, "Pre-record start"}, {2, "Trigger"}, {3, "ALC cut right -0.92 dB"}};
    EXPECT_EQ(Labels(b), want) << description;
}

TEST(BroadcastWaveMarks, FinishedTakesGetLoudnessFieldsCuePointsAndLabels) {
    const struct {
        const char* name;
        int major;
        bool bext;
    } cases[] = {
        {"RIFF with bext", SF_FORMAT_WAV, true},
        {"RIFF without bext", SF_FORMAT_WAV, false},
        {"RF64 with bext", SF_FORMAT_RF64, true},
        {"RF64 without bext", SF_FORMAT_RF64, false},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const std::string path = (dir.path() / "take.wav").string();
        MakeTake(path, c.major, c.bext);
        ASSERT_EQ(audio::WriteBroadcastWaveMarks(path, kFigures, kMarkers, 44100), 0) << c.name;
        ExpectMarked(path, c.major == SF_FORMAT_RF64, c.name);
        // Done again (a second finishing), the old cue points give way to the new ones.
        ASSERT_EQ(audio::WriteBroadcastWaveMarks(path, kFigures, kMarkers, 44100), 0) << c.name;
        ExpectMarked(path, c.major == SF_FORMAT_RF64, c.name);
    }
}

// Writing the loudness changes an existing bext chunk, so the texts the take was given must come
// through unchanged.
TEST(BroadcastWaveMarks, KeepsTheDescriptionOfTheBextChunk) {
    test_support::TempDir dir;
    const std::string path = (dir.path() / "take.wav").string();
    MakeTake(path, SF_FORMAT_WAV, true);
    ASSERT_EQ(audio::WriteBroadcastWaveMarks(path, kFigures, kMarkers, 44100), 0);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO b{};
    ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &b, sizeof b), SF_TRUE);
    EXPECT_STREQ(b.description, "A take");
    EXPECT_STREQ(b.originator, "ondivar");
    sf_close(f);
}

// Minus infinity cannot be given in hundredths and becomes 0x7FFF, the value for a field not
// stated. Other values are rounded to the nearest hundredth: -2300.4 gives -2300 and 608.5 gives
// 609.
TEST(BroadcastWaveMarks, SilenceHasNoLoudnessToState) {
    EXPECT_EQ(audio::BextLoudnessField(-HUGE_VAL), 0x7FFF);
    EXPECT_EQ(audio::BextLoudnessField(-23.004), -2300);
    EXPECT_EQ(audio::BextLoudnessField(6.085), 609);
}

TEST(BroadcastWaveMarks, LeavesAFileThatIsNoFinishedWaveAsItWas) {
    const struct {
        const char* name;
        std::size_t cut;  // bytes cut off a finished take; 0: not a WAVE file at all
    } cases[] = {{"not a WAVE file", 0}, {"data cut short", 1000}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const std::string path = (dir.path() / "take.wav").string();
        if (c.cut == 0) {
            std::ofstream(path) << "just some text, long enough to be looked at";
        } else {
            // After the cut, the sizes in the headers promise 1000 bytes more than the file holds,
            // as with a take that was never completed.
            MakeTake(path, SF_FORMAT_WAV, true);
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - c.cut);
        }
        // Comparing all bytes shows that the file is checked before anything is written to it; a
        // refusal halfway through would leave traces.
        const std::vector<std::uint8_t> before = ReadFile(path);
        EXPECT_EQ(audio::WriteBroadcastWaveMarks(path, kFigures, kMarkers, 44100), EINVAL) << c.name;
        EXPECT_EQ(ReadFile(path), before) << c.name;
    }
}

}  // namespace
