// What becomes of the WAV file when the disk refuses data, when a recording outgrows
// the size fields, and when the component ends or the session shuts down mid-recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <thread>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

// The limit lies at 44 + 1024 + 300 = 1368 bytes, so the header and the first buffer fit and the
// second write is cut after 300 bytes. Those are 75 whole 4-byte frames, so they stay in the file
// and the size fields have to count them.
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
    // The buffer whose write was cut does not reach OnRecord, although part of it is on disk, and
    // the third comes after the stop.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(rig.audio.ErrorMessage(), "Error writing wave file " + name + ": File too large");
    const auto b = ReadFile(name);
    EXPECT_EQ(b.size(), 44u + Rig::kBytes + 300);
    ExpectFinished(b, name);
    ExpectRampFrames(std::vector<std::uint8_t>(b.begin() + 44, b.begin() + 44 + Rig::kBytes), 0, name);
}

// Behind the 44-byte header the limit leaves 957 bytes, and the file keeps the largest multiple of
// the frame size within them. The 4-byte frames of 16-bit stereo give 239 * 4 = 956, the 2-byte
// frames of 16-bit mono and 8-bit stereo give 478 * 2 = 956, and 8-bit mono loses nothing.
TEST(RecordingFile, AWriteCutShortInsideAFrameEndsTheFileAtTheLastWholeFrame) {
    struct Case {
        const char* name;
        audio::TChannels channels;
        audio::TBPS bits;
        std::size_t data;  // what a limit of 1001 bytes leaves of the 957 that fit
    };
    static const Case cases[] = {
        {"16-bit stereo", audio::TChannels::Stereo, audio::TBPS::_16, 956},
        {"16-bit mono", audio::TChannels::Mono, audio::TBPS::_16, 956},
        {"8-bit stereo", audio::TChannels::Stereo, audio::TBPS::_8, 956},
        {"8-bit mono", audio::TChannels::Mono, audio::TBPS::_8, 957},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Rec().SetChannels(c.channels);
        rig.Rec().SetBitsPerSample(c.bits);
        const std::string name = rig.File("cut.wav");
        {
            FileSizeLimit limit(1001);
            ASSERT_TRUE(limit.ok());
            rig.StartRecording("cut.wav");
            rig.Buffers(8);
            EXPECT_TRUE(rig.Rec().Failed()) << c.name;
        }
        const auto b = ReadFile(name);
        ExpectFinished(b, c.name);
        EXPECT_EQ(DataOf(b).size(), c.data) << c.name;
    }
}

// Thirty bytes cannot hold the 44-byte header, so both calls throw. What happens to the file then
// depends on whether the path existed before the call: a file that CreateWaveFile made is removed
// again, one that was already there keeps its place. Only the old name is checked, not its
// contents.
TEST(RecordingFile, AHeaderThatCannotBeWrittenRemovesTheFileItCreatedButNotOneItReplaced) {
    Rig rig;
    const std::string created = rig.File("new.wav");
    const std::string replaced = rig.File("old.wav");
    {
        // The block closes the stream, and so flushes the text, before the size limit is set.
        std::ofstream old(replaced);
        old << "an older recording, long enough to be cut by the size limit";
    }
    FileSizeLimit limit(30);
    ASSERT_TRUE(limit.ok());
    EXPECT_THROW(rig.Rec().CreateWaveFile(created), audio::WaveFileError);
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_THROW(rig.Rec().CreateWaveFile(replaced), audio::WaveFileError);
    EXPECT_TRUE(std::filesystem::exists(replaced));
    EXPECT_FALSE(rig.Rec().HasFile());
}

// Each file may hold one buffer, so the second buffer needs take-2.wav. /dev/full opens normally
// but answers writes with ENOSPC, so it is the header write that fails and not the open. The link
// was there before the recorder used it and must survive the cleanup.
TEST(RecordingFile, AContinuationWhoseHeaderCannotBeWrittenStopsWithItsNameAndStaysWhatItWas) {
    Rig rig;
    rig.Rec().SetMaxDataBytes(Rig::kBytes);
    // A continuation name taken by a full device.
    std::filesystem::create_symlink("/dev/full", rig.File("take-2.wav"));
    rig.StartRecording("take.wav");
    rig.Buffers(2);
    EXPECT_TRUE(rig.Rec().Failed());
    EXPECT_EQ(rig.audio.ErrorMessage(),
              "Error writing wave file " + rig.File("take-2.wav") + ": No space left on device");
    EXPECT_TRUE(std::filesystem::is_symlink(rig.File("take-2.wav")));
    const auto b = ReadFile(rig.File("take.wav"));
    ExpectFinished(b, "take.wav");
    EXPECT_EQ(DataOf(b).size(), Rig::kBytes);
}

