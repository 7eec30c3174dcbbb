#pragma once
// What the window logic needs from a window toolkit: the controls of the main window by
// name, its four timers and its two modal dialogs. The Qt window implements it; tests
// implement it with plain state. Every call comes from the window thread.
//
// The controls behave as the window's own controls do:
//  - a list's selection set from here fires no change handler;
//  - a track bar whose position changes, also when set from here, reports the change to
//    its handler at once (before set_position returns); an unchanged one reports nothing;
//  - checking a radio button that was not checked runs its click handler;
//  - positions are limited to the control's range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondivar {

enum class Control {
    ComboBox1, ComboBox2, ComboBox3,
    BitBtn1, BitBtn2, BitBtn3, BitBtn4,
    CheckBox1, CheckBox2,
    RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5,
    TrackBar1, TrackBar2, TrackBar3, TrackBar4, TrackBar5,
    UpDown1, UpDown2, UpDown3, UpDown4,
    LEDMeter1, LEDMeter2, LEDMeter3,
    LEDDisplay1, LEDDisplay2, LEDDisplay3,
    Label1, Label12,
};

// The control's own name ("ComboBox1", "BitBtn4", ...).
const char* control_name(Control control);

enum class Timer { Timer1, Timer2, Timer3, Timer4 };

// The two pictures of the monitor button: a red ring (monitoring off) and a black one.
enum class Glyph { Image1, Image2 };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kLightRed{255, 176, 160};

class FormView {
public:
    virtual ~FormView() = default;

    // Lists (ComboBox1..3): items are appended in order; -1 is no selection.
    virtual void add_item(Control list, const std::string& text) = 0;
    virtual int item_count(Control list) const = 0;
    virtual int item_index(Control list) const = 0;
    virtual void set_item_index(Control list, int index) = 0;

    virtual bool enabled(Control control) const = 0;
    virtual void set_enabled(Control control, bool enabled) = 0;
    virtual void set_visible(Control control, bool visible) = 0;

    // Track bars, up-down arrows and LED meters.
    virtual int position(Control control) const = 0;
    virtual void set_position(Control control, int position) = 0;
    virtual int max(Control control) const = 0;

    // Check boxes and radio buttons.
    virtual bool checked(Control control) const = 0;
    virtual void set_checked(Control control, bool checked) = 0;

    // Label1 and Label12.
    virtual void set_text(Control label, std::string_view text) = 0;
    // What a screen reader says about the control beyond its name; empty for nothing.
    virtual void set_description(Control control, std::string_view text) = 0;
    // The loudness readout: one line of text, empty for none.
    virtual void set_loudness_text(std::string_view text) = 0;

    // LED displays hold a value: minutes + seconds / 100, or hours + minutes / 100.
    virtual double display_value(Control display) const = 0;
    virtual void set_display_value(Control display, double value) = 0;
    virtual void set_display_color(Control display, Rgb color) = 0;

    // BitBtn4's picture and its Tag (1 while monitoring is requested or runs).
    virtual void set_glyph(Control button, Glyph glyph) = 0;
    virtual int tag(Control button) const = 0;
    virtual void set_tag(Control button, int tag) = 0;

    // Timers have the window's fixed intervals (25, 5000, 500 and 250 ms). Starting a
    // running timer leaves it running; stopping a stopped one does nothing.
    virtual void start_timer(Timer timer) = 0;
    virtual void stop_timer(Timer timer) = 0;
    virtual bool timer_running(Timer timer) const = 0;

    // A message box with one OK button; returns when it has been closed.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;
    // The file save dialog, opened on `current`; the chosen name, or nothing on cancel.
    virtual std::optional<std::string> choose_file(const std::string& current) = 0;
};

}  // namespace ondivar
