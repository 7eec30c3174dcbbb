/*
 * Runs monitoring and recording on one recorder: clicks, the start-time clock and the length
 * countdown become starts and stops, and the status line says which state holds. running_ covers
 * both kinds of capture, take_running_ marks a take, and tag 1 on BitBtn4 a monitoring asked for.
 * Each start sets devices, format and trigger before the recorder starts; each end stops the level
 * timers and applies a format changed meanwhile. Buttons are state too: whether BitBtn4 is enabled
 * tells a monitoring from a take or a wait. A failing capture ends through the same click handlers
 * as a user's stop.
 */
#include "ondivar/core/loudness_readout.h"
#include "ondivar/core/recording_control.h"

#include <sys/statvfs.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "audio/lost_input.h"
#include "audio/recorder.h"
#include "ondivar/core/record_settings.h"

namespace ondivar {

namespace {
const char* const kCaption = "Aufnahme";
const char* const kNoLevelLine =
    "The level control has no line to act on: no mixer of this sound card has a line with a volume "
    "control. Recording and monitoring go on with the level control off.";
// Errors that nothing else handles are shown under the program's title.
const char* const kProgramCaption = "Ondivar";
}  // namespace

RecordingControl::RecordingControl(FormView& view, audio::TAudio& audio1, SourceLists& lists,
                                   LevelController& level, RecordingIndicator& indicator, ClipIndicators& clips,
                                   StatusLine& status, SettingsRecord& settings, const Clock& clock)
    : view_(view), audio1_(audio1), lists_(lists), level_(level), indicator_(indicator), clips_(clips),
      status_(status), settings_(settings), clock_(clock) {}

// A cancelled dialog changes nothing. show_state comes last because it reads what is set here:
// with last_take_ empty and BitBtn1 enabled, the line moves on from the last result to the new
// file.
void RecordingControl::BitBtn2Click() {
    std::optional<std::string> chosen = view_.choose_file(dialog_file_name_);
    if (!chosen) return;
    dialog_file_name_ = *chosen;
    output_file_name_ = *chosen;
    view_.set_enabled(Control::BitBtn1, true);
    last_take_.clear();
    show_state();
}

// The tag is turned over first, since nach_klick starts or stops by its new value. BitBtn1Click
// disables the button for a wait or a take, so monitoring cannot be switched during either.
void RecordingControl::BitBtn4Click() {
    if (!view_.enabled(Control::BitBtn4)) return;
    if (view_.tag(Control::BitBtn4) == 0) {
        view_.set_glyph(Control::BitBtn4, Glyph::Image2);
        view_.set_tag(Control::BitBtn4, 1);
    } else {
        view_.set_glyph(Control::BitBtn4, Glyph::Image1);
        view_.set_tag(Control::BitBtn4, 0);
    }
    nach_klick();
}

// Called before each start and after each stop; values that already agree are not set again.
void RecordingControl::apply_record_format() {
    audio::TRecorder& r = audio1_.Recorder();
    const audio::TBPS bits = RecordBits(settings_);
    const auto channels = settings_.Channels == 1 ? audio::TChannels::Stereo : audio::TChannels::Mono;
    const std::uint32_t rate = RecordRate(settings_);
    if (r.BitsPerSample() != bits) r.SetBitsPerSample(bits);
    if (r.Channels() != channels) r.SetChannels(channels);
    if (r.SampleRate() != rate) r.SetSampleRate(rate);
}

void RecordingControl::record_settings_changed() {
    // During a capture the recorder keeps its format; end_capture or stop applies the new one.
    if (!running_) apply_record_format();
}

bool RecordingControl::prepare_format() {
    apply_record_format();
    const std::uint32_t rate = RecordRate(settings_);
    // A tenth of a second: 19200 frames at most.
    const auto frames = static_cast<std::uint16_t>(rate / 10);
    // 44100 Hz gives blocks of 4410 frames, a rate below 10 gives 0. count_block depends on the
    // tenth of a second: it takes ten blocks for one second.
    bool usable = frames > 0;
    if (usable) {
        audio1_.Recorder().SetNoSamples(frames);
    } else {
        // Blocks of no frames would never fill: refused like a format the device refuses.
        const std::string reason = audio1_.Sound().waveInGetErrorTextA(platform::WAVERR_BADFORMAT);
        std::string text = "Could not open the input device for recording: ";
        if (!reason.empty()) text += " " + reason;
        // Stored as the component's own error, so that start_failed can show it the same way as a
        // refusal by the device.
        audio1_.SetErrorMessage(text);
    }
    level_.set_cut_counts(rate);
    // The level control sees wider samples on the 16-bit scale, through memory sized now.
    if (usable) level_.prepare_blocks();
    return usable;
}

// The recording device follows from the place in the combo box, the mixer from the meter entry. An
// entry marked WaveData leaves the mixer device as it was.
void RecordingControl::point_at_selected_devices() {
    const TMeterlist* meter = lists_.selected_meter();
    if (meter != nullptr && !meter->WaveData) audio1_.SetMixerDeviceID(meter->MixerID);
    audio1_.SetAudioDeviceID(device_number_of_list_entry(view_.item_index(Control::ComboBox2)));
}

void RecordingControl::zero_counts() {
    block_count_ = 0;
    elapsed_seconds_ = 0;
    elapsed_minutes_ = 0;
    // count_block counts these two controls down, and puts the saved values back when the length
    // has run out.
    saved_length_seconds_ = view_.position(Control::UpDown1);
    saved_length_minutes_ = view_.position(Control::UpDown2);
}

void RecordingControl::stop_level_timers() {
    view_.stop_timer(Timer::Timer1);
    level_.capture_stopped();
}

void RecordingControl::start_failed() {
    // The line keeps saying why nothing runs once the box is closed.
    last_take_ = audio1_.ErrorMessage();
    last_take_warning_ = true;
    view_.message_box(audio1_.ErrorMessage(), kCaption);
    // nach_klick has Timer1 and perhaps the hold running before it tries to start, so a failed
    // start must take them back.
    stop_level_timers();
}

void RecordingControl::nach_klick() {
    if (lists_.selected_meter() == nullptr) return;
    // Refreshes the status line on each way out below, once running_ and last_take_ have their
    // final values.
    struct ShowStateAfter {
        RecordingControl& control;
        ~ShowStateAfter() { control.show_state(); }
    } show_state_after{*this};
    if (view_.tag(Control::BitBtn4) == 1) {
        audio::TRecorder& recorder = audio1_.Recorder();
        point_at_selected_devices();
        view_.start_timer(Timer::Timer1);
        indicator_.reset();
        // The empty text takes back what the indicator still says of an earlier take's loss.
        if (lost_told_ != 0) indicator_.tell_lost_input({});
        lost_told_ = 0;
        level_.clear_block_peaks();
        zero_counts();
        const bool usable = prepare_format();
        // The bar runs upside down: position 200 sets a level of 800.
        recorder.SetTrigLevel(static_cast<std::uint16_t>(1000 - view_.position(Control::TrackBar3)));
        // Monitoring has no trigger to wait for, so it counts as triggered from its start.
        recorder.SetTriggered(true);
        level_.ALCup();
        // With an unusable format Start is not called at all, and the message prepare_format left
        // is the one shown.
        if (usable && recorder.Start()) {
            running_ = true;
            last_take_.clear();
            clips_.reset();
            view_.set_enabled(Control::ComboBox1, false);
            view_.set_enabled(Control::ComboBox2, false);
            tell_when_no_level_line();
        } else {
            start_failed();
        }
        return;
    }
    end_capture(/*clear_peaks=*/false);
}

// The recorder is stopped before the format is applied, because a running one must keep its own. A
// click leaves the last block's peaks standing; end_monitoring has them cleared, so that the
// recording after it starts from 0.
void RecordingControl::end_capture(bool clear_peaks) {
    audio1_.Recorder().Stop();
    running_ = false;
    // A format confirmed during the capture takes effect now, before a recording that
    // follows at once begins its file with the recorder's format.
    apply_record_format();
    indicator_.reset();
    if (clear_peaks) level_.clear_block_peaks();
    stop_level_timers();
    view_.set_position(Control::LEDMeter1, 0);
    view_.set_position(Control::LEDMeter2, 0);
    view_.set_enabled(Control::ComboBox1, true);
    view_.set_enabled(Control::ComboBox2, true);
}

// Does the work of BitBtn4Click directly, since that one returns at once while the button is
// disabled, as it is when a scheduled start arrives.
void RecordingControl::end_monitoring() {
    view_.set_glyph(Control::BitBtn4, Glyph::Image1);
    view_.set_tag(Control::BitBtn4, 0);
    end_capture(/*clear_peaks=*/true);
}

void RecordingControl::take_start_time() {
    const double value = view_.display_value(Control::LEDDisplay3);
    double hours = 0;
    const double fraction = std::modf(value, &hours);
    start_hour_ = static_cast<std::uint16_t>(hours);
    // The display holds hours and minutes as one decimal number. 7.35 leaves a fraction slightly
    // under 0.35, which would be cut to 34 minutes; the added 0.2 makes it 35.
    start_minute_ = static_cast<std::uint16_t>(fraction * 100 + 0.2);
}

void RecordingControl::keep_awake() {
    if (inhibitor_ == nullptr) return;
    // A wait for the start time holds it, and so does a capture that writes a file; monitoring
    // alone does not.
    inhibitor_->set_held(view_.timer_running(Timer::Timer4) || (running_ && audio1_.Recorder().HasFile()));
}

// Works in two steps when a start time is set. With CheckBox2 checked it just arms Timer4 and
// returns; Timer4Timer later unchecks the box and calls it again, and that second call records.
void RecordingControl::BitBtn1Click() {
    const KeepAwakeAfter keep_awake_after{*this};
    take_start_time();
    // The figures of the take before would read as this one's while it waits or begins.
    status_.set_extra("");
    if (view_.checked(Control::CheckBox2)) {
        view_.set_enabled(Control::ComboBox1, false);
        view_.set_enabled(Control::ComboBox2, false);
        view_.set_enabled(Control::BitBtn4, false);
        view_.set_enabled(Control::BitBtn2, false);
        view_.set_enabled(Control::BitBtn1, false);
        // BitBtn3 stays usable during the wait, to cancel it through stop.
        view_.set_enabled(Control::BitBtn3, true);
        // A start time already past waits until it comes round again.
        watched_at_ = local_seconds(clock_.now());
        view_.start_timer(Timer::Timer4);
        return;
    }
    if (lists_.selected_meter() == nullptr) return;
    // A monitoring still running when the start time comes ends as a click would end it:
    // the recorder is never started while it runs.
    if (view_.tag(Control::BitBtn4) == 1 && (view_.enabled(Control::BitBtn4) || running_)) end_monitoring();
    point_at_selected_devices();
    audio::TRecorder& recorder = audio1_.Recorder();
    // The file is created before the device is opened, so a path that cannot be written ends the
    // attempt with no new capture to undo.
    try {
        recorder.SetFileType(static_cast<audio::TFileType>(settings_.Filetype));
        recorder.CreateWaveFile(output_file_name_);
    } catch (const std::exception& e) {
        last_take_ = e.what();
        last_take_warning_ = true;
        view_.message_box(e.what(), kProgramCaption);
        return;
    }
    const bool usable = prepare_format();
    zero_counts();
    recorder.SetTrigLevel(static_cast<std::uint16_t>(1000 - view_.position(Control::TrackBar3)));
    // With CheckBox1 checked the take begins untriggered and waits for the level set above.
    recorder.SetTriggered(!view_.checked(Control::CheckBox1));
    // Whole seconds of the take's own rate; the recorder keeps them only while it waits.
    recorder.SetPreRecordFrames(static_cast<std::uint32_t>(settings_.Prerecord) * recorder.SampleRate());
    indicator_.reset();
    if (lost_told_ != 0) indicator_.tell_lost_input({});
    lost_told_ = 0;
    last_take_lost_input_ = false;
    // Counted from before the start, so that nothing the device loses early escapes it.
    lost_before_take_ = audio1_.Sound().lost_input_frames();
    // Kept for the lost-input texts: stop applies the current settings to the recorder before the
    // last of them is made, and its rate may then be another.
    take_rate_ = recorder.SampleRate();
    if (usable && recorder.Start()) {
        running_ = true;
        take_running_ = true;
        view_.start_timer(Timer::Timer1);
        level_.ALCup();
        view_.set_enabled(Control::ComboBox1, false);
        view_.set_enabled(Control::ComboBox2, false);
        view_.set_enabled(Control::BitBtn4, false);
        view_.set_enabled(Control::BitBtn2, false);
        view_.set_enabled(Control::BitBtn1, false);
        view_.set_enabled(Control::BitBtn3, true);
        last_take_.clear();
        low_disk_told_ = false;
        clips_.reset();
        // show_state picks its text by running_ and take_running_, so both are set by now. The
        // announcement repeats that text, passed with its length because a view need not be
        // terminated.
        show_state();
        status_.announce("%.*s", static_cast<int>(status_.text().size()), status_.text().data());
        tell_when_no_level_line();
    } else {
        start_failed();
        // The file begun for this recording is dropped, so that no later capture appends
        // to it; a file of its name stays as it was.
        recorder.Stop();
    }
}

void RecordingControl::tell_when_no_level_line() {
    if (no_level_line_told_ || lists_.selected_volume() != nullptr) return;
    // Raised before the box opens, so neither a start handled meanwhile nor a later one tells it
    // again.
    no_level_line_told_ = true;
    view_.message_box(kNoLevelLine, kCaption);
}

void RecordingControl::show_start_time() {
    // The counterpart of take_start_time: hour 7 and minute 5 are shown as 7.05.
    view_.set_display_value(Control::LEDDisplay3, start_hour_ + start_minute_ / 100.0);
    view_.set_display_color(Control::LEDDisplay3, kGreen);
}

void RecordingControl::BitBtn3Click() { stop(std::nullopt); }

void RecordingControl::stop_at(std::chrono::steady_clock::time_point when) { stop(when); }

// Ends a take and equally a wait for the start time. If nothing was captured, no error box and no
// summary follow, and the rest just returns the panel to idle. The earlier states are copied on
// the way, because the flags are cleared before the outcome is reported.
void RecordingControl::stop(std::optional<std::chrono::steady_clock::time_point> arrived) {
    const KeepAwakeAfter keep_awake_after{*this};
    const bool was_running = running_;
    const bool stopped = arrived ? audio1_.Recorder().StopAt(*arrived) : audio1_.Recorder().Stop();
    running_ = false;
    indicator_.reset();
    view_.set_position(Control::LEDMeter1, 0);
    view_.set_position(Control::LEDMeter2, 0);
    stop_level_timers();
    view_.set_checked(Control::CheckBox2, false);
    view_.stop_timer(Timer::Timer4);
    show_start_time();
    view_.set_enabled(Control::ComboBox1, true);
    view_.set_enabled(Control::ComboBox2, true);
    view_.set_enabled(Control::BitBtn4, true);
    view_.set_enabled(Control::BitBtn2, true);
    // Stays off until BitBtn2Click has a file chosen, so each new take goes through the file
    // dialog.
    view_.set_enabled(Control::BitBtn1, false);
    view_.set_enabled(Control::BitBtn3, false);
    apply_record_format();
    // end_lost_input_watch clears take_running_, and the summary after it still has to know.
    const bool was_take = take_running_;
    // A stop that could not close the device or finish the file (its last sync
    // included) is not a success. When a failure is ending the take, it says so itself.
    const bool stop_failed = was_running && (!stopped || audio1_.Recorder().Failed()) && !ending_on_failure_;
    if (stop_failed) {
        failure_reported_ = true;
        view_.message_box(audio1_.ErrorMessage(), kCaption);
    }
    // Must come before the summary, which adds the loss by last_take_lost_input_ and lost_told_.
    end_lost_input_watch();
    if (was_take) {
        // A failure that ended the take goes before one of the stop itself; with neither, the
        // empty text gives a plain summary.
        sum_up_take(ending_on_failure_ ? failure_text_ : stop_failed ? audio1_.ErrorMessage() : std::string());
        // A failure that ended the take is told as such, by capture_failed.
        if (!ending_on_failure_) status_.announce("%s", last_take_.c_str());
    }
}

// A view into output_file_name_, good until that changes. A name without a slash is returned
// whole.
std::string_view RecordingControl::file_part() const {
    const std::string_view name = output_file_name_;
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

namespace {

std::uint64_t bytes_per_frame(const audio::TRecorder& r) {
    return audio::BytesPerSample(r.BitsPerSample()) * (r.Channels() == audio::TChannels::Stereo ? 2u : 1u);
}

constexpr std::uint64_t kHeaderBytes = 44;

}  // namespace

// Called after the recorder has stopped, so the frame count is final. The text runs from the
// failure, if there was one, through what was saved to the input lost.
void RecordingControl::sum_up_take(const std::string& failure) {
    const audio::TRecorder& r = audio1_.Recorder();
    const std::uint64_t frames = r.FramesRecorded();
    char duration[32], size[32];
    duration_text(r.SampleRate() == 0 ? 0 : frames / r.SampleRate(), duration, sizeof duration);
    size_text(kHeaderBytes + frames * bytes_per_frame(r), size, sizeof size);
    std::string text;
    if (!failure.empty()) text = failure + " ";
    text += std::string("Saved ") + duration + " (" + size + ") to " + output_file_name_;
    // No frames alone would not prove this: a take stopped right after its trigger can be empty
    // too.
    if (frames == 0 && !r.Triggered()) text += "; the trigger level was never reached";
    text += ".";
    if (last_take_lost_input_) text += " " + audio::LostInputText(lost_told_, take_rate_);
    last_take_ = std::move(text);
    // Lost input makes the line a warning even when the file was saved without a failure.
    last_take_warning_ = !failure.empty() || last_take_lost_input_;
}

// Shows one of three texts: waiting for the trigger, the size alone when the disk space cannot be
// told, or the size with the recording time left.
void RecordingControl::show_take_progress() {
    const audio::TRecorder& r = audio1_.Recorder();
    const std::string_view file = file_part();
    const int file_length = static_cast<int>(file.size());
    if (!r.Triggered()) {
        char level[32];
        level_dbfs_text(r.TrigLevel(), level, sizeof level);
        status_.show(false, "Waiting for the trigger at %s, then recording to %.*s", level, file_length, file.data());
        return;
    }
    char size[32];
    size_text(kHeaderBytes + r.FramesRecorded() * bytes_per_frame(r), size, sizeof size);
    struct statvfs disk {};
    const std::uint64_t per_second = std::uint64_t{r.SampleRate()} * bytes_per_frame(r);
    // per_second is the divisor below, so 0 has to leave here.
    if (per_second == 0 || statvfs(output_file_name_.c_str(), &disk) != 0) {
        status_.show(false, "Recording to %.*s: %s", file_length, file.data(), size);
        return;
    }
    // Counts the space open to ordinary users, in units of f_frsize. A million units of 4096 bytes
    // last 23219 seconds at 176400 bytes a second, which is 44100 Hz in 16-bit stereo.
    const std::uint64_t seconds_left = std::uint64_t{disk.f_bavail} * disk.f_frsize / per_second;
    char left[32];
    time_left_text(seconds_left, left, sizeof left);
    if (seconds_left >= kLowDiskSeconds) {
        status_.show(false, "Recording to %.*s: %s, disk time left %s at this format", file_length, file.data(), size,
                     left);
        return;
    }
    status_.show(true, "Recording to %.*s: %s. The disk is almost full: %s left at this format", file_length,
                 file.data(), size, left);
    // The warning stays in the status line at each refresh but is announced once per take;
    // BitBtn1Click lowers the flag.
    if (low_disk_told_) return;
    low_disk_told_ = true;
    status_.announce("The disk is almost full: %s of recording left", left);
}

// The order of the tests is the order of importance. A wait comes before monitoring, which may go
// on during it, and the last result hides the idle texts until a file is chosen or a capture
// starts.
void RecordingControl::show_state() {
    const std::string_view file = file_part();
    const int file_length = static_cast<int>(file.size());
    if (view_.timer_running(Timer::Timer4)) {
        status_.show(false, "Waiting for the start time %02u:%02u, then recording to %.*s", unsigned{start_hour_} % 100,
                     unsigned{start_minute_} % 100, file_length, file.data());
    } else if (running_ && take_running_) {
        show_take_progress();
    } else if (running_) {
        status_.show(false, "Monitoring the input; no file is written");
    } else if (!last_take_.empty()) {
        status_.show(last_take_warning_, "%s", last_take_.c_str());
    } else if (view_.enabled(Control::BitBtn1) && !output_file_name_.empty()) {
        status_.show(false, "Idle: ready to record to %s", output_file_name_.c_str());
    } else {
        status_.show(false, "Idle: choose the file to record into with the folder button");
    }
}

std::uint64_t RecordingControl::lost_in_take() const {
    // The device's count is not restarted for a take, so the take's share is the difference from
    // the value noted before its start.
    return audio1_.Sound().lost_input_frames() - lost_before_take_;
}

// lost_told_ holds the total last told, and 0 means none yet. Each new total goes to the
// indicator, but just the first is announced, so a loss that goes on does not interrupt a screen
// reader again and again.
void RecordingControl::watch_lost_input() {
    if (!take_running_) return;
    const std::uint64_t lost = lost_in_take();
    if (lost == lost_told_) return;
    const bool first = lost_told_ == 0;
    lost_told_ = lost;
    const std::string text = audio::LostInputText(lost, take_rate_);
    indicator_.tell_lost_input(text);
    if (first) status_.announce("%s", text.c_str());
}

void RecordingControl::end_lost_input_watch() {
    // Monitoring ends here, as do waits: loudness and loss are reported for takes.
    if (!take_running_) return;
    if (meter_) status_.set_extra(loudness_after_take(*meter_));
    // The device is closed: the count is final.
    const std::uint64_t lost = lost_in_take();
    take_running_ = false;
    // Compared with 0 and not with lost_told_, so the final total gets its box even if the
    // indicator has already told it.
    if (lost == 0) return;
    last_take_lost_input_ = true;
    const std::string text = audio::LostInputText(lost, take_rate_);
    lost_told_ = lost;
    indicator_.tell_lost_input(text);
    // A failure that ended the take is said first.
    if (ending_on_failure_) lost_box_ = text;
    else view_.message_box(text, kCaption);
}

void RecordingControl::capture_failed() {
    const KeepAwakeAfter keep_awake_after{*this};
    failure_reported_ = true;
    // Copied before the click handlers below use the recorder again.
    std::string text = audio1_.ErrorMessage();
    // A monitoring that fails during the wait for the start time takes the scheduled
    // recording with it: the panel returns to idle, and the user is told.
    const bool scheduled = view_.timer_running(Timer::Timer4);
    if (scheduled) {
        char time[8];
        // The remainders keep each number to two digits, so the five characters and the terminator
        // fit the buffer.
        std::snprintf(time, sizeof time, "%02u:%02u", unsigned{start_hour_} % 100, unsigned{start_minute_} % 100);
        text += std::string("\n\nThe recording scheduled for ") + time + " was cancelled.";
    }
    // The capture ends before the box is shown: while it is open, no tick may find the
    // failed recorder and report it again.
    ending_on_failure_ = true;
    // For the summary of the take, without the note on the scheduled recording that text may
    // carry.
    failure_text_ = audio1_.ErrorMessage();
    // An enabled BitBtn4 means that neither a take nor a wait is on, so the failed capture is a
    // monitoring and the click switches it off. Otherwise BitBtn3Click ends the take or the wait.
    if (view_.enabled(Control::BitBtn4)) {
        BitBtn4Click();
    } else {
        // BitBtn4Click would refuse while its button is disabled. Left at 1, the tag would make
        // the next click switch off a monitoring that has already ended.
        if (scheduled && view_.tag(Control::BitBtn4) == 1) {
            view_.set_glyph(Control::BitBtn4, Glyph::Image1);
            view_.set_tag(Control::BitBtn4, 0);
        }
        BitBtn3Click();
    }
    ending_on_failure_ = false;
    status_.announce("%s", text.c_str());
    view_.message_box(text, kCaption);
    // lost_box_ is emptied before its box opens, so the text is shown once.
    if (!lost_box_.empty()) view_.message_box(std::exchange(lost_box_, {}), kCaption);
}

void RecordingControl::count_block() {
    // The take's first block: the line stops saying that it waits for the trigger.
    if (take_running_ && block_count_ == 0 && elapsed_seconds_ == 0 && elapsed_minutes_ == 0) show_take_progress();
    // Blocks one to nine return here; the tenth completes a second.
    if (++block_count_ <= 9) return;
    if (take_running_) show_take_progress();
    block_count_ = 0;
    if (meter_) status_.set_extra(running_loudness_.update(*meter_));
    if (++elapsed_seconds_ > 59) {
        elapsed_seconds_ = 0;
        ++elapsed_minutes_;
    }
    // Minutes and seconds as one decimal number: 3 minutes 7 seconds are 3.07.
    view_.set_display_value(Control::LEDDisplay1, elapsed_minutes_ + elapsed_seconds_ / 100.0);
    // A length of 0 means none was set, and the capture runs until it is stopped.
    if (view_.display_value(Control::LEDDisplay2) <= 0) return;
    if (view_.position(Control::UpDown1) != 0) {
        view_.set_position(Control::UpDown1, view_.position(Control::UpDown1) - 1);
    } else {
        // Borrows a minute: 2:00 becomes 1:59.
        view_.set_position(Control::UpDown2, view_.position(Control::UpDown2) - 1);
        view_.set_position(Control::UpDown1, 59);
    }
    UpDown1Click();
    if (view_.position(Control::UpDown1) != 0 || view_.position(Control::UpDown2) != 0) return;
    // The length has run out. As in capture_failed, the enabled BitBtn4 tells a monitoring from a
    // take.
    if (view_.enabled(Control::BitBtn4))
        BitBtn4Click();
    else
        BitBtn3Click();
    // Put back after the stop, so that the next capture starts with the same length.
    view_.set_position(Control::UpDown2, saved_length_minutes_);
    view_.set_position(Control::UpDown1, saved_length_seconds_);
    UpDown1Click();
}

void RecordingControl::TrackBar3Change() {
    audio1_.Recorder().SetTrigLevel(static_cast<std::uint16_t>(1000 - view_.position(Control::TrackBar3)));
    // A take still waiting names the trigger level in its status line, which has to follow the
    // bar.
    if (running_ && take_running_ && !audio1_.Recorder().Triggered()) show_take_progress();
}

void RecordingControl::UpDown1Click() {
    view_.set_display_value(Control::LEDDisplay2,
                            view_.position(Control::UpDown2) + view_.position(Control::UpDown1) / 100.0);
}

void RecordingControl::UpDown3Click() {
    view_.set_display_value(Control::LEDDisplay3,
                            view_.position(Control::UpDown4) + view_.position(Control::UpDown3) / 100.0);
    // Reads the time back from the display, so a wait already running watches for the new one from
    // its next tick.
    take_start_time();
}

void RecordingControl::reset_watch() { last_hour_ = last_minute_ = last_second_ = 0; }

void RecordingControl::Timer4Timer() {
    const TimeOfDay t = clock_.now();
    const std::int64_t now = local_seconds(t);
    // Given the last look at the clock and this one, so that a start time lying between them is
    // noticed even if no tick fell in its minute.
    const bool passed = passed_time_of_day(watched_at_, now, start_hour_, start_minute_);
    // Moved on at each tick, before the return below, so that the span covers just the time since
    // the previous tick.
    watched_at_ = now;
    // Further ticks within a second already handled stop here, unless the start time has passed.
    if (!passed && t.hour == last_hour_ && t.minute == last_minute_ && t.second == last_second_) return;
    last_hour_ = t.hour;
    last_minute_ = t.minute;
    last_second_ = t.second;
    // Out of every ten seconds the display shows the start time in light red for one, then the
    // time of day in green.
    if (t.second % 10 == 0) {
        view_.set_display_value(Control::LEDDisplay3, start_hour_ + start_minute_ / 100.0);
        view_.set_display_color(Control::LEDDisplay3, kLightRed);
    }
    if (t.second % 10 == 1) {
        view_.set_display_value(Control::LEDDisplay3, t.hour + t.minute / 100.0);
        view_.set_display_color(Control::LEDDisplay3, kGreen);
    }
    if ((t.hour == start_hour_ && t.minute == start_minute_) || passed) {
        // BitBtn1Click would arm the wait again if the box were still checked. It also reads the
        // start time back from the display, which may be showing the time of day, so
        // show_start_time has to run before it.
        view_.set_checked(Control::CheckBox2, false);
        view_.stop_timer(Timer::Timer4);
        show_start_time();
        status_.announce("Start time %02u:%02u: the recording starts", unsigned{start_hour_} % 100,
                         unsigned{start_minute_} % 100);
        BitBtn1Click();
    }
}

}  // namespace ondivar
