// Format properties of recorder and player, the format record and the buffer ring.
#include "audio/audio_settings.h"

#include <gtest/gtest.h>

#include "tests/audio/audio_rig.h"

namespace {

using namespace audio_test;
using audio::TBPS;
using audio::TChannels;

// A mark in a slot header survives exactly as long as the ring is not rebuilt (a
// rebuilt ring has new headers, all their fields 0 but the data pointer and length).
void Mark(audio::TAudioSettings& s) { s.Header(0)->user = 0x5A; }
// Meaningful only after Mark, since a header that was never marked also reads as rebuilt. The ring
// must be allocated, because Header returns null once the buffers are released.
bool Rebuilt(const audio::TAudioSettings& s) { return s.Header(0)->user != 0x5A; }

TEST(AudioSettings, ComponentStartsWithMono8Bit11025And8192FramesForBoth) {
    Rig rig;  // only to have a card; build a fresh component for the defaults
    audio::TAudio fresh(rig.sound);
    // The casts give both components their common base type, so one loop can check the same
    // defaults on each.
    for (audio::TAudioSettings* s : {static_cast<audio::TAudioSettings*>(&fresh.Recorder()),
                                     static_cast<audio::TAudioSettings*>(&fresh.Player())}) {
        EXPECT_EQ(s->Channels(), TChannels::Mono);
        EXPECT_EQ(s->BitsPerSample(), TBPS::_8);
        EXPECT_EQ(s->SampleRate(), 11025);
        EXPECT_EQ(s->NoSamples(), 8192);
        ASSERT_NE(s->Format(), nullptr);
        // One channel of one byte makes a frame one byte, so 8192 frames take 8192 bytes.
        EXPECT_EQ(s->BufferBytes(), 8192);
    }
    EXPECT_EQ(fresh.ErrorMessage(), "");
    EXPECT_EQ(fresh.Version(), "4.1 (32bit)");
    // Setting the version is accepted but changes nothing that can be read back.
    fresh.SetVersion("9.9");
    EXPECT_EQ(fresh.Version(), "4.1 (32bit)");
}

TEST(AudioSettings, FormatRecordAndBufferSizesFollowTheFormat) {
    // The last columns follow from the first: align is channels times bytes per sample, per_second
    // is align times rate, and buffer is align times frames. For stereo 24-bit at 96000 that is 2
    // * 3 = 6, then 576000, and with 9600 frames 57600.
    struct Case {
        const char* name;
        TChannels channels;
        TBPS bits;
        std::uint32_t rate;
        std::uint16_t frames;
        std::uint16_t align;
        std::uint32_t per_second;
        std::uint32_t buffer;
        std::uint16_t tag;
        std::uint16_t bits_field;
    };
    // The 65536-byte row is one more than 16 bits can hold, so a buffer size kept in a 16-bit
    // field would come out as 0. The tag is 3 for the float rows and 1 for the integer ones.
    static const Case cases[] = {
        {"stereo 16-bit 44100", TChannels::Stereo, TBPS::_16, 44100, 8192, 4, 176400, 32768, 1, 16},
        {"mono 8-bit 11025", TChannels::Mono, TBPS::_8, 11025, 8192, 1, 11025, 8192, 1, 8},
        {"mono 16-bit 22050", TChannels::Mono, TBPS::_16, 22050, 4410, 2, 44100, 8820, 1, 16},
        {"16384 frames of stereo 16-bit take 65536 bytes", TChannels::Stereo, TBPS::_16, 44100, 16384, 4, 176400,
         65536, 1, 16},
        {"stereo 24-bit 96000 packs 3 bytes a sample", TChannels::Stereo, TBPS::_24, 96000, 9600, 6, 576000, 57600, 1,
         24},
        {"mono 24-bit 48000", TChannels::Mono, TBPS::_24, 48000, 4800, 3, 144000, 14400, 1, 24},
        {"a tenth of a second of stereo float at 192 kHz", TChannels::Stereo, TBPS::_32F, 192000, 19200, 8, 1536000,
         153600, 3, 32},
        {"mono float 1 Hz", TChannels::Mono, TBPS::_32F, 1, 1, 4, 4, 4, 3, 32},
    };
    for (const auto& c : cases) {
        // A new rig for each case, so every row starts from the same 16-bit stereo setup and not
        // from the row before.
        Rig rig;
        auto& rec = rig.Rec();
        rec.SetChannels(c.channels);
        rec.SetBitsPerSample(c.bits);
        rec.SetSampleRate(c.rate);
        rec.SetNoSamples(c.frames);
        const platform::WaveFormat* f = rec.Format();
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->wFormatTag, c.tag) << c.name;
        EXPECT_EQ(f->nChannels, c.channels == TChannels::Stereo ? 2 : 1) << c.name;
        EXPECT_EQ(f->nSamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(f->nBlockAlign, c.align) << c.name;
        EXPECT_EQ(f->nAvgBytesPerSec, c.per_second) << c.name;
        EXPECT_EQ(f->wBitsPerSample, c.bits_field) << c.name;
        EXPECT_EQ(f->cbSize, 0) << c.name;
        EXPECT_EQ(rec.BufferBytes(), c.buffer) << c.name;
        // Each slot's header must point at that slot's own data block; a header left over from an
        // earlier format would show up here.
        for (int slot = 0; slot < audio::kRingSlots; ++slot) {
            ASSERT_NE(rec.Header(slot), nullptr) << c.name;
            EXPECT_EQ(rec.Header(slot)->data, reinterpret_cast<char*>(rec.Data(slot))) << c.name;
            ASSERT_NE(rec.Half(slot), nullptr) << c.name;
        }
    }
}

TEST(AudioSettings, WithSharedControlsAFormatWriteReachesBothAndEqualValuesRebuildNothing) {
    Rig rig;
    auto& rec = rig.Rec();
    auto& player = rig.audio.Player();
    // The rig never separates the controls, so this write on the player also reaches the recorder.
    // Further down the recorder is written on, to test the other direction.
    player.SetSampleRate(8000);
    EXPECT_EQ(rec.SampleRate(), 8000);
    // The marks go in after the change to 8000, because that change rebuilds the rings and would
    // wipe them.
    Mark(rec);
    Mark(player);
    rec.SetSampleRate(8000);
    EXPECT_FALSE(Rebuilt(rec));
    EXPECT_FALSE(Rebuilt(player));
    rec.SetSampleRate(44100);
    EXPECT_EQ(player.SampleRate(), 44100);
    EXPECT_TRUE(Rebuilt(rec));
    EXPECT_TRUE(Rebuilt(player));
}

TEST(AudioSettings, NoSamplesReachesThePlayerEvenWithSeparateControls) {
    Rig rig;
    rig.audio.SetSeparateCtrls(true);
    rig.Rec().SetNoSamples(1000);
    EXPECT_EQ(rig.audio.Player().NoSamples(), 1000);
    // The player is already 16-bit stereo, since the rig set the recorder's format while the
    // controls were still shared: 1000 frames of 4 bytes make 4000.
    EXPECT_EQ(rig.audio.Player().BufferBytes(), 4000);
}

TEST(AudioSettings, WithSeparateControlsOnlyTheObjectWrittenOnChanges) {
    Rig rig;
    auto& rec = rig.Rec();
    auto& player = rig.audio.Player();
    rig.audio.SetSeparateCtrls(true);
    // Only the recorder is marked, as its ring is the one that must stay untouched.
    Mark(rec);
    player.SetBitsPerSample(TBPS::_8);
    player.SetSampleRate(8000);
    EXPECT_EQ(rec.BitsPerSample(), TBPS::_16);
    EXPECT_EQ(rec.SampleRate(), 44100);
    EXPECT_FALSE(Rebuilt(rec));
    EXPECT_EQ(player.BitsPerSample(), TBPS::_8);
    // 8-bit stereo takes 2 bytes a frame, so 256 frames need 512 bytes.
    EXPECT_EQ(player.BufferBytes(), 2 * Rig::kFrames);
}

TEST(AudioSettings, SplitChannelsHoldsOnlyForStereoRecorders) {
    Rig rig;
    auto& rec = rig.Rec();
    rec.SetSplitChannels(true);
    EXPECT_TRUE(rec.SplitChannels());
    // A Channels write on the player with separate controls leaves the recorder stereo
    // and its split as it was.
    rig.audio.SetSeparateCtrls(true);
    rig.audio.Player().SetChannels(TChannels::Mono);
    EXPECT_EQ(rec.Channels(), TChannels::Stereo);
    EXPECT_TRUE(rec.SplitChannels());
    rig.audio.SetSeparateCtrls(false);
    rig.audio.Player().SetChannels(TChannels::Mono);  // now reaches the recorder
    EXPECT_EQ(rec.Channels(), TChannels::Mono);
    EXPECT_FALSE(rec.SplitChannels());
    // On a mono recorder the request is ignored, so the split reads false however it is set.
    rec.SetSplitChannels(true);
    EXPECT_FALSE(rec.SplitChannels());
}

TEST(AudioSettings, ReleasingTwiceAndReallocatingIsSafe) {
    Rig rig;
    auto& rec = rig.Rec();
    rec.ReleaseBuffers();
    EXPECT_EQ(rec.Format(), nullptr);
    EXPECT_EQ(rec.Header(0), nullptr);
    // The second release finds no buffers left and must do nothing.
    rec.ReleaseBuffers();
    // Allocation works from the format properties, which outlive the release: 256 frames of 4
    // bytes give 1024 again without setting anything anew.
    ASSERT_TRUE(rec.AllocateBuffers());
    EXPECT_EQ(rec.BufferBytes(), Rig::kBytes);
}

}  // namespace
