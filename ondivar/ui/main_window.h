#pragma once
// TForm1: the main window. It builds every control at its place, binds the controls'
// events to the window logic's handlers and shows what the logic decides (it is the
// logic's FormView). The platform's messages reach Qt's loop through the message loop's
// wake descriptor, and a termination signal closes the window in order, so that a
// recording always ends with a finished file.
#include <QMainWindow>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ondivar/core/form_logic.h"
#include "ondivar/core/form_view.h"
#include "ondivar/ui/dialogs.h"

class QAction;
class QComboBox;
class QLabel;
class QSlider;
class QSocketNotifier;
class QTimer;

namespace ondivar::ui {

class ClipLamp;
class LedDisplay;
class LedMeter;
class MeterScale;
class ScrewPanel;
class StatusPanel;
class UpDown;

// The window's font, which its dialogs take too: "MS Sans Serif" where the system has
// it, else the desktop's sans-serif, at 8 point.
QFont window_font();

class TForm1 final : public QMainWindow, public FormView {
    Q_OBJECT
public:
    // Nothing is owned; all must outlive the window. `storage` may be null.
    TForm1(platform::SoundSystem& sound, const Clock& clock, SettingsStorage* storage, Dialogs dialogs);
    ~TForm1() override;

    FormLogic& logic() { return *logic_; }
    const FormLogic& logic() const { return *logic_; }
    QWidget* control(Control c) const { return widgets_[static_cast<std::size_t>(c)]; }
    QLabel* caption_label(const char* name) const;  // "Label3" ... by object name
    QAction* action(const char* name) const;        // "Beenden1", "Sichern2" ... by object name
    StatusPanel* status_panel() const { return status_; }
    ClipLamp* clip_lamp(int channel) const { return clip_lamps_[channel]; }
    MeterScale* meter_scale() const { return scale_; }

    // Menu items whose dialogs and help live elsewhere; each does nothing until set.
    std::function<void()> on_advanced;     // "&Advanced..."
    std::function<void()> on_uninstall;    // "Uninstall"
    std::function<void()> on_help_index;   // "&Index"
    std::function<void()> on_about;        // "&About"
    std::function<void()> on_destroy;      // the window goes: the help system quits

    // --- FormView ---------------------------------------------------------------
    void add_item(Control list, const std::string& text) override;
    int item_count(Control list) const override;
    int item_index(Control list) const override;
    void set_item_index(Control list, int index) override;
    bool enabled(Control control) const override;
    void set_enabled(Control control, bool enabled) override;
    void set_visible(Control control, bool visible) override;
    int position(Control control) const override;
    void set_position(Control control, int position) override;
    int max(Control control) const override;
    bool checked(Control control) const override;
    void set_checked(Control control, bool checked) override;
    void set_text(Control label, std::string_view text) override;
    void set_description(Control control, std::string_view text) override;
    double display_value(Control display) const override;
    void set_display_value(Control display, double value) override;
    void set_display_color(Control display, Rgb color) override;
    void set_glyph(Control button, ondivar::Glyph glyph) override;
    int tag(Control button) const override;
    void set_tag(Control button, int tag) override;
    void start_timer(Timer timer) override;
    void stop_timer(Timer timer) override;
    bool timer_running(Timer timer) const override;
    void message_box(const std::string& text, const std::string& caption) override;
    std::optional<std::string> choose_file(const std::string& current) override;
    void set_status(std::string_view text, std::string_view extra, bool warning) override;
    void announce(std::string_view text) override;
    void set_clip_indicator(int channel, bool lit) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menu();
    // "&Record": the panel's buttons as menu items with shortcuts, enabled as they are.
    void build_record_menu(QMenu* record);
    void build_controls();
    void build_status_and_scale();
    // The trigger's level in dBFS on its bar's tooltip, and on the scale while armed.
    void show_trigger_level();
    void bind_events();
    void watch_platform_messages();
    // "Le&vel" and a click on it go to the bar of the current control mode.
    void follow_control_mode();
    template <class W>
    W* as(Control c) const;

    Dialogs dialogs_;
    std::array<QWidget*, static_cast<std::size_t>(Control::Label12) + 1> widgets_{};
    std::array<QTimer*, 4> timers_{};
    ScrewPanel* panel_ = nullptr;
    QLabel* level_label_ = nullptr;
    StatusPanel* status_ = nullptr;
    MeterScale* scale_ = nullptr;
    ClipLamp* clip_lamps_[2] = {nullptr, nullptr};
    QSocketNotifier* platform_messages_ = nullptr;
    int monitor_tag_ = 0;
    // When the termination signal that closes the window arrived.
    std::optional<std::chrono::steady_clock::time_point> signal_arrived_;
    bool closing_ = false;  // the window has been closed: its messages go to standard error
    std::unique_ptr<FormLogic> logic_;
};

}  // namespace ondivar::ui
