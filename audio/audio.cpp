#include "audio/audio.h"

#include "audio/mixer_settings.h"
#include "audio/player.h"
#include "audio/recorder.h"

namespace audio {
namespace {
constexpr const char* kVersion = "4.1 (32bit)";
constexpr std::uint32_t kFormatRecordSize = 18;
}  // namespace

struct TAudio::Impl {
    explicit Impl(platform::SoundSystem& s) : sound(s) {}
    platform::SoundSystem& sound;
    void* owner = nullptr;
    std::string version = kVersion;
    std::int32_t audio_device_id = platform::WAVE_MAPPER;
    bool separate_ctrls = false;
    std::unique_ptr<TRecorder> recorder;
    std::unique_ptr<TPlayer> player;
    std::unique_ptr<platform::HiddenWindow> window;
    std::uint32_t format_record_size = 0;
    std::int32_t mixer_device_id = 0;
    std::unique_ptr<TMixerSettings> mixer;
    bool mixer_put_off = false;  // construction's OpenMixer has not run yet
    std::string error_message;

    // Runs construction's OpenMixer if it was put off.
    void open_put_off_mixer() {
        if (!mixer_put_off) return;
        mixer_put_off = false;
        if (mixer->OpenMixer(mixer_device_id)) mixer->SetAvailable(true);
    }
};

TAudio::TAudio(platform::SoundSystem& sound, void* owner, MixerOpening mixer_opening)
    : OnMixerChange([this] { impl_->open_put_off_mixer(); }), impl_(std::make_unique<Impl>(sound)) {
    impl_->owner = owner;
    impl_->recorder = std::make_unique<TRecorder>(*this);
    impl_->player = std::make_unique<TPlayer>(*this);
    impl_->window = std::make_unique<platform::HiddenWindow>([this](const platform::Message& m) {
        switch (m.message) {
        case platform::MM_WOM_OPEN:
        case platform::MM_WOM_CLOSE:
        case platform::MM_WOM_DONE:
            impl_->player->HandleNotification(m);
            break;
        case platform::MM_WIM_OPEN:
        case platform::MM_WIM_CLOSE:
        case platform::MM_WIM_DATA:
            impl_->recorder->HandleNotification(m);
            break;
        case platform::WM_QUERYENDSESSION:
            // A recording in progress must end with a finished file.
            impl_->player->Stop();
            impl_->recorder->Stop();
            break;
        default:
            break;
        }
    });
    impl_->format_record_size = kFormatRecordSize;
    impl_->mixer = std::make_unique<TMixerSettings>(*this);
    // OpenMixer leaves no text in ErrorMessage and nothing reaches the mixer before its
    // first use, so it can wait for that use when the program asks (see Mixer()).
    impl_->mixer_put_off = true;
    if (mixer_opening == MixerOpening::at_construction) impl_->open_put_off_mixer();
    impl_->error_message.clear();
    if (sound.wave_in_exists(0) && impl_->recorder->AllocateBuffers() && sound.wave_out_exists(0))
        impl_->player->AllocateBuffers();
}

TAudio::~TAudio() {
    impl_->player->Stop();
    // The owner may be half destroyed by now: the recording's last block still reaches
    // the file, but no handler of the owner runs any more.
    OnRecord = nullptr;
    impl_->recorder->Stop();
    impl_->mixer.reset();
    impl_->recorder->ReleaseBuffers();
    impl_->recorder.reset();
    impl_->player->ReleaseBuffers();
    impl_->player.reset();
    impl_->window.reset();
}

const std::string& TAudio::Version() const { return impl_->version; }
void TAudio::SetVersion(const std::string&) { impl_->version = kVersion; }

std::int32_t TAudio::AudioDeviceID() const { return impl_->audio_device_id; }

void TAudio::SetAudioDeviceID(std::int32_t value) {
    if (value == impl_->audio_device_id) return;
    // Numbers from 10 up are the programs' way of asking for the wave mapper.
    impl_->audio_device_id = value <= 9 ? value : platform::WAVE_MAPPER;
    impl_->recorder->ReleaseBuffers();
    impl_->recorder->AllocateBuffers();
    impl_->player->ReleaseBuffers();
    impl_->player->AllocateBuffers();
}

std::int32_t TAudio::MixerDeviceID() const { return impl_->mixer_device_id; }

void TAudio::SetMixerDeviceID(std::int32_t value) {
    if (value == impl_->mixer_device_id) return;
    // Available keeps what the first open gave when this one fails.
    impl_->open_put_off_mixer();
    impl_->mixer_device_id = value;
    if (impl_->mixer->OpenMixer(value)) impl_->mixer->SetAvailable(true);
}

bool TAudio::SeparateCtrls() const { return impl_->separate_ctrls; }
void TAudio::SetSeparateCtrls(bool value) { impl_->separate_ctrls = value; }

TRecorder& TAudio::Recorder() { return *impl_->recorder; }
TPlayer& TAudio::Player() { return *impl_->player; }
TMixerSettings& TAudio::Mixer() {
    impl_->open_put_off_mixer();
    return *impl_->mixer;
}

const std::string& TAudio::ErrorMessage() const { return impl_->error_message; }
void TAudio::SetErrorMessage(std::string text) { impl_->error_message = std::move(text); }

platform::SoundSystem& TAudio::Sound() const { return impl_->sound; }
platform::WindowHandle TAudio::ComponentWindow() const { return impl_->window->handle(); }

bool TAudio::DescribeDevice(std::string& Name, std::string& Description) {
    using namespace platform;
    Name.clear();
    Description.clear();
    SoundSystem& sound = impl_->sound;
    const std::int32_t id = impl_->audio_device_id;
    // The device recorded from is the wave-in device of this id; capture and playback
    // devices differ on Linux, so a wave-out device of the id need not exist, nor be
    // the same device (its name would name the speakers).
    const bool in_range = id < 0 || sound.wave_in_exists(static_cast<std::uint32_t>(id));
    if (!in_range) {
        SetErrorMessage("No waveform device available");
        return false;
    }
    WaveInCaps caps;
    MMRESULT r = sound.waveInGetDevCapsA(id, &caps);
    if (r != MMSYSERR_NOERROR) {
        SetErrorMessage(" " + sound.waveInGetErrorTextA(r));
        return false;
    }
    Name = caps.product_name;
    // The playback controls, where a wave-out device of the id exists to have them.
    const bool playback = id < 0 || sound.wave_out_exists(static_cast<std::uint32_t>(id));
    WaveOutCaps out_caps;
    if (playback && sound.waveOutGetDevCapsA(id, &out_caps) != MMSYSERR_NOERROR) out_caps = {};

    const std::uint32_t F = caps.formats;
    const std::uint32_t S = out_caps.support;
    std::string& d = Description;
    if (F & WAVE_FORMAT_1M08) d += "11.025";
    if (F & WAVE_FORMAT_2M08) d += "/22.05";
    if (F & WAVE_FORMAT_4M08) d += "/44.1";
    d += " kHz, ";
    if (F & WAVE_FORMAT_1M08) d += "Mono";
    if (F & WAVE_FORMAT_1S08) d += "/Stereo";
    if (F & WAVE_FORMAT_1M08) d += ", 8";
    if (F & WAVE_FORMAT_1M16) d += "/16";
    d += "-bit, Playback Controls: ";
    if (S & WAVECAPS_LRVOLUME)
        d += "Separate L/R Volume";
    else if (S & WAVECAPS_VOLUME)
        d += "Volume";

    // Volume probe: a value written must read back, else the driver ignores it.
    TPlayer& player = *impl_->player;
    if (playback) {
        std::uint16_t left = 0, right = 0, left2 = 0, right2 = 0;
        player.GetVolume(left, right);
        const auto probe_left = static_cast<std::uint16_t>((left + 10u) % 65535u);
        const auto probe_right = static_cast<std::uint16_t>((right + 10u) % 65535u);
        player.SetVolume(probe_left, probe_right);
        player.GetVolume(left2, right2);
        player.SetVolume(left, right);
        if (left2 != probe_left || right2 != probe_right) d += " (not controllable with this DeviceID driver)";
    }
    if (S & WAVECAPS_PITCH) d += ", Pitch";
    if (S & WAVECAPS_PLAYBACKRATE) d += ", Rate";
    if (S & WAVECAPS_SYNC) d += ", Synchronous Device";

    // Duplex probe: can the output be open while the input is?
    TRecorder& recorder = *impl_->recorder;
    recorder.SetProbing(true);
    recorder.Close();
    bool both = player.Open();
    if (both) both = recorder.Open();
    if (both && player.IsOpen() && recorder.IsOpen())
        d.insert(0, "Full-duplex support, ");
    else
        d.insert(0, "Half-duplex support, ");
    recorder.Close();
    recorder.SetProbing(false);
    post(player.CloseWindow(), MM_WOM_CLOSE, player.DeviceHandle(), 0);
    return true;
}

}  // namespace audio
