// The WAV layout: header bytes, finishing, interleaving two streams, continuation names.
#include "audio/wave_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TBPS;
using audio::TChannels;

// Reads WAV files back byte by byte, some written through the recorder of a simulated rig and some
// by a WaveFile used directly in a temporary folder. The checks rest on a 44-byte header: the RIFF
// size at offset 4, the data size at 40, samples from 44 on. A WaveFile takes data by Append,
// brings the sizes in its header up to date at Refresh and closes its account at Finish; the last
// two also return what went wrong, which the tests provoke by deleting or cutting the file or by a
// sync function that fails. Bytes and Slice serve the comparisons of header fields.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (int x : list) v.push_back(static_cast<std::uint8_t>(x));
    return v;
}

// The range is not checked: at + n must not pass the end of b, so callers establish the size
// first.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return {b.begin() + at, b.begin() + at + n};
}

TEST(WaveFile, AStartedFileHoldsTheHeaderForMono8Bit11025StatingNoData) {
    Rig rig;
    auto& rec = rig.Rec();
    rec.SetChannels(TChannels::Mono);
    rec.SetBitsPerSample(TBPS::_8);
    rec.SetSampleRate(11025);
    rec.CreateWaveFile(rig.File("begun.wav"));
    EXPECT_TRUE(rec.HasFile());
    // Its name comes with the start, before any data.
    rec.SetTriggered(true);
    ASSERT_TRUE(rec.Start()) << rig.audio.ErrorMessage();
    const auto b = ReadFile(rig.File("begun.wav"));
    // An ASSERT, since the reads below index up to byte 43 and must not run on a shorter file.
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size of a file with no data: a file cut off now is a valid, empty WAV.
    EXPECT_EQ(LE32(b, 4), 36u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    // The length of a PCM format chunk, which is followed by format tag 1, plain PCM.
    EXPECT_EQ(LE32(b, 16), 16u);
    EXPECT_EQ(LE16(b, 20), 1u);
    EXPECT_EQ(Slice(b, 22, 2), Bytes({0x01, 0x00}));
    // 11025 is 0x2B11, stored low byte first. The byte rate after it is the same number, since a
    // mono 8-bit frame is one byte.
    EXPECT_EQ(Slice(b, 24, 4), Bytes({0x11, 0x2B, 0x00, 0x00}));
    EXPECT_EQ(Slice(b, 28, 4), Bytes({0x11, 0x2B, 0x00, 0x00}));
    EXPECT_EQ(Slice(b, 32, 2), Bytes({0x01, 0x00}));
    EXPECT_EQ(Slice(b, 34, 2), Bytes({0x08, 0x00}));
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(LE32(b, 40), 0u);
}

TEST(WaveFile, HeaderStatesStereo16Bit44100) {
    const auto h = audio::WaveHeaderBytes(audio::DeriveFormat(TChannels::Stereo, TBPS::_16, 44100));
    const std::vector<std::uint8_t> b(h.begin(), h.end());
    EXPECT_EQ(LE16(b, 22), 2u);
    EXPECT_EQ(LE32(b, 24), 44100u);
    // Bytes per second: a frame is 2 channels of 2 bytes, so 44100 * 4 = 176400, and the block
    // size in the next check is that same 4.
    EXPECT_EQ(LE32(b, 28), 44100u * 4);
    EXPECT_EQ(LE16(b, 32), 4u);
    EXPECT_EQ(LE16(b, 34), 16u);
}

TEST(WaveFile, FileFinishedRightAfterItsStartHasRiffSize36AndDataSize0) {
    Rig rig;
    rig.Rec().CreateWaveFile(rig.File("empty.wav"));
    rig.Rec().SetTriggered(true);
    ASSERT_TRUE(rig.Rec().Start()) << rig.audio.ErrorMessage();
    // No buffer was delivered between Start and Stop, so the RIFF size covers just the header
    // after its first 8 bytes: 44 - 8 = 36.
    rig.Rec().Stop();
    const auto b = ReadFile(rig.File("empty.wav"));
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(LE32(b, 4), 36u);
    EXPECT_EQ(LE32(b, 40), 0u);
    EXPECT_FALSE(rig.Rec().HasFile());
}

// The header may state whole frames only, while the file keeps every byte appended. With 4003
// bytes of 4-byte frames, 1000 frames are complete: the data size reads 4000, the RIFF size 4036,
// and the file is 4047 bytes long, the last 3 beyond what the header states.
TEST(WaveFile, RefreshStatesTheWholeFramesWrittenSoFarAndLeavesTheFileOpen) {
    struct Case {
        const char* name;
        std::size_t appended;  // bytes of 16-bit stereo
        std::uint32_t stated;
    };
    static const Case cases[] = {
        {"nothing yet", 0, 0},
        {"whole frames", 4000, 4000},
        {"a write that ended inside a frame", 4003, 4000},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const std::string name = dir.file("refreshed.wav").string();
        audio::WaveFile file(name, audio::DeriveFormat(TChannels::Stereo, TBPS::_16, 44100));
        const std::vector<std::uint8_t> data(c.appended, 0x5A);
        ASSERT_EQ(file.Append(data.data(), data.size()), 0) << c.name;
        EXPECT_EQ(file.Refresh(), 0) << c.name;
        EXPECT_EQ(file.StatedBytes(), c.stated) << c.name;
        const auto b = ReadFile(name);
        EXPECT_EQ(b.size(), 44 + c.appended) << c.name;
        EXPECT_EQ(LE32(b, 40), c.stated) << c.name;
        EXPECT_EQ(LE32(b, 4), c.stated + 36) << c.name;
        EXPECT_TRUE(file.IsOpen()) << c.name;
        // Appending goes on after the data, not over the header.
        ASSERT_EQ(file.Append("\x01\x02\x03\x04", 4), 0) << c.name;
        EXPECT_EQ(file.Finish(), 0) << c.name;
        // 44 bytes of header, the first data and the 4 bytes just added. Finish neither trims a
        // broken frame nor pads an odd length: the third case ends at 48 + 4003 = 4051 bytes.
        EXPECT_EQ(ReadFile(name).size(), 48 + c.appended) << c.name;
    }
}

TEST(WaveFile, RefreshOfAFileWhoseFolderWasDeletedSaysNoSuchFile) {
    struct Case {
        const char* name;
        bool whole_folder;
    };
    static const Case cases[] = {{"the file deleted", false}, {"its folder deleted", true}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const auto folder = dir.file("takes");
        std::filesystem::create_directory(folder);
        audio::WaveFile file((folder / "x.wav").string(), audio::DeriveFormat(TChannels::Mono, TBPS::_8, 8000));
        EXPECT_EQ(file.Refresh(), 0) << c.name;
        if (c.whole_folder)
            std::filesystem::remove_all(folder);
        else
            std::filesystem::remove(folder / "x.wav");
        // A deleted file can still be written through its open descriptor, so the writes alone
        // would report nothing; Refresh has to notice that the name is gone.
        EXPECT_EQ(file.Refresh(), ENOENT) << c.name;
    }
}

TEST(WaveFile, RefreshAfterASyncThatFailedSaysWhy) {
    test_support::TempDir dir;
    // Atomic because the sync function may run on another thread than the test, which polls the
    // count below.
    std::atomic<int> syncs{0};
    // Declared before the file, which holds a pointer to it, so that the file is destroyed first.
    audio::FileFlusher flusher([&](int) {
        ++syncs;
        return EIO;
    });
    audio::WaveFile file(dir.file("lost.wav").string(), audio::DeriveFormat(TChannels::Mono, TBPS::_8, 8000), &flusher);
    ASSERT_EQ(file.Append("abcd", 4), 0);
    EXPECT_EQ(file.Refresh(), 0);  // asks for the first sync
    // Waits for the sync to be called, at most 20000 sleeps of a millisecond, some 20 seconds, so
    // that a sync that never comes fails the test rather than hanging it.
    for (int i = 0; i < 20000 && syncs.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(syncs.load(), 0);
    EXPECT_EQ(file.Refresh(), EIO);
}

TEST(WaveFile, FinishWaitsForTheLastSyncAndSaysWhenItFailed) {
    // No refresh ran: the only sync is the one after the file was finished.
    test_support::TempDir dir;
    std::atomic<int> syncs{0};
    audio::FileFlusher flusher([&](int) {
        ++syncs;
        // The delay makes the wait visible: a Finish that returned without waiting would be back
        // before the error exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return EIO;
    });
    audio::WaveFile file(dir.file("last.wav").string(), audio::DeriveFormat(TChannels::Mono, TBPS::_8, 8000), &flusher);
    ASSERT_EQ(file.Append("abcd", 4), 0);
    EXPECT_EQ(file.Finish(), EIO);
    EXPECT_EQ(syncs.load(), 1);
    // The sync comes after the header's final sizes are written, so its failure still leaves a
    // finished file.
    ExpectFinished(ReadFile(dir.file("last.wav")), "last.wav");
}

// The open file keeps its offset when another program cuts it. The first block ends at 44 + 16000
// = 16044, so a block written after the cut covers 16044 to 32044 and leaves zeros below. The
// length is then just what it would have been without the cut, so the length at the refresh or
// finish is not enough to tell.
TEST(WaveFile, AFileAnotherProgramEmptiedOrCutIsToldByRefreshAndFinishYetEndsValid) {
    struct Case {
        const char* name;
        off_t cut_to;
        bool written_since;  // the writes that follow land past a hole
    };
    static const Case cases[] = {
        {"emptied, nothing written since", 0, false},
        {"emptied, written since", 0, true},
        {"cut inside the data, nothing written since", 44 + 100, false},
        {"cut to its header, written since", 44, true},
    };
    const std::vector<char> block(16000, 'x');
    for (const auto& c : cases) {
        // Without the refresh, Finish has to find the cut by itself; with it, Finish must still
        // report a cut that Refresh has already told.
        for (const bool refresh : {true, false}) {
            test_support::TempDir dir;
            const std::string name = dir.file("cut.wav").string();
            audio::WaveFile file(name, audio::DeriveFormat(TChannels::Mono, TBPS::_8, 8000));
            ASSERT_EQ(file.Append(block.data(), block.size()), 0) << c.name;
            ASSERT_EQ(file.Refresh(), 0) << c.name;
            ASSERT_EQ(::truncate(name.c_str(), c.cut_to), 0) << c.name;
            if (c.written_since) {
                ASSERT_EQ(file.Append(block.data(), block.size()), 0) << c.name;
            }
            if (refresh) {
                EXPECT_EQ(file.Refresh(), audio::kFileCut) << c.name;
                EXPECT_EQ(audio::WaveFileText("Error writing wave file", name, audio::kFileCut),
                          "Error writing wave file " + name + ": emptied or cut short by another program");
            }
            EXPECT_EQ(file.Finish(), audio::kFileCut) << c.name << (refresh ? " after the refresh" : "");
            const auto b = ReadFile(name);
            ExpectFinished(b, c.name);
            // An emptied file lost its header, and a later write leaves zeros there, so the header
            // must be written whole again and not just its sizes.
            EXPECT_EQ(Slice(b, 0, 4), Bytes({'R', 'I', 'F', 'F'})) << c.name;
        }
    }
}

// A pipe cannot seek, so a header once sent cannot be corrected: Refresh succeeds without writing,
// and the stated size stays 0.
TEST(WaveFile, RefreshLeavesAPipeAlone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        audio::WaveFile file("/dev/fd/" + std::to_string(fds[1]), audio::DeriveFormat(TChannels::Mono, TBPS::_8, 8000));
        EXPECT_FALSE(file.IsRegular());
        ASSERT_EQ(file.Append("abcd", 4), 0);
        EXPECT_EQ(file.Refresh(), 0);
        EXPECT_EQ(file.StatedBytes(), 0u);
    }
    ::close(fds[1]);
    // Larger than the 44 + 4 bytes expected, so that a header sent a second time would show in the
    // count.
    std::uint8_t got[64];
    EXPECT_EQ(::read(fds[0], got, sizeof got), 48) << "the header and the data, nothing written twice";
    ::close(fds[0]);
}

TEST(WaveFile, EmptyNameGivesNoFileAndNoError) {
    Rig rig;
    rig.Rec().CreateWaveFile("");
    EXPECT_FALSE(rig.Rec().HasFile());
    EXPECT_EQ(rig.audio.ErrorMessage(), "");
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
}

TEST(WaveFile, UncreatableFileRaisesAnErrorNamingIt) {
    Rig rig;
    const std::string name = rig.File("no-such-dir/take.wav");
    try {
        rig.Rec().CreateWaveFile(name);
        FAIL() << "no error raised";
    } catch (const audio::WaveFileError& e) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(rig.Rec().HasFile());
}

TEST(WaveFile, HeaderThatCannotBeWrittenRaisesAnErrorWithTheReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Rig rig;
    try {
        // This device opens normally and refuses each write with ENOSPC, so the error comes from
        // writing the header, not from opening the file.
        rig.Rec().CreateWaveFile("/dev/full");
        FAIL() << "no error raised";
    } catch (const audio::WaveFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Error writing wave file /dev/full: No space left on device");
    }
    EXPECT_FALSE(rig.Rec().HasFile());
}

TEST(WaveFile, CreatingASecondFileDropsTheOneThatNeverStarted) {
    Rig rig;
    rig.Rec().CreateWaveFile(rig.File("first.wav"));
    rig.Rec().CreateWaveFile(rig.File("second.wav"));
    // The first take was never started, so its name was never given to a file; dropping it must
    // not create one either.
    EXPECT_FALSE(std::filesystem::exists(rig.File("first.wav")));
    EXPECT_TRUE(rig.Rec().HasFile());
    rig.Rec().SetTriggered(true);
    ASSERT_TRUE(rig.Rec().Start()) << rig.audio.ErrorMessage();
    rig.Rec().Stop();
    ExpectFinished(ReadFile(rig.File("second.wav")), "second.wav");
}

// Two streams of equal length are interleaved sample by sample; otherwise the left is copied as it
// stands. Two 16-bit streams of 1001 bytes hold 500 whole samples each, giving 500 * 4 = 2000 data
// bytes.
struct StreamCase {
    const char* name;
    TBPS bits;
    std::size_t left_bytes;
    std::size_t right_bytes;  // 0: no right stream
    std::size_t data_bytes;
    bool interleaved;
};

// Left bytes count up from 0, right bytes from 100, so the order shows in the file.
std::string Stream(std::size_t n, int base) {
    std::string s(n, '\0');
    // The values wrap after 255, as the narrowing casts in the expected bytes do, so the longer
    // streams compare correctly too.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((base + i) & 0xFF);
    return s;
}

TEST(WaveFile, WritesAWholeFileFromStreams) {
    static const StreamCase cases[] = {
        {"16-bit 1001 bytes each: 500 frames, odd byte unused", TBPS::_16, 1001, 1001, 2000, true},
        {"8-bit 501 bytes each: last frame through the remainder", TBPS::_8, 501, 501, 1002, true},
        {"8-bit exactly one block", TBPS::_8, 500, 500, 1000, true},
        {"16-bit below one block", TBPS::_16, 6, 6, 12, true},
        {"different sizes copy only the left", TBPS::_8, 700, 300, 700, false},
        {"no right stream copies the left", TBPS::_16, 5000, 0, 5000, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.Rec().SetBitsPerSample(c.bits);
        const std::string name = rig.File("streams.wav");
        std::istringstream left(Stream(c.left_bytes, 0));
        std::istringstream right(Stream(c.right_bytes, 100));
        left.seekg(3);  // a stream is read from its start wherever it stands
        // A right stream of no bytes is passed as null, which stands for no stream rather than an
        // empty one.
        rig.Rec().CreateWaveFile(name, &left, c.right_bytes ? &right : nullptr);
        // Given streams, CreateWaveFile writes and finishes the file itself; no Start or Stop is
        // involved.
        EXPECT_FALSE(rig.Rec().HasFile()) << c.name;
        const auto b = ReadFile(name);
        ExpectFinished(b, c.name);
        const auto data = DataOf(b);
        ASSERT_EQ(data.size(), c.data_bytes) << c.name;
        const std::size_t width = c.bits == TBPS::_16 ? 2 : 1;
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::uint8_t want;
            if (!c.interleaved) {
                want = static_cast<std::uint8_t>(i);
            } else {
                const std::size_t frame = i / (2 * width), within = i % (2 * width);
                const bool is_right = within >= width;
                // For 16-bit data, byte 7 lies in frame 7 / 4 = 1 at position 3, the right
                // sample's second byte: 100 + 1 * 2 + 1 = 103, which is byte 3 of the right
                // stream.
                want = static_cast<std::uint8_t>((is_right ? 100 : 0) + frame * width + within % width);
            }
            if (data[i] != want) {
                ADD_FAILURE() << c.name << ": byte " << i << " is " << int(data[i]) << ", want " << int(want);
                // One misplaced byte usually shifts all that follow, so the first mismatch is
                // enough.
                break;
            }
        }
    }
}

// A dot counts as the start of an extension only inside the last part of the path and not as its
// first character: the dot in b.c is left alone, and .hidden gets its number at the end.
TEST(WaveFile, ContinuationNamesNumberTheFileBeforeItsExtension) {
    struct Case {
        const char* name;
        unsigned n;
        const char* want;
    };
    static const Case cases[] = {
        {"take.wav", 2, "take-2.wav"},
        {"/a/b.c/take.wav", 3, "/a/b.c/take-3.wav"},
        {"/a/b.c/take", 2, "/a/b.c/take-2"},
        {".hidden", 2, ".hidden-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::ContinuationName(c.name, c.n), c.want) << c.name;
}

}  // namespace
