/*
 * Stands in for the window, its clock and its timers so that the form logic can be driven step by
 * step from a test. The view keeps control state in maps; a change made through its setters or the
 * user_ methods is stored first and then passed to the logic's handler, which may call back into
 * the view. run_ms ties the parts together: it advances the card, handles the messages, moves the
 * clock and then calls the timer handlers that are due. The timers' run time is kept in the view's
 * elapsed array, which start_timer and run_ms share.
 */
#include "tests/ondivar/core/form_rig.h"

#include <cmath>
#include <cstdio>

#include "audio/recorder.h"
#include "platform/message_loop.h"

namespace ondivar_test {

namespace {
// Milliseconds, indexed by the Timer value. Each is a multiple of the 25 ms step in run_ms, so a
// timer comes due exactly on a step.
constexpr int kIntervals[4] = {25, 5000, 500, 250};
const char* const kTimerNames[4] = {"Timer1", "Timer2", "Timer3", "Timer4"};
}  // namespace

FakeView::FakeView() {
    // Every control up to Label12 gets an entry in these maps, because the accessors use at(),
    // which throws for a missing key.
    for (int i = 0; i <= static_cast<int>(Control::Label12); ++i) {
        const auto c = static_cast<Control>(i);
        enabled_[c] = true;
        visible_[c] = true;
        checked_[c] = false;
        position_[c] = 0;
        range_[c] = {0, 100};
        tag_[c] = 0;
        text_[c] = "";
        display_[c] = 0;
        color_[c] = ondivar::kGreen;
        glyph_[c] = Glyph::Image1;
    }
    // Only these three controls have item lists, so list calls on any other control throw. An
    // index of -1 means nothing is selected.
    for (Control list : {Control::ComboBox1, Control::ComboBox2, Control::ComboBox3}) {
        items_[list] = {};
        index_[list] = -1;
    }
    // The window's initial state.
    enabled_[Control::BitBtn1] = enabled_[Control::BitBtn3] = false;
    // Initial values go straight into the maps, so they raise no change events and leave nothing
    // in the log.
    visible_[Control::TrackBar5] = false;
    checked_[Control::RadioButton2] = checked_[Control::RadioButton4] = true;
    position_[Control::TrackBar5] = 100;
    position_[Control::TrackBar4] = 50;
    // Position 1000 lies outside the default range of 0 to 100; without this wider range
    // set_position would clamp later moves to 100.
    range_[Control::TrackBar3] = {0, 1000};
    position_[Control::TrackBar3] = 1000;
    range_[Control::UpDown1] = {0, 59};
    range_[Control::UpDown2] = {0, 99};
    range_[Control::UpDown3] = {0, 59};
    range_[Control::UpDown4] = {0, 23};
    range_[Control::LEDMeter1] = range_[Control::LEDMeter2] = {0, 16};
    text_[Control::Label1] = text_[Control::Label12] = "0";
    // Room for any line, so that showing one while a take runs allocates nothing.
    status.reserve(1024);
    status_extra.reserve(256);
}

void FakeView::set_status(std::string_view text, std::string_view extra, bool warning) {
    status.assign(text);
    status_extra.assign(extra);
    status_warning = warning;
}

void FakeView::announce(std::string_view text) {
    if (logging) announced.emplace_back(text);
}

void FakeView::note(const std::string& entry) {
    if (logging) log.push_back(entry);
}

void FakeView::add_item(Control list, const std::string& text) { items_.at(list).push_back(text); }

// An index outside the list clears the selection to -1. No handler runs here; user_selects adds
// that.
void FakeView::set_item_index(Control list, int index) {
    index_.at(list) = index >= 0 && index < item_count(list) ? index : -1;
}

void FakeView::set_enabled(Control control, bool enabled) {
    enabled_.at(control) = enabled;
    note(std::string(enabled ? "enable " : "disable ") + ondivar::control_name(control));
}

void FakeView::set_visible(Control control, bool visible) {
    visible_.at(control) = visible;
    note(std::string(visible ? "show " : "hide ") + ondivar::control_name(control));
}

// Without a logic attached, changes are stored silently. Both buttons of the first radio pair
// share one handler.
void FakeView::fire_change(Control control) {
    if (logic == nullptr) return;
    switch (control) {
    case Control::TrackBar1: logic->TrackBar1Change(); break;
    case Control::TrackBar2: logic->TrackBar2Change(); break;
    case Control::TrackBar3: logic->TrackBar3Change(); break;
    case Control::TrackBar4: logic->TrackBar4Change(); break;
    case Control::TrackBar5: logic->TrackBar5Change(); break;
    case Control::RadioButton1:
    case Control::RadioButton2: logic->RadioButton2Click(); break;
    case Control::RadioButton3: logic->RadioButton3Click(); break;
    case Control::RadioButton4: logic->RadioButton4Click(); break;
    case Control::RadioButton5: logic->RadioButton5Click(); break;
    default: break;
    }
}

// Clamps to the range and fires only on a real change, so a handler that sets the same position
// again does not recurse. With a range of 0 to 100, a request for 150 while at 100 does nothing.
void FakeView::set_position(Control control, int position) {
    const auto [low, high] = range_.at(control);
    position = position < low ? low : position > high ? high : position;
    if (position_.at(control) == position) return;
    position_.at(control) = position;
    fire_change(control);
}

// Checking a radio button clears the others in its group before its handler runs, so the handler
// sees exactly one checked. Checking RadioButton5 while RadioButton4 is on clears 4, then calls
// RadioButton5Click. Unchecking, or checking one that is already on, calls no handler.
void FakeView::set_checked(Control control, bool checked) {
    const bool was = checked_.at(control);
    checked_.at(control) = checked;
    static const std::vector<std::vector<Control>> kGroups = {
        {Control::RadioButton1, Control::RadioButton2},
        {Control::RadioButton3, Control::RadioButton4, Control::RadioButton5}};
    for (const auto& group : kGroups) {
        bool in_group = false;
        for (Control c : group) in_group = in_group || c == control;
        if (!in_group || !checked) continue;
        for (Control c : group)
            if (c != control) checked_.at(c) = false;
        if (!was) fire_change(control);
    }
}

void FakeView::set_glyph(Control button, Glyph glyph) {
    glyph_.at(button) = glyph;
    note(std::string("glyph ") + ondivar::control_name(button) + (glyph == Glyph::Image1 ? " Image1" : " Image2"));
}

void FakeView::set_tag(Control button, int tag) {
    tag_.at(button) = tag;
    note(std::string("tag ") + ondivar::control_name(button) + " " + std::to_string(tag));
}

// Starting a timer that is already running keeps its elapsed time; only a stop followed by a start
// counts from zero again.
void FakeView::start_timer(Timer timer) {
    const int t = static_cast<int>(timer);
    if (!running_[t]) elapsed[t] = 0;
    running_[t] = true;
    note(std::string("start ") + kTimerNames[t]);
}

void FakeView::stop_timer(Timer timer) {
    running_[static_cast<int>(timer)] = false;
    note(std::string("stop ") + kTimerNames[static_cast<int>(timer)]);
}

void FakeView::set_description(Control control, std::string_view text) {
    description_[control].assign(text);
}

// Descriptions are not filled in by the constructor, so a control that never got one reads as
// empty instead of throwing.
std::string FakeView::description(Control control) const {
    const auto it = description_.find(control);
    return it == description_.end() ? std::string() : it->second;
}

void FakeView::message_box(const std::string& text, const std::string& caption) {
    boxes.emplace_back(caption, text);
    note("box " + caption + ": " + text);
}

std::optional<std::string> FakeView::choose_file(const std::string& current) {
    files_offered.push_back(current);
    return next_file;
}

void FakeView::user_moves(Control bar, int position) { set_position(bar, position); }

// Writes the position directly instead of through set_position, which would clamp at the end of
// the range. UpDown1 at 59 with step 1 reaches 60, past its high of 59, and becomes 0.
void FakeView::user_clicks_arrow(Control updown, int step) {
    const auto [low, high] = range_.at(updown);
    int p = position_.at(updown) + step;
    if (p > high) p = low;  // the arrows wrap
    if (p < low) p = high;
    position_.at(updown) = p;
    if (logic == nullptr) return;
    switch (updown) {
    case Control::UpDown1: logic->UpDown1Click(); break;
    case Control::UpDown2: logic->UpDown2Click(); break;
    case Control::UpDown3: logic->UpDown3Click(); break;
    default: logic->UpDown4Click(); break;
    }
}

void FakeView::user_selects(Control list, int index) {
    set_item_index(list, index);
    if (list == Control::ComboBox1) logic->ComboBox1Change();
    if (list == Control::ComboBox2) logic->ComboBox2Change();
    if (list == Control::ComboBox3) logic->ComboBox3Change();
}

void FakeView::user_checks(Control control, bool checked) { set_checked(control, checked); }

std::string FakeView::shown(Control display) const {
    const double v = display_.at(display);
    const int whole = static_cast<int>(v);
    // Rounding matters: 3.07 is stored slightly below its decimal value, so the fraction times 100
    // is just under 7 and truncation would show 03:06.
    const int hundredths = static_cast<int>(std::lround((v - whole) * 100));
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", whole, hundredths);
    return text;
}

// Works in milliseconds since midnight and carries upwards. From 23:59:59.990, 25 ms gives
// 86400015, which adds one day and leaves 00:00:00.015.
void FakeClock::advance_ms(int ms) {
    long total = ((time.hour * 60L + time.minute) * 60 + time.second) * 1000 + time.millisecond + ms;
    time.day += static_cast<std::int32_t>(total / (24L * 3600 * 1000));
    total %= 24L * 3600 * 1000;
    time.millisecond = static_cast<std::uint16_t>(total % 1000);
    total /= 1000;
    time.second = static_cast<std::uint16_t>(total % 60);
    total /= 60;
    time.minute = static_cast<std::uint16_t>(total % 60);
    time.hour = static_cast<std::uint16_t>(total / 60);
}

platform::sim::CardDescription manual_card(platform::sim::SignalKind signal) {
    platform::sim::CardDescription card = platform::sim::demo_card();
    card.pace = platform::sim::Pace::manual;
    card.signal.kind = signal;
    return card;
}

FormRig::FormRig(platform::sim::CardDescription card, ondivar::SettingsStorage* storage, bool create)
    : sound(std::move(card)), logic(sound, view, clock, storage) {
    // Attached before FormCreate so that changes made during creation already reach the handlers.
    view.logic = &logic;
    if (create) logic.FormCreate();
}

// Runs before the members are destroyed, so a control change during teardown is not sent back into
// the logic.
FormRig::~FormRig() { view.logic = nullptr; }

void FormRig::pump() {
    auto& loop = platform::MessageLoop::for_this_thread();
    // The limit of 1000 passes keeps handlers that go on posting messages from hanging the test.
    for (int i = 0; i < 1000 && loop.has_pending(); ++i) loop.process_pending();
}

void FormRig::run_ms(int ms) {
    // Time moves in whole steps, so 30 ms advances 50.
    for (int t = 0; t < ms; t += 25) {
        // Carries the fraction of a frame between steps. At 44100 Hz a step is 1102.5 frames, so
        // the card gets 1102, then 1103, and does not drift from the clock.
        frame_remainder += logic.Audio1().Recorder().SampleRate() * 0.025;
        const auto frames = static_cast<std::uint64_t>(frame_remainder);
        frame_remainder -= static_cast<double>(frames);
        sound.advance(frames);
        pump();
        clock.advance_ms(25);
        // Timers started during this step begin counting with the next one.
        bool due[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!view.timer_running(static_cast<Timer>(i))) continue;
            view.elapsed[i] += 25;
            due[i] = view.elapsed[i] >= kIntervals[i];
        }
        for (int i = 0; i < 4; ++i) {
            // Checked again because a handler called earlier in this step may have stopped this
            // timer.
            if (!due[i] || !view.timer_running(static_cast<Timer>(i))) continue;
            view.elapsed[i] = 0;
            switch (i) {
            case 0: logic.Timer1Timer(); break;
            case 1: logic.Timer2Timer(); break;
            case 2: logic.Timer3Timer(); break;
            default: logic.Timer4Timer(); break;
            }
            // Messages posted by one timer's handler are handled before the next timer fires.
            pump();
        }
    }
}

// Moves only the card: the clock, the timers and frame_remainder stay as they are. The block size
// is read anew for each block.
void FormRig::deliver_blocks(int blocks) {
    for (int i = 0; i < blocks; ++i) {
        sound.advance(logic.Audio1().Recorder().NoSamples());
        pump();
    }
}

}  // namespace ondivar_test
