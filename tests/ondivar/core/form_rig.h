#pragma once
// The window logic on a simulated card, with a plain view that keeps every control's
// state as the window's controls would, a clock the test sets, and simulated time that
// moves the card and the four timers together, never by sleeping.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ondivar/core/form_logic.h"
#include "platform/sim/sim_sound_system.h"

namespace ondivar_test {

using ondivar::Control;
using ondivar::Glyph;
using ondivar::Rgb;
using ondivar::Timer;

class FakeView final : public ondivar::FormView {
public:
    FakeView();
    ondivar::FormLogic* logic = nullptr;  // receives the controls' change events

    // What the view was told, in order ("disable ComboBox1", "start Timer1", ...), while
    // `logging` is on; positions of the LED meters and texts are left out.
    std::vector<std::string> log;
    bool logging = true;
    std::vector<std::pair<std::string, std::string>> boxes;  // message boxes: caption, text
    std::optional<std::string> next_file;                   // the file dialog's answer
    std::vector<std::string> files_offered;                 // the names the dialog opened on

    // A user's action: a bar moved, an arrow clicked, a box ticked.
    void user_moves(Control bar, int position);
    void user_clicks_arrow(Control updown, int step);
    void user_selects(Control list, int index);
    void user_checks(Control control, bool checked);

    std::vector<std::string> items(Control list) const { return items_.at(list); }
    Glyph glyph(Control button) const { return glyph_.at(button); }
    std::string text(Control label) const { return text_.at(label); }
    Rgb color(Control display) const { return color_.at(display); }
    bool visible(Control control) const { return visible_.at(control); }
    // The elapsed-time display as shown ("03:07").
    std::string shown(Control display) const;

    void add_item(Control list, const std::string& text) override;
    int item_count(Control list) const override { return static_cast<int>(items_.at(list).size()); }
    int item_index(Control list) const override { return index_.at(list); }
    void set_item_index(Control list, int index) override;
    bool enabled(Control control) const override { return enabled_.at(control); }
    void set_enabled(Control control, bool enabled) override;
    void set_visible(Control control, bool visible) override;
    int position(Control control) const override { return position_.at(control); }
    void set_position(Control control, int position) override;
    int max(Control control) const override { return range_.at(control).second; }
    bool checked(Control control) const override { return checked_.at(control); }
    void set_checked(Control control, bool checked) override;
    void set_text(Control label, std::string_view text) override { text_.at(label).assign(text); }
    void set_description(Control control, std::string_view text) override;
    void set_loudness_text(std::string_view text) override { loudness_text.assign(text); }
    std::string loudness_text;
    std::string description(Control control) const;
    double display_value(Control display) const override { return display_.at(display); }
    void set_display_value(Control display, double value) override { display_.at(display) = value; }
    void set_display_color(Control display, Rgb color) override { color_.at(display) = color; }
    void set_glyph(Control button, Glyph glyph) override;
    int tag(Control button) const override { return tag_.at(button); }
    void set_tag(Control button, int tag) override;
    void start_timer(Timer timer) override;
    void stop_timer(Timer timer) override;
    bool timer_running(Timer timer) const override { return running_[static_cast<int>(timer)]; }
    void message_box(const std::string& text, const std::string& caption) override;
    std::optional<std::string> choose_file(const std::string& current) override;

    // Simulated time for the timers: milliseconds each has run since it was started.
    std::array<int, 4> elapsed{};

private:
    void note(const std::string& entry);
    void fire_change(Control control);
    std::map<Control, std::vector<std::string>> items_;
    std::map<Control, int> index_;
    std::map<Control, bool> enabled_, visible_, checked_;
    std::map<Control, int> position_, tag_;
    std::map<Control, std::pair<int, int>> range_;
    std::map<Control, std::string> text_;
    std::map<Control, std::string> description_;
    std::map<Control, double> display_;
    std::map<Control, Rgb> color_;
    std::map<Control, Glyph> glyph_;
    std::array<bool, 4> running_{};
};

class FakeClock final : public ondivar::Clock {
public:
    ondivar::TimeOfDay now() const override { return time; }
    void advance_ms(int ms);
    ondivar::TimeOfDay time{12, 0, 0, 0};
};

// Everything a window test needs: the card, the view, the clock and the logic, created
// as the window creates them (FormCreate has run unless asked not to).
struct FormRig {
    explicit FormRig(platform::sim::CardDescription card, ondivar::SettingsStorage* storage = nullptr,
                     bool create = true);
    ~FormRig();

    // Moves simulated time on in 25 ms steps: the card delivers what that time holds, the
    // loop handles it, then each running timer that is due fires (Timer1 first).
    void run_ms(int ms);
    // Delivers exactly `blocks` blocks of the running capture and handles them.
    void deliver_blocks(int blocks);
    void pump();

    platform::sim::SimSoundSystem sound;
    FakeView view;
    FakeClock clock;
    ondivar::FormLogic logic;
    double frame_remainder = 0;
};

// A card that moves only when the test advances it, with `signal`, two inputs and the
// demo mixer.
platform::sim::CardDescription manual_card(platform::sim::SignalKind signal);

}  // namespace ondivar_test
