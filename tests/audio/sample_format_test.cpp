// Takes in every sample width, both channel counts and a few rates up to 192 kHz: the
// simulated card's ramp reaches the WAV file bit-exact, and libsndfile and sox read the
// file back as the format it states, sample for sample.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TBPS;
using audio::TChannels;

const char* WidthName(TBPS bits) {
    switch (bits) {
    case TBPS::_8: return "8-bit";
    case TBPS::_16: return "16-bit";
    case TBPS::_24: return "24-bit";
    case TBPS::_32F: return "float";
    }
    return "?";
}

// Channel c of the ramp at frame n as the file holds it (docs/sim-card.md): a counter of
// the sample's width, the right channel half its range ahead; float is the 24-bit
// counter divided by 2^23.
void AppendRampSample(std::vector<std::uint8_t>& out, std::uint64_t n, unsigned c, TBPS bits) {
    switch (bits) {
    case TBPS::_8:
        // The cast wraps the counter at 256: frame 300 gives 44 on the left and 300 + 128 = 428,
        // so 172, on the right.
        out.push_back(static_cast<std::uint8_t>(n + (c ? 128 : 0)));
        return;
    case TBPS::_16: {
        const auto v = static_cast<std::uint16_t>(n + (c ? 32768 : 0));
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        return;
    }
    case TBPS::_24: {
        const auto v = static_cast<std::uint32_t>((n + (c ? 0x800000 : 0)) & 0xFFFFFF);
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return;
    }
    case TBPS::_32F: {
        // The 24-bit counter is read as two's complement before the division, so its upper half
        // becomes negative. The right channel starts at 0x800000, which is -8388608 and gives
        // -1.0, while the left starts at 0. A float holds every 24-bit integer exactly, so the
        // samples can be compared without a tolerance.
        auto v = static_cast<std::int32_t>((n + (c ? 0x800000 : 0)) & 0xFFFFFF);
        if (v >= 0x800000) v -= 0x1000000;
        const float f = static_cast<float>(v) / 8388608.0f;
        std::uint8_t b[4];
        std::memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
        return;
    }
    }
}

// Runs the command through the shell and returns what it prints. If it cannot be started the
// result is empty, so a caller's search in the text fails. pclose waits for the command to end, so
// a file it writes is complete on return.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// What libsndfile reads, as the 32-bit integers (left-justified) or floats it gives,
// compared with the ramp's samples.
void ExpectLibsndfileReadsTheRamp(const std::string& path, TBPS bits, int channels, std::uint32_t rate,
                                  std::uint64_t frames, const std::string& what) {
    // libsndfile wants the format field zero when it opens a file for reading, except for raw
    // data.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << what << ": " << sf_strerror(nullptr);
    const int subtype = bits == TBPS::_8    ? SF_FORMAT_PCM_U8
                        : bits == TBPS::_16 ? SF_FORMAT_PCM_16
                        : bits == TBPS::_24 ? SF_FORMAT_PCM_24
                                            : SF_FORMAT_FLOAT;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | subtype) << what;
    EXPECT_EQ(info.channels, channels) << what;
    EXPECT_EQ(info.samplerate, static_cast<int>(rate)) << what;
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames)) << what;
    // Samples are interleaved, so index i belongs to frame i / channels and channel i % channels:
    // in stereo, sample 5 is the right channel of frame 2.
    const std::size_t samples = frames * static_cast<std::size_t>(channels);
    std::size_t wrong = 0, first_wrong = 0;
    if (bits == TBPS::_32F) {
        std::vector<float> got(samples);
        EXPECT_EQ(sf_readf_float(f, got.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames)) << what;
        for (std::size_t i = 0; i < samples; ++i) {
            std::vector<std::uint8_t> b;
            AppendRampSample(b, i / channels, i % channels, bits);
            float want;
            std::memcpy(&want, b.data(), 4);
            // The increment runs only on a mismatch, and its old value is 0 only the first time,
            // so first_wrong keeps the earliest one. Counting gives a single failure at the end
            // instead of one for each wrong sample.
            if (got[i] != want && wrong++ == 0) first_wrong = i;
        }
    } else {
        std::vector<int> got(samples);
        EXPECT_EQ(sf_readf_int(f, got.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames)) << what;
        for (std::size_t i = 0; i < samples; ++i) {
            std::vector<std::uint8_t> b;
            AppendRampSample(b, i / channels, i % channels, bits);
            std::uint32_t word = 0;  // the sample left-justified in 32 bits, as libsndfile gives it
            // 8-bit WAV samples are unsigned with silence at 128. Flipping the top bit makes them
            // signed, so 128 becomes 0 and 0 becomes the most negative value. The wider samples
            // are signed already and only move up: 16-bit 0x1234 becomes 0x12340000, 24-bit
            // 0x123456 becomes 0x12345600.
            if (bits == TBPS::_8) word = std::uint32_t(b[0] ^ 0x80) << 24;
            else if (bits == TBPS::_16) word = std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 24;
            else word = std::uint32_t(b[0]) << 8 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 24;
            if (got[i] != static_cast<int>(word) && wrong++ == 0) first_wrong = i;
        }
    }
    EXPECT_EQ(wrong, 0u) << what << ": first at sample " << first_wrong;
    sf_close(f);
}

