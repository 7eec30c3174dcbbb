// A FLAC take's loudness comments: the room a take begins with, the comments written
// into it when the take is finished and read back by metaflac, the audio untouched; and
// files without room, or no FLAC at all, left as they were.
#include "audio/flac_comments.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "audio/loudness_meter.h"
#include "audio/sndfile_take.h"
#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

// The comments metaflac reads, {NAME: value}; "(invalid)" when it finds the file broken.
std::map<std::string, std::string> TagsOf(const std::string& path) {
    std::map<std::string, std::string> tags;
    // The path stands in single quotes for the shell, so it must not contain one itself. Error
    // output is dropped because a failure is noticed by the exit status below.
    FILE* p = ::popen(("metaflac --export-tags-to=- '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return {{"(invalid)", "popen"}};
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // A line without an equals sign becomes a name with an empty value, so odd output still
        // shows up in a comparison.
        const std::size_t eq = s.find('=');
        tags[s.substr(0, eq)] = eq == std::string::npos ? "" : s.substr(eq + 1);
    }
    // This name is in no expected map, so a file metaflac rejects fails the comparison even if
    // some comments were read.
    if (::pclose(p) != 0) tags["(invalid)"] = "metaflac failed";
    return tags;
}

// Every sample libsndfile decodes, as 16-bit values.
std::vector<short> Decoded(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    // Cut to the number of samples really decoded, so a file that breaks off early differs in
    // length instead of being filled up with zeros.
    samples.resize(static_cast<std::size_t>(sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(f);
    return samples;
}

// A finished FLAC take of a 16-bit stereo pattern, as the recorder's file writes it.
std::vector<short> MakeTake(const std::string& path) {
    // 10000 stereo frames; the values wrap around the 16-bit range, so neighbouring samples differ
    // and damage to the sound is noticed.
    std::vector<short> samples(2 * 10000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 37);
    audio::SndfileTake take(path, audio::DeriveFormat(audio::TChannels::Stereo, audio::TBPS::_16, 44100),
                            audio::TFileType::Flac, "test 1.0");
    // Append takes a length in bytes, two per sample. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_EQ(take.Append(samples.data(), samples.size() * 2), 0);
    EXPECT_EQ(take.Finish(), 0);
    return samples;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FlacComments, AFinishedTakeCarriesItsLoudnessAsCommentsInTheRoomItBeganWith) {
    struct Case {
        const char* name;
        audio::LoudnessFigures figures;
        int writes;
        std::map<std::string, std::string> tags;
    };
    // Values are written with two decimals and their unit: -18.334 becomes -18.33, -15.456 becomes
    // -15.46 and 6.1 becomes 6.10. The encoder comment was there before and has to survive.
    const std::map<std::string, std::string> measured = {
        {"ENCODER", "test 1.0"},
        {"LOUDNESSVALUE", "-18.33 LUFS"},
        {"LOUDNESSRANGE", "6.10 LU"},
        {"MAXTRUEPEAKLEVEL", "-1.20 dBTP"},
        {"MAXMOMENTARYLOUDNESS", "-12.00 LUFS"},
        {"MAXSHORTTERMLOUDNESS", "-15.46 LUFS"},
    };
    // Infinite figures are left out one by one, so silence still states its range of 0.00 LU.
    // Figures marked as not measured are left out altogether, although finite numbers are present.
    static const Case cases[] = {
        {"measured", {true, -18.334, 6.1, -1.2, -12.0, -15.456}, 1, measured},
        {"written again: replaced, not repeated", {true, -18.334, 6.1, -1.2, -12.0, -15.456}, 2, measured},
        {"silence: only the range has a value", {true, -kInf, 0, -kInf, -kInf, -kInf}, 1,
         {{"ENCODER", "test 1.0"}, {"LOUDNESSRANGE", "0.00 LU"}}},
        {"not measured: nothing claimed", {false, -20, 1, -3, -19, -19}, 1, {{"ENCODER", "test 1.0"}}},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string path = dir.file("take.flac").string();
        const std::vector<short> samples = MakeTake(path);
        // Taken after the take is finished and before any loudness is written, so the size already
        // includes the room set aside for the comments.
        const auto size = std::filesystem::file_size(path);
        EXPECT_EQ(TagsOf(path), (std::map<std::string, std::string>{{"ENCODER", "test 1.0"}})) << c.name;
        for (int i = 0; i < c.writes; ++i) EXPECT_EQ(audio::WriteFlacLoudness(path, c.figures), 0) << c.name;
        EXPECT_EQ(TagsOf(path), c.tags) << c.name;
        // Rewritten in place: the file keeps its length and its sound.
        EXPECT_EQ(std::filesystem::file_size(path), size) << c.name;
        EXPECT_EQ(Decoded(path), samples) << c.name;
    }
}

// The two refusals differ: ENOSPC for a proper FLAC file whose comment block has no space left,
// EINVAL for a file of another kind. Both files come straight from libsndfile, not from the
// recorder's own writer, which sets room aside.
TEST(FlacComments, AFileWithoutRoomOrNoFlacAtAllIsLeftAsItWas) {
    struct Case {
        const char* name;
        int format;
        int err;
    };
    static const Case cases[] = {
        {"FLAC whose comments fill their block", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ENOSPC},
        {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, EINVAL},
    };
    const audio::LoudnessFigures figures{true, -18.3, 6.1, -1.2, -12.0, -15.5};
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string path = dir.file("other").string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = c.format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << c.name;
        sf_set_string(f, SF_STR_TITLE, "a title");
        const short silence[400] = {};
        // The count is in samples, not frames, so these are 200 stereo frames of silence.
        sf_write_short(f, silence, 400);
        sf_close(f);
        const std::vector<std::uint8_t> before = ReadFile(path);
        EXPECT_EQ(audio::WriteFlacLoudness(path, figures), c.err) << c.name;
        EXPECT_EQ(ReadFile(path), before) << c.name;
    }
}

TEST(FlacComments, ATakeOnTheSimulatedCardGetsWhatItsMeterMeasured) {
    platform::sim::CardDescription card = ManualCard();
    // A tone gives finite figures; with silence the comments looked up below would be missing.
    card.signal.kind = platform::sim::SignalKind::tone;
    Rig rig(card);
    audio::LoudnessMeter meter;
    rig.Rec().SetLoudnessMeter(&meter);
    rig.Rec().SetFileType(audio::TFileType::Flac);
    rig.StartRecording("tone.flac");
    // Whole buffers only: the division rounds down, so the take may be slightly shorter than four
    // seconds.
    rig.Buffers(4 * 44100 / Rig::kFrames);  // four seconds: every window filled
    ASSERT_TRUE(rig.Rec().Stop());
    const audio::LoudnessFigures f = meter.Figures();
    ASSERT_TRUE(f.measured);
    const auto tags = TagsOf(rig.File("tone.flac"));
    const std::pair<const char*, double> want[] = {
        {"LOUDNESSVALUE", f.integrated},       {"LOUDNESSRANGE", f.range},
        {"MAXTRUEPEAKLEVEL", f.true_peak},     {"MAXMOMENTARYLOUDNESS", f.max_momentary},
        {"MAXSHORTTERMLOUDNESS", f.max_short_term},
    };
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(tags.count(name)) << name;
        // The unit after the number is ignored by stod. Two decimals can be off by at most half a
        // hundredth, which is the tolerance: -15.456 written as -15.46 differs by 0.004.
        EXPECT_NEAR(std::stod(tags.at(name)), value, 0.005) << name;
    }
    // The meter counts frames and the decoder returns single samples, two per stereo frame. Equal
    // totals mean that the meter measured exactly as much sound as the file holds.
    EXPECT_EQ(Decoded(rig.File("tone.flac")).size(), 2 * meter.Frames());
}

}  // namespace
