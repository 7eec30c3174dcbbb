// A capture device that goes away mid-recording: the sound server behind ALSA's
// default PCM is killed. Queued buffers come back marked failed, and the handle then
// refuses new buffers, with a text that says what failed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/alsa/alsa_sound_system.h"
#include "tests/alsa/alsa_rig.h"
#include "tests/support/pump.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

// Checks what recording does when the sound server dies under it. The fixture starts a private
// PipeWire server in a temporary directory and copies its environment into the test process, which
// must happen before the sound system is created. The test records with four buffers in rotation,
// kills the daemon, and expects all four back as failed, a named error on the next add, and an
// orderly shutdown of the handle.
const std::string kScripts = std::string(ONDIVAR_SOURCE_DIR) + "/tests/support/alsa/";

// Takes over the variables that reach the private server ("export K='V'" lines).
void adopt_env(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("unset ", 0) == 0) unsetenv(line.substr(6).c_str());
        if (line.rfind("export ", 0) != 0) continue;
        const auto eq = line.find('=');
        // For example, export A='b c' sets A to b c: the name runs from position 7 to the equals
        // sign, and the outer quotes are cut off.
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
        setenv(line.substr(7, eq - 7).c_str(), value.c_str(), 1);
    }
}

class ServerGone : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = dir_.path() / "pw";
        if (alsa_tests::run(kScripts + "pipewire-up.sh '" + server_.string() + "' > '" +
                            (dir_.path() / "up.log").string() + "' 2>&1") != 0)
            GTEST_SKIP() << "no PipeWire server can be started here";
        // Set after a successful start, because TearDown also runs after a skip and must not stop
        // a server that never came up.
        up_ = true;
        adopt_env(server_ / "env");
        // Comes after adopt_env so that a path exported there is dropped too; alsa-lib then finds
        // the default PCM through its usual configuration.
        unsetenv("ALSA_CONFIG_PATH");
    }
    void TearDown() override {
        if (up_) alsa_tests::run(kScripts + "pipewire-down.sh '" + server_.string() + "'");
    }
    // The pipewire daemon: the second process the start script recorded.
    pid_t server_pid() const {
        std::ifstream in(server_ / "pids");
        pid_t bus = 0, pipewire = 0;
        in >> bus >> pipewire;
        return pipewire;
    }

    test_support::TempDir dir_;
    std::filesystem::path server_;
    bool up_ = false;
};

TEST_F(ServerGone, ReturnsTheQueuedBuffersAsFailedAndRefusesNewOnes) {
    alsa::DeviceChoice choice;
    choice.cards = choice.hints = choice.default_mixer = false;
    auto sound = alsa::make_sound_system(choice);
    SoundSystem& s = *sound;
    // Each buffer holds 4410 frames of 4 bytes, 100 ms of 16-bit stereo at 44100 Hz.
    std::vector<std::vector<char>> data(4, std::vector<char>(4410 * 4));
    std::vector<WaveHeader> headers(4);
    WaveInHandle h = 0;
    std::size_t returned = 0, failed = 0;
    WaveHeader* last = nullptr;
    // Healthy buffers go straight back into the queue and failed ones stay out, so failed reaches
    // four once every buffer has come back.
    HiddenWindow window([&](const Message& m) {
        if (m.message != MM_WIM_DATA || m.wparam != h) return;
        auto* header = reinterpret_cast<WaveHeader*>(m.lparam);
        ++returned;
        last = header;
        if (header->flags & WHDR_DEVICE_FAILED) ++failed;
        else s.waveInAddBuffer(h, header);
    });
    MMRESULT r = s.waveInOpen(&h, WAVE_MAPPER, alsa_tests::wave_format(16, 2, 44100), window.handle());
    ASSERT_EQ(r, MMSYSERR_NOERROR) << s.waveInGetErrorTextA(r);
    for (std::size_t i = 0; i < 4; ++i) {
        headers[i].data = data[i].data();
        headers[i].buffer_length = static_cast<std::uint32_t>(data[i].size());
        ASSERT_EQ(s.waveInPrepareHeader(h, &headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(s.waveInAddBuffer(h, &headers[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(s.waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(test_support::pump_until([&] { return returned >= 2; }, std::chrono::seconds(10)))
        << "the server delivers nothing";

    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    ASSERT_TRUE(test_support::pump_until([&] { return failed > 0; }, std::chrono::seconds(10)));
    // Noticing the loss may take ten seconds, but after the first failed buffer the others must
    // follow within two.
    ASSERT_TRUE(test_support::pump_until([&] { return failed == 4; }, std::chrono::seconds(2)));
    ASSERT_NE(last, nullptr);
    // This header came back failed and was not queued again, so the refusal concerns the device,
    // not a buffer still in use.
    r = s.waveInAddBuffer(h, last);
    EXPECT_EQ(r, MMSYSERR_NODRIVER);
    EXPECT_NE(s.waveInGetErrorTextA(r).find("capture PCM \"default\""), std::string::npos) << s.waveInGetErrorTextA(r);
    EXPECT_EQ(s.waveInReset(h), MMSYSERR_NOERROR);
    for (auto& header : headers) EXPECT_EQ(s.waveInUnprepareHeader(h, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(s.waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
