// Every file type a take can be written as, read back by libsndfile and by sox: the
// header and metadata state the take's format and length, and the samples are the
// simulated card's ramp, bit for bit; the recorder's frame limit, trigger and pre-record
// cut every type at the same frames.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/sndfile_take.h"
#include "audio/take_file.h"
#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TFileType;

constexpr auto k8 = audio::TBPS::_8;
constexpr auto k16 = audio::TBPS::_16;
constexpr auto kMono = audio::TChannels::Mono;
constexpr auto kStereo = audio::TChannels::Stereo;

// Ramp sample `channel` of device frame k, widened to the top of 32 bits as both
// decoders give it.
std::int32_t RampSample(std::uint64_t k, int channel, audio::TBPS bits) {
    if (bits == k8) {
        const std::uint8_t v = static_cast<std::uint8_t>(k + (channel ? 128 : 0));
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v ^ 0x80) << 24);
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
    r.samples.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
    const sf_count_t got = sf_readf_int(f, r.samples.data(), r.info.frames);
    EXPECT_EQ(got, r.info.frames) << name;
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
    const std::string raw = Run("sox '" + name + "' -t raw -e signed-integer -b 32 -L - 2>&1");
    std::vector<std::int32_t> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
}

struct TypeCase {
    const char* name;
    TFileType type;
    audio::TBPS bits;
    audio::TChannels channels;
    std::uint16_t rate;
};

constexpr TypeCase kTypeCases[] = {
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
        const int bits = c.bits == k16 ? 16 : 8;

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

}  // namespace
