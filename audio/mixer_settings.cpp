/*
 * Keeps a list of the lines of one mixer device and answers questions about them by destination
 * and source number. OpenMixer fills the list: the device's own entry first, then each destination
 * followed directly by its sources, an order that the numbering in AddLine and the text of
 * GetMixerInfo rely on. The list holds control ids, and GetControl, SetControl and GetMeter use
 * those to reach the device itself, so their values are current. Change notifications arrive
 * through NotifyWindow_ and are turned back into a line's numbers for the owner's handler. Most
 * queries answer only after SetAvailable(true).
 */
#include "audio/mixer_settings.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "audio/audio.h"

namespace audio {

namespace {

// A control id at or above this counts as "no control".
constexpr std::uint32_t kNoControl = 65535;
// Destination and Source of the device entry. As the number differs from that of destination 0,
// the first real line starts its own numbering at 0.
constexpr std::uint16_t kDeviceEntry = 65535;

// Capability bits of TMixDetails::Flags.
constexpr std::uint16_t kFlagNoMute = 0x80;
// Accompanies kFlagVolume on a line of one channel, whose single value serves both sides.
constexpr std::uint16_t kFlagMonoVolume = 0x40;
constexpr std::uint16_t kFlagVolume = 0x20;
constexpr std::uint16_t kFlagMeter = 0x10;

std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFFu); }

}  // namespace

TMixerSettings::TMixerSettings(TAudio& Audio)
    : Audio_(Audio), NotifyWindow_([this](const platform::Message& m) { MixerWndProc(m); }) {}

// Entries_ doubles as the mark of an open mixer: OpenMixer adds the device entry as soon as the
// open succeeds, so a list that is not empty means there is a handle to close.
TMixerSettings::~TMixerSettings() {
    NameList_.clear();
    if (!Entries_.empty()) Audio_.Sound().mixerClose(MixerHandle_);
    MixerHandle_ = 0;
    Entries_.clear();
    // NotifyWindow_ goes with the object; its pending notifications are dropped.
}

// Replaces any mixer opened before. False does not mean that nothing is open: when the device has
// no destinations, or a line cannot be read, the mixer stays open with the entries gathered so
// far, and the next call or the destructor closes it.
bool TMixerSettings::OpenMixer(std::int32_t DeviceID) {
    platform::SoundSystem& sound = Audio_.Sound();

    if (!Entries_.empty()) {
        sound.mixerClose(MixerHandle_);
        MixerHandle_ = 0;
        Entries_.clear();
    }

    if (sound.mixerGetNumDevs() == 0) return false;

    platform::MixerCaps caps;
    if (sound.mixerGetDevCapsA(DeviceID, &caps) != platform::MMSYSERR_NOERROR) {
        // A device that will not describe itself is still opened, with a fresh MixerCaps in place
        // of whatever the failed call left behind.
        caps = platform::MixerCaps{};
    }

    platform::MixerHandle handle = 0;
    if (sound.mixerOpen(&handle, DeviceID, NotifyWindow_.handle()) != platform::MMSYSERR_NOERROR)
        return false;
    MixerHandle_ = handle;

    // The device entry has to come first: GetMixerInfo takes the mixer's name from the front of
    // the list, and AddLine reads the last entry, so it needs a list that is not empty.
    TMixDetails device;
    device.Destination = kDeviceEntry;
    device.Source = kDeviceEntry;
    device.Name = caps.product_name;
    Entries_.push_back(std::move(device));

    if (caps.destinations == 0) return false;

    for (std::uint32_t d = 0; d < caps.destinations; ++d) {
        platform::MixerLine destination;
        destination.destination = d;
        destination.source = 0;
        if (sound.mixerGetLineInfoA(MixerHandle_, &destination,
                                    platform::MIXER_GETLINEINFOF_DESTINATION) !=
            platform::MMSYSERR_NOERROR)
            return false;
        // The destination's type is handed on to its sources too, so that each of them is marked
        // as belonging to the speaker or the recording side.
        const std::uint32_t type = destination.component_type;
        AddLine(destination, type);

        for (std::uint32_t s = 0; s < destination.connections; ++s) {
            platform::MixerLine source;
            source.destination = d;
            source.source = s;
            if (sound.mixerGetLineInfoA(MixerHandle_, &source,
                                        platform::MIXER_GETLINEINFOF_SOURCE) !=
                platform::MMSYSERR_NOERROR)
                return false;
            AddLine(source, type);
        }
    }
    return true;
}

