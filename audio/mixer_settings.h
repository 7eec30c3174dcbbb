#pragma once
// TMixerSettings: the mixer half of TAudio. Opens one mixer device, enumerates its
// destinations, their sources and the controls of each line once, and answers by
// (Destination, Source). Runs on the component's thread only.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "audio/types.h"
#include "platform/message_loop.h"
#include "platform/sound.h"

namespace audio {

// One mixer line (or the device entry, with Destination and Source 65535).
struct TMixDetails {
    std::uint16_t Destination = 65535;
    std::uint16_t Source = 65535;
    std::string Name;
    std::uint32_t VolumeID = 65535;
    std::uint32_t MuteID = 65535;
    std::uint32_t MeterID = 65535;
    std::uint16_t LeftVolume = 0;
    std::uint16_t RightVolume = 0;
    std::uint16_t MeterChannels = 0;
    std::uint16_t Flags = 0;
    bool Muted = false;
    bool MonoVolume = false;
    bool Speakers = false;
    bool WaveIn = false;  // a wave-in destination or one of its sources
    bool HasControl = false;
};

class TMixerSettings {
public:
    // Uses Audio's Sound(), MixerDeviceID(), SetErrorMessage() and OnMixerChange.
    explicit TMixerSettings(TAudio& Audio);
    ~TMixerSettings();
    TMixerSettings(const TMixerSettings&) = delete;
    TMixerSettings& operator=(const TMixerSettings&) = delete;

    bool OpenMixer(std::int32_t DeviceID);
    bool GetMixerInfo(std::string& MixerName, std::string& Info);
    // Both return NameList, which each call clears and refills.
    const std::vector<std::string>& GetDestinations();
    const std::vector<std::string>& GetSources(std::uint16_t Destination);
    void GetLineName(std::uint16_t Destination, std::uint16_t Source, std::string& Name);
    bool GetMeter(std::uint16_t Destination, std::uint16_t Source, std::int32_t& Left,
                  std::int32_t& Right);
    bool GetControl(std::uint16_t Destination, std::uint16_t Source, std::uint16_t& Left,
                    std::uint16_t& Right, bool& Mute, std::uint8_t& Flags);
    bool SetControl(std::uint16_t Destination, std::uint16_t Source, std::uint16_t Left,
                    std::uint16_t Right, bool Mute);
    void MixerWndProc(const platform::Message& message);
    // True for a line on the recording side: a wave-in destination or one of its
    // sources, whose volume acts on what is recorded.
    bool IsRecordingLine(std::uint16_t Destination, std::uint16_t Source) const;

    bool Available() const { return Available_; }
    void SetAvailable(bool value) { Available_ = value; }
    const std::list<TMixDetails>& Entries() const { return Entries_; }
    platform::WindowHandle NotifyWindow() const { return NotifyWindow_.handle(); }
    // The open mixer device (0 while none is open); its notifications carry it.
    platform::MixerHandle MixerHandle() const { return MixerHandle_; }

private:
    // Appends the entry of one line and records its controls.
    void AddLine(const platform::MixerLine& line, std::uint32_t destination_type);
    // The first entry for the pair (with a peak meter when withMeter), or null.
    const TMixDetails* Find(std::uint16_t Destination, std::uint16_t Source, bool withMeter) const;

    TAudio& Audio_;
    platform::MixerHandle MixerHandle_ = 0;
    std::list<TMixDetails> Entries_;
    bool Available_ = false;
    platform::HiddenWindow NotifyWindow_;
    std::vector<std::string> NameList_;
};

}  // namespace audio
