#pragma once
// Types shared by the audio component's objects and its users.
#include <cstdint>
#include <functional>
#include <utility>

namespace audio {

class TAudio;
class TMixerSettings;

enum class TChannels : std::uint8_t { Mono = 0, Stereo = 1 };
// _24: signed 24-bit little-endian, packed in 3 bytes; _32F: IEEE float32
// little-endian, full scale -1.0..1.0.
enum class TBPS : std::uint8_t { _8 = 0, _16 = 1, _24 = 2, _32F = 3 };

// The highest sample rate a take may have, in Hz (the lowest is 1).
inline constexpr std::uint32_t kMaxSampleRate = 192000;

// Bytes one sample of this width takes in a buffer and in the file.
constexpr unsigned BytesPerSample(TBPS bits) {
    switch (bits) {
    case TBPS::_8: return 1;
    case TBPS::_16: return 2;
    case TBPS::_24: return 3;
    case TBPS::_32F: return 4;
    }
    return 1;
}

// A recorded block: LP and RP point at sample data valid until the handler returns;
// RP is null unless the recorder splits stereo buffers. BufferSize is in bytes (32
// bits: a tenth of a second at 192 kHz in stereo float passes 65535).
using TNotifyAudioRecordEvent =
    std::function<void(TAudio& Sender, std::uint8_t* LP, std::uint8_t* RP, std::uint32_t BufferSize)>;
using TNotifyBufferPlayedEvent = std::function<void(TAudio& Sender)>;
class TPlayer;
using TNotifyPlayedEvent = std::function<void(TPlayer& Sender)>;
using TNotifyMixerChange =
    std::function<void(TMixerSettings& Sender, std::uint16_t Destination, std::uint16_t Source)>;

// The component's OnMixerChange: a TNotifyMixerChange that also tells its component
// when a handler is bound, since binding one is a use of the mixer (TAudio::Mixer).
class TMixerChangeEvent {
public:
    explicit TMixerChangeEvent(std::function<void()> on_bind) : on_bind_(std::move(on_bind)) {}
    TMixerChangeEvent(const TMixerChangeEvent&) = delete;
    TMixerChangeEvent& operator=(const TMixerChangeEvent&) = delete;

    template <class Handler>
    TMixerChangeEvent& operator=(Handler&& handler) {
        handler_ = std::forward<Handler>(handler);
        if (handler_) on_bind_();
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(handler_); }
    void operator()(TMixerSettings& Sender, std::uint16_t Destination, std::uint16_t Source) const {
        handler_(Sender, Destination, Source);
    }

private:
    TNotifyMixerChange handler_;
    std::function<void()> on_bind_;
};

}  // namespace audio
