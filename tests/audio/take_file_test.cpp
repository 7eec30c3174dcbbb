// Every file type a take can be written as, read back by libsndfile and by sox: the
// header and metadata state the take's format and length, and the samples are the
// simulated card's ramp, bit for bit; the recorder's frame limit, trigger and pre-record
// cut every type at the same frames.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/sndfile_take.h"
#include "audio/take_file.h"
#include "audio/wave_file.h"
#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TFileType;

constexpr auto k8 = audio::TBPS::_8;
constexpr auto k16 = audio::TBPS::_16;
constexpr auto k24 = audio::TBPS::_24;
constexpr auto kMono = audio::TChannels::Mono;
constexpr auto kStereo = audio::TChannels::Stereo;

// Ramp sample `channel` of device frame k, widened to the top of 32 bits as both
// decoders give it.
std::int32_t RampSample(std::uint64_t k, int channel, audio::TBPS bits) {
    if (bits == k8) {
        const std::uint8_t v = static_cast<std::uint8_t>(k + (channel ? 128 : 0));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v ^ 0x80) << 24);
    }
    if (bits == k24) {
        const std::uint32_t v = static_cast<std::uint32_t>(k + (channel ? 0x800000 : 0)) & 0xFFFFFF;
        return static_cast<std::int32_t>(v << 8);
    }
    const std::uint16_t v = static_cast<std::uint16_t>(k + (channel ? 32768 : 0));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16);
}

// The first mismatch against the ramp from frame `first`, or "".
std::string CompareWithRamp(const std::vector<std::int32_t>& samples, int channels, audio::TBPS bits,
                            std::uint64_t first) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t k = first + i / channels;
        const std::int32_t want = RampSample(k, static_cast<int>(i % channels), bits);
        if (samples[i] != want)
            return "sample " + std::to_string(i) + " is " + std::to_string(samples[i]) + ", ramp frame " +
                   std::to_string(k) + " holds " + std::to_string(want);
    }
    return "";
}

struct Read {
    SF_INFO info{};
    std::vector<std::int32_t> samples;
    bool has_bext = false;
    SF_BROADCAST_INFO bext{};
};

Read ReadWithLibsndfile(const std::string& name) {
    Read r;
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &r.info);
    if (!f) {
        ADD_FAILURE() << name << ": " << sf_strerror(nullptr);
        return r;
    }
    // Read to the end: a FLAC file cut short does not know its length.
    std::vector<std::int32_t> chunk(4096 * static_cast<std::size_t>(r.info.channels));
    for (sf_count_t got; (got = sf_readf_int(f, chunk.data(), 4096)) > 0;)
        r.samples.insert(r.samples.end(), chunk.begin(), chunk.begin() + got * r.info.channels);
    if (r.info.frames != SF_COUNT_MAX) {
        EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(r.info.frames * r.info.channels)) << name;
    }
    r.has_bext = sf_command(f, SFC_GET_BROADCAST_INFO, &r.bext, sizeof r.bext) == SF_TRUE;
    sf_close(f);
    return r;
}

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

