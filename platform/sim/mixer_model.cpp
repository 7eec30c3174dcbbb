/*
 * Builds a mixer's lines and controls from its description, then serves lookups, reads, writes and
 * the recording gain from them. The controls of all lines sit in one list, numbered while the
 * lines are built; a line keeps only ids, which find() resolves. set() stores the values that
 * capture_gain() later multiplies, and a meter reads the peak left by set_recorded_peak(). Nothing
 * here locks, so callers that share a mixer between threads must hold their own mutex.
 */
#include "platform/sim/mixer_model.h"

#include <algorithm>

namespace platform::sim {

namespace {

std::uint32_t type_of(ControlKind kind) {
    switch (kind) {
    case ControlKind::volume: return MIXERCONTROL_CONTROLTYPE_VOLUME;
    case ControlKind::mute: return MIXERCONTROL_CONTROLTYPE_MUTE;
    case ControlKind::meter: return MIXERCONTROL_CONTROLTYPE_PEAKMETER;
    }
    return 0;
}

// Line ids: destination d is d; source s of destination d is (s + 1) << 16 | d.
std::uint32_t source_line_id(std::uint32_t d, std::uint32_t s) { return ((s + 1) << 16) | d; }

}  // namespace

// The recording destination is found in a pass of its own, because make_line() must already know
// whether a line's meters follow the recorded peak. Control ids follow the build order: a
// destination's own controls first, then those of its sources.
MixerModel::MixerModel(const MixerDesc& desc) : name_(desc.name) {
    for (std::uint32_t d = 0; d < desc.destinations.size(); ++d) {
        if (recording_ < 0 &&
            desc.destinations[d].component_type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            recording_ = int(d);
    }
    for (std::uint32_t d = 0; d < desc.destinations.size(); ++d) {
        const LineDesc& dd = desc.destinations[d];
        const bool records = int(d) == recording_;
        Destination dest;
        dest.line = make_line(dd, d, d, records);
        dest.line.connections = std::uint32_t(dd.sources.size());
        for (std::uint32_t s = 0; s < dd.sources.size(); ++s)
            dest.sources.push_back(make_line(dd.sources[s], source_line_id(d, s), d, records));
        destinations_.push_back(std::move(dest));
    }
}

// Appends the line's controls to controls_ and numbers them from 1, so the third control built
// gets id 3 and sits at controls_[2]. That list must only grow, or ids would point at the wrong
// control. connections stays 0 unless the constructor sets it for a destination.
MixerModel::Line MixerModel::make_line(const LineDesc& desc, std::uint32_t id,
                                       std::uint32_t destination, bool records) {
    Line line;
    line.id = id;
    line.destination = destination;
    line.component_type = desc.component_type;
    line.channels = desc.channels;
    line.name = desc.name;
    line.fail_line_info = desc.fail_line_info;
    line.fail_controls = desc.fail_controls;
    for (const ControlDesc& cd : desc.controls) {
        Control c;
        c.id = std::uint32_t(controls_.size() + 1);
        c.kind = cd.kind;
        // A mute has one value for the whole line. Other controls have one or two channels: 0 in
        // the description becomes 1, and 6 becomes 2.
        c.channels = cd.kind == ControlKind::mute ? 1 : std::clamp<std::uint32_t>(desc.channels, 1, 2);
        c.records = cd.kind == ControlKind::meter && records;
        if (cd.kind == ControlKind::volume) {
            c.value = {std::min<std::uint32_t>(cd.left, 65535), std::min<std::uint32_t>(cd.right, 65535)};
            // A one-channel control keeps both slots equal, so readers may use either without
            // asking for the channel count.
            if (c.channels == 1) c.value[1] = c.value[0];
        } else if (cd.kind == ControlKind::mute) {
            c.value = {cd.left ? 1u : 0u, cd.left ? 1u : 0u};
        }
        line.controls.push_back(c.id);
        controls_.push_back(c);
    }
    return line;
}

const MixerModel::Line* MixerModel::destination(std::uint32_t d) const {
    return d < destinations_.size() ? &destinations_[d].line : nullptr;
}

const MixerModel::Line* MixerModel::source(std::uint32_t d, std::uint32_t s) const {
    if (d >= destinations_.size() || s >= destinations_[d].sources.size()) return nullptr;
    return &destinations_[d].sources[s];
}

// Undoes source_line_id(): 0x00020001 has low half 1 and high half 2, so it is source 1 of
// destination 1. A high half of 0 means the destination itself, which is why sources are stored
// plus one.
const MixerModel::Line* MixerModel::line(std::uint32_t line_id) const {
    const std::uint32_t d = line_id & 0xFFFF;
    const std::uint32_t s = line_id >> 16;
    return s == 0 ? destination(d) : source(d, s - 1);
}

// Id 0 is refused before the subtraction, which would otherwise wrap to a huge index.
const MixerModel::Control* MixerModel::find(std::uint32_t control_id) const {
    if (control_id == 0 || control_id > controls_.size()) return nullptr;
    return &controls_[control_id - 1];
}

MixerModel::Control* MixerModel::find(std::uint32_t control_id) {
    if (control_id == 0 || control_id > controls_.size()) return nullptr;
    return &controls_[control_id - 1];
}

std::uint32_t MixerModel::control_type(std::uint32_t control_id) const {
    const Control* c = find(control_id);
    return c ? type_of(c->kind) : 0;
}

MMRESULT MixerModel::get(std::uint32_t control_id, std::uint32_t channels,
                         std::uint32_t* values) const {
    const Control* c = find(control_id);
    if (!c) return MIXERR_INVALCONTROL;
    if (channels == 0 || !values) return MMSYSERR_INVALPARAM;
    std::array<std::uint32_t, 2> v = c->value;
    // A meter's stored value is never used; the reading is made from the peak at the moment of the
    // call. The peak is signed, so a negative one comes back as its two's complement bit pattern.
    if (c->kind == ControlKind::meter) {
        const Peak p = c->records ? peak_ : Peak{};
        v = {std::uint32_t(p.left), std::uint32_t(c->channels == 1 ? p.left : p.right)};
    }
    // Requests beyond two channels repeat the right value: three channels give left, right, right.
    for (std::uint32_t i = 0; i < channels; ++i) values[i] = v[std::min<std::uint32_t>(i, 1)];
    return MMSYSERR_NOERROR;
}

// Values above 65535 are clamped, and a mute takes any nonzero first value as on. With channels =
// 1 the one value goes to both sides, so {70000} on a stereo volume stores 65535 twice. On every
// error the control is untouched and changed is false.
MMRESULT MixerModel::set(std::uint32_t control_id, std::uint32_t channels,
                         const std::uint32_t* values, bool& changed) {
    changed = false;
    Control* c = find(control_id);
    if (!c) return MIXERR_INVALCONTROL;
    if (channels == 0 || !values) return MMSYSERR_INVALPARAM;
    if (c->kind == ControlKind::meter) return MMSYSERR_NOTSUPPORTED;
    const auto before = c->value;
    if (c->kind == ControlKind::mute) {
        c->value[0] = c->value[1] = values[0] ? 1 : 0;
    } else {
        const std::uint32_t left = std::min<std::uint32_t>(values[0], 65535);
        const std::uint32_t right = channels >= 2 ? std::min<std::uint32_t>(values[1], 65535) : left;
        c->value = {left, c->channels == 1 ? left : right};
    }
    // Compared after clamping, so writing 70000 to a control already at 65535 is no change.
    changed = c->value != before;
    return MMSYSERR_NOERROR;
}

// Starts from a gain of 1.0, which stands when the line has no volume control. Only the first mute
// is looked at; later ones are ignored even when on.
Gain MixerModel::line_gain(const Line& line, bool& has) const {
    Gain g;
    bool have_mute = false;
    has = false;
    for (std::uint32_t id : line.controls) {
        const Control& c = *find(id);
        if (c.kind == ControlKind::volume) {
            g = {c.value[0] / 65535.0, c.value[1] / 65535.0};
            has = true;
        } else if (c.kind == ControlKind::mute && !have_mute) {
            have_mute = true;
            has = true;
            // Returning here keeps a volume control listed after the mute from replacing the zero.
            if (c.value[0]) return Gain{0.0, 0.0};
        }
    }
    // A muted line returned above; the volume found last stands.
    return g;
}

// The source factors are combined by taking the larger one per channel, not by adding. With the
// destination at 0.5 and sources at 0.25 and 0 (muted), the result is 0.5 x 0.25 = 0.125.
Gain MixerModel::capture_gain() const {
    if (recording_ < 0) return {};
    const Destination& dest = destinations_[std::size_t(recording_)];
    bool has = false;
    const Gain d = line_gain(dest.line, has);
    Gain s{0.0, 0.0};
    bool any = false;
    for (const Line& src : dest.sources) {
        const Gain g = line_gain(src, has);
        // line_gain() sets has anew for each line, so the destination's result does not leak into
        // this test.
        if (!has) continue;
        any = true;
        s.left = std::max(s.left, g.left);
        s.right = std::max(s.right, g.right);
    }
    // Tells sources without volume or mute, which pass the signal at 1.0, from sources that are
    // all muted, which leave s at zero.
    if (!any) s = {};
    return {d.left * s.left, d.right * s.right};
}

}  // namespace platform::sim
