/*
 * Turns the simple elements of an ALSA mixer into destinations, lines and numbered controls, and
 * moves values between ALSA's raw ranges and 16-bit volumes and mute flags. build_mixer_model
 * sorts the elements by direction, and Builder numbers them and looks for the raw control elements
 * behind each one. Reads and writes go through those raw elements where they were found and
 * through the simple element calls otherwise. A control's id is its position in the model's list,
 * so that list must keep its order once built.
 */
#include "platform/alsa/mixer_lines.h"

#include <cerrno>
#include <cstring>

#include "platform/sound.h"

namespace platform::alsa {
namespace {

bool has_playback(snd_mixer_elem_t* e) {
    return snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e);
}

bool has_capture(snd_mixer_elem_t* e) {
    return snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e);
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The first match wins and case counts, so the order of the tests matters: "Digital Mic" is a
// microphone, not a digital input.
std::uint32_t source_type(const std::string& name) {
    if (contains(name, "Mic")) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (contains(name, "CD")) return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    if (contains(name, "Line")) return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (contains(name, "PCM") || contains(name, "Wave")) return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    if (contains(name, "Aux")) return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
    if (contains(name, "IEC958") || contains(name, "Digital") || contains(name, "SPDIF"))
        return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
    return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

std::string element_name(snd_mixer_elem_t* e) {
    std::string name = snd_mixer_selem_get_name(e);
    const unsigned index = snd_mixer_selem_get_index(e);
    // Elements may share a name and differ by index: "Mic" with index 0 stays "Mic", with index 1
    // it becomes "Mic 1".
    if (index > 0) name += " " + std::to_string(index);
    return name;
}

bool is_mono(snd_mixer_elem_t* e, bool capture) {
    return capture ? snd_mixer_selem_is_capture_mono(e) : snd_mixer_selem_is_playback_mono(e);
}

class Builder {
public:
    Builder(MixerModel& model, snd_mixer_t* mixer, const std::string& control)
        : model_(model), mixer_(mixer), control_(control) {}

    MixerLineModel line(snd_mixer_elem_t* e, bool capture, std::uint32_t type, std::string name) {
        MixerLineModel l;
        // Ids start at 1 and run on across destinations. A destination built first with three
        // sources has id 1, its sources 2 to 4, and the next destination 5.
        l.line_id = next_line_++;
        l.component_type = type;
        l.name = std::move(name);
        l.elem = e;
        l.capture = capture;
        // A destination without a main element still gets an id and a name, but no controls.
        if (!e) return l;
        l.channels = is_mono(e, capture) ? 1 : 2;
        const bool volume = capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e);
        const bool sw = capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e);
        // The lookup gives raw elements for all the volumes and switches of the element or for
        // none, so both kinds of control on a line start from the same choice.
        const std::optional<ElementCtls> ctls = find_element_ctls(mixer_, control_, e);
        const int dir = capture ? 1 : 0;
        if (volume)
            l.controls.push_back(control(e, capture, MIXERCONTROL_CONTROLTYPE_VOLUME, l.channels,
                                         ctls ? ctls->volume[dir] : nullptr));
        if (sw)
            l.controls.push_back(control(e, capture, MIXERCONTROL_CONTROLTYPE_MUTE, l.channels,
                                         ctls ? ctls->sw[dir] : nullptr));
        return l;
    }

private:
    std::uint32_t control(snd_mixer_elem_t* e, bool capture, std::uint32_t type, std::uint32_t channels,
                          snd_hctl_elem_t* ctl) {
        MixerControlModel c;
        // The id is the position the control is about to take, plus one, which leaves 0 free as an
        // invalid id; MixerModel::control subtracts the one again.
        c.control_id = static_cast<std::uint32_t>(model_.controls.size() + 1);
        c.control_type = type;
        c.elem = e;
        c.capture = capture;
        c.channels = channels;
        if (ctl) use_ctl(c, ctl);
        // Seeds the last value so that the first event does not report an old setting as a change.
        // It comes after use_ctl so that later comparisons read by the same path.
        read_raw(c, c.last);
        model_.controls.push_back(c);
        return c.control_id;
    }

    MixerModel& model_;
    snd_mixer_t* mixer_;
    const std::string& control_;
    std::uint32_t next_line_ = 1;
};

