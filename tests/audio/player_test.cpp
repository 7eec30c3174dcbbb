// The player on the simulated card: opening, close requests, playing a source with
// repeats through the done handling, and the volume.
#include "audio/player.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;

// Plays buffer after buffer until the player has closed (bounded).
void PlayOut(Rig& rig) {
    // One pass moves the card on by one buffer of frames and then pumps the messages, so the done
    // handling can queue the next block or close. The cap of 100 passes turns a player that never
    // closes into a failed IsOpen check in the caller instead of a hang; the longest source played
    // out here needs 12 writes.
    for (int i = 0; i < 100 && rig.audio.Player().IsOpen(); ++i) {
        rig.sound.advance(Rig::kFrames);
        Pump();
    }
}

TEST(Player, OpensTheSelectedDeviceAndHearsItsOpenNotification) {
    Rig rig;
    auto& player = rig.audio.Player();
    ASSERT_TRUE(player.Open());
    EXPECT_TRUE(player.Open());  // already open: nothing more
    EXPECT_EQ(rig.sound.calls("waveOutOpen"), 1u);
    // The open notification comes as a message, so DeviceActive is checked only after the pump.
    Pump();
    EXPECT_TRUE(player.DeviceActive());
    // No pump follows: Stop has to have the device closed, and its close noticed, by the time it
    // returns.
    player.Stop();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.DeviceActive());
}

TEST(Player, OpenFailureLeavesTheTextWithTheReason) {
    Rig rig;
    rig.sound.fail("waveOutOpen", platform::MMSYSERR_ALLOCATED);
    EXPECT_FALSE(rig.audio.Player().Open());
    EXPECT_EQ(rig.audio.ErrorMessage(), "Could not open the output device for playing:  " +
                                            rig.sound.waveOutGetErrorTextA(platform::MMSYSERR_ALLOCATED));
}

TEST(Player, CloseRequestOrStopWhileClosedOnlySaysSo) {
    Rig rig;
    // Posts the close message straight to the player's window with no device open, the path a
    // close request takes as opposed to a direct Stop.
    platform::post(rig.audio.Player().CloseWindow(), platform::MM_WOM_CLOSE);
    Pump();
    EXPECT_EQ(rig.audio.ErrorMessage(), "Player already closed");
    // Cleared so that the text checked after Stop cannot be the one the posted request left.
    rig.audio.SetErrorMessage("");
    rig.audio.Player().Stop();
    EXPECT_EQ(rig.audio.ErrorMessage(), "Player already closed");
}

TEST(Player, PlaysASourceAgainForEachRepeatThenCloses) {
    // The expected writes are the buffers one pass needs, rounded up, times repeats + 1. A buffer
    // and a half is 1536 bytes, so 2 writes a pass and 4 with one repeat: the new pass starts in a
    // fresh buffer. Joined end to end, the 3072 bytes would fit in 3.
    struct Case {
        const char* name;
        std::size_t source_bytes;
        std::uint16_t repeats;
        std::uint64_t writes;
    };
    static const Case cases[] = {
        {"two buffers, repeated twice", 2 * Rig::kBytes, 2, 6},
        {"two buffers, no repeat", 2 * Rig::kBytes, 0, 2},
        {"six buffers, more than the ring", 6 * Rig::kBytes, 0, 6},
        {"a buffer and a half, once more", Rig::kBytes * 3 / 2, 1, 4},
        {"one short buffer", 100, 0, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        int buffers_played = 0, played = 0;
        rig.audio.OnBufferPlayed = [&](audio::TAudio&) { ++buffers_played; };
        rig.audio.OnPlayed = [&](audio::TPlayer&) { ++played; };
        auto source = std::make_unique<std::istringstream>(std::string(c.source_bytes, 'x'));
        ASSERT_TRUE(rig.audio.Player().Play(std::move(source), c.repeats)) << c.name;
        PlayOut(rig);
        EXPECT_FALSE(rig.audio.Player().IsOpen()) << c.name;
        EXPECT_FALSE(rig.audio.Player().HasSource()) << c.name;
        EXPECT_EQ(rig.sound.calls("waveOutWrite"), c.writes) << c.name;
        // The last done notification closes instead of reporting a played buffer.
        EXPECT_EQ(buffers_played, static_cast<int>(c.writes) - 1) << c.name;
        // OnPlayed reports the end of the whole playback, not of a pass: the first case runs its
        // source three times and still counts 1.
        EXPECT_EQ(played, 1) << c.name;
        EXPECT_EQ(rig.sound.calls("waveOutClose"), 1u) << c.name;
    }
}

TEST(Player, PlayingInAnotherFormatRestoresThePresentOneWhenTheDeviceCloses) {
    Rig rig;
    auto& player = rig.audio.Player();
    ASSERT_TRUE(player.Play(std::make_unique<std::istringstream>(std::string(3000, 'x')), 0,
                            audio::TChannels::Mono, audio::TBPS::_8, 8000));
    EXPECT_EQ(player.Channels(), audio::TChannels::Mono);
    EXPECT_EQ(player.BitsPerSample(), audio::TBPS::_8);
    EXPECT_EQ(player.SampleRate(), 8000);
    // Mono at 8 bits has one byte a frame, so the buffer shrinks from 1024 bytes to 256 while its
    // frame count stays.
    EXPECT_EQ(player.BufferBytes(), Rig::kFrames);
    PlayOut(rig);
    ASSERT_FALSE(player.IsOpen());
    // Eleven full buffers take 2816 bytes and the twelfth carries the remaining 184.
    EXPECT_EQ(rig.sound.calls("waveOutWrite"), 12u);  // 3000 bytes in buffers of 256
    // The recorder is checked along with the player, so a temporary format that leaked into its
    // settings would show as well.
    for (audio::TAudioSettings* s : {static_cast<audio::TAudioSettings*>(&player),
                                     static_cast<audio::TAudioSettings*>(&rig.Rec())}) {
        EXPECT_EQ(s->Channels(), audio::TChannels::Stereo);
        EXPECT_EQ(s->BitsPerSample(), audio::TBPS::_16);
        EXPECT_EQ(s->SampleRate(), 44100);
    }
}

TEST(Player, FormatIsRestoredAtOnceWhenTheDeviceCannotBeOpened) {
    Rig rig;
    rig.sound.fail("waveOutOpen", platform::MMSYSERR_ALLOCATED);
    // With no device opened, no close will follow to bring the old format back, so Play must have
    // restored it before returning false.
    EXPECT_FALSE(rig.audio.Player().Play(std::make_unique<std::istringstream>(std::string(10, 'x')), 0,
                                         audio::TChannels::Mono, audio::TBPS::_8, 8000));
    EXPECT_EQ(rig.audio.Player().Channels(), audio::TChannels::Stereo);
    EXPECT_EQ(rig.audio.Player().SampleRate(), 44100);
}

TEST(Player, StopWhilePlayingEndsOnceTheDeviceHasClosed) {
    Rig rig;
    int played = 0;
    rig.audio.OnPlayed = [&](audio::TPlayer&) { ++played; };
    auto& player = rig.audio.Player();
    // Forty buffers against a single one played below: the source is far from its end when Stop is
    // called, so the close can only come from Stop.
    ASSERT_TRUE(player.Play(std::make_unique<std::istringstream>(std::string(40 * Rig::kBytes, 'x')), 0));
    Pump();
    rig.sound.advance(Rig::kFrames);
    Pump();
    // A leftover text shows that a successful Stop empties the message rather than leaving it
    // alone.
    rig.audio.SetErrorMessage("old");
    player.Stop();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.DeviceActive());
    EXPECT_FALSE(player.HasSource());
    EXPECT_EQ(rig.audio.ErrorMessage(), "");
    EXPECT_EQ(played, 1);
}

