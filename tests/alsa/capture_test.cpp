// Capture through the ALSA backend from the test PCMs: known data, returned in order,
// reset with a partial buffer, input lost while no buffer is queued.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;
using alsa_tests::Inbox;
using alsa_tests::Rig;
using alsa_tests::RigOptions;
using test_support::pump_until;

// Sample memory and the wave headers that point into it, matched by index. Neither vector may be
// resized once a header is queued: the headers hold addresses inside `data`, and the notifications
// carry the addresses of the headers themselves.
struct Buffers {
    Buffers(std::size_t count, std::size_t bytes) : data(count, std::vector<char>(bytes)), headers(count) {
        for (std::size_t i = 0; i < count; ++i) {
            headers[i].data = data[i].data();
            headers[i].buffer_length = static_cast<std::uint32_t>(bytes);
        }
    }
    // One buffer for each entry, for tests that need unequal lengths.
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

// Opens the paced source's device at 16-bit stereo 44100 Hz and starts it as the
// recorder does: the first buffer queued before the start, the others after it.
void open_and_start(SoundSystem& s, Inbox& inbox, Buffers& b, WaveInHandle& h) {
    // A failed ASSERT only leaves this function, not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(s.waveInOpen(&h, 1, alsa_tests::wave_format(16, 2, 44100), inbox.handle()), MMSYSERR_NOERROR);
    for (auto& header : b.headers) ASSERT_EQ(s.waveInPrepareHeader(h, &header), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    // These reach a device that is already running, so queueing during capture is exercised too.
    for (std::size_t i = 1; i < b.headers.size(); ++i) ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[i]), MMSYSERR_NOERROR);
}

// One layout described twice: `alsa_format` for the source file and the numbers for the owner's
// request. Both must mean the same bytes, since the test compares the recording with the file
// without converting anything.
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
    {"24-bit stereo at 96000 Hz", "S24_3LE", 24, 2, 96000},
    {"24-bit mono at 192000 Hz", "S24_3LE", 24, 1, 192000},
    {"float stereo at 48000 Hz", "FLOAT_LE", 32, 2, 48000},
};

// Fills four buffers in each format and checks the order of the notifications, the header flags
// and the bytes. The whole life of a device is run through for each case, from open to the close
// notification.
TEST(AlsaCapture, ReturnsTheSourceBitExactInEveryFormatAndInQueueOrder) {
    for (const auto& c : kFormats) {
        RigOptions o;
        o.format = c.alsa_format;
        o.channels = c.channels;
        o.rate = c.rate;
        // A new rig for each case, because the format of the source is part of the configuration
        // it writes.
        Rig rig(o);
        SoundSystem& s = rig.sound();
        Inbox inbox;
        const WaveFormat f = alsa_tests::wave_format(c.bits, c.channels, c.rate);
        // 8192 frames: 32768 bytes for 16-bit stereo, 65536 for float stereo. Four of the latter
        // make 262144 bytes, well inside the 1048576 of the source.
        const std::size_t bytes = 8192u * f.nBlockAlign;
        Buffers b(4, bytes);

        WaveInHandle h = 0;
        MMRESULT r = s.waveInOpen(&h, 0, f, inbox.handle());
        ASSERT_EQ(r, MMSYSERR_NOERROR) << c.name << ": " << s.waveInGetErrorTextA(r);
        // All four are queued before the start, because device 0 does not pace itself and would
        // run past a buffer that came late.
        for (auto& header : b.headers) {
            ASSERT_EQ(s.waveInPrepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
            ASSERT_EQ(s.waveInAddBuffer(h, &header), MMSYSERR_NOERROR) << c.name;
        }
        ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR) << c.name;
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 4; })) << c.name;

        const auto data = inbox.of(MM_WIM_DATA);
        std::vector<char> recorded;
        // The position of a message gives the order of return, and its lparam must be the header
        // queued at that position.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(data[i].wparam, h) << c.name;
            EXPECT_EQ(reinterpret_cast<WaveHeader*>(data[i].lparam), &b.headers[i]) << c.name << " buffer " << i;
            EXPECT_EQ(b.headers[i].bytes_recorded, bytes) << c.name;
            EXPECT_TRUE(b.headers[i].flags & WHDR_DONE) << c.name;
            EXPECT_FALSE(b.headers[i].flags & WHDR_INQUEUE) << c.name;
            recorded.insert(recorded.end(), b.data[i].begin(), b.data[i].end());
        }
        // The three-iterator std::equal reads as many bytes from the source as were recorded, so
        // the length has to be checked first.
        ASSERT_LE(recorded.size(), rig.source().size());
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin())) << c.name;

        EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR) << c.name;
        for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
        EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR) << c.name;
        // Waiting for the close notification makes the message list complete before its two ends
        // are looked at.
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_CLOSE) == 1; })) << c.name;
        EXPECT_EQ(inbox.messages().front().message, MM_WIM_OPEN) << c.name;
        EXPECT_EQ(inbox.messages().back().wparam, h) << c.name;
    }
}

