// What becomes of the WAV file when the disk refuses data, when a recording outgrows
// the size fields, and when the component ends or the session shuts down mid-recording.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <memory>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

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

TEST(RecordingFile, FailingWriteStopsTheRecordingAndLeavesSizesOfWhatReachedTheDisk) {
    Rig rig;
    int events = 0;
    rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t*, std::uint16_t) { ++events; };
    const std::string name = rig.File("full.wav");
    {
        // Room for the header, one buffer and part of the next.
        FileSizeLimit limit(44 + Rig::kBytes + 300);
        ASSERT_TRUE(limit.ok());
        rig.StartRecording("full.wav");
        rig.Buffers(3);
        EXPECT_FALSE(rig.Rec().IsOpen());
        EXPECT_FALSE(rig.Rec().HasFile());
        EXPECT_TRUE(rig.Rec().Failed());
    }
    EXPECT_EQ(events, 1);
    EXPECT_EQ(rig.audio.ErrorMessage(), "Error writing wave file " + name + ": File too large");
    const auto b = ReadFile(name);
    EXPECT_EQ(b.size(), 44u + Rig::kBytes + 300);
    ExpectFinished(b, name);
    ExpectRampFrames(std::vector<std::uint8_t>(b.begin() + 44, b.begin() + 44 + Rig::kBytes), 0, name);
}

TEST(RecordingFile, LongRecordingGoesOnInContinuationFilesWithoutLosingASample) {
    Rig rig;
    EXPECT_EQ(rig.Rec().MaxDataBytes(), 0xFFFFFFFFu - 36);
    rig.Rec().SetMaxDataBytes(UINT64_MAX);
    EXPECT_EQ(rig.Rec().MaxDataBytes(), 0xFFFFFFFFu - 36);
    rig.Rec().SetMaxDataBytes(3 * Rig::kBytes);
    rig.StartRecording("take.wav");
    rig.Buffers(7);
    ASSERT_TRUE(rig.Rec().Stop());
    std::uint64_t next = 0;
    const struct {
        const char* name;
        std::size_t buffers;
    } files[] = {{"take.wav", 3}, {"take-2.wav", 3}, {"take-3.wav", 1}};
    for (const auto& f : files) {
        const auto b = ReadFile(rig.File(f.name));
        ExpectFinished(b, f.name);
        EXPECT_EQ(LE16(b, 22), 2u) << f.name;
        EXPECT_EQ(LE32(b, 24), 44100u) << f.name;
        EXPECT_EQ(DataOf(b).size(), f.buffers * Rig::kBytes) << f.name;
        next = ExpectRampFrames(DataOf(b), next, f.name);
    }
    EXPECT_EQ(next, 7u * Rig::kFrames);
    EXPECT_FALSE(std::filesystem::exists(rig.File("take-4.wav")));
}

TEST(RecordingFile, ContinuationThatCannotBeCreatedStopsTheRecordingWithItsName) {
    Rig rig;
    rig.Rec().SetMaxDataBytes(Rig::kBytes);
    rig.StartRecording("take.wav");
    // A directory in the way of the continuation file.
    std::filesystem::create_directory(rig.File("take-2.wav"));
    rig.Buffers(3);
    EXPECT_FALSE(rig.Rec().IsOpen());
    EXPECT_NE(rig.audio.ErrorMessage().find(rig.File("take-2.wav")), std::string::npos)
        << rig.audio.ErrorMessage();
    const auto b = ReadFile(rig.File("take.wav"));
    ExpectFinished(b, "take.wav");
    EXPECT_EQ(DataOf(b).size(), Rig::kBytes);
}

TEST(RecordingFile, ShutdownQueryFinishesTheFileOfARunningRecording) {
    Rig rig;
    rig.StartRecording("shutdown.wav");
    rig.Buffers(2);
    platform::post(rig.audio.ComponentWindow(), platform::WM_QUERYENDSESSION);
    Pump();
    EXPECT_FALSE(rig.Rec().IsOpen());
    const auto b = ReadFile(rig.File("shutdown.wav"));
    ExpectFinished(b, "shutdown.wav");
    EXPECT_EQ(DataOf(b).size(), 2u * Rig::kBytes);
}

TEST(RecordingFile, DestroyingTheComponentFinishesTheFile) {
    test_support::TempDir dir;
    const std::string name = dir.file("destroyed.wav").string();
    platform::sim::SimSoundSystem sound(ManualCard());
    {
        audio::TAudio audio(sound);
        auto& rec = audio.Recorder();
        rec.SetBitsPerSample(audio::TBPS::_16);
        rec.SetChannels(audio::TChannels::Stereo);
        rec.SetNoSamples(Rig::kFrames);
        rec.CreateWaveFile(name);
        rec.SetTriggered(true);
        ASSERT_TRUE(rec.Start());
        Pump();
        for (int i = 0; i < 2; ++i) {
            sound.advance(Rig::kFrames);
            Pump();
        }
    }
    const auto b = ReadFile(name);
    ExpectFinished(b, name);
    EXPECT_EQ(DataOf(b).size(), 2u * Rig::kBytes);
    // Nothing is left open at the card.
    EXPECT_EQ(sound.calls("waveInOpen"), sound.calls("waveInClose"));
}

}  // namespace
