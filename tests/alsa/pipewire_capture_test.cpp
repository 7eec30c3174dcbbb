// Capture from ALSA's default PCM through a private PipeWire server: the device
// thread sleeps until a buffer's worth is there, and a server that goes away
// mid-recording returns the queued buffers marked failed, after which the handle
// refuses new ones with a text that says what failed.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/alsa/alsa_sound_system.h"
#include "tests/alsa/alsa_rig.h"
#include "tests/support/alsa/pipewire_server.h"
#include "tests/support/pump.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

class PipeWireCapture : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<test_support::alsa::PipeWireServer>(dir_.file("pw"));
        if (!server_->running()) GTEST_SKIP() << "no PipeWire server can be started here:\n" << server_->log();
    }

    // Opens the wave mapper (ALSA's default, so the server) for 16-bit stereo at
    // 44100 Hz with four buffers of `frames` frames queued, and starts it. Returned
    // buffers are counted and queued again, failed ones only counted.
    void start(std::size_t frames) {
        alsa::DeviceChoice choice;
        choice.cards = choice.hints = choice.default_mixer = false;
        choice.extra_mixers = {"no_such_control"};
        sound_ = alsa::make_sound_system(choice);
        SoundSystem& s = *sound_;
        data_.assign(4, std::vector<char>(frames * 4));
        headers_.assign(4, WaveHeader{});
        window_ = std::make_unique<HiddenWindow>([this](const Message& m) {
            if (m.message != MM_WIM_DATA || m.wparam != handle_) return;
            auto* header = reinterpret_cast<WaveHeader*>(m.lparam);
            ++returned_;
            last_ = header;
            if (header->flags & WHDR_DEVICE_FAILED) ++failed_;
            else sound_->waveInAddBuffer(handle_, header);
        });
        const MMRESULT r = s.waveInOpen(&handle_, WAVE_MAPPER, alsa_tests::wave_format(16, 2, 44100),
                                        window_->handle());
        ASSERT_EQ(r, MMSYSERR_NOERROR) << s.waveInGetErrorTextA(r);
        for (std::size_t i = 0; i < 4; ++i) {
            headers_[i].data = data_[i].data();
            headers_[i].buffer_length = static_cast<std::uint32_t>(data_[i].size());
            ASSERT_EQ(s.waveInPrepareHeader(handle_, &headers_[i]), MMSYSERR_NOERROR);
            ASSERT_EQ(s.waveInAddBuffer(handle_, &headers_[i]), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(s.waveInStart(handle_), MMSYSERR_NOERROR);
        ASSERT_TRUE(test_support::pump_until([&] { return returned_ >= 2; }, std::chrono::seconds(10)))
            << "the server delivers nothing";
    }

    void close() {
        SoundSystem& s = *sound_;
        EXPECT_EQ(s.waveInReset(handle_), MMSYSERR_NOERROR);
        for (auto& header : headers_) EXPECT_EQ(s.waveInUnprepareHeader(handle_, &header), MMSYSERR_NOERROR);
        EXPECT_EQ(s.waveInClose(handle_), MMSYSERR_NOERROR);
    }

    test_support::TempDir dir_;
    std::unique_ptr<test_support::alsa::PipeWireServer> server_;
    std::vector<std::vector<char>> data_;
    std::vector<WaveHeader> headers_;
    std::unique_ptr<HiddenWindow> window_;
    std::unique_ptr<SoundSystem> sound_;  // first to go: its threads write into the buffers
    WaveInHandle handle_ = 0;
    std::size_t returned_ = 0, failed_ = 0;
    WaveHeader* last_ = nullptr;
};

TEST_F(PipeWireCapture, ThreadsSleepUntilThereIsABufferToFillNotWakingOnEveryCycleOfTheServer) {
    const auto before_open = alsa_tests::sleeps_per_thread();
    // 8192 frames: the recorder's buffers, five and a half a second.
    ASSERT_NO_FATAL_FAILURE(start(8192));
    const auto first = alsa_tests::sleeps_per_thread();
    const auto from = std::chrono::steady_clock::now();
    const std::size_t returned_before = returned_;
    test_support::pump_for(std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const auto last = alsa_tests::sleeps_per_thread();
    EXPECT_GE(returned_ - returned_before, 8u) << "buffers stopped coming";
    EXPECT_EQ(failed_, 0u);

    // The threads the open started: ours for the device and the server client's. The
    // server's cycle is 4096 frames, about eleven a second; a device thread that
    // polls stale descriptors wakes about a hundred times a second.
    double busiest = 0;
    for (const auto& [thread, count] : last) {
        if (before_open.count(thread) || !first.count(thread)) continue;
        const double rate = static_cast<double>(count - first.at(thread)) / seconds;
        std::cout << "thread " << thread << ": " << rate << " wake-ups a second\n";
        busiest = std::max(busiest, rate);
    }
    EXPECT_LT(busiest, 40.0);
    close();
}

TEST_F(PipeWireCapture, ReturnsTheQueuedBuffersAsFailedAndRefusesNewOnesWhenTheServerDies) {
    ASSERT_NO_FATAL_FAILURE(start(4410));
    SoundSystem& s = *sound_;
    ASSERT_EQ(kill(server_->daemon_pid(), SIGKILL), 0);
    ASSERT_TRUE(test_support::pump_until([&] { return failed_ > 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(test_support::pump_until([&] { return failed_ == 4; }, std::chrono::seconds(2)));
    ASSERT_NE(last_, nullptr);
    // Another failure with the same code in between (a mixer that does not open) does
    // not change what the refusal says.
    MixerHandle mixer = 0;
    ASSERT_EQ(s.mixerOpen(&mixer, 0, 0), MMSYSERR_NODRIVER);
    const MMRESULT r = s.waveInAddBuffer(handle_, last_);
    EXPECT_EQ(r, MMSYSERR_NODRIVER);
    EXPECT_NE(s.waveInGetErrorTextA(r).find("capture PCM \"default\""), std::string::npos) << s.waveInGetErrorTextA(r);
    close();
}

}  // namespace