// The sizes can only be filled in by seeking back to the header, which a pipe refuses. The data
// still arrives whole, 44 + 3 * 1024 = 3116 bytes, although the maximum is one buffer. The error
// shows up only at Stop, which returns true while Failed turns true.
TEST(RecordingFile, APipeIsNeverSplitAndItsUnfillableSizesFailTheRecording) {
    Rig rig;
    const std::string pipe = rig.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    // Opening a FIFO for writing normally blocks until a reader opens it, so the reader runs on
    // its own thread, started before the recording. Its loop ends when read returns 0, which
    // happens once the writing end is closed.
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        std::uint8_t chunk[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            received.insert(received.end(), chunk, chunk + n);
        if (fd >= 0) ::close(fd);
    });
    rig.Rec().SetMaxDataBytes(Rig::kBytes);
    rig.StartRecording("pipe");
    rig.Buffers(3);
    // The checks between here and the join are not fatal ones: returning with the thread still
    // joinable would make its destructor terminate the program.
    EXPECT_FALSE(rig.Rec().Failed());
    EXPECT_TRUE(rig.Rec().Stop());
    reader.join();
    EXPECT_TRUE(rig.Rec().Failed());
    EXPECT_EQ(rig.audio.ErrorMessage(), "Error writing wave file " + pipe + ": Illegal seek");
    ASSERT_EQ(received.size(), 44u + 3 * Rig::kBytes);
    ExpectRampFrames(DataOf(received), 0, "pipe");
    EXPECT_FALSE(std::filesystem::exists(rig.File("pipe-2")));
}

