#pragma once
// The simulated sound card: a complete SoundSystem backend with the same contract as
// the ALSA backend, deterministic, and able to fail anywhere.
//
// Pacing:
//  - realtime: a device thread per started wave-in/out device delivers each buffer
//    when its time has passed, like hardware;
//  - fast: each queued buffer is filled (and returned) as soon as the device runs;
//  - manual: nothing moves until a test calls advance(frames), which fills buffers on
//    the calling thread and posts their notifications; the test then pumps its loop.
//
// The demo card, the signals, which mixer lines scale the input and the card file
// format are described in docs/sim-card.md.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace platform::sim {

enum class Pace { realtime, fast, manual };

enum class SignalKind { silence, tone, noise, bursts, ramp, file };

struct Signal {
    SignalKind kind = SignalKind::bursts;
    std::string path;             // for SignalKind::file: a WAV file, looped
    std::uint64_t ramp_start = 0; // for SignalKind::ramp: the first frame number
};

enum class ControlKind { volume, mute, meter };

struct ControlDesc {
    ControlKind kind = ControlKind::volume;
    std::uint32_t left = 0;   // initial value (volume 0..65535, mute 0/1)
    std::uint32_t right = 0;  // second channel's initial value (volume only)
};

struct LineDesc {
    std::string name;
    std::uint32_t component_type = MIXERLINE_COMPONENTTYPE_SRC_LINE;
    std::uint32_t channels = 2;
    std::vector<ControlDesc> controls;  // in the order the mixer lists them
    std::vector<LineDesc> sources;      // for destinations only
    bool fail_line_info = false;        // mixerGetLineInfoA fails for this line
    bool fail_controls = false;         // mixerGetLineControlsA fails for this line
};

struct MixerDesc {
    std::string name;
    std::vector<LineDesc> destinations;
};

struct WaveInDesc {
    std::string name;
    std::uint32_t formats = 0xFFF;  // WAVE_FORMAT_* bits
};

struct WaveOutDesc {
    std::string name;
    std::uint32_t formats = 0xFFF;  // WAVE_FORMAT_* bits
    std::uint32_t support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    std::uint32_t volume = 0xFFFFFFFF;  // right << 16 | left
    bool volume_sticks = true;          // false: writes are accepted but read back unchanged
};

struct Fault {
    std::string operation;       // e.g. "waveInOpen", "mixerGetControlDetailsA"
    MMRESULT code = MMSYSERR_ERROR;
    std::uint64_t from_call = 1; // fail from this call on (1 = every call)
    std::uint64_t times = UINT64_MAX;  // how many calls fail from there
};

struct CardDescription {
    std::string name = "Simulated card";
    std::vector<WaveInDesc> wave_in;
    std::vector<WaveOutDesc> wave_out;
    std::vector<MixerDesc> mixers;
    Pace pace = Pace::realtime;
    Signal signal;
    std::vector<Fault> faults;
};

// A card file that cannot be used: what() holds "FILE:LINE: what is wrong".
class CardFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in demo card: two wave-in and two wave-out devices, one mixer with a
// speakers destination and a recording destination whose microphone and line-in
// sources have volume, mute and a peak meter; a bursts signal that clips at full
// volume.
CardDescription demo_card();
// The demo card's mixer layout.
MixerDesc demo_mixer(const std::string& name);
// Reads a card file; throws CardFileError. Nothing is half-read.
CardDescription load_card_file(const std::string& path);
// The card file `path` whose text is `text` (a relative signal file is taken from
// path's folder); throws CardFileError.
CardDescription parse_card_file(const std::string& text, const std::string& path);

class SimSoundSystem : public SoundSystem {
public:
    explicit SimSoundSystem(CardDescription card);
    ~SimSoundSystem() override;

