#pragma once
// The recording panel: choosing the output file, monitoring, recording with and without
// the trigger, stopping, the elapsed time and the length limit, and the start at a set
// time of day. A capture is one run of the recorder of the window's first component:
// monitoring writes no file and never waits for the trigger; a recording writes a WAV file.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio.h"
#include "audio/loudness_meter.h"
#include "ondivar/core/form_view.h"
#include "ondivar/core/level_controller.h"
#include "ondivar/core/loudness_readout.h"
#include "ondivar/core/metering.h"
#include "ondivar/core/settings_record.h"
#include "ondivar/core/sleep_inhibitor.h"
#include "ondivar/core/source_lists.h"
#include "ondivar/core/status_line.h"
#include "ondivar/core/time_of_day.h"

namespace ondivar {

class RecordingControl {
public:
    RecordingControl(FormView& view, audio::TAudio& audio1, SourceLists& lists, LevelController& level,
                     RecordingIndicator& indicator, ClipIndicators& clips, StatusLine& status,
                     SettingsRecord& settings, const Clock& clock);

    void BitBtn2Click();  // choose the output file
    void BitBtn4Click();  // monitoring on and off
    void nach_klick();
    void BitBtn1Click();  // start recording (or the wait for the start time)
    void BitBtn3Click();  // stop
    // The stop of a termination signal that arrived at `when`: as the stop button, but
    // the take ends where the signal arrived, however long the window took to come to it.
    void stop_at(std::chrono::steady_clock::time_point when);
    void count_block();   // elapsed time and length, for every delivered block
    void TrackBar3Change();
    void UpDown1Click();  // length arrows
    void UpDown2Click() { UpDown1Click(); }
    void UpDown3Click();  // start-time arrows
    void UpDown4Click() { UpDown3Click(); }
    void Timer4Timer();   // start-time watch
    void reset_watch();   // last hour, minute and second 0

    // The recorder ended a capture by itself (a failed device or write): the user learns
    // why, and the panel returns to idle as after a stop.
    void capture_failed();
    bool capture_running() const { return running_; }
    // A capture that the recorder ended by itself, or a stop that could not finish the
    // file, has been reported since the window opened.
    bool failure_reported() const { return failure_reported_; }

    // Input the device could not hand over during the running recording (none outside
    // one): the indicator tells it as it grows, for a screen reader; at the end of the
    // take a message box says how much was lost.
    void watch_lost_input();
    // The last recording that ended lost input (and said so). Cleared by the next start.
    bool last_take_lost_input() const { return last_take_lost_input_; }

    // The status line says the panel's state: idle (with or without a file chosen),
    // monitoring, waiting for the start time or the trigger, recording (the file, its
    // size and the disk time left), or how the last take ended.
    void show_state();

    // The record settings changed: they reach the recorder now, or when the running
    // capture has ended.
    void record_settings_changed();

    // The file dialog's current name: the loaded one or the last chosen one.
    const std::string& dialog_file_name() const { return dialog_file_name_; }
    void set_dialog_file_name(std::string name) { dialog_file_name_ = std::move(name); }
    const std::string& output_file_name() const { return output_file_name_; }

    std::uint16_t start_hour() const { return start_hour_; }
    std::uint16_t start_minute() const { return start_minute_; }
    int elapsed_seconds() const { return elapsed_seconds_; }
    int elapsed_minutes() const { return elapsed_minutes_; }

    // The recorder's format from the record settings (outside captures).
    void apply_record_format();

    // The meter of the captures: its readout is shown once a second while a capture
    // runs, and its figures when a take has ended. None by default.
    void set_loudness_meter(const audio::LoudnessMeter* meter) { meter_ = meter; }

    // Held while a recording runs or waits for its start time; none by default.
    void set_sleep_inhibitor(SleepInhibitor* inhibitor) {
        inhibitor_ = inhibitor;
        keep_awake();
    }

private:
    // Tells the inhibitor whether the machine must stay awake now.
    void keep_awake();
    // Runs keep_awake and shows the new state when a handler ends, however it returns.
    struct KeepAwakeAfter {
        RecordingControl& control;
        ~KeepAwakeAfter() {
            control.keep_awake();
            control.show_state();
        }
    };

    void point_at_selected_devices();   // mixer of a mixer meter, and the wave device
    bool prepare_format();              // false when a block would hold no frame
    void zero_counts();
    void stop_level_timers();
    // The stop button's work; a stop that `arrived` earlier ends the take there.
    void stop(std::optional<std::chrono::steady_clock::time_point> arrived);
    // The stop steps of a capture: recorder, indicator, timers, meters, lists.
    void end_capture(bool clear_peaks);
    void end_monitoring();              // as a click on the start button ends it
    void start_failed();
    void show_start_time();
    // A capture has started: without a level-control line, say so once.
    void tell_when_no_level_line();
    void take_start_time();
    std::uint64_t lost_in_take() const;
    void end_lost_input_watch();
    // The running take's line: its file, size and the disk time left at its format.
    void show_take_progress();
    // What the status line keeps saying after a take: where it went and how it ended.
    void sum_up_take(const std::string& failure);
    std::string_view file_part() const;

    FormView& view_;
    audio::TAudio& audio1_;
    SourceLists& lists_;
    LevelController& level_;
    RecordingIndicator& indicator_;
    ClipIndicators& clips_;
    StatusLine& status_;
    SettingsRecord& settings_;
    const Clock& clock_;
    SleepInhibitor* inhibitor_ = nullptr;
    const audio::LoudnessMeter* meter_ = nullptr;
    RunningLoudnessText running_loudness_;

    std::string output_file_name_;
    std::string dialog_file_name_;
    bool running_ = false;  // a capture runs: the recorder was started and not stopped since
    bool failure_reported_ = false;
    bool no_level_line_told_ = false;
    int block_count_ = 0;
    int elapsed_seconds_ = 0;
    int elapsed_minutes_ = 0;
    int saved_length_seconds_ = 0;
    int saved_length_minutes_ = 0;
    std::uint16_t start_hour_ = 0, start_minute_ = 0;
    std::uint16_t last_hour_ = 0, last_minute_ = 0, last_second_ = 0;
    // The wall clock (local seconds) when the wait last looked at it: a clock that jumps
    // over the start time between two looks (a daylight-saving change, a correction, a
    // suspend) still starts the recording.
    std::int64_t watched_at_ = 0;
    // The loss watch of a recording: the system's count at its start, what the
    // indicator says now, and the take's rate.
    bool take_running_ = false;
    std::uint64_t lost_before_take_ = 0;
    std::uint64_t lost_told_ = 0;
    std::uint32_t take_rate_ = 0;
    bool last_take_lost_input_ = false;
    bool ending_on_failure_ = false;  // capture_failed is ending the take
    std::string lost_box_;            // what it says after the failure
    std::string failure_text_;        // the failure capture_failed is ending the take with
    // How the last take ended, said by the status line until the next capture or file.
    std::string last_take_;
    bool last_take_warning_ = false;
    bool low_disk_told_ = false;      // the running take's disk warning has been said
};

}  // namespace ondivar