void add_destination(MixerModel& model, Builder& b, const std::vector<snd_mixer_elem_t*>& elems,
                     bool capture, const char* main_name, const char* fallback_name,
                     std::uint32_t type) {
    // A direction without elements gets no destination at all, so on a capture-only card the
    // recording destination has index 0.
    if (elems.empty()) return;
    // The main element needs the exact name and index 0. Without one, the line takes the fallback
    // name and every element of the direction becomes a source.
    snd_mixer_elem_t* main = nullptr;
    for (auto* e : elems)
        if (!main && std::strcmp(snd_mixer_selem_get_name(e), main_name) == 0 && snd_mixer_selem_get_index(e) == 0)
            main = e;
    MixerDestinationModel d;
    // Built before the sources so that the destination's line id comes ahead of theirs.
    d.line = b.line(main, capture, type, main ? main_name : fallback_name);
    for (auto* e : elems) {
        if (e == main) continue;
        const std::string name = element_name(e);
        d.sources.push_back(b.line(e, capture, source_type(name), name));
    }
    model.destinations.push_back(std::move(d));
}

using GetVolume = int (*)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
using GetRange = int (*)(snd_mixer_elem_t*, long*, long*);
using GetSwitch = int (*)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int*);

}  // namespace

const MixerLineModel* MixerModel::line(std::uint32_t line_id) const {
    for (const auto& d : destinations) {
        if (d.line.line_id == line_id) return &d.line;
        for (const auto& s : d.sources)
            if (s.line_id == line_id) return &s;
    }
    return nullptr;
}

// Valid ids run from 1 to the number of controls; others give null. The pointer leads into the
// model's vector and holds as long as no controls are added.
MixerControlModel* MixerModel::control(std::uint32_t control_id) {
    if (control_id == 0 || control_id > controls.size()) return nullptr;
    return &controls[control_id - 1];
}

namespace {

// The control element of that name suffix, or of the name the simple element shares
// between both directions ("Master Volume"), when `fits` its info.
template <class Fits>
snd_hctl_elem_t* find_ctl(snd_hctl_t* hctl, snd_mixer_elem_t* e, const char* direction, const char* kind,
                          Fits fits) {
    const std::string name = snd_mixer_selem_get_name(e);
    // For "Master" in the playback direction the volume names tried are "Master Playback Volume",
    // then "Master Volume".
    const std::string names[] = {name + " " + direction + " " + kind, name + " " + kind};
    snd_ctl_elem_id_t* id = nullptr;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    for (const std::string& n : names) {
        snd_ctl_elem_id_clear(id);
        snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id, n.c_str());
        snd_ctl_elem_id_set_index(id, snd_mixer_selem_get_index(e));
        snd_hctl_elem_t* h = snd_hctl_find_elem(hctl, id);
        if (!h) continue;
        // An element that exists but does not fit ends the search; the shared name is tried only
        // when the first name is not found.
        if (snd_hctl_elem_info(h, info) < 0 || !snd_ctl_elem_info_is_readable(info) ||
            !snd_ctl_elem_info_is_writable(info) || !fits(info))
            return nullptr;
        return h;
    }
    return nullptr;
}

}  // namespace

// All or nothing: if any volume or switch of the element, in either direction, has no fitting raw
// element, the result is empty and the callers stay with the simple element calls.
std::optional<ElementCtls> find_element_ctls(snd_mixer_t* mixer, const std::string& control,
                                             snd_mixer_elem_t* e) {
    snd_hctl_t* hctl = nullptr;
    if (control.empty() || snd_mixer_get_hctl(mixer, control.c_str(), &hctl) < 0 || !hctl) return std::nullopt;
    ElementCtls out;
    // Index 0 is playback and 1 is capture, both in ElementCtls and in Builder::line.
    for (int dir = 0; dir < 2; ++dir) {
        const bool capture = dir == 1;
        const char* direction = capture ? "Capture" : "Playback";
        if (capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e)) {
            long min = 0, max = 0;
            GetRange range = capture ? snd_mixer_selem_get_capture_volume_range : snd_mixer_selem_get_playback_volume_range;
            if (range(e, &min, &max) < 0) return std::nullopt;
            const unsigned values = is_mono(e, capture) ? 1 : 2;
            // The limits must agree because raw values are later scaled with the simple element's
            // range: a raw 0 to 127 read against 0 to 31 would give wrong levels. The count must
            // agree because at most two values are handled, so an eight-channel volume is turned
            // down here.
            out.volume[dir] = find_ctl(hctl, e, direction, "Volume", [&](const snd_ctl_elem_info_t* info) {
                return snd_ctl_elem_info_get_type(info) == SND_CTL_ELEM_TYPE_INTEGER &&
                       snd_ctl_elem_info_get_count(info) == values && snd_ctl_elem_info_get_min(info) == min &&
                       snd_ctl_elem_info_get_max(info) == max;
            });
            if (!out.volume[dir]) return std::nullopt;
        }
        if (capture ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e)) {
            out.sw[dir] = find_ctl(hctl, e, direction, "Switch", [](const snd_ctl_elem_info_t* info) {
                return snd_ctl_elem_info_get_type(info) == SND_CTL_ELEM_TYPE_BOOLEAN &&
                       snd_ctl_elem_info_get_count(info) >= 1 && snd_ctl_elem_info_get_count(info) <= 2;
            });
            if (!out.sw[dir]) return std::nullopt;
        }
    }
    return out;
}