void TMixerSettings::AddLine(const platform::MixerLine& line, std::uint32_t destination_type) {
    platform::SoundSystem& sound = Audio_.Sound();

    TMixDetails entry;
    entry.Destination = static_cast<std::uint16_t>(line.destination);
    const TMixDetails& previous = Entries_.back();
    // Numbers the lines by their order of arrival. A new destination gets Source 0 and its sources
    // 1, 2 and so on, so the source the device calls 0 is stored here as 1. Calling this out of
    // order would give two lines the same pair.
    entry.Source = previous.Destination == entry.Destination
                       ? static_cast<std::uint16_t>(previous.Source + 1)
                       : std::uint16_t{0};
    entry.Name = line.name;
    entry.Flags = kFlagNoMute;
    entry.Speakers = destination_type == platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    entry.WaveIn = destination_type == platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    // The entry joins the list before its controls are read, so a line whose controls cannot be
    // had keeps its place and the numbers after it do not shift.
    TMixDetails& e = Entries_.emplace_back(std::move(entry));

    if (line.controls == 0) return;

    std::vector<platform::MixerControl> controls(line.controls);
    if (sound.mixerGetLineControlsA(MixerHandle_, line.line_id, line.controls, controls.data()) !=
        platform::MMSYSERR_NOERROR)
        return;

    // One value per channel of the line; the entry keeps the first two.
    std::vector<std::uint32_t> values(std::max<std::uint32_t>(line.channels, 2), 0);
    for (const platform::MixerControl& control : controls) {
        // The buffer is shared by all controls of the line; clearing it keeps one control's values
        // from showing up as another's.
        std::fill(values.begin(), values.end(), 0);
        switch (control.control_type) {
            case platform::MIXERCONTROL_CONTROLTYPE_VOLUME:
                // A control that cannot be read is passed over: its id stays 65535 and the rest of
                // the class treats it as absent.
                if (sound.mixerGetControlDetailsA(MixerHandle_, control.control_id, line.channels,
                                                  values.data()) != platform::MMSYSERR_NOERROR)
                    break;
                // Where a line has several readable volume controls the last one is kept, unlike
                // mute, where the first is.
                e.VolumeID = control.control_id;
                e.LeftVolume = low16(values[0]);
                if (line.channels == 1) {
                    e.MonoVolume = true;
                    e.Flags |= kFlagMonoVolume;
                } else {
                    e.RightVolume = low16(values[1]);
                }
                e.HasControl = true;
                e.Flags |= kFlagVolume;
                break;
            case platform::MIXERCONTROL_CONTROLTYPE_MUTE:
                // Mute is read as one value for the whole line, however many channels it has.
                if (sound.mixerGetControlDetailsA(MixerHandle_, control.control_id, 1,
                                                  values.data()) != platform::MMSYSERR_NOERROR)
                    break;
                if (e.MuteID != kNoControl) break;  // the first mute control wins
                e.MuteID = control.control_id;
                e.Muted = values[0] != 0;
                e.HasControl = true;
                // The flag starts set and is cleared once a mute control is found. A stereo line
                // with volume, mute and meter ends with 0x30; a mono one with volume alone ends
                // with 0xE0.
                e.Flags &= static_cast<std::uint16_t>(~kFlagNoMute);
                break;
            case platform::MIXERCONTROL_CONTROLTYPE_PEAKMETER:
                if (sound.mixerGetControlDetailsA(MixerHandle_, control.control_id, line.channels,
                                                  values.data()) != platform::MMSYSERR_NOERROR)
                    break;
                e.MeterID = control.control_id;
                // Anything but 0 here is what tells Find that the line has a meter.
                e.MeterChannels = line.channels == 1 ? 1 : 2;
                e.Flags |= kFlagMeter;
                break;
            default:
                break;
        }
    }
}

