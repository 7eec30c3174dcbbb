#pragma once
// The state of one simulated mixer: its lines, their controls and values, the gain
// that the recording lines put on the input signal, and what its peak meters show.
//
// Which lines scale the recorded signal (per channel, linear, 65535 = 1.0):
//   gain = destination factor x source factor, where
//   - the recording destination is the first destination of type DST_WAVEIN;
//   - destination factor = its last volume control (1.0 without one), 0 when its first
//     mute control is on;
//   - source factor = the largest factor among those of its sources that have a volume
//     or mute control, each figured like the destination factor; 1.0 when no source
//     has either control.
//   A mixer without a recording destination leaves the signal as it is. On a
//   single-channel line the left value serves both channels.
// Peak meters of the recording destination and of its sources show the peak of the
// most recently captured block; every other meter reads 0.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/signal_source.h"
#include "platform/sim/sim_sound_system.h"

namespace platform::sim {

class MixerModel {
public:
    struct Line {
        std::uint32_t id = 0;
        std::uint32_t destination = 0;
        std::uint32_t component_type = 0;
        std::uint32_t channels = 0;
        std::uint32_t connections = 0;
        std::string name;
        std::vector<std::uint32_t> controls;  // control ids in listing order
        bool fail_line_info = false;
        bool fail_controls = false;
    };

    explicit MixerModel(const MixerDesc& desc);

    const std::string& name() const { return name_; }
    std::uint32_t destinations() const { return std::uint32_t(destinations_.size()); }
    // nullptr when there is no such line.
    const Line* destination(std::uint32_t d) const;
    const Line* source(std::uint32_t d, std::uint32_t s) const;
    const Line* line(std::uint32_t line_id) const;
    // The control's type, or 0 when there is no such control.
    std::uint32_t control_type(std::uint32_t control_id) const;

    // One value per requested channel (see sound.h for channels = 1).
    MMRESULT get(std::uint32_t control_id, std::uint32_t channels, std::uint32_t* values) const;
    // `changed` tells whether the control now holds other values than before: as on a
    // real card, only a write that changes something is reported to the clients.
    MMRESULT set(std::uint32_t control_id, std::uint32_t channels, const std::uint32_t* values,
                 bool& changed);

    Gain capture_gain() const;
    void set_recorded_peak(Peak peak) { peak_ = peak; }

private:
    struct Control {
        std::uint32_t id = 0;
        ControlKind kind = ControlKind::volume;
        std::uint32_t channels = 1;
        bool records = false;  // a meter that shows the recorded peak
        std::array<std::uint32_t, 2> value{};
    };
    struct Destination {
        Line line;
        std::vector<Line> sources;
    };

    Line make_line(const LineDesc& desc, std::uint32_t id, std::uint32_t destination,
                   bool records);
    const Control* find(std::uint32_t control_id) const;
    Control* find(std::uint32_t control_id);
    // The factor of one line as described above; `has` tells whether it has a volume
    // or mute control.
    Gain line_gain(const Line& line, bool& has) const;

    std::string name_;
    std::vector<Destination> destinations_;
    std::vector<Control> controls_;  // control id k is controls_[k - 1]
    int recording_ = -1;              // index of the recording destination
    Peak peak_;
};

}  // namespace platform::sim