TEST(Player, VolumeIsPackedRightHighLeftLow) {
    struct Case {
        std::uint16_t left, right;
        std::uint32_t packed;
    };
    // Full scale on one side at a time exposes swapped halves or a side spilling into the other; 1
    // and 2 give 2 * 65536 + 1 = 0x00020001.
    static const Case cases[] = {{65535, 0, 65535u}, {0, 65535, 65535u * 65536u}, {1, 2, 0x00020001u}};
    Rig rig;
    rig.audio.SetAudioDeviceID(1);
    for (const auto& c : cases) {
        rig.audio.Player().SetVolume(c.left, c.right);
        std::uint32_t volume = 0;
        // Reads the packed value from the card itself, because a swap made in both SetVolume and
        // GetVolume would cancel out in the round trip below.
        ASSERT_EQ(rig.sound.waveOutGetVolume(1, &volume), 0u);
        EXPECT_EQ(volume, c.packed) << c.left << "/" << c.right;
        std::uint16_t l = 0, r = 0;
        rig.audio.Player().GetVolume(l, r);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
}

TEST(Player, RefusedVolumeLeavesOneBlankAndThePlatformsText) {
    Rig rig;
    rig.sound.fail("waveOutSetVolume", platform::MMSYSERR_NOTSUPPORTED);
    rig.audio.Player().SetVolume(1, 1);
    // No wording of the player's own precedes the blank that joins it to the platform's text.
    EXPECT_EQ(rig.audio.ErrorMessage(), " " + rig.sound.waveOutGetErrorTextA(platform::MMSYSERR_NOTSUPPORTED));
}

TEST(Player, CloseFailuresKeepTheDeviceOpen) {
    struct Case {
        const char* name;
        const char* operation;
        const char* message;
    };
    static const Case cases[] = {
        {"unprepare", "waveOutUnprepareHeader", "Error unpreparing header for playing: "},
        {"close", "waveOutClose", "Error closing output device: "},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.audio.Player().Open());
        // Set only after Open has succeeded, so the fault hits the closing step under test.
        rig.sound.fail(c.operation, platform::MMSYSERR_ERROR);
        rig.audio.Player().CloseDevice();
        EXPECT_TRUE(rig.audio.Player().IsOpen()) << c.name;
        EXPECT_EQ(rig.audio.ErrorMessage(),
                  std::string(c.message) + " " + rig.sound.waveOutGetErrorTextA(platform::MMSYSERR_ERROR))
            << c.name;
        rig.sound.clear_faults();
        // The retry has to succeed after a failure at either step, so a failed close must leave
        // the player in a state from which it can still be closed.
        rig.audio.Player().CloseDevice();
        EXPECT_FALSE(rig.audio.Player().IsOpen()) << c.name;
    }
}

}  // namespace
