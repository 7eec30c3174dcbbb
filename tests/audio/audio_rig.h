#pragma once
// A TAudio on a simulated card with manual pacing, and readers for the files it writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "audio/player.h"
#include "audio/recorder.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/temp_dir.h"

namespace audio_test {

// A card that moves only when the test advances it; its input is a ramp, so each
// sample tells which frame it was.
inline platform::sim::CardDescription ManualCard(int wave_in = 2, int wave_out = 2) {
    platform::sim::CardDescription card;
    card.name = "Test card";
    card.pace = platform::sim::Pace::manual;
    card.signal.kind = platform::sim::SignalKind::ramp;
    for (int i = 0; i < wave_in; ++i) card.wave_in.push_back({"In " + std::to_string(i)});
    for (int i = 0; i < wave_out; ++i) {
        platform::sim::WaveOutDesc out;
        out.name = "Out " + std::to_string(i);
        card.wave_out.push_back(out);
    }
    return card;
}

// Dispatches what is pending, including what the handlers post, a bounded number of rounds.
inline void Pump() {
    auto& loop = platform::MessageLoop::for_this_thread();
    for (int i = 0; i < 1000 && loop.has_pending(); ++i) loop.process_pending();
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t(b.at(at + 3)) << 24);
}

inline std::uint16_t LE16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A finished file states its own sizes.
inline void ExpectFinished(const std::vector<std::uint8_t>& b, const std::string& what) {
    ASSERT_GE(b.size(), 44u) << what;
    EXPECT_EQ(LE32(b, 4), b.size() - 8) << what;
    EXPECT_EQ(LE32(b, 40), b.size() - 44) << what;
}

// The data chunk of a 16-bit stereo recording of the ramp: frame k has left k and
// right k + 32768 (mod 65536). Returns the first frame number, checking that every
// following frame is the next one.
inline std::uint64_t ExpectRampFrames(const std::vector<std::uint8_t>& data, std::uint64_t first,
                                      const std::string& what) {
    EXPECT_EQ(data.size() % 4, 0u) << what;
    for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
        const std::uint64_t k = first + i / 4;
        const std::uint16_t left = static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8));
        const std::uint16_t right = static_cast<std::uint16_t>(data[i + 2] | (data[i + 3] << 8));
        if (left != std::uint16_t(k) || right != std::uint16_t(k + 32768)) {
            ADD_FAILURE() << what << ": frame " << k << " holds " << left << "/" << right;
            return k;
        }
    }
    return first + data.size() / 4;
}

inline std::vector<std::uint8_t> DataOf(const std::vector<std::uint8_t>& file) {
    return {file.begin() + std::min<std::size_t>(44, file.size()), file.end()};
}

// One component on one manual card, set to 16-bit stereo with small buffers.
struct Rig {
    static constexpr std::uint16_t kFrames = 256;
    static constexpr std::uint16_t kBytes = kFrames * 4;

    explicit Rig(platform::sim::CardDescription card = ManualCard())
        : sound(std::move(card)), audio(sound) {
        Rec().SetBitsPerSample(audio::TBPS::_16);
        Rec().SetChannels(audio::TChannels::Stereo);
        Rec().SetSampleRate(44100);
        Rec().SetNoSamples(kFrames);
    }

    audio::TRecorder& Rec() { return audio.Recorder(); }
    std::string File(const std::string& name) const { return dir.file(name).string(); }
    // The card moves on by whole buffers; the loop handles what it returned.
    void Buffers(int n) {
        for (int i = 0; i < n; ++i) {
            sound.advance(kFrames);
            Pump();
        }
    }
    // Begins `name`, starts and lets the device open.
    void StartRecording(const std::string& name) {
        Rec().CreateWaveFile(File(name));
        Rec().SetTriggered(true);
        ASSERT_TRUE(Rec().Start()) << audio.ErrorMessage();
        Pump();
    }

    test_support::TempDir dir;
    platform::sim::SimSoundSystem sound;
    audio::TAudio audio;
};

// Lowers the file-size limit of this process for one test; writes beyond it fail with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

}  // namespace audio_test