const TMixDetails* TMixerSettings::Find(std::uint16_t Destination, std::uint16_t Source,
                                        bool withMeter) const {
    for (const TMixDetails& e : Entries_) {
        if (e.Destination != Destination || e.Source != Source) continue;
        if (withMeter && e.MeterChannels == 0) continue;
        return &e;
    }
    return nullptr;
}

// False also for an unknown pair and while the mixer is not available.
bool TMixerSettings::IsRecordingLine(std::uint16_t Destination, std::uint16_t Source) const {
    if (!Available_) return false;
    const TMixDetails* e = Find(Destination, Source, false);
    return e != nullptr && e->WaveIn;
}

// Builds a text with one row per destination, its sources listed behind it. On failure MixerName
// is empty, and Info tells why unless the mixer is merely not available.
bool TMixerSettings::GetMixerInfo(std::string& MixerName, std::string& Info) {
    MixerName.clear();
    Info.clear();
    if (!Available_) return false;

    const std::uint32_t devices = Audio_.Sound().mixerGetNumDevs();
    if (devices == 0) {
        Info = "Mixer not present";
        return false;
    }
    if (Entries_.empty()) {
        Info = "Mixer not Present";
        return false;
    }

    MixerName = Entries_.front().Name;
    Info = "Mixer devices present: " + std::to_string(devices) + ". DeviceID " +
           std::to_string(Audio_.MixerDeviceID()) + " has:";
    std::uint32_t i = 0;
    for (auto it = std::next(Entries_.begin()); it != Entries_.end(); ++it) {
        // i is the next destination expected, so an entry matches it only when it is the first of
        // its destination. For pairs (0,0), (0,1), (1,0) the first starts a row and makes i 1, the
        // second is added to that row, and the third starts the next one.
        if (it->Destination == i) {
            Info += "\r\n" + it->Name + ": ";
            ++i;
        } else {
            Info += it->Name + ", ";
        }
    }
    return true;
}

namespace {

// Places name at index, as a string list's insert does; the entry order makes every
// index the current end, and an index past it is appended rather than dropped.
void insert_at(std::vector<std::string>& list, std::size_t index, const std::string& name) {
    index = std::min(index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), name);
}

}  // namespace

// Source 0 marks a destination's own line. The device entry has 65535 there and so stays out of
// the list.
const std::vector<std::string>& TMixerSettings::GetDestinations() {
    NameList_.clear();
    if (Available_) {
        for (const TMixDetails& e : Entries_)
            if (e.Source == 0) insert_at(NameList_, e.Destination, e.Name);
    }
    return NameList_;
}

// The index in the result is the Source number, with the destination itself at 0. A line without a
// volume or mute control is therefore given an empty name instead of being left out, which would
// shift the lines after it.
const std::vector<std::string>& TMixerSettings::GetSources(std::uint16_t Destination) {
    NameList_.clear();
    if (Available_) {
        for (const TMixDetails& e : Entries_)
            if (e.Destination == Destination)
                insert_at(NameList_, e.Source, e.HasControl ? e.Name : std::string());
    }
    return NameList_;
}

void TMixerSettings::GetLineName(std::uint16_t Destination, std::uint16_t Source,
                                 std::string& Name) {
    Name.clear();
    if (!Available_) return;
    if (const TMixDetails* e = Find(Destination, Source, false)) Name = e->Name;
}

// Left and Right are written only on success. A line without a peak meter gives false, as an
// unknown one does.
bool TMixerSettings::GetMeter(std::uint16_t Destination, std::uint16_t Source, std::int32_t& Left,
                              std::int32_t& Right) {
    if (!Available_) return false;
    const TMixDetails* e = Find(Destination, Source, true);
    if (e == nullptr) return false;

    std::uint32_t values[2] = {0, 0};
    const std::uint32_t channels = std::min<std::uint32_t>(e->MeterChannels, 2);
    if (Audio_.Sound().mixerGetControlDetailsA(MixerHandle_, e->MeterID, channels, values) !=
        platform::MMSYSERR_NOERROR)
        return false;
    Left = static_cast<std::int32_t>(values[0]);
    Right = e->MeterChannels == 1 ? Left : static_cast<std::int32_t>(values[1]);
    return true;
}