void use_ctl(MixerControlModel& c, snd_hctl_elem_t* ctl) {
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    // On failure the control is left unchanged, without this raw element.
    if (snd_hctl_elem_info(ctl, info) < 0) return;
    c.ctl = ctl;
    c.ctl_values = snd_ctl_elem_info_get_count(info);
}

MixerModel build_mixer_model(snd_mixer_t* mixer, const std::string& control) {
    std::vector<snd_mixer_elem_t*> playback, capture;
    // An element with both directions goes into both lists and so gets a line under each
    // destination. Sources keep the mixer's own order.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        if (has_playback(e)) playback.push_back(e);
        if (has_capture(e)) capture.push_back(e);
    }
    MixerModel model;
    Builder b(model, mixer, control);
    add_destination(model, b, playback, false, "Master", "Speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    add_destination(model, b, capture, true, "Capture", "Recording", MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    return model;
}

// Maps min to 0 and max to 65535, rounding to nearest and clamping values outside the range. For
// 16 in 0 to 31: (16 * 65535 + 15) / 31 = 33825. The 64-bit product keeps wide ranges from
// overflowing where long has 32 bits. An empty range cannot be divided by, so it yields just the
// two end values.
std::uint32_t scale_to_16(long raw, long min, long max) {
    if (max <= min) return raw > min ? 65535u : 0u;
    if (raw <= min) return 0;
    if (raw >= max) return 65535;
    const long long span = static_cast<long long>(max) - min;
    return static_cast<std::uint32_t>(((static_cast<long long>(raw) - min) * 65535 + span / 2) / span);
}

// The reverse, again rounded to nearest: 33825 in 0 to 31 gives (33825 * 31 + 32767) / 65535 = 16,
// the step it came from. Only the low 16 bits count, so 65536 acts as 0.
long scale_from_16(std::uint32_t value, long min, long max) {
    if (max <= min) return min;
    const long long span = static_cast<long long>(max) - min;
    return static_cast<long>(min + (static_cast<long long>(value & 0xFFFF) * span + 32767) / 65535);
}

namespace {

// The first two values of a control element (the second as the first when it has one).
int read_ctl(const MixerControlModel& c, long& first, long& second) {
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    // On failure both outputs keep what the caller put there.
    if (const int err = snd_hctl_elem_read(c.ctl, value); err < 0) return err;
    const bool boolean = c.control_type != MIXERCONTROL_CONTROLTYPE_VOLUME;
    auto get = [&](unsigned i) {
        return boolean ? long{snd_ctl_elem_value_get_boolean(value, i)} : snd_ctl_elem_value_get_integer(value, i);
    };
    first = get(0);
    second = c.ctl_values > 1 ? get(1) : first;
    return 0;
}

// Writes every value of a control element at once: `first`, then `second`.
int write_ctl(const MixerControlModel& c, long first, long second) {
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    // A failed read ends the call before anything is written.
    if (const int err = snd_hctl_elem_read(c.ctl, value); err < 0) return err;
    for (unsigned i = 0; i < c.ctl_values; ++i) {
        const long v = i == 0 ? first : second;
        if (c.control_type == MIXERCONTROL_CONTROLTYPE_VOLUME) snd_ctl_elem_value_set_integer(value, i, v);
        else snd_ctl_elem_value_set_boolean(value, i, v);
    }
    // ALSA returns a positive number when the write changed the value, so success is brought down
    // to 0 for callers.
    const int err = snd_hctl_elem_write(c.ctl, value);
    return err < 0 ? err : 0;
}

}  // namespace