// What `sox --i` says of the file, one option at a time.
std::string SoxInfo(const std::string& name, const char* option) {
    std::string s = Run(std::string("sox --i ") + option + " '" + name + "' 2>&1");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::vector<std::int32_t> DecodeWithSox(const std::string& name) {
    const std::string raw = Run("sox '" + name + "' -t raw -e signed-integer -b 32 -L - 2>/dev/null");
    std::vector<std::int32_t> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
}

struct TypeCase {
    const char* name;
    TFileType type;
    audio::TBPS bits;
    audio::TChannels channels;
    std::uint32_t rate;
};

constexpr TypeCase kTypeCases[] = {
    {"WAV 24-bit stereo 96000", TFileType::Wav, k24, kStereo, 96000},
    {"Broadcast WAV 24-bit stereo 96000", TFileType::BroadcastWav, k24, kStereo, 96000},
    {"Broadcast WAV 24-bit mono 192000", TFileType::BroadcastWav, k24, kMono, 192000},
    {"FLAC 24-bit stereo 96000", TFileType::Flac, k24, kStereo, 96000},
    {"FLAC 24-bit mono 192000", TFileType::Flac, k24, kMono, 192000},
    {"WAV 16-bit stereo 44100", TFileType::Wav, k16, kStereo, 44100},
    {"WAV 8-bit mono 8000", TFileType::Wav, k8, kMono, 8000},
    {"Broadcast WAV 16-bit stereo 44100", TFileType::BroadcastWav, k16, kStereo, 44100},
    {"Broadcast WAV 16-bit mono 48000", TFileType::BroadcastWav, k16, kMono, 48000},
    {"Broadcast WAV 8-bit stereo 8000", TFileType::BroadcastWav, k8, kStereo, 8000},
    {"Broadcast WAV 8-bit mono 22050", TFileType::BroadcastWav, k8, kMono, 22050},
    {"FLAC 16-bit stereo 44100", TFileType::Flac, k16, kStereo, 44100},
    {"FLAC 16-bit mono 48000", TFileType::Flac, k16, kMono, 48000},
    {"FLAC 8-bit stereo 8000", TFileType::Flac, k8, kStereo, 8000},
    {"FLAC 8-bit mono 22050", TFileType::Flac, k8, kMono, 22050},
};

int MajorFormat(TFileType type) {
    // A Broadcast WAV below 4 GiB is a plain RIFF file; libsndfile states its format
    // in the extensible form that RF64 takes (WAVEX), as it has to once the file grows.
    switch (type) {
    case TFileType::Wav: return SF_FORMAT_WAV;
    case TFileType::BroadcastWav: return SF_FORMAT_WAVEX;
    case TFileType::Flac: return SF_FORMAT_FLAC;
    }
    return 0;
}

// Seconds since midnight of a bext's date and time, local time; -1 when unreadable.
std::int64_t StampSeconds(const SF_BROADCAST_INFO& b, std::time_t& when) {
    const std::string date(b.origination_date, sizeof b.origination_date);
    const std::string time(b.origination_time, sizeof b.origination_time);
    std::tm tm{};
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3) return -1;
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3) return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    when = std::mktime(&tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

TEST(TakeFile, EveryTypeReadsBackInLibsndfileAndSoxAsTheRampWithItsFormatAndLength) {
    for (const auto& c : kTypeCases) {
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetChannels(c.channels);
        rec.SetBitsPerSample(c.bits);
        rec.SetSampleRate(c.rate);
        rec.SetFileType(c.type);
        rec.SetOriginator("wavrec 9.8.7");
        // A bit more than a second and a half: the take is refreshed on its way.
        const std::uint64_t frames = c.rate * 3 / 2 + 7;
        rec.SetMaxFrames(frames);
        const auto started = std::chrono::system_clock::now();
        rig.StartRecording("take");
        rig.Buffers(static_cast<int>(frames / Rig::kFrames + 1));
        ASSERT_TRUE(rec.LimitReached()) << c.name;
        ASSERT_FALSE(rec.Failed()) << c.name << ": " << rig.audio.ErrorMessage();
        const std::string name = rig.File("take");
        const int channels = c.channels == kStereo ? 2 : 1;
        const int bits = c.bits == k24 ? 24 : c.bits == k16 ? 16 : 8;

        const Read r = ReadWithLibsndfile(name);
        EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, MajorFormat(c.type)) << c.name;
        EXPECT_EQ(r.info.samplerate, c.rate) << c.name;
        EXPECT_EQ(r.info.channels, channels) << c.name;
        EXPECT_EQ(static_cast<std::uint64_t>(r.info.frames), frames) << c.name;
        EXPECT_EQ(CompareWithRamp(r.samples, channels, c.bits, 0), "") << c.name << " (libsndfile)";
        EXPECT_EQ(r.has_bext, c.type == TFileType::BroadcastWav) << c.name;
        if (r.has_bext) {
            EXPECT_EQ(std::string(r.bext.originator), "wavrec 9.8.7") << c.name;
            std::time_t when = 0;
            const std::int64_t seconds = StampSeconds(r.bext, when);
            ASSERT_GE(seconds, 0) << c.name;
            const std::uint64_t reference =
                r.bext.time_reference_low | (std::uint64_t{r.bext.time_reference_high} << 32);
            // The reference counts the same moment in frames, the fraction of its second
            // included; the moment is the take's first frame, a block before its first
            // block was handled.
            EXPECT_GE(reference, std::uint64_t(seconds) * c.rate) << c.name;
            EXPECT_LT(reference, std::uint64_t(seconds + 1) * c.rate) << c.name;
            const auto stamp = std::chrono::system_clock::from_time_t(when);
            EXPECT_LE(stamp, started) << c.name;
            EXPECT_GT(stamp, started - std::chrono::seconds(3)) << c.name;
        }

        EXPECT_EQ(SoxInfo(name, "-s"), std::to_string(frames)) << c.name;
        EXPECT_EQ(SoxInfo(name, "-r"), std::to_string(c.rate)) << c.name;
        EXPECT_EQ(SoxInfo(name, "-c"), std::to_string(channels)) << c.name;
        EXPECT_EQ(SoxInfo(name, "-b"), std::to_string(bits)) << c.name;
        EXPECT_EQ(SoxInfo(name, "-t"), c.type == TFileType::Flac ? "flac" : "wav") << c.name;
        const auto decoded = DecodeWithSox(name);
        EXPECT_EQ(decoded.size(), frames * channels) << c.name;
        EXPECT_EQ(CompareWithRamp(decoded, channels, c.bits, 0), "") << c.name << " (sox)";
    }
}