// Checks that grouping three buffers to a wake-up lowers the number of wake-ups without changing
// what the owner sees. The device thread is found by comparing lists of threads, and its voluntary
// context switches are counted over a stretch of at least 24 buffers.
TEST(AlsaCapture, GathersTheBuffersOfAWakeUpAsAskedAndStillReturnsEachInOrderBitExact) {
    Rig rig;  // the paced source: 16-bit stereo at 44100 Hz in real time
    SoundSystem& s = rig.sound();
    s.set_buffers_per_wakeup(3);
    Inbox inbox;
    Buffers b(4, 2048 * 4);  // three make a period of 0.14 s
    // Threads that exist already are recorded here, so that the one started by the open can be
    // told from them later.
    const auto before_open = alsa_tests::sleeps_per_thread();
    WaveInHandle h = 0;
    ASSERT_NO_FATAL_FAILURE(open_and_start(s, inbox, b, h));

    std::vector<char> recorded;
    std::size_t handled = 0;
    // Handles only the messages that came since the last call; `handled` carries the position
    // over. With four buffers in rotation, message 5 must bring back header 5 % 4 = 1.
    const auto take_returned = [&](bool queue_again) {
        const auto data = inbox.of(MM_WIM_DATA);
        for (; handled < data.size(); ++handled) {
            auto* header = reinterpret_cast<WaveHeader*>(data[handled].lparam);
            EXPECT_EQ(header, &b.headers[handled % 4]) << "buffer " << handled;
            // Copied before the header is queued again, since from then on the device may
            // overwrite the data.
            recorded.insert(recorded.end(), header->data, header->data + header->bytes_recorded);
            if (queue_again) {
                EXPECT_EQ(s.waveInAddBuffer(h, header), MMSYSERR_NOERROR);
            }
        }
    };
    // One whole period passes before the first count, so the device thread is sure to be listed
    // and its start-up sleeps stay out of the measurement.
    ASSERT_TRUE(pump_until([&] { take_returned(true); return handled >= 3; }));
    const auto first = alsa_tests::sleeps_per_thread();
    const std::size_t from = handled;
    // 24 buffers are eight periods of three, about 1.1 s of sound.
    ASSERT_TRUE(pump_until([&] { take_returned(true); return handled >= from + 24; }));
    const auto last = alsa_tests::sleeps_per_thread();

    // The device thread (the one the open started) woke once a period, not once a
    // buffer: a third as often, with room for the odd wait on a lock.
    long device_sleeps = -1;
    // The device thread is missing from the first list and present in the two later ones. The
    // value stays -1 if there is no such thread, which the next check tells apart from a thread
    // that never slept.
    for (const auto& [thread, count] : last)
        if (!before_open.count(thread) && first.count(thread)) device_sleeps = count - first.at(thread);
    ASSERT_GE(device_sleeps, 0) << "no device thread";
    // For 24 buffers the limit is 12 sleeps: one a period would be about 8, one a buffer about 24.
    EXPECT_LE(device_sleeps, static_cast<long>((handled - from) / 2));

    ASSERT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    // Nothing is queued again from here on, so the reset hands back the four buffers in rotation:
    // at least 24 + 4 = 28 since `from`.
    ASSERT_TRUE(pump_until([&] { take_returned(false); return inbox.count(MM_WIM_DATA) == handled && handled >= from + 28; }));
    EXPECT_EQ(s.lost_input_frames(), 0u);
    ASSERT_LE(recorded.size(), rig.source().size());
    // The rotation was never short of a buffer, so the recording must equal the source from its
    // first byte, including what the reset returned.
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin()));
    for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

