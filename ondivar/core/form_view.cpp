/*
 * Turns a Control into its name by using the enumerator's value as an index into a table, so the
 * table must follow the enum's order.
 */
#include "ondivar/core/form_view.h"

namespace ondivar {

const char* control_name(Control control) {
    static constexpr const char* kNames[] = {
        "ComboBox1",    "ComboBox2",    "ComboBox3",    "BitBtn1",      "BitBtn2",      "BitBtn3",
        "BitBtn4",      "CheckBox1",    "CheckBox2",    "RadioButton1", "RadioButton2", "RadioButton3",
        "RadioButton4", "RadioButton5", "TrackBar1",    "TrackBar2",    "TrackBar3",    "TrackBar4",
        "TrackBar5",    "UpDown1",      "UpDown2",      "UpDown3",      "UpDown4",      "LEDMeter1",
        "LEDMeter2",    "LEDMeter3",    "LEDDisplay1",  "LEDDisplay2",  "LEDDisplay3",  "Label1",
        "Label12",
    };
    // Catches a missing or surplus name (Label12 is 30, so 31 entries), but not two swapped ones.
    // Label12 must stay the last enumerator.
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<int>(Control::Label12) + 1);
    return kNames[static_cast<int>(control)];
}

}  // namespace ondivar