// Four widths, two channel counts and three rates make 24 cases, each with a fresh rig. The
// expected ramp is built once per case and compared with the data chunk and with sox's raw output,
// while libsndfile's values are checked one by one, so a wrong header and wrong data show up
// separately.
TEST(SampleFormats, EveryWidthChannelCountAndRateRecordsTheRampBitExactAndReadsBackInLibsndfileAndSox) {
    struct Case {
        TBPS bits;
        TChannels channels;
        std::uint32_t rate;
    };
    std::vector<Case> cases;
    for (TBPS bits : {TBPS::_8, TBPS::_16, TBPS::_24, TBPS::_32F})
        for (TChannels channels : {TChannels::Mono, TChannels::Stereo})
            for (std::uint32_t rate : {8000u, 96000u, 192000u}) cases.push_back({bits, channels, rate});
    for (const Case& c : cases) {
        const int channels = c.channels == TChannels::Stereo ? 2 : 1;
        const std::string what = std::string(WidthName(c.bits)) + (channels == 2 ? " stereo " : " mono ") +
                                 std::to_string(c.rate) + " Hz";
        Rig rig;
        audio::TRecorder& rec = rig.Rec();
        rec.SetBitsPerSample(c.bits);
        rec.SetChannels(c.channels);
        rec.SetSampleRate(c.rate);
        // A tenth of a second is 800, 9600 or 19200 frames, which fits 16 bits. All three are
        // even, so the half buffer is exact: at 8000 Hz the take has 800 + 800 + 400 = 2000
        // frames.
        const auto block = static_cast<std::uint16_t>(c.rate / 10);  // as the window records
        rec.SetNoSamples(block);
        rig.StartRecording("take.wav");
        // Two whole buffers and half of the next, which the stop keeps.
        for (std::uint32_t frames : {std::uint32_t{block}, std::uint32_t{block}, block / 2u}) {
            rig.sound.advance(frames);
            Pump();
        }
        ASSERT_TRUE(rec.Stop()) << what << ": " << rig.audio.ErrorMessage();
        const std::uint64_t frames = 2u * block + block / 2u;

        const std::string path = rig.File("take.wav");
        const auto file = ReadFile(path);
        ExpectFinished(file, what);
        const unsigned width = audio::BytesPerSample(c.bits);
        // In a WAV header, format tag 1 is integer PCM and 3 is IEEE float. The byte rate and
        // block alignment below follow from the width: float stereo at 192000 Hz has 8-byte frames
        // and 1536000 bytes a second.
        EXPECT_EQ(LE16(file, 20), c.bits == TBPS::_32F ? 3 : 1) << what << ": format tag";
        EXPECT_EQ(LE16(file, 22), channels) << what;
        EXPECT_EQ(LE32(file, 24), c.rate) << what;
        EXPECT_EQ(LE32(file, 28), c.rate * channels * width) << what;
        EXPECT_EQ(LE16(file, 32), channels * width) << what;
        EXPECT_EQ(LE16(file, 34), 8 * width) << what;
        std::vector<std::uint8_t> ramp;
        for (std::uint64_t n = 0; n < frames; ++n)
            for (int ch = 0; ch < channels; ++ch) AppendRampSample(ramp, n, static_cast<unsigned>(ch), c.bits);
        // The comparison is made inside EXPECT_TRUE, so a failure prints the message and not the
        // contents of two large vectors.
        EXPECT_TRUE(DataOf(file) == ramp) << what << ": the data chunk is not the ramp";

        ExpectLibsndfileReadsTheRamp(path, c.bits, channels, c.rate, frames, what);

        // sox states the format and, writing the data raw in it, gives the same bytes.
        const std::string info = Output("sox --i '" + path + "' 2>&1");
        EXPECT_NE(info.find("Channels       : " + std::to_string(channels)), std::string::npos) << what << "\n" << info;
        EXPECT_NE(info.find("Sample Rate    : " + std::to_string(c.rate)), std::string::npos) << what << "\n" << info;
        // For 16 and 24 bits only the kind of encoding is searched for; their width is settled by
        // the header checks above and the raw bytes below.
        const char* encoding = c.bits == TBPS::_8    ? "8-bit Unsigned Integer PCM"
                               : c.bits == TBPS::_32F ? "32-bit Floating Point PCM"
                                                      : "Signed Integer PCM";
        EXPECT_NE(info.find(encoding), std::string::npos) << what << "\n" << info;
        const std::string raw = rig.File("take.raw");
        // With no encoding options sox keeps the input's own, so the raw file should equal the
        // data chunk. The command's output is dropped, and a failed conversion shows in the
        // comparison that follows.
        Output("sox '" + path + "' -t raw '" + raw + "' 2>&1");
        EXPECT_TRUE(ReadFile(raw) == ramp) << what << ": sox reads other samples";
    }
}

}  // namespace