// A long wait must not be taken for a dead device when the requested buffer simply needs that long
// to fill.
TEST(AlsaCapture, WaitsForAPeriodLongerThanTheTimeAfterWhichASilentDeviceCountsAsGone) {
    RigOptions o;
    o.channels = 1;
    // The low rate makes the wait long with little data: 6400 frames of 2 bytes are 12800 bytes,
    // yet take 3.2 s.
    o.rate = 2000;
    Rig rig(o);
    SoundSystem& s = rig.sound();
    Inbox inbox;
    Buffers b(1, 6400 * 2);  // 3.2 s: a silent device is given up after 3 s
    WaveInHandle h = 0;
    ASSERT_EQ(s.waveInOpen(&h, 1, alsa_tests::wave_format(16, 1, 2000), inbox.handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInPrepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    // The paced source delivers in real time, so the limit has to lie well above 3.2 s.
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }, std::chrono::seconds(10)));
    // A full buffer alone is not enough: the flag shows whether the device was given up on the
    // way.
    EXPECT_FALSE(b.headers[0].flags & WHDR_DEVICE_FAILED) << s.waveInGetErrorTextA(MMSYSERR_NODRIVER);
    EXPECT_EQ(b.headers[0].bytes_recorded, 6400u * 2);
    EXPECT_TRUE(std::equal(b.data[0].begin(), b.data[0].end(), rig.source().begin()));
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

TEST(AlsaCapture, AnOwnerBusyForSecondsLosesNothingAndGetsEveryFrameInOrder) {
    // The owner's thread handles nothing for longer than its four buffers last; the
    // device thread reads on into its slack and hands that over as buffers come back.
    for (const int busy_ms : {1500, 4000}) {
        // Adds the pause length to each failure message, since both rounds run the same checks.
        SCOPED_TRACE(busy_ms);
        Rig rig;  // the paced source: 16-bit stereo at 44100 Hz in real time, 5.9 s long
        SoundSystem& s = rig.sound();
        Inbox inbox;
        Buffers b(4, 4410 * 4);  // a tenth of a second each, as the window queues them
        WaveInHandle h = 0;
        ASSERT_NO_FATAL_FAILURE(open_and_start(s, inbox, b, h));

        std::vector<char> recorded;
        std::size_t handled = 0;
        const auto take_returned = [&](bool queue_again) {
            const auto data = inbox.of(MM_WIM_DATA);
            for (; handled < data.size(); ++handled) {
                auto* header = reinterpret_cast<WaveHeader*>(data[handled].lparam);
                recorded.insert(recorded.end(), header->data, header->data + header->bytes_recorded);
                if (queue_again) {
                    EXPECT_EQ(s.waveInAddBuffer(h, header), MMSYSERR_NOERROR);
                }
            }
        };
        // One full rotation first, so the pause falls into a running recording with its buffers
        // queued again.
        ASSERT_TRUE(pump_until([&] { take_returned(true); return handled >= 4; }));
        // The queued buffers hold at most 0.4 s, so a pause of 1500 ms leaves at least 1.1 s to
        // the slack and one of 4000 ms at least 3.6 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(busy_ms));
        // What was kept, then half a second more.
        const std::size_t target = handled + busy_ms / 100 + 5;
        ASSERT_TRUE(pump_until([&] { take_returned(true); return handled >= target; },
                               std::chrono::seconds(20)));
        EXPECT_EQ(s.lost_input_frames(), 0u);
        ASSERT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
        ASSERT_TRUE(pump_until([&] { take_returned(false); return inbox.count(MM_WIM_DATA) == handled; }));
        ASSERT_LE(recorded.size(), rig.source().size());
        // Equality from the first byte shows that the kept input was handed over before newer
        // input, with no frame missing or repeated at the seam.
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin()));
        for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR);
        EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
    }
}

