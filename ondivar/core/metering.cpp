/*
 * Scales sample values to LED positions, blinks the recording LED from a block counter, and holds
 * the clip lamps until they are cleared.
 */
#include "ondivar/core/metering.h"

#include <algorithm>
#include <cmath>

#include "ondivar/core/nint.h"

namespace ondivar {

int meter_position(std::int32_t value, int max) {
    // The sign is dropped: -16384 on ten LEDs gives 5.
    const long position = nint(std::fabs(value / 32767.0 * max));
    return static_cast<int>(std::clamp<long>(position, 0, max));
}

// The counter goes 0, 1, 2, 1, 2: the second block lights the LED, the third darkens it, the
// fourth lights it again.
void RecordingIndicator::step() {
    if (counter_ == 1) view_.set_position(Control::LEDMeter3, 100);
    if (counter_ == 2) {
        view_.set_position(Control::LEDMeter3, 0);
        counter_ = 0;
    }
    ++counter_;
}

void RecordingIndicator::reset() {
    counter_ = 0;
    view_.set_position(Control::LEDMeter3, 0);
}

bool ClipIndicators::block(bool left, bool right) {
    const bool clipped[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        if (!clipped[c] || lit_[c]) continue;
        lit_[c] = true;
        view_.set_clip_indicator(c, true);
    }
    // One first clip for both channels together. clear leaves this flag set, so a lamp clicked
    // dark can light again without counting as a first.
    if (!(left || right) || clipped_since_reset_) return false;
    clipped_since_reset_ = true;
    return true;
}

void ClipIndicators::clear(int channel) {
    if (!lit_[channel]) return;
    lit_[channel] = false;
    view_.set_clip_indicator(channel, false);
}

void ClipIndicators::reset() {
    clear(0);
    clear(1);
    clipped_since_reset_ = false;
}

void RecordingIndicator::tell_lost_input(std::string_view text) { view_.set_description(Control::LEDMeter3, text); }

}  // namespace ondivar
