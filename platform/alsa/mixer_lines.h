#pragma once
// How an ALSA mixer's simple elements become destinations, source lines and
// controls: a speakers destination with the playback elements, a recording
// destination with the capture elements. Volumes are scaled linearly between an
// element's range and 0..65535; a switch is a mute control with inverted sense.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::alsa {

struct MixerLineModel {
    std::uint32_t line_id = 0;
    std::uint32_t component_type = 0;
    std::uint32_t channels = 1;
    std::string name;
    snd_mixer_elem_t* elem = nullptr;  // null for a destination without its own element
    bool capture = false;
    std::vector<std::uint32_t> controls;  // control ids
};

struct MixerDestinationModel {
    MixerLineModel line;
    std::vector<MixerLineModel> sources;
};

struct MixerControlModel {
    std::uint32_t control_id = 0;
    std::uint32_t control_type = 0;  // MIXERCONTROL_CONTROLTYPE_VOLUME or _MUTE
    snd_mixer_elem_t* elem = nullptr;  // null once the element is gone
    // The control element behind it, read and written whole (see find_element_ctls),
    // with its number of values; null: through the simple element.
    snd_hctl_elem_t* ctl = nullptr;
    unsigned ctl_values = 0;
    bool capture = false;
    std::uint32_t channels = 1;  // of its line
    long last[2] = {0, 0};       // raw values last seen, to tell which control changed
};

struct MixerModel {
    std::vector<MixerDestinationModel> destinations;
    std::vector<MixerControlModel> controls;  // control id k is controls[k - 1]

    const MixerLineModel* line(std::uint32_t line_id) const;
    MixerControlModel* control(std::uint32_t control_id);
};

// Builds the lines of a loaded mixer, opened on the control device `control` (empty:
// volumes go through the simple elements only). Ids are stable for the same elements
// and unique within the mixer.
MixerModel build_mixer_model(snd_mixer_t* mixer, const std::string& control = {});

// The control elements behind a simple element's volumes and switches, [0] playback and
// [1] capture. The simple element writes a stereo volume one channel at a time, and
// each write reaches the device (a sound server) as a change of its own: a program that
// watches the control may take the half-written one (new left, old right) for the last,
// and keep it. Read and written whole through the control elements, no such state
// arises. All or nothing: the simple element rewrites every control it is made of from
// what it last read, so once one of them is written past it, none may be written
// through it. Empty when any of them is not plainly found (an integer volume of the
// element's channels and range, a boolean switch).
struct ElementCtls {
    snd_hctl_elem_t* volume[2] = {nullptr, nullptr};
    snd_hctl_elem_t* sw[2] = {nullptr, nullptr};
};
std::optional<ElementCtls> find_element_ctls(snd_mixer_t* mixer, const std::string& control,
                                             snd_mixer_elem_t* e);
// Reads and writes the control through `ctl` from now on.
void use_ctl(MixerControlModel& control, snd_hctl_elem_t* ctl);

// Linear scaling between an element's range and 0..65535, rounding to the nearest.
std::uint32_t scale_to_16(long raw, long min, long max);
long scale_from_16(std::uint32_t value, long min, long max);

// Reads the control's values, one 32-bit value per requested channel (a single
// channel on a two-channel line reads the left one). Returns a negative ALSA error.
int read_control(const MixerControlModel& control, std::uint32_t channels, std::uint32_t* values);
// Writes them; a single channel writes every channel of the element alike.
int write_control(const MixerControlModel& control, std::uint32_t channels,
                  const std::uint32_t* values);
// The element's raw values, for change detection.
void read_raw(const MixerControlModel& control, long (&raw)[2]);

}  // namespace platform::alsa