// Starves the device of buffers on purpose and checks that the loss counter rises, keeps rising,
// and that recording goes on once a buffer is back.
TEST(AlsaCapture, CountsInputAsLostWhileNoBufferIsQueued) {
    Rig rig;
    SoundSystem& s = rig.sound();
    Inbox inbox;
    const WaveFormat f = alsa_tests::wave_format(16, 2, 44100);
    Buffers b(1, 4096);
    WaveInHandle h = 0;
    // Device 0 is the source that does not wait, which fills the slack without a long test.
    ASSERT_EQ(s.waveInOpen(&h, 0, f, inbox.handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInPrepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }));
    // The source never waits, so with the only buffer back the slack is full at once
    // and everything read after that is lost.
    ASSERT_TRUE(pump_until([&] { return s.lost_input_frames() > 0; }));
    const auto before = s.lost_input_frames();
    // A second rise shows that the device thread goes on reading and counting while it has nowhere
    // to put the data.
    ASSERT_TRUE(pump_until([&] { return s.lost_input_frames() > before; }));

    // Queued again, the buffer is filled from the source again.
    ASSERT_EQ(s.waveInAddBuffer(h, &b.headers[0]), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 2; }));
    // Only the length is checked here: after a loss the position in the source is not known, so
    // the bytes have nothing to be compared with.
    EXPECT_EQ(b.headers[0].bytes_recorded, 4096u);
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

// Resets while a long buffer is partly filled. The three buffers stand for the three states a
// reset can meet: already returned, in progress and untouched.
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
    // Of these 300 ms the long buffer can take only a small part of its ten seconds, so the reset
    // is bound to find it unfinished.
    test_support::pump_for(std::chrono::milliseconds(300));
    ASSERT_EQ(inbox.count(MM_WIM_DATA), 1u) << "the long buffer cannot be full yet";

    ASSERT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 3; }));
    const auto data = inbox.of(MM_WIM_DATA);
    // The reset keeps the queue order, so the partly filled buffer comes back before the untouched
    // one.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(reinterpret_cast<WaveHeader*>(data[i].lparam), &b.headers[i]) << "buffer " << i;
    const std::uint32_t partial = b.headers[1].bytes_recorded;
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, b.headers[1].buffer_length);
    // A 16-bit stereo frame has 4 bytes; a count that is not a multiple of 4 would mean a frame
    // cut in two.
    EXPECT_EQ(partial % 4, 0u);
    EXPECT_EQ(b.headers[2].bytes_recorded, 0u);
    for (auto& header : b.headers) EXPECT_FALSE(header.flags & WHDR_INQUEUE);

    // What the paced source gave is the file from its start, without a gap.
    std::vector<char> recorded(b.data[0]);
    // Only the first `partial` bytes were recorded; the rest of the long buffer still holds the
    // zeros it was created with.
    recorded.insert(recorded.end(), b.data[1].begin(), b.data[1].begin() + partial);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), rig.source().begin()));

    for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

// Walks one header through the refusals in order: queued unprepared, closed while queued,
// unprepared while queued, and at last a handle used after its close.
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
    // The device was never started, yet a queued buffer is enough to block the close; the reset
    // below is what frees it.
    EXPECT_EQ(s.waveInClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 1; }));
    EXPECT_EQ(b.headers[0].bytes_recorded, 0u) << "never started";
    EXPECT_EQ(s.waveInUnprepareHeader(h, &b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
    // A successful close ends the handle, so using it again must give an error and not reach
    // another device.
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_INVALHANDLE);
}


