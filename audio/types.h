#pragma once
// Types shared by the audio component's objects and its users.
#include <cstdint>
#include <functional>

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

}  // namespace audio
