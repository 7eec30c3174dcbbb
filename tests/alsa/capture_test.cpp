// Capture through the ALSA backend from the test PCMs: known data, returned in order,
// reset with a partial buffer, input lost while no buffer is queued.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;
using alsa_tests::Inbox;
using alsa_tests::Rig;
using alsa_tests::RigOptions;
using test_support::pump_until;

struct Buffers {
    Buffers(std::size_t count, std::size_t bytes) : data(count, std::vector<char>(bytes)), headers(count) {
        for (std::size_t i = 0; i < count; ++i) {
            headers[i].data = data[i].data();
            headers[i].buffer_length = static_cast<std::uint32_t>(bytes);
        }
    }
    Buffers(const std::vector<std::size_t>& sizes) : data(sizes.size()), headers(sizes.size()) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            data[i].resize(sizes[i]);
            headers[i].data = data[i].data();
            headers[i].buffer_length = static_cast<std::uint32_t>(sizes[i]);
        }
    }
    std::vector<std::vector<char>> data;
    std::vector<WaveHeader> headers;
};

struct FormatCase {
    const char* name;
    const char* alsa_format;
    unsigned bits, channels, rate;
};

const FormatCase kFormats[] = {
    {"8-bit mono at 11025 Hz", "U8", 8, 1, 11025},
    {"8-bit stereo at 22050 Hz", "U8", 8, 2, 22050},
    {"16-bit mono at 44100 Hz", "S16_LE", 16, 1, 44100},
    {"16-bit stereo at 44100 Hz", "S16_LE", 16, 2, 44100},
    {"16-bit stereo at 8000 Hz", "S16_LE", 16, 2, 8000},
    {"8-bit mono at 48000 Hz", "U8", 8, 1, 48000},
};

TEST(AlsaCapture, ReturnsTheSourceBitExactInEveryFormatAndInQueueOrder) {
    for (const auto& c : kFormats) {
        RigOptions o;
        o.format = c.alsa_format;
        o.channels = c.channels;
        o.rate = c.rate;
        Rig rig(o);
        SoundSystem& s = rig.sound();
        Inbox inbox;
        const WaveFormat f = alsa_tests::wave_format(c.bits, c.channels, c.rate);
        const std::size_t bytes = 8192u * f.nBlockAlign;
        Buffers b(4, bytes);

        WaveInHandle h = 0;
        MMRESULT r = s.waveInOpen(&h, 0, f, inbox.handle());
        ASSERT_EQ(r, MMSYSERR_NOERROR) << c.name << ": " << s.waveInGetErrorTextA(r);
        for (auto& header : b.headers) {
            ASSERT_EQ(s.waveInPrepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
            ASSERT_EQ(s.waveInAddBuffer(h, &header), MMSYSERR_NOERROR) << c.name;
        }
        ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR) << c.name;
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 4; })) << c.name;

        const auto data = inbox.of(MM_WIM_DATA);
        std::vector<char> recorded;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(data[i].wparam, h) << c.name;
            EXPECT_EQ(reinterpret_cast<WaveHeader*>(data[i].lparam), &b.headers[i]) << c.name << " buffer " << i;
            EXPECT_EQ(b.headers[i].bytes_recorded, bytes) << c.name;
            EXPECT_TRUE(b.headers[i].flags & WHDR_DONE) << c.name;
            EXPECT_FALSE(b.headers[i].flags & WHDR_INQUEUE) << c.name;
            recorded.insert(recorded.end(), b.data[i].begin(), b.data[i].end());
        }
        ASSERT_LE(recorded.size(), rig.source().size());
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin())) << c.name;

        EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR) << c.name;
        for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
        EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR) << c.name;
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_CLOSE) == 1; })) << c.name;
        EXPECT_EQ(inbox.messages().front().message, MM_WIM_OPEN) << c.name;
        EXPECT_EQ(inbox.messages().back().wparam, h) << c.name;
    }
}

TEST(AlsaCapture, CountsInputAsLostWhileNoBufferIsQueued) {
    Rig rig;
    SoundSystem& s = rig.sound();
    Inbox inbox;
    const WaveFormat f = alsa_tests::wave_format(16, 2, 44100);
    Buffers b(1, 4096);
    WaveInHandle h = 0;
    ASSERT_EQ(s.waveInOpen(&h, 0, f, inbox.handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInPrepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }));
    // The source never waits, so with the only buffer back everything read is lost.
    ASSERT_TRUE(pump_until([&] { return s.lost_input_frames() > 0; }));
    const auto before = s.lost_input_frames();
    ASSERT_TRUE(pump_until([&] { return s.lost_input_frames() > before; }));

    // Queued again, the buffer is filled from the source again.
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 2; }));
    EXPECT_EQ(b.headers[0].bytes_recorded, 4096u);
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

TEST(AlsaCapture, ResetReturnsEveryQueuedBufferThePartlyFilledOneWithItsBytes) {
    Rig rig;  // the paced source: 16-bit stereo at 44100 Hz in real time
    SoundSystem& s = rig.sound();
    Inbox inbox;
    const WaveFormat f = alsa_tests::wave_format(16, 2, 44100);
    // A tenth of a second, then ten seconds, then a tenth again.
    Buffers b({4410 * 4, 441000 * 4, 4410 * 4});
    WaveInHandle h = 0;
    MMRESULT r = s.waveInOpen(&h, 1, f, inbox.handle());
    ASSERT_EQ(r, MMSYSERR_NOERROR) << s.waveInGetErrorTextA(r);
    for (auto& header : b.headers) {
        ASSERT_EQ(s.waveInPrepareHeader(h, &header), MMSYSERR_NOERROR);
        ASSERT_EQ(s.waveInAddBuffer(h, &header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }));
    test_support::pump_for(std::chrono::milliseconds(300));
    ASSERT_EQ(inbox.count(MM_WIM_DATA), 1u) << "the long buffer cannot be full yet";

    ASSERT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 3; }));
    const auto data = inbox.of(MM_WIM_DATA);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(reinterpret_cast<WaveHeader*>(data[i].lparam), &b.headers[i]) << "buffer " << i;
    const std::uint32_t partial = b.headers[1].bytes_recorded;
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, b.headers[1].buffer_length);
    EXPECT_EQ(partial % 4, 0u);
    EXPECT_EQ(b.headers[2].bytes_recorded, 0u);
    for (auto& header : b.headers) EXPECT_FALSE(header.flags & WHDR_INQUEUE);

    // What the paced source gave is the file from its start, without a gap.
    std::vector<char> recorded(b.data[0]);
    recorded.insert(recorded.end(), b.data[1].begin(), b.data[1].begin() + partial);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin()));

    for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

TEST(AlsaCapture, RefusesToCloseWhileBuffersAreQueuedAndToUnprepareAQueuedBuffer) {
    Rig rig;
    SoundSystem& s = rig.sound();
    Inbox inbox;
    Buffers b(1, 4096);
    WaveInHandle h = 0;
    ASSERT_EQ(s.waveInOpen(&h, 0, alsa_tests::wave_format(16, 2, 44100), inbox.handle()), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInAddBuffer(h, &b.headers[0]), WAVERR_UNPREPARED);
    ASSERT_EQ(s.waveInPrepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }));
    EXPECT_EQ(b.headers[0].bytes_recorded, 0u) << "never started";
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_INVALHANDLE);
}

}  // namespace