constexpr TFileType kTypes[] = {TFileType::Wav, TFileType::BroadcastWav, TFileType::Flac};

TEST(TakeFile, EveryTypeKeepsThePreRecordAndEndsAtTheFrameLimitFrameExactly) {
    for (const TFileType type : kTypes) {
        const char* what = audio::FileTypeName(type);
        // From ramp frame 32768 on, the right channel reaches the trigger level 20000 at
        // device frame 20000, in the block of 256 frames that begins at 19968.
        platform::sim::CardDescription card = ManualCard();
        card.signal.ramp_start = 32768;
        Rig rig(card);
        auto& rec = rig.Rec();
        rec.SetFileType(type);
        rec.SetTrigLevel(20000);
        rec.SetPreRecordFrames(4410);
        rec.SetMaxFrames(2000);
        rec.CreateWaveFile(rig.File("take"));
        rec.SetTriggered(false);
        ASSERT_TRUE(rec.Start()) << what;
        Pump();
        rig.Buffers(90);
        EXPECT_TRUE(rec.LimitReached()) << what;
        const Read r = ReadWithLibsndfile(rig.File("take"));
        EXPECT_EQ(r.samples.size(), 2u * (4410 + 2000)) << what;
        EXPECT_EQ(CompareWithRamp(r.samples, 2, k16, 32768 + 19968 - 4410), "") << what;
    }
}

TEST(TakeFile, AFullDiskEndsEveryTypeWithItsFileFinishedNamedAndHoldingTheRampUpToTheFailure) {
    struct Case {
        TFileType type;
        rlim_t room;  // the header and some ten blocks of the ramp, which FLAC packs small
    };
    for (const Case c : {Case{TFileType::BroadcastWav, 12000}, Case{TFileType::Flac, 3000}}) {
        const TFileType type = c.type;
        const char* what = audio::FileTypeName(type);
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetFileType(type);
        const std::string name = rig.File("full");
        {
            FileSizeLimit limit(c.room);
            ASSERT_TRUE(limit.ok());
            rig.StartRecording("full");
            rig.Buffers(400);
            EXPECT_TRUE(rec.Failed()) << what;
            EXPECT_FALSE(rec.HasFile()) << what;
        }
        EXPECT_EQ(rig.audio.ErrorMessage(), "Error writing wave file " + name + ": File too large") << what;
        const Read r = ReadWithLibsndfile(name);
        EXPECT_GT(r.samples.size(), 2u * 4 * Rig::kFrames) << what;
        EXPECT_EQ(CompareWithRamp(r.samples, 2, k16, 0), "") << what;
        const auto decoded = DecodeWithSox(name);
        EXPECT_GT(decoded.size(), 2u * 4 * Rig::kFrames) << what;
        EXPECT_EQ(CompareWithRamp(decoded, 2, k16, 0), "") << what;
    }
}

// A second of the rig's buffers, rounded up: the refresh comes with the last of them.
constexpr int kBuffersPerRefresh = 173;

std::unique_ptr<audio::TakeFile> BeginTake(TFileType type, const std::string& name) {
    const auto format = audio::DeriveFormat(kStereo, k16, 44100);
    if (type == TFileType::Wav) return std::make_unique<audio::WaveFile>(name, format);
    return std::make_unique<audio::SndfileTake>(name, format, type, "test");
}

