// A take's file takes its name only once the recording has started: a start that fails
// leaves a file of that name byte for byte as it was, and no new file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

// Starts the recorder of a simulated rig over a file planted beforehand, then checks that file's
// bytes and the names in the rig's folder. WriteText plants the earlier take, and FolderNames
// shows whether a working file was left beside it, which the bytes alone would not tell.
// CreateWaveFile begins a take and Start puts it in the old file's place, so what happens to the
// old take depends on which of the two calls succeeded.
const std::string kOldTake = "an earlier take that must survive";

// The stream is a temporary that ends with the statement, so the text is flushed and the file
// closed before the caller reads it or changes its mode.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because a directory is read in no particular order; the callers compare whole lists, so a
// stray file of any name makes them fail.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TakeName, AStartThatFailsLeavesTheFileOfThatNameAsItWasAndNoNewOne) {
    struct Case {
        const char* name;
        const char* operation;  // what fails; empty: nothing, only Stop without Start
        std::uint64_t from_call;
        bool file_existed;
    };
    static const Case cases[] = {
        {"the device cannot be opened", "waveInOpen", 1, true},
        {"a header cannot be prepared", "waveInPrepareHeader", 1, true},
        {"the device cannot be started", "waveInStart", 1, true},
        {"a buffer cannot be queued at the start", "waveInAddBuffer", 2, true},
        {"Stop without a Start", "", 1, true},
        {"the device cannot be opened, no file before", "waveInOpen", 1, false},
        {"Stop without a Start, no file before", "", 1, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        const std::string take = rig.File("keep.wav");
        if (c.file_existed) WriteText(take, kOldTake);
        if (*c.operation) rig.sound.fail(c.operation, platform::MMSYSERR_ERROR, c.from_call);
        rig.Rec().CreateWaveFile(take);
        rig.Rec().SetTriggered(true);
        if (*c.operation) {
            EXPECT_FALSE(rig.Rec().Start()) << c.name;
        }
        // Stop follows a failed Start too: neither of them may put the begun take in the old one's
        // place.
        rig.Rec().Stop();
        Pump();
        if (c.file_existed) {
            const auto b = ReadFile(take);
            EXPECT_EQ(std::string(b.begin(), b.end()), kOldTake) << c.name;
            EXPECT_EQ(FolderNames(rig.dir.path()), std::vector<std::string>{"keep.wav"}) << c.name;
        } else {
            EXPECT_EQ(FolderNames(rig.dir.path()), std::vector<std::string>{}) << c.name;
        }
    }
}

TEST(TakeName, AStartedRecordingReplacesTheFileKeepingItsModeAndALinkToIt) {
    Rig rig;
    const std::string target = rig.File("real.wav");
    const std::string link = rig.File("link.wav");
    WriteText(target, kOldTake);
    // A file made anew would usually get 0644 (0666 less a umask of 022), so finding 0640 at the
    // end shows that the mode was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.wav", link.c_str()), 0);
    rig.Rec().CreateWaveFile(link);
    // Begun, not yet started: the old take is still there.
    auto b = ReadFile(target);
    EXPECT_EQ(std::string(b.begin(), b.end()), kOldTake);
    rig.Rec().SetTriggered(true);
    ASSERT_TRUE(rig.Rec().Start()) << rig.audio.ErrorMessage();
    Pump();
    rig.Buffers(2);
    rig.Rec().Stop();
    b = ReadFile(target);
    ExpectFinished(b, "real.wav");
    EXPECT_EQ(DataOf(b).size(), 2u * Rig::kBytes);
    // A rename onto the link's own name would make it a plain file and leave the old take in
    // real.wav.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderNames(rig.dir.path()), (std::vector<std::string>{"link.wav", "real.wav"}));
}

TEST(TakeName, AFileThatCannotBeWrittenStillFailsWhereTheTakeIsBegun) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
    Rig rig;
    const std::string take = rig.File("locked.wav");
    WriteText(take, kOldTake);
    ASSERT_EQ(::chmod(take.c_str(), 0444), 0);
    // The folder is writable, so replacing the file by a rename would succeed; the refusal has to
    // come from the file's own mode, and before any Start.
    EXPECT_THROW(rig.Rec().CreateWaveFile(take), audio::WaveFileError);
    const auto b = ReadFile(take);
    EXPECT_EQ(std::string(b.begin(), b.end()), kOldTake);
}

}  // namespace