// Gives unscaled values for change detection. Slots that do not apply stay 0: the second one for
// mono volumes and mutes, both once the element is gone.
void read_raw(const MixerControlModel& c, long (&raw)[2]) {
    raw[0] = raw[1] = 0;
    if (!c.elem) return;
    if (c.ctl) {
        long second = 0;
        read_ctl(c, raw[0], second);
        if (c.control_type == MIXERCONTROL_CONTROLTYPE_VOLUME && c.channels > 1) raw[1] = second;
        return;
    }
    if (c.control_type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
        GetVolume get = c.capture ? snd_mixer_selem_get_capture_volume : snd_mixer_selem_get_playback_volume;
        get(c.elem, SND_MIXER_SCHN_FRONT_LEFT, &raw[0]);
        if (c.channels > 1) get(c.elem, SND_MIXER_SCHN_FRONT_RIGHT, &raw[1]);
    } else {
        GetSwitch get = c.capture ? snd_mixer_selem_get_capture_switch : snd_mixer_selem_get_playback_switch;
        int on = 0;
        get(c.elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
        raw[0] = on;
    }
}

int read_control(const MixerControlModel& c, std::uint32_t channels, std::uint32_t* values) {
    if (!c.elem) return -ENODEV;
    if (channels == 0) return -EINVAL;
    if (c.control_type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
        GetVolume get = c.capture ? snd_mixer_selem_get_capture_volume : snd_mixer_selem_get_playback_volume;
        GetRange range = c.capture ? snd_mixer_selem_get_capture_volume_range : snd_mixer_selem_get_playback_volume_range;
        long min = 0, max = 0, left = 0, right = 0;
        int err = range(c.elem, &min, &max);
        if (err < 0) return err;
        // snd_hctl_elem_read asks the control device itself, while the simple element calls answer
        // from values that are refreshed when events are handled.
        if (c.ctl) {
            if ((err = read_ctl(c, left, right)) < 0) return err;
        } else {
            if ((err = get(c.elem, SND_MIXER_SCHN_FRONT_LEFT, &left)) < 0) return err;
            // A mono element answers for both sides.
            right = left;
            if (c.channels > 1 && (err = get(c.elem, SND_MIXER_SCHN_FRONT_RIGHT, &right)) < 0) return err;
        }
        values[0] = scale_to_16(left, min, max);
        // The second entry and those after it get the right level; a caller asking for one channel
        // gets the left one alone.
        for (std::uint32_t i = 1; i < channels; ++i) values[i] = scale_to_16(right, min, max);
        return 0;
    }
    int on = 0;
    if (c.ctl) {
        long first = 0, second = 0;
        if (const int err = read_ctl(c, first, second); err < 0) return err;
        on = first != 0;
    } else {
        GetSwitch get = c.capture ? snd_mixer_selem_get_capture_switch : snd_mixer_selem_get_playback_switch;
        if (const int err = get(c.elem, SND_MIXER_SCHN_FRONT_LEFT, &on); err < 0) return err;
    }
    // ALSA's switch says whether sound passes and the mute control says the opposite, so a switch
    // at 1 reads as 0, on every channel asked for.
    for (std::uint32_t i = 0; i < channels; ++i) values[i] = on ? 0 : 1;
    return 0;
}

// A volume takes its left level from values[0] and its right one from values[1]; further entries
// are ignored. With one channel given, values[1] is not read and both sides get the same level.
int write_control(const MixerControlModel& c, std::uint32_t channels, const std::uint32_t* values) {
    if (!c.elem) return -ENODEV;
    if (channels == 0) return -EINVAL;
    if (c.control_type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
        GetRange range = c.capture ? snd_mixer_selem_get_capture_volume_range : snd_mixer_selem_get_playback_volume_range;
        long min = 0, max = 0;
        int err = range(c.elem, &min, &max);
        if (err < 0) return err;
        const long left = scale_from_16(values[0], min, max);
        if (c.ctl) return write_ctl(c, left, channels == 1 ? left : scale_from_16(values[1], min, max));
        // A mono element uses the left level even when the caller gives two.
        if (channels == 1 || c.channels == 1)
            return c.capture ? snd_mixer_selem_set_capture_volume_all(c.elem, left)
                             : snd_mixer_selem_set_playback_volume_all(c.elem, left);
        const long right = scale_from_16(values[1], min, max);
        auto set = c.capture ? snd_mixer_selem_set_capture_volume : snd_mixer_selem_set_playback_volume;
        // The sides are set one after the other here, so if the right one fails the left one has
        // already changed.
        if ((err = set(c.elem, SND_MIXER_SCHN_FRONT_LEFT, left)) < 0) return err;
        return set(c.elem, SND_MIXER_SCHN_FRONT_RIGHT, right);
    }
    // values[0] alone decides a mute, for all channels: any nonzero value turns the switch off,
    // and 0 turns it on.
    const int on = values[0] ? 0 : 1;
    if (c.ctl) return write_ctl(c, on, on);
    return c.capture ? snd_mixer_selem_set_capture_switch_all(c.elem, on)
                     : snd_mixer_selem_set_playback_switch_all(c.elem, on);
}

}  // namespace platform::alsa
