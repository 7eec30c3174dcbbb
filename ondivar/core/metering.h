#pragma once
// The level meters' scale and the recording indicator.
#include <cstdint>
#include <string_view>

#include "ondivar/core/form_view.h"

namespace ondivar {

// A meter value against full scale 32767 as an LED position of a meter with `max` LEDs,
// limited to 0..max as the meter itself limits it.
int meter_position(std::int32_t value, int max);

// Blinks LEDMeter3 with the recorded blocks: dark for the first block after a start,
// then changing with every block.
class RecordingIndicator {
public:
    explicit RecordingIndicator(FormView& view) : view_(view) {}
    void step();
    // Counter 0 and the LED dark, whenever a capture starts or stops.
    void reset();
    int counter() const { return counter_; }
    // Tells a screen reader, through the indicator, that the take lost input (`text`
    // says how much); empty when nothing was lost. Kept after the take has ended, until
    // the next capture starts.
    void tell_lost_input(std::string_view text);

private:
    FormView& view_;
    int counter_ = 0;
};

// One lamp per channel that lights on the first sample at full scale and holds, so
// that a clip is still seen after the block that held it: until the user clicks the
// lamp or the next capture starts.
class ClipIndicators {
public:
    explicit ClipIndicators(FormView& view) : view_(view) {}
    // After a block's analysis, whether each channel held a sample at full scale. True
    // when this is the first clip since the last reset (a screen reader is told then).
    bool block(bool left, bool right);
    void clear(int channel);  // the user clicked the lamp
    void reset();             // a capture starts: both dark, the next clip is a first again
    bool lit(int channel) const { return lit_[channel]; }

private:
    FormView& view_;
    bool lit_[2] = {false, false};
    bool clipped_since_reset_ = false;
};

}  // namespace ondivar
