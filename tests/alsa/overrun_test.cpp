// An overrun on a real-time source: the recorder process is stopped for a while, the
// paced PCM overruns, the backend recovers and counts what was lost, and the count
// matches the gap in the recorded data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"

namespace {

using namespace platform;

constexpr unsigned kRate = 44100;
constexpr unsigned kFrame = 4;  // 16-bit stereo

struct Outcome {
    std::string error;           // empty when the recording went as planned
    unsigned long long lost = 0; // the backend's count
    long long gap = -1;          // frames missing from the data, found by position
    unsigned long long at = 0;   // frame where the data jump
};

// Records from the paced source, re-queuing every buffer, until an overrun has been
// recovered from and half a second more has come. Runs in the child process.
Outcome record_through_a_stop(int ready_fd) {
    Outcome out;
    alsa_tests::Rig rig;  // 1 MiB of source: six seconds, longer than the test
    SoundSystem& s = rig.sound();
    std::vector<char> recorded;
    std::vector<std::vector<char>> data(4, std::vector<char>(kRate / 10 * kFrame));
    std::vector<WaveHeader> headers(4);
    WaveInHandle h = 0;
    bool signalled = false;
    std::size_t recorded_at_loss = 0;
    HiddenWindow window([&](const Message& m) {
        if (m.message != MM_WIM_DATA || m.wparam != h) return;
        auto* header = reinterpret_cast<WaveHeader*>(m.lparam);
        recorded.insert(recorded.end(), header->data, header->data + header->bytes_recorded);
        if (header->bytes_recorded == header->buffer_length) s.waveInAddBuffer(h, header);
    });
    if (s.waveInOpen(&h, 1, alsa_tests::wave_format(16, 2, kRate), window.handle()) != MMSYSERR_NOERROR)
        return {"cannot open the paced source"};
    for (std::size_t i = 0; i < 4; ++i) {
        headers[i].data = data[i].data();
        headers[i].buffer_length = static_cast<std::uint32_t>(data[i].size());
        s.waveInPrepareHeader(h, &headers[i]);
        s.waveInAddBuffer(h, &headers[i]);
    }
    s.waveInStart(h);
    const bool done = test_support::pump_until(
        [&] {
            if (!signalled && recorded.size() >= kRate * kFrame * 3 / 10) {
                signalled = write(ready_fd, "r", 1) == 1;
            }
            if (s.lost_input_frames() > 0 && recorded_at_loss == 0) recorded_at_loss = recorded.size();
            return recorded_at_loss > 0 && recorded.size() >= recorded_at_loss + kRate * kFrame / 2;
        },
        std::chrono::seconds(20));
    s.waveInReset(h);
    test_support::pump_until([&] { return true; });
    out.lost = s.lost_input_frames();
    if (!done) return {"no overrun was recovered from within 20 s", out.lost};

    // Where the data stop following the source, and where in the source they go on.
    const auto& src = rig.source();
    const auto first_diff = std::mismatch(recorded.begin(), recorded.end(), src.begin()).first;
    const std::size_t at = static_cast<std::size_t>(first_diff - recorded.begin()) / kFrame * kFrame;
    if (at + 4096 > recorded.size()) return {"the data show no gap", out.lost};
    const auto found = std::search(src.begin() + static_cast<long>(at), src.end(), recorded.begin() + static_cast<long>(at),
                                   recorded.begin() + static_cast<long>(at) + 4096);
    if (found == src.end()) return {"the data after the gap are not from the source", out.lost};
    out.at = at / kFrame;
    out.gap = (found - src.begin() - static_cast<long>(at)) / static_cast<long>(kFrame);
    return out;
}

TEST(AlsaOverrun, IsRecoveredAndCountedAsTheFramesTheRecordingMisses) {
    int ready[2], result[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(result[0]);
        const Outcome o = record_through_a_stop(ready[1]);
        char line[512];
        const int n = std::snprintf(line, sizeof line, "%llu %lld %llu %s", o.lost, o.gap, o.at, o.error.c_str());
        if (write(result[1], line, static_cast<std::size_t>(n)) < 0) _exit(2);
        _exit(0);
    }
    close(ready[1]);
    close(result[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child never recorded";

    // Long enough that the half-second device buffer overflows for sure.
    const auto stopped = std::chrono::steady_clock::now();
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child, SIGCONT);
    const double gap_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();

    std::string text;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(result[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(result[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    unsigned long long lost = 0, at = 0;
    long long gap = 0;
    char error[256] = "";
    ASSERT_GE(std::sscanf(text.c_str(), "%llu %lld %llu %255[^\n]", &lost, &gap, &at, error), 3) << text;
    ASSERT_STREQ(error, "") << text;
    // The recording misses at least the time the process stood still...
    EXPECT_GE(static_cast<double>(gap), 0.9 * (gap_seconds - 0.5) * kRate) << text;
    // ...and the count says how much, within a few periods of the device.
    EXPECT_NEAR(static_cast<double>(lost), static_cast<double>(gap), 0.15 * kRate) << text;
}

}  // namespace