// Writes only what the line has: Left and Right need a volume control, Mute a mute control, and
// without them the caller's values stay as they were although the result is true. Flags tells
// which were filled in. If the mute cannot be read, the volume has already been written.
bool TMixerSettings::GetControl(std::uint16_t Destination, std::uint16_t Source,
                                std::uint16_t& Left, std::uint16_t& Right, bool& Mute,
                                std::uint8_t& Flags) {
    if (!Available_) return false;
    const TMixDetails* e = Find(Destination, Source, false);
    if (e == nullptr) return false;

    Flags = static_cast<std::uint8_t>(e->Flags & 0xFFu);
    platform::SoundSystem& sound = Audio_.Sound();
    std::uint32_t values[2] = {0, 0};

    if (e->VolumeID < kNoControl) {
        if (sound.mixerGetControlDetailsA(MixerHandle_, e->VolumeID, e->MonoVolume ? 1 : 2,
                                          values) != platform::MMSYSERR_NOERROR) {
            Audio_.SetErrorMessage("Volume GetControlError in Mixer");
            return false;
        }
        Left = low16(values[0]);
        Right = e->MonoVolume ? Left : low16(values[1]);
    }
    if (e->MuteID < kNoControl) {
        values[0] = 0;
        if (sound.mixerGetControlDetailsA(MixerHandle_, e->MuteID, 1, values) !=
            platform::MMSYSERR_NOERROR) {
            Audio_.SetErrorMessage("Mute GetControlError in Mixer");
            return false;
        }
        Mute = values[0] != 0;
    }
    return true;
}

// Sets the volume first and then the mute, so a failure at the mute leaves the new volume in
// force. A mono line takes Left and ignores Right, and a line with neither control gives true with
// nothing done.
bool TMixerSettings::SetControl(std::uint16_t Destination, std::uint16_t Source,
                                std::uint16_t Left, std::uint16_t Right, bool Mute) {
    if (!Available_) return false;
    const TMixDetails* e = Find(Destination, Source, false);
    if (e == nullptr) return false;

    platform::SoundSystem& sound = Audio_.Sound();
    if (e->VolumeID < kNoControl) {
        const std::uint32_t values[2] = {Left, Right};
        if (sound.mixerSetControlDetails(MixerHandle_, e->VolumeID, e->MonoVolume ? 1 : 2,
                                         values) != platform::MMSYSERR_NOERROR) {
            Audio_.SetErrorMessage("Volume SetControlError in Mixer");
            return false;
        }
    }
    if (e->MuteID < kNoControl) {
        const std::uint32_t value = Mute ? 1 : 0;
        if (sound.mixerSetControlDetails(MixerHandle_, e->MuteID, 1, &value) !=
            platform::MMSYSERR_NOERROR) {
            Audio_.SetErrorMessage("Mute SetControlError in Mixer");
            return false;
        }
    }
    return true;
}

void TMixerSettings::MixerWndProc(const platform::Message& message) {
    if (message.message != platform::MM_MIXM_CONTROL_CHANGE) return;
    // A notification still queued from a mixer closed since names controls of a
    // device that is no longer enumerated.
    if (Entries_.empty() || message.wparam != MixerHandle_) return;
    if (!Available_ || !Audio_.OnMixerChange) return;

    // The message names only the control, so the line is found by searching for its id. Meter ids
    // are not looked at: changes are reported for volume and mute alone.
    const auto control_id = static_cast<std::uint32_t>(message.lparam);
    for (const TMixDetails& e : Entries_) {
        if (e.VolumeID == control_id || e.MuteID == control_id) {
            // The handler may select another device, which replaces the entries.
            const std::uint16_t destination = e.Destination;
            const std::uint16_t source = e.Source;
            Audio_.OnMixerChange(*this, destination, source);
            return;
        }
    }
}

}  // namespace audio
