#pragma once
// TAudioSettings: the PCM format of the recorder or the player, the format record
// handed to the wave device, and the four-slot buffer ring. Memory is allocated when
// the format is set, never while recording or playing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/types.h"
#include "platform/sound.h"

namespace audio {

inline constexpr int kRingSlots = 4;

// The format record for these properties (18 bytes when stored): PCM (tag 1) for
// 8, 16 and 24 bits, IEEE float (tag 3) for _32F.
platform::WaveFormat DeriveFormat(TChannels channels, TBPS bits, std::uint32_t rate);

class TAudioSettings {
public:
    explicit TAudioSettings(TAudio& owner);
    virtual ~TAudioSettings();
    TAudioSettings(const TAudioSettings&) = delete;
    TAudioSettings& operator=(const TAudioSettings&) = delete;

    // Writes follow the owner's SeparateCtrls: unless it is set, the value goes to the
    // player first, then to the recorder. An object whose value differs is rebuilt.
    TChannels Channels() const { return Channels_; }
    void SetChannels(TChannels value);
    TBPS BitsPerSample() const { return BitsPerSample_; }
    void SetBitsPerSample(TBPS value);
    std::uint32_t SampleRate() const { return SampleRate_; }
    void SetSampleRate(std::uint32_t value);
    std::uint16_t NoSamples() const { return NoSamples_; }

    // Derives the format record and allocates the ring; false with the reason in the
    // owner's ErrorMessage. What was allocated before a failure stays until the next
    // ReleaseBuffers.
    bool AllocateBuffers();
    // Frees the format record and the ring; nothing at all without a format record.
    void ReleaseBuffers();

    // This object alone: take the value and rebuild when it differs.
    void AssignChannels(TChannels value);
    void AssignBitsPerSample(TBPS value);
    void AssignSampleRate(std::uint32_t value);
    void AssignNoSamples(std::uint16_t value);

    // Absent until the first successful derivation.
    const platform::WaveFormat* Format() const { return Format_.get(); }
    std::uint32_t BufferBytes() const { return BufferBytes_; }
    platform::WaveHeader* Header(int slot) const { return Headers_[slot].get(); }
    // The slot's buffer, and the half buffer that split channels use. Null without a ring.
    std::uint8_t* Data(int slot) const;
    std::uint8_t* Half(int slot) const;

    bool IsOpen() const { return Open_; }
    bool DeviceActive() const { return DeviceActive_; }
    TAudio& Owner() const { return Owner_; }

protected:
    // A buffer's room in the ring: its bytes, rounded up so that every buffer starts
    // as aligned as one allocated on its own.
    static constexpr std::size_t SlotStride(std::size_t bytes) {
        constexpr std::size_t align = alignof(std::max_align_t);
        return (bytes + align - 1) / align * align;
    }
    // Frees the ring and builds it for the format now set; deferred while the device may
    // hold the buffers, until RebuildWhenClosed.
    void Rebuild();
    // The device may hold buffers of the ring: it is open.
    virtual bool DeviceHoldsBuffers() const { return false; }
    // The device has been closed: a rebuild it held up is made now.
    void RebuildWhenClosed() {
        if (RebuildPending_) Rebuild();
    }
    // Applies a format write to this object alone, or with SeparateCtrls off to the
    // player and then the recorder, whichever object it was written on.
    template <class T>
    void ApplyFormat(void (TAudioSettings::*assign)(T), T value);
    // Points each slot header at its buffer with the full length and all else 0.
    void ResetHeaders();
    // "message reason" or the message alone when the platform gives no text.
    void SetErrorWithReason(const char* message, const std::string& reason);

    TAudio& Owner_;
    std::array<std::unique_ptr<platform::WaveHeader>, kRingSlots> Headers_;
    std::unique_ptr<char[]> Ring_;  // the slots' buffers, then their half buffers
    int AddIndex_ = 0;
    int DoneIndex_ = 0;
    std::int32_t QueuedCount_ = 0;
    bool Open_ = false;
    TChannels Channels_ = TChannels::Mono;
    TBPS BitsPerSample_ = TBPS::_8;
    std::uint32_t SampleRate_ = 11025;
    std::uint16_t NoSamples_ = 8192;
    std::unique_ptr<platform::WaveFormat> Format_;
    std::uint32_t BufferBytes_ = 0;
    bool DeviceActive_ = false;
    bool RebuildPending_ = false;
};

}  // namespace audio
