#pragma once
// Types shared by the audio component's objects and its users.
#include <cstdint>
#include <functional>
#include <utility>

namespace audio {

class TAudio;
class TMixerSettings;

enum class TChannels : std::uint8_t { Mono = 0, Stereo = 1 };
enum class TBPS : std::uint8_t { _8 = 0, _16 = 1 };

// A recorded block: LP and RP point at sample data valid until the handler returns;
// RP is null unless the recorder splits stereo buffers. BufferSize is in bytes.
using TNotifyAudioRecordEvent =
    std::function<void(TAudio& Sender, std::uint8_t* LP, std::uint8_t* RP, std::uint16_t BufferSize)>;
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
