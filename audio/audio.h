#pragma once
// TAudio: the component through which both programs reach the sound card. It owns one
// recorder, one player and one mixer access object, holds the device selection and
// the text of the last error. Its hidden windows belong to the loop of the thread
// that constructs it; every handler runs there.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/types.h"
#include "platform/message_loop.h"
#include "platform/sound.h"

namespace audio {

class TRecorder;
class TPlayer;
class TMixerSettings;

// When the component opens mixer device 0: at construction, or on the mixer's first
// use (see TAudio::Mixer).
enum class MixerOpening { at_construction, on_first_use };

class TAudio {
public:
    // The sound system is not owned and must outlive the component. owner may be null.
    explicit TAudio(platform::SoundSystem& sound, void* owner = nullptr,
                    MixerOpening mixer_opening = MixerOpening::at_construction);
    ~TAudio();
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    const std::string& Version() const;
    void SetVersion(const std::string& ignored);

    std::int32_t AudioDeviceID() const;
    void SetAudioDeviceID(std::int32_t value);

    std::int32_t MixerDeviceID() const;
    // Opens that mixer (after the one opened at construction, if that was put off).
    void SetMixerDeviceID(std::int32_t value);

    bool SeparateCtrls() const;
    void SetSeparateCtrls(bool value);

    TRecorder& Recorder();
    TPlayer& Player();
    // With MixerOpening::on_first_use, mixer device 0 is opened at construction only in
    // name: opening a mixer can cost more than a whole recording (a sound server's
    // client library is loaded and started), and a recording does not need it. The
    // first use of the mixer opens it just as construction would have: this call, a
    // MixerDeviceID write, or binding an OnMixerChange handler. A program that never
    // uses the mixer sees no difference; one that does sees the device as it is then
    // (a failure injected after construction reaches the opening, for one).
    TMixerSettings& Mixer();

    // Events; assign directly.
    TNotifyAudioRecordEvent OnRecord;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    TMixerChangeEvent OnMixerChange;

    // Names the wave-in device AudioDeviceID selects by its own capture-side name and
    // describes it: its capture formats, and the playback controls and duplex findings
    // of the wave-out device of the same id where there is one. False for an id beyond
    // the wave-in devices ("No waveform device available").
    bool DescribeDevice(std::string& Name, std::string& Description);

    // The last error text of the component or its objects; success never clears it.
    const std::string& ErrorMessage() const;
    void SetErrorMessage(std::string text);

    platform::SoundSystem& Sound() const;
    // The component window: wave notifications of both objects and the shutdown query.
    platform::WindowHandle ComponentWindow() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace audio
