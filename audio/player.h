#pragma once
// TPlayer: the wave-out side of the component. It serves the duplex and volume probes
// of DescribeDevice and can play a source stream through the buffer ring: each played
// buffer leads to a feed request (feed window) until the source runs out, then to a
// close request (close window). Everything runs on the component's thread.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

#include "audio/audio_settings.h"
#include "platform/message_loop.h"

namespace audio {

class TPlayer : public TAudioSettings {
public:
    explicit TPlayer(TAudio& owner);
    ~TPlayer() override;

    bool Open();
    // Ends playing; returns once the device has closed.
    void Stop();
    // The wave-out volume of the device numbered AudioDeviceID.
    void GetVolume(std::uint16_t& Left, std::uint16_t& Right);
    void SetVolume(std::uint16_t Left, std::uint16_t Right);

    // Run for each feed request; the number of bytes read from the source.
    std::size_t FeedNextBuffer();
    // Run for each close request.
    void CloseDevice();

    // Plays source from its start in the player's current format, and `repeats` more
    // times from the start when it runs out. False when the device cannot be opened.
    bool Play(std::unique_ptr<std::istream> source, std::uint16_t repeats);
    // The same in the given format; the present format comes back when the device closes.
    bool Play(std::unique_ptr<std::istream> source, std::uint16_t repeats, TChannels channels,
              TBPS bits, std::uint32_t rate);
    bool HasSource() const { return Source_ != nullptr; }

    // Wave-out notifications arriving at the component window.
    void HandleNotification(const platform::Message& message);

    platform::WindowHandle FeedWindow() const { return FeedWindow_.handle(); }
    platform::WindowHandle CloseWindow() const { return CloseWindow_.handle(); }
    platform::WaveOutHandle DeviceHandle() const { return Handle_; }

private:
    void HandleDone();
    // The format saved for playing comes back once the source is gone.
    void RestoreFormat();

    platform::WaveOutHandle Handle_ = 0;
    std::uint16_t Repeats_ = 0;
    std::int32_t ReadPosition_ = 0;
    std::unique_ptr<std::istream> Source_;
    bool Restore_ = false;
    TChannels SavedChannels_ = TChannels::Mono;
    TBPS SavedBitsPerSample_ = TBPS::_8;
    std::uint32_t SavedSampleRate_ = 11025;
    bool Ended_ = false;
    platform::HiddenWindow FeedWindow_;
    platform::HiddenWindow CloseWindow_;
};

}  // namespace audio