TEST(TakeFile, EveryTypeTellsAFileAnotherProgramEmptiedOrCutAtTheRefreshAndTheFinish) {
    struct Cut {
        const char* name;
        bool emptied;        // else cut to half its size
        bool written_since;  // the writes that follow land past a hole
    };
    static const Cut cuts[] = {
        {"emptied, nothing written since", true, false},
        {"emptied, written since", true, true},
        {"cut inside, nothing written since", false, false},
        {"cut inside, written since", false, true},
    };
    // Noise, so that FLAC too writes some ten frames of it.
    std::vector<std::uint8_t> block(64000);
    std::uint32_t x = 1;
    for (auto& b : block) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (const TFileType type : kTypes) {
        for (const auto& c : cuts) {
            for (const bool refresh : {true, false}) {
                const std::string what = std::string(audio::FileTypeName(type)) + ", " + c.name +
                                         (refresh ? ", refreshed" : ", finished");
                test_support::TempDir dir;
                const std::string name = dir.file("cut").string();
                auto take = BeginTake(type, name);
                ASSERT_EQ(take->Append(block.data(), block.size()), 0) << what;
                ASSERT_EQ(take->Refresh(), 0) << what;
                const auto size = std::filesystem::file_size(name);
                ASSERT_EQ(::truncate(name.c_str(), c.emptied ? 0 : static_cast<off_t>(size / 2)), 0) << what;
                if (c.written_since) {
                    ASSERT_EQ(take->Append(block.data(), block.size()), 0) << what;
                }
                if (refresh) {
                    EXPECT_EQ(take->Refresh(), audio::kFileCut) << what;
                }
                EXPECT_EQ(take->Finish(), audio::kFileCut) << what;
            }
        }
    }
}

TEST(TakeFile, ATakeOfEveryTypeWhoseFileIsEmptiedEndsAtTheNextRefreshNamingTheFile) {
    for (const TFileType type : kTypes) {
        const char* what = audio::FileTypeName(type);
        Rig rig;
        rig.Rec().SetFileType(type);
        const std::string name = rig.File("emptied");
        rig.StartRecording("emptied");
        rig.Buffers(10);
        ASSERT_EQ(::truncate(name.c_str(), 0), 0) << what;
        // Noticed at the next refresh, not before: the data path does not look.
        rig.Buffers(kBuffersPerRefresh - 11);
        EXPECT_TRUE(rig.Rec().IsOpen()) << what;
        rig.Buffers(1);
        EXPECT_FALSE(rig.Rec().IsOpen()) << what;
        EXPECT_TRUE(rig.Rec().Failed()) << what;
        EXPECT_EQ(rig.audio.ErrorMessage(),
                  "Error writing wave file " + name + ": emptied or cut short by another program")
            << what;
    }
}

// The descriptor this process holds open on `name`, found as any reader of /proc would.
int DescriptorOf(const std::string& name) {
    const std::filesystem::path wanted = std::filesystem::canonical(name);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == wanted)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST(TakeFile, ABroadcastWavThatPassesFourGibibytesBecomesRf64AndStaysReadable) {
    // The switch is libsndfile's, made from the file's length. Four GiB are not written
    // here: after the first block the test moves the file's offset on by 4 GiB, so that
    // the next blocks land beyond a hole that reads as silence and takes no disk.
    test_support::TempDir dir;
    const std::string name = dir.file("long.wav").string();
    audio::SndfileTake take(name, audio::DeriveFormat(kStereo, k16, 44100), TFileType::BroadcastWav, "test");
    std::vector<std::uint8_t> block(4000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_EQ(take.Append(block.data(), block.size()), 0);
    ASSERT_EQ(take.Refresh(), 0);
    EXPECT_EQ(ReadWithLibsndfile(name).info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX) << "below 4 GiB";
    const int fd = DescriptorOf(name);
    ASSERT_GE(fd, 0);
    constexpr std::uint64_t kHole = 0x100000000ull;
    ASSERT_GE(::lseek(fd, static_cast<off_t>(kHole), SEEK_CUR), 0);
    ASSERT_EQ(take.Append(block.data(), block.size()), 0);
    ASSERT_EQ(take.Refresh(), 0);
    const std::uint64_t frames = (kHole + 2 * block.size()) / 4;
    SF_INFO info{};
    // While the take runs, as a crash would leave it.
    SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64) << "refreshed past 4 GiB";
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), frames);
    ASSERT_EQ(take.Append(block.data(), block.size()), 0);
    ASSERT_EQ(take.Finish(), 0);
    info = {};
    f = sf_open(name.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64) << "finished";
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), frames + block.size() / 4);
    SF_BROADCAST_INFO bext{};
    EXPECT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    EXPECT_EQ(std::string(bext.originator), "test");
    // The last block, after the hole, is there as written.
    std::vector<std::uint8_t> tail(block.size());
    ASSERT_GE(sf_seek(f, static_cast<sf_count_t>(frames), SEEK_SET), 0);
    EXPECT_EQ(sf_read_raw(f, tail.data(), static_cast<sf_count_t>(tail.size())), static_cast<sf_count_t>(tail.size()));
    EXPECT_EQ(tail, block);
    sf_close(f);
}

}  // namespace
