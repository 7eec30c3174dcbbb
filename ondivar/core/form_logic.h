#pragma once
// FormLogic: everything the main window decides, without a toolkit. It owns the window's
// two audio components (the first records, monitors and explores the devices; the second
// is the level-control mixer), the source lists, the level controller, the recording
// panel and the settings record. The window binds its controls' events to the handlers
// below, which keep the names of the window's own handlers, and implements FormView.
#include <memory>

#include "audio/audio.h"
#include "audio/loudness_meter.h"
#include "audio/take_markers.h"
#include "ondivar/core/form_view.h"
#include "ondivar/core/level_controller.h"
#include "ondivar/core/metering.h"
#include "ondivar/core/recording_control.h"
#include "ondivar/core/settings_record.h"
#include "ondivar/core/settings_storage.h"
#include "ondivar/core/source_lists.h"
#include "ondivar/core/status_line.h"
#include "ondivar/core/time_of_day.h"

namespace ondivar {

class FormLogic {
public:
    // None of the references is owned; all must outlive the logic. `storage` may be null
    // (nothing is loaded or saved). The components bind to the calling thread's loop.
    FormLogic(platform::SoundSystem& sound, FormView& view, const Clock& clock, SettingsStorage* storage);
    ~FormLogic();
    FormLogic(const FormLogic&) = delete;
    FormLogic& operator=(const FormLogic&) = delete;

    // Builds the lists, loads the settings and applies the selections.
    void FormCreate();
    void optionsladen();
    void Sichern2Click();

    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBox3Change();
    void TrackBar1Change() { level_.bar_moved(kLeftBar); }
    void TrackBar2Change() { level_.bar_moved(kRightBar); }
    void TrackBar4Change() { level_.bar_moved(kBalanceBar); }
    void TrackBar5Change() { level_.bar_moved(kSingleBar); }
    void TrackBar3Change() { recording_.TrackBar3Change(); }
    void RadioButton2Click();  // either control-mode button
    void RadioButton3Click() { level_.select_alc_mode(AlcMode::Off); }
    void RadioButton4Click() { level_.select_alc_mode(AlcMode::DownOnly); }
    void RadioButton5Click() { level_.select_alc_mode(AlcMode::UpDown); }

    void BitBtn1Click() {
        markers_.SetLabelFile(settings_.Labelfile != 0);
        recording_.BitBtn1Click();
    }
    void BitBtn2Click() { recording_.BitBtn2Click(); }
    void BitBtn3Click() { recording_.BitBtn3Click(); }
    void BitBtn4Click() { recording_.BitBtn4Click(); }
    void UpDown1Click() { recording_.UpDown1Click(); }
    void UpDown2Click() { recording_.UpDown2Click(); }
    void UpDown3Click() { recording_.UpDown3Click(); }
    void UpDown4Click() { recording_.UpDown4Click(); }

    void Timer1Timer();  // meters, then the level control step
    void Timer2Timer() { level_.hold_elapsed(); }
    void Timer3Timer() { level_.rise_step(); }
    void Timer4Timer() {
        markers_.SetLabelFile(settings_.Labelfile != 0);
        recording_.Timer4Timer();
    }

    void Audio1Record(const std::uint8_t* LP, std::uint32_t BufferSize);

    // The record settings dialog confirmed a format and clip limits (already in settings()).
    void record_settings_changed() { recording_.record_settings_changed(); }

    // The user clicked a channel's clip indicator: it goes dark.
    void clip_indicator_clicked(int channel) { clips_.clear(channel); }

    // The bar "Le&vel" focuses: the one of the current control mode.
    Control level_focus_target() const;

    SettingsRecord& settings() { return settings_; }
    audio::TAudio& Audio1() { return *audio1_; }
    audio::TAudio& Audio2() { return *audio2_; }
    SourceLists& lists() { return lists_; }
    LevelController& level() { return level_; }
    RecordingControl& recording() { return recording_; }
    const RecordingControl& recording() const { return recording_; }
    RecordingIndicator& indicator() { return indicator_; }
    ClipIndicators& clips() { return clips_; }
    // The line under the panel. Another part of the logic may show a field of its own
    // beside the state with status().set_extra(text).
    StatusLine& status() { return status_; }
    const audio::LoudnessMeter& loudness() const { return meter_; }
    const audio::TakeMarkers& markers() const { return markers_; }

private:
    class LevelViewAdapter final : public LevelView, public LevelTimers {
    public:
        explicit LevelViewAdapter(FormView& view) : view_(view) {}
        int position(Bar bar) const override { return view_.position(control(bar)); }
        void set_position(Bar bar, int position) override { view_.set_position(control(bar), position); }
        int max(Bar bar) const override { return view_.max(control(bar)); }
        void set_visible(Bar bar, bool visible) override { view_.set_visible(control(bar), visible); }
        void set_clip_text(int channel, std::string_view text) override {
            view_.set_text(channel == 0 ? Control::Label1 : Control::Label12, text);
        }
        void start_hold() override { view_.start_timer(Timer::Timer2); }
        void stop_hold() override { view_.stop_timer(Timer::Timer2); }
        void start_rise() override { view_.start_timer(Timer::Timer3); }
        void stop_rise() override { view_.stop_timer(Timer::Timer3); }
        bool tick_running() const override { return view_.timer_running(Timer::Timer1); }

    private:
        static Control control(Bar bar);
        FormView& view_;
    };

    // Steps of a successful load after the lists: trigger, bar, format and block length.
    void apply_trigger_and_format();
    SettingsRecord collect_settings() const;

    FormView& view_;
    SettingsStorage* storage_;
    SettingsRecord settings_;
    // Before the components: the recorder may still reach them while it stops.
    audio::LoudnessMeter meter_;
    audio::TakeMarkers markers_;
    std::unique_ptr<audio::TAudio> audio1_;
    std::unique_ptr<audio::TAudio> audio2_;
    LevelViewAdapter level_view_;
    SourceLists lists_;
    LevelController level_;
    RecordingIndicator indicator_;
    ClipIndicators clips_;
    StatusLine status_;
    RecordingControl recording_;
};

}  // namespace ondivar