// What a PCM that delivers 32-bit words holds, as the owner asked for it: an S32_LE
// word's upper three bytes, an S24_LE word's lower three, an S32_LE word as a float of
// full scale 2^31. Written apart from the converter it checks.
std::vector<char> as_owner_samples(const std::vector<char>& words, const char* device_format, unsigned bits) {
    std::vector<char> out;
    // Goes by whole 4-byte words; a shorter rest at the end is left out.
    for (std::size_t i = 0; i + 3 < words.size(); i += 4) {
        const auto* w = reinterpret_cast<const unsigned char*>(&words[i]);
        if (bits == 32) {
            // The top byte is widened to unsigned before the shift, so a sample with the sign bit
            // set does not overflow an int. The bytes 00 00 00 80 become -2^31, which is -1.0 as a
            // float.
            const auto v = static_cast<std::int32_t>(w[0] | w[1] << 8 | w[2] << 16 | std::uint32_t(w[3]) << 24);
            // A double holds each 32-bit integer exactly, so the value is rounded just once, in
            // the step to float. 0x40000000 gives exactly 0.5.
            const float f = static_cast<float>(static_cast<double>(v) / 2147483648.0);
            const auto* p = reinterpret_cast<const char*>(&f);
            out.insert(out.end(), p, p + 4);
        } else {
            // The word 11 22 33 44 gives 22 33 44 for S32_LE, which drops the lowest byte, and 11
            // 22 33 for S24_LE, which drops the unused top byte.
            const std::size_t from = std::string_view(device_format) == "S32_LE" ? 1 : 0;
            out.insert(out.end(), &words[i + from], &words[i + from + 3]);
        }
    }
    return out;
}

// Asks for 24-bit or float samples from a PCM that offers a single layout, which may be another
// one. Where the layouts differ, the expected bytes come from as_owner_samples; otherwise the
// source itself is expected.
TEST(AlsaCapture, The24BitAndFloatTakesOfAPacedPcmAt96kHzAreBitExactInWhateverLayoutItDelivers) {
    struct Case {
        const char* name;
        const char* device_format;  // the only one the paced PCM offers
        unsigned bits;              // what the owner asks for; 32 is float
    };
    static const Case cases[] = {
        {"24-bit from S24_3LE, as asked", "S24_3LE", 24},
        {"24-bit from S32_LE words", "S32_LE", 24},
        {"24-bit from S24_LE words", "S24_LE", 24},
        {"float from FLOAT_LE, as asked", "FLOAT_LE", 32},
        {"float from S32_LE words", "S32_LE", 32},
    };
    for (const auto& c : cases) {
        RigOptions o;
        o.format = c.device_format;
        o.channels = 2;
        o.rate = 96000;
        Rig rig(o);
        SoundSystem& s = rig.sound();
        Inbox inbox;
        const WaveFormat f = alsa_tests::wave_format(c.bits, 2, 96000);
        // 9600 frames are 57600 bytes at 6 bytes a frame for 24-bit stereo and 76800 at 8 for
        // float.
        Buffers b(4, 9600u * f.nBlockAlign);  // a tenth of a second each
        WaveInHandle h = 0;
        MMRESULT r = s.waveInOpen(&h, 1, f, inbox.handle());
        ASSERT_EQ(r, MMSYSERR_NOERROR) << c.name << ": " << s.waveInGetErrorTextA(r);
        for (auto& header : b.headers) ASSERT_EQ(s.waveInPrepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
        for (auto& header : b.headers) ASSERT_EQ(s.waveInAddBuffer(h, &header), MMSYSERR_NOERROR) << c.name;
        ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR) << c.name;
        ASSERT_TRUE(pump_until([&] { return inbox.count(MM_WIM_DATA) == 4; })) << c.name;

        std::vector<char> recorded;
        for (const auto& header : b.headers) {
            EXPECT_EQ(header.bytes_recorded, header.buffer_length) << c.name;
            recorded.insert(recorded.end(), header.data, header.data + header.bytes_recorded);
        }
        // S24_3LE and FLOAT_LE are requested in their own layout, so those takes must pass through
        // unchanged.
        const bool words = std::string_view(c.device_format) == "S32_LE" || std::string_view(c.device_format) == "S24_LE";
        // Packing words to 24 bits shortens the 1048576 source bytes to 786432, still more than
        // the 230400 recorded.
        const std::vector<char> expected = words ? as_owner_samples(rig.source(), c.device_format, c.bits) : rig.source();
        ASSERT_LE(recorded.size(), expected.size()) << c.name;
        // Compared as bytes, not as numbers: the pseudo-random source can hold NaN patterns, which
        // would not equal themselves as floats.
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), expected.begin())) << c.name;
        EXPECT_EQ(s.lost_input_frames(), 0u) << c.name;

        EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR) << c.name;
        for (auto& header : b.headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR) << c.name;
        EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR) << c.name;
    }
}

}  // namespace
