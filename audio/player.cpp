/*
 * Plays a stream on a wave output device through a ring of buffers. Play opens the device and
 * fills the ring; after that each finished buffer brings a notification to HandleNotification, and
 * HandleDone answers it by posting a request to FeedWindow_ for the next buffer or, after the last
 * one, to CloseWindow_ to close the device. Playing thus goes on only while the message loop runs.
 * AddIndex_ is the slot to fill next, DoneIndex_ runs one ahead of the finished ones, and Source_
 * is held until the stream is used up or stopped.
 */
#include "audio/player.h"

#include "audio/audio.h"

namespace audio {

TPlayer::TPlayer(TAudio& owner)
    : TAudioSettings(owner),
      FeedWindow_([this](const platform::Message& m) {
          // The handle is compared so that a feed request left over from an earlier device does
          // not fill a buffer of the present one.
          if (m.message == platform::MM_WOM_DONE && Open_ && m.wparam == Handle_) FeedNextBuffer();
      }),
      CloseWindow_([this](const platform::Message& m) {
          if (m.message == platform::MM_WOM_CLOSE) CloseDevice();
      }) {}

TPlayer::~TPlayer() = default;

bool TPlayer::Open() {
    if (Open_) return true;
    AddIndex_ = 0;
    QueuedCount_ = 0;
    // One ahead: the done notification that finds both equal is the last one.
    DoneIndex_ = 1;
    if (!Format_ && !AllocateBuffers()) return false;
    platform::SoundSystem& sound = Owner_.Sound();
    platform::WaveOutHandle handle = 0;
    platform::MMRESULT r =
        sound.waveOutOpen(&handle, Owner_.AudioDeviceID(), *Format_, Owner_.ComponentWindow());
    if (r != platform::MMSYSERR_NOERROR) {
        SetErrorWithReason("Could not open the output device for playing: ", sound.waveOutGetErrorTextA(r));
        return false;
    }
    Open_ = true;
    Handle_ = handle;
    ResetHeaders();
    return true;
}

// DeviceActive_ follows the device's own messages, whereas Open_ follows the calls made here; Stop
// waits for both. The close message is not matched by handle, because CloseDevice may already have
// set Handle_ to 0.
void TPlayer::HandleNotification(const platform::Message& message) {
    switch (message.message) {
    case platform::MM_WOM_OPEN:
        if (Open_ && message.wparam == Handle_) DeviceActive_ = true;
        break;
    case platform::MM_WOM_CLOSE:
        DeviceActive_ = false;
        break;
    case platform::MM_WOM_DONE:
        if (DeviceActive_ && Open_ && message.wparam == Handle_) HandleDone();
        break;
    default:
        break;
    }
}

// With two buffers queued in a ring of more than two slots, AddIndex_ is 2 and DoneIndex_ 1. The
// first notification finds them different, asks for more and moves DoneIndex_ to 2. If the stream
// has no more, AddIndex_ stays at 2, and the second notification finds them equal and asks for the
// close.
void TPlayer::HandleDone() {
    if (AddIndex_ != DoneIndex_) {
        if (Owner_.OnBufferPlayed) Owner_.OnBufferPlayed(Owner_);
        platform::post(FeedWindow_.handle(), platform::MM_WOM_DONE, Handle_, 0);
        DoneIndex_ = (DoneIndex_ + 1) % kRingSlots;
        --QueuedCount_;
    } else if (!Ended_) {
        Ended_ = true;
        platform::post(CloseWindow_.handle(), platform::MM_WOM_CLOSE, Handle_, 0);
    }
}

// Fills the slot at AddIndex_ and queues it. Returns the bytes read; 0 means that the stream is
// used up, and it is then let go.
std::size_t TPlayer::FeedNextBuffer() {
    if (!Source_) return 0;
    Ended_ = false;
    std::istream& source = *Source_;
    char* data = reinterpret_cast<char*>(Data(AddIndex_));
    source.clear();
    // The player keeps its own place in ReadPosition_ and puts the stream's position back after
    // reading.
    const std::streampos remembered = source.tellg();
    source.seekg(ReadPosition_);
    source.read(data, BufferBytes_);
    std::streamsize got = source.gcount();
    // The rewind waits for a read that gives nothing. With buffers of 100 bytes a stream of 250
    // goes out as 100, 100 and 50 before it starts over, and Repeats_ of 2 plays it three times.
    if (got == 0 && Repeats_ > 0) {
        --Repeats_;
        source.clear();
        source.seekg(0);
        source.read(data, BufferBytes_);
        got = source.gcount();
    }
    // A short read leaves the stream in a failed state, in which tellg would give -1 instead of
    // the position.
    source.clear();
    ReadPosition_ = static_cast<std::int32_t>(source.tellg());
    source.seekg(remembered);
    if (got > 0) {
        platform::SoundSystem& sound = Owner_.Sound();
        platform::WaveHeader* header = Headers_[AddIndex_].get();
        header->buffer_length = static_cast<std::uint32_t>(got);
        header->flags = 0;
        header->loops = 0;
        platform::MMRESULT r = sound.waveOutPrepareHeader(Handle_, header);
        if (r == platform::MMSYSERR_NOERROR) r = sound.waveOutWrite(Handle_, header);
        if (r != platform::MMSYSERR_NOERROR) {
            SetErrorWithReason("", sound.waveOutGetErrorTextA(r));
        } else {
            AddIndex_ = (AddIndex_ + 1) % kRingSlots;
            ++QueuedCount_;
        }
    } else {
        Source_.reset();
    }
    return static_cast<std::size_t>(got);
}

// The headers must be unprepared before the device is closed. An error on the way returns with
// Open_ still true, so the close can be tried again.
void TPlayer::CloseDevice() {
    if (!Open_) {
        Owner_.SetErrorMessage("Player already closed");
        return;
    }
    platform::SoundSystem& sound = Owner_.Sound();
    for (int slot = 0; slot < kRingSlots; ++slot) {
        platform::MMRESULT r = sound.waveOutUnprepareHeader(Handle_, Headers_[slot].get());
        if (r != platform::MMSYSERR_NOERROR) {
            SetErrorWithReason("Error unpreparing header for playing: ", sound.waveOutGetErrorTextA(r));
            return;
        }
    }
    platform::MMRESULT r = sound.waveOutClose(Handle_);
    if (r != platform::MMSYSERR_NOERROR) {
        SetErrorWithReason("Error closing output device: ", sound.waveOutGetErrorTextA(r));
        return;
    }
    Open_ = false;
    Handle_ = 0;
    // The format is restored before OnPlayed, so the handler sees the former settings and may
    // start the next take.
    RestoreFormat();
    if (Owner_.OnPlayed) Owner_.OnPlayed(*this);
}

void TPlayer::Stop() {
    if (!Open_) {
        Owner_.SetErrorMessage("Player already closed");
        return;
    }
    if (Source_) {
        Source_.reset();
        // Makes the next done notification look like the last one, so that it asks for the close
        // and not for another buffer.
        AddIndex_ = DoneIndex_;
        Owner_.SetErrorMessage("");
    }
    if (!Ended_) {
        if (Owner_.Sound().waveOutReset(Handle_) != platform::MMSYSERR_NOERROR) {
            Owner_.SetErrorMessage("Error in waveOutReset");
            return;
        }
    }
    platform::MessageLoop& loop = CloseWindow_.loop();
    while ((DeviceActive_ || Open_) && loop.has_pending()) loop.process_pending();
    // Open with nothing queued and no close request coming: nothing would ever end the
    // wait, so the device is closed here.
    if (Open_) {
        CloseDevice();
        while (DeviceActive_ && loop.has_pending()) loop.process_pending();
    }
}

// The device packs both sides into one number, left in the low half: 0x8000FFFF is Left 65535 and
// Right 32768. On an error both are 0.
void TPlayer::GetVolume(std::uint16_t& Left, std::uint16_t& Right) {
    platform::SoundSystem& sound = Owner_.Sound();
    std::uint32_t volume = 0;
    platform::MMRESULT r = sound.waveOutGetVolume(Owner_.AudioDeviceID(), &volume);
    if (r != platform::MMSYSERR_NOERROR) {
        SetErrorWithReason("", sound.waveOutGetErrorTextA(r));
        volume = 0;
    }
    Left = static_cast<std::uint16_t>(volume & 0xFFFF);
    Right = static_cast<std::uint16_t>(volume >> 16);
}

void TPlayer::SetVolume(std::uint16_t Left, std::uint16_t Right) {
    platform::SoundSystem& sound = Owner_.Sound();
    const std::uint32_t volume = (static_cast<std::uint32_t>(Right) << 16) | Left;
    platform::MMRESULT r = sound.waveOutSetVolume(Owner_.AudioDeviceID(), volume);
    if (r != platform::MMSYSERR_NOERROR) SetErrorWithReason("", sound.waveOutGetErrorTextA(r));
}

// Plays in a format of its own and brings the former one back when the device closes. A refused
// call returns before any setting is touched.
bool TPlayer::Play(std::unique_ptr<std::istream> source, std::uint16_t repeats, TChannels channels,
                   TBPS bits, std::uint32_t rate) {
    if (Open_ || !source) return false;
    SavedChannels_ = Channels_;
    SavedBitsPerSample_ = BitsPerSample_;
    SavedSampleRate_ = SampleRate_;
    SetChannels(channels);
    SetSampleRate(rate);
    SetBitsPerSample(bits);
    const bool playing = Play(std::move(source), repeats);
    // Set only now because the inner Play clears it.
    Restore_ = true;
    // Without an open device no close will restore it; do it now.
    if (!playing) RestoreFormat();
    return playing;
}

// Does nothing after a Play without a format, or while a source is still held.
void TPlayer::RestoreFormat() {
    if (!Restore_ || Source_) return;
    SetChannels(SavedChannels_);
    SetSampleRate(SavedSampleRate_);
    SetBitsPerSample(SavedBitsPerSample_);
    Restore_ = false;
}

// Takes over the source. True means that the device was opened, even if the stream turns out to be
// empty.
bool TPlayer::Play(std::unique_ptr<std::istream> source, std::uint16_t repeats) {
    if (Open_ || !source) return false;
    Source_ = std::move(source);
    ReadPosition_ = 0;
    Repeats_ = repeats;
    Restore_ = false;
    Ended_ = false;
    if (!Open()) {
        Source_.reset();
        return false;
    }
    for (int i = 0; i < kRingSlots; ++i)
        if (FeedNextBuffer() == 0) break;
    if (QueuedCount_ == 0 && !Ended_) {
        // Nothing to play: no done notification will come to close the device.
        Ended_ = true;
        platform::post(CloseWindow_.handle(), platform::MM_WOM_CLOSE, Handle_, 0);
    }
    return true;
}

}  // namespace audio