// The RIFF size covers 36 header bytes plus the data, so 1000 bytes of data give 1036. That sum
// has to fit 32 bits, which caps the data field at 0xFFFFFFFF - 36 = 4294967259. Beyond it both
// fields stay at their maximum and do not wrap round to a small number.
TEST(RecordingFile, SizeFieldsStateTheMaximumForMoreDataThanTheyCanHold) {
    struct Case {
        const char* name;
        std::uint64_t data;
        std::uint32_t riff, field;
    };
    static const Case cases[] = {
        {"no data", 0, 36, 0},
        {"some data", 1000, 1036, 1000},
        {"the most the fields state", 0xFFFFFFFFull - 36, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
        {"one byte more", 0xFFFFFFFFull - 35, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
        {"12.6 GB", 12'600'000'000ull, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
    };
    for (const auto& c : cases) {
        const audio::WaveSizeFields f = audio::SizeFieldsFor(c.data);
        EXPECT_EQ(f.riff, c.riff) << c.name;
        EXPECT_EQ(f.data, c.field) << c.name;
    }
}

TEST(RecordingFile, LongRecordingGoesOnInContinuationFilesWithoutLosingASample) {
    Rig rig;
    EXPECT_EQ(rig.Rec().MaxDataBytes(), 0xFFFFFFFFu - 36);
    // A larger maximum is clamped to what the size fields can state, so a file is split before its
    // sizes would saturate.
    rig.Rec().SetMaxDataBytes(UINT64_MAX);
    EXPECT_EQ(rig.Rec().MaxDataBytes(), 0xFFFFFFFFu - 36);
    rig.Rec().SetMaxDataBytes(3 * Rig::kBytes);
    rig.StartRecording("take.wav");
    rig.Buffers(7);
    ASSERT_TRUE(rig.Rec().Stop());
    // Carries the expected ramp frame from file to file: 0, 768, 1536 and finally 1792. A sample
    // lost or repeated at a switch would break the ramp where the next file begins.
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

// The first buffer fills take.wav to its maximum. The second needs take-2.wav, which cannot be
// opened for writing because a directory has that name; the finished first file must not suffer
// from this.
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

// 256-frame buffers of 16-bit stereo at 44100 Hz: a second of sound is 172.3 buffers, so
// the refresh comes with the 173rd buffer of each file.
constexpr int kBuffersPerRefresh = 173;

// The interval is counted from the last refresh, not in fixed marks from the start. A second takes
// 173 buffers, so the next refresh comes at 346, where fixed marks would put it at 345 (88200 /
// 256 = 344.5). Half a second is 86.1 buffers, hence 87 and then 174.
TEST(RecordingFile, SizeFieldsFollowTheDataEverySecondOfSoundWhileTheTakeRuns) {
    struct Case {
        const char* name;
        std::uint32_t refresh_ms;
        int buffers;
        std::uint64_t stated_buffers;  // what the size fields on disk state meanwhile
    };
    static const Case cases[] = {
        {"just begun", 1000, 0, 0},
        {"less than a second", 1000, kBuffersPerRefresh - 1, 0},
        {"a second", 1000, kBuffersPerRefresh, kBuffersPerRefresh},
        {"between refreshes", 1000, kBuffersPerRefresh + 100, kBuffersPerRefresh},
        {"two seconds", 1000, 2 * kBuffersPerRefresh, 2 * kBuffersPerRefresh},
        {"every half second", 500, 2 * 87, 2 * 87},
        {"no refresh asked for", 0, 3 * kBuffersPerRefresh, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Rec().SetRefreshInterval(c.refresh_ms);
        rig.StartRecording("take.wav");
        rig.Buffers(c.buffers);
        // Read while the recording runs, as after a crash.
        const auto b = ReadFile(rig.File("take.wav"));
        // The data reaches the file with every buffer and only the size fields lag: after 273
        // buffers the file holds all 273, while offset 40 still states 173.
        EXPECT_EQ(DataOf(b).size(), c.buffers * std::size_t{Rig::kBytes}) << c.name;
        EXPECT_EQ(LE32(b, 40), c.stated_buffers * Rig::kBytes) << c.name;
        EXPECT_EQ(LE32(b, 4), c.stated_buffers * Rig::kBytes + 36) << c.name;
        EXPECT_TRUE(rig.Rec().IsOpen()) << c.name;
        ASSERT_TRUE(rig.Rec().Stop()) << c.name;
        ExpectFinished(ReadFile(rig.File("take.wav")), c.name);
    }
}

// Of 374 buffers the second file gets 174 and is refreshed at its 173rd. If the count ran on from
// the first file, whose refresh came at buffer 173, the next would fall at 346, and the second
// file would state 146 buffers.
TEST(RecordingFile, AContinuationFileIsRefreshedFromItsOwnStart) {
    Rig rig;
    rig.Rec().SetMaxDataBytes(200u * Rig::kBytes);
    rig.StartRecording("take.wav");
    rig.Buffers(200 + kBuffersPerRefresh + 1);
    const auto first = ReadFile(rig.File("take.wav"));
    ExpectFinished(first, "take.wav");
    const auto second = ReadFile(rig.File("take-2.wav"));
    EXPECT_EQ(DataOf(second).size(), (kBuffersPerRefresh + 1u) * Rig::kBytes);
    EXPECT_EQ(LE32(second, 40), kBuffersPerRefresh * Rig::kBytes);
    EXPECT_EQ(LE32(second, 4), kBuffersPerRefresh * Rig::kBytes + 36);
    ExpectRampFrames(DataOf(second), 200u * Rig::kFrames, "take-2.wav");
    ASSERT_TRUE(rig.Rec().Stop());
}

// Ten buffers precede the damage, 162 more make 172, and the 173rd brings the refresh that checks
// the file. An open descriptor still takes writes after its name is deleted, so without this check
// the take would run on into a file that no longer has a name.
TEST(RecordingFile, ATakeWhoseFileIsDeletedOrEmptiedStopsWithAMessageNamingTheFile) {
    enum class Act { delete_file, delete_folder, empty_file };
    struct Case {
        const char* name;
        Act act;
        const char* reason;
    };
    static const Case cases[] = {
        {"the file deleted", Act::delete_file, "No such file or directory"},
        {"its folder deleted", Act::delete_folder, "No such file or directory"},
        {"the file emptied by another program", Act::empty_file, "emptied or cut short by another program"},
    };
    for (const auto& c : cases) {
        Rig rig;
        const auto folder = rig.dir.file("gone");
        std::filesystem::create_directory(folder);
        const std::string name = (folder / "x.wav").string();
        int events = 0;
        rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t*, std::uint16_t) { ++events; };
        rig.Rec().CreateWaveFile(name);
        rig.Rec().SetTriggered(true);
        ASSERT_TRUE(rig.Rec().Start());
        Pump();
        rig.Buffers(10);
        if (c.act == Act::delete_folder)
            std::filesystem::remove_all(folder);
        else if (c.act == Act::delete_file)
            std::filesystem::remove(name);
        else
            ASSERT_EQ(::truncate(name.c_str(), 0), 0);
        // Noticed at the next refresh, not before: the data path does not look.
        rig.Buffers(kBuffersPerRefresh - 11);
        EXPECT_TRUE(rig.Rec().IsOpen()) << c.name;
        rig.Buffers(1);
        EXPECT_FALSE(rig.Rec().IsOpen()) << c.name;
        EXPECT_TRUE(rig.Rec().Failed()) << c.name;
        EXPECT_FALSE(rig.Rec().HasFile()) << c.name;
        EXPECT_EQ(rig.audio.ErrorMessage(), "Error writing wave file " + name + ": " + c.reason) << c.name;
        if (c.act == Act::empty_file) ExpectFinished(ReadFile(name), c.name);
        // The block whose write found the file gone is not reported as recorded.
        EXPECT_EQ(events, kBuffersPerRefresh - 1) << c.name;
    }
}

// No Stop is called: handling the posted message during Pump has to close the file with both
// buffers and final sizes, since the process may be ended soon after the query.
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

// The component lives in an inner scope so that the folder and the sound system outlive it: the
// file is read and the card's calls are counted after its destructor has run. No Stop is called
// before that.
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