    // --- test and outside control (owner thread unless noted) -----------------
    // Manual pacing: moves every running wave device on by `frames`, filling and
    // returning buffers (notifications are posted, not dispatched).
    void advance(std::uint64_t frames);
    // Fault injection, as the card file's [fail] section does.
    void fail(const std::string& operation, MMRESULT code, std::uint64_t from_call = 1,
              std::uint64_t times = UINT64_MAX);
    void clear_faults();
    // How often an operation has been called.
    std::uint64_t calls(const std::string& operation) const;
    // Drops `frames` of input of a running wave-in device as an overrun would.
    void overrun(WaveInHandle handle, std::uint64_t frames);
    // The wave-in device fails as if unplugged (see the contract in sound.h).
    void unplug(WaveInHandle handle);
    // Changes a mixer control as another program would; raises the change notification
    // when a value changed.
    void set_control_from_outside(std::int32_t mixer, std::uint32_t control_id,
                                  std::uint32_t left, std::uint32_t right);
    const CardDescription& card() const;

    // --- SoundSystem ---------------------------------------------------------
    std::uint32_t waveInGetNumDevs() override;
    MMRESULT waveInGetDevCapsA(std::int32_t device_id, WaveInCaps* caps) override;
    MMRESULT waveInOpen(WaveInHandle* handle, std::int32_t device_id, const WaveFormat& format,
                        WindowHandle notify) override;
    MMRESULT waveInPrepareHeader(WaveInHandle handle, WaveHeader* header) override;
    MMRESULT waveInAddBuffer(WaveInHandle handle, WaveHeader* header) override;
    MMRESULT waveInStart(WaveInHandle handle) override;
    MMRESULT waveInReset(WaveInHandle handle) override;
    MMRESULT waveInUnprepareHeader(WaveInHandle handle, WaveHeader* header) override;
    MMRESULT waveInClose(WaveInHandle handle) override;
    std::string waveInGetErrorTextA(MMRESULT code) override;

    std::uint32_t waveOutGetNumDevs() override;
    MMRESULT waveOutGetDevCapsA(std::int32_t device_id, WaveOutCaps* caps) override;
    MMRESULT waveOutOpen(WaveOutHandle* handle, std::int32_t device_id, const WaveFormat& format,
                         WindowHandle notify) override;
    MMRESULT waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header) override;
    MMRESULT waveOutWrite(WaveOutHandle handle, WaveHeader* header) override;
    MMRESULT waveOutReset(WaveOutHandle handle) override;
    MMRESULT waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header) override;
    MMRESULT waveOutClose(WaveOutHandle handle) override;
    MMRESULT waveOutGetVolume(std::int32_t device_id, std::uint32_t* volume) override;
    MMRESULT waveOutSetVolume(std::int32_t device_id, std::uint32_t volume) override;
    std::string waveOutGetErrorTextA(MMRESULT code) override;

    std::uint32_t mixerGetNumDevs() override;
    MMRESULT mixerGetDevCapsA(std::int32_t device_id, MixerCaps* caps) override;
    MMRESULT mixerOpen(MixerHandle* handle, std::int32_t device_id, WindowHandle notify) override;
    MMRESULT mixerGetLineInfoA(MixerHandle handle, MixerLine* line, std::uint32_t flags) override;
    MMRESULT mixerGetLineControlsA(MixerHandle handle, std::uint32_t line_id, std::uint32_t count,
                                   MixerControl* controls) override;
    MMRESULT mixerGetControlDetailsA(MixerHandle handle, std::uint32_t control_id,
                                     std::uint32_t channels, std::uint32_t* values) override;
    MMRESULT mixerSetControlDetails(MixerHandle handle, std::uint32_t control_id,
                                    std::uint32_t channels, const std::uint32_t* values) override;
    MMRESULT mixerClose(MixerHandle handle) override;

    std::uint64_t lost_input_frames() const override;
    MMRESULT input_frames_at(WaveInHandle handle, std::chrono::steady_clock::time_point when,
                             std::uint64_t* frames) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
