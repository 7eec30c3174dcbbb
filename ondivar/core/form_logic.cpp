/*
 * Joins the main window's controls to recording, metering, level control and stored settings.
 * Audio blocks arrive through audio1_'s OnRecord and feed the level analysis, whose block peaks
 * the Timer1 tick later reads for the meters. Mixer changes arrive through audio2_ and go straight
 * to the level controller. FormCreate must run after construction, because it fills the lists that
 * loading the settings and the handlers depend on. settings_ is shared by reference with the level
 * controller and the recording panel, so it is overwritten in place.
 */
#include "ondivar/core/form_logic.h"

#include <exception>

#include "audio/mixer_settings.h"
#include "audio/recorder.h"
#include "ondivar/core/record_settings.h"

namespace ondivar {

namespace {

// Frames per block for both components: at 44100 Hz, 4096 frames last about 93 ms.
constexpr std::uint16_t kComponentBlock = 4096;

std::unique_ptr<audio::TAudio> make_recording_component(platform::SoundSystem& sound) {
    auto a = std::make_unique<audio::TAudio>(sound);
    audio::TRecorder& r = a->Recorder();
    r.SetBitsPerSample(audio::TBPS::_16);
    r.SetChannels(audio::TChannels::Stereo);
    r.SetSampleRate(44100);
    r.SetNoSamples(kComponentBlock);
    r.SetTrigLevel(0);
    r.SetTriggered(false);
    return a;
}

}  // namespace

// Balance leaves the switch and takes the final return, so every path yields a control.
Control FormLogic::LevelViewAdapter::control(Bar bar) {
    switch (bar) {
    case Bar::Left: return Control::TrackBar1;
    case Bar::Right: return Control::TrackBar2;
    case Bar::Single: return Control::TrackBar5;
    case Bar::Balance: break;
    }
    return Control::TrackBar4;
}

// Members are initialised in their declaration order, not in the order of this list. The
// components and settings_ must stay declared before lists_, level_ and recording_, which are
// built from *audio1_, *audio2_ and settings_.
FormLogic::FormLogic(platform::SoundSystem& sound, FormView& view, const Clock& clock, SettingsStorage* storage)
    : view_(view),
      storage_(storage),
      audio1_(make_recording_component(sound)),
      audio2_(std::make_unique<audio::TAudio>(sound)),
      level_view_(view),
      lists_(*audio1_, view),
      level_(level_view_, level_view_, *audio2_, lists_, settings_, audio1_->Recorder()),
      indicator_(view),
      clips_(view),
      status_(view),
      recording_(view, *audio1_, lists_, level_, indicator_, clips_, status_, settings_, clock) {
    audio2_->Recorder().SetNoSamples(kComponentBlock);
    // Markers of what happened in each take: the recorder's own and the level control's.
    audio1_->Recorder().SetMarkers(&markers_);
    level_.set_markers(&markers_);
#ifndef ONDIVAR_NO_LOUDNESS
    audio1_->Recorder().SetLoudnessMeter(&meter_);
    recording_.set_loudness_meter(&meter_);
#endif
    // The right-channel pointer is dropped; both channels are analysed from the block at LP.
    audio1_->OnRecord = [this](audio::TAudio&, std::uint8_t* LP, std::uint8_t*, std::uint32_t n) {
        Audio1Record(LP, n);
    };
    audio2_->OnMixerChange = [this](audio::TMixerSettings&, std::uint16_t d, std::uint16_t s) {
        level_.line_changed(d, s);
    };
}

// Members are destroyed in reverse order, so recording_, level_ and clips_ are gone before the two
// components. A callback still set then would reach destroyed objects.
FormLogic::~FormLogic() {
    // The components stop and finish a running recording as they go; by then nothing of
    // the window may be called any more.
    audio1_->OnRecord = nullptr;
    audio2_->OnMixerChange = nullptr;
    audio1_->Recorder().Stop();
}

// The lists come first, since loading passes their sizes to the storage and selects entries in
// them.
void FormLogic::FormCreate() {
    level_.reset();
    view_.set_glyph(Control::BitBtn4, Glyph::Image1);
    view_.set_tag(Control::BitBtn4, 0);
    lists_.build_mixer_lists();
    lists_.build_device_list();
    if (lists_.initial_volume_selection()) {
        audio2_->SetMixerDeviceID(lists_.selected_volume()->MixerID);
        ComboBox3Change();
    }
    optionsladen();
    // Selections set by the load fire no change handler, so the three handlers are called by hand
    // to put them into effect.
    ComboBox1Change();
    ComboBox2Change();
    ComboBox3Change();
    recording_.reset_watch();
    recording_.show_state();
}

void FormLogic::apply_trigger_and_format() {
    view_.set_checked(Control::CheckBox1, settings_.Trigger != 0);
    view_.set_position(Control::TrackBar3, settings_.Triggerlevel);
    recording_.apply_record_format();
    audio::TRecorder& r = audio1_->Recorder();
    // The two tests build on each other: 22050 Hz gets 2048 frames (about 93 ms), while 8000 Hz
    // passes both and ends at 1024 (128 ms). 11025 Hz is not below 11000 and keeps 2048. Rates
    // from 25000 up leave the length alone.
    if (RecordRate(settings_) < 25000) r.SetNoSamples(2048);
    if (RecordRate(settings_) < 11000) r.SetNoSamples(1024);
}

void FormLogic::optionsladen() {
    std::optional<SettingsRecord> loaded;
    if (storage_ != nullptr) {
        // The storage receives the current entry counts of the meter, volume and device lists.
        loaded = storage_->load({static_cast<int>(lists_.meters().size()), static_cast<int>(lists_.volumes().size()),
                                 view_.item_count(Control::ComboBox2)});
        // The notice is shown whether or not a record was loaded.
        if (const std::string notice = storage_->load_notice(); !notice.empty())
            view_.message_box(notice, "Ondivar");
    }
    // Without storage or a loaded record, only these fields are set; list selections and radio
    // buttons stay as they are.
    if (!loaded) {
        settings_.Triggerlevel = 800;
        settings_.Trigger = 0;
        settings_.BPS = 1;
        settings_.Channels = 1;
        settings_.samplerate = 44100;
        settings_.Samplebits = 0;
        settings_.Rate = 0;
        apply_trigger_and_format();
        settings_.max8 = 120;
        settings_.max16 = 32000;
        settings_.Prerecord = 0;
        return;
    }
    settings_ = *loaded;
    view_.set_item_index(Control::ComboBox1, settings_.Meter);
    view_.set_item_index(Control::ComboBox3, settings_.Volume);
    view_.set_item_index(Control::ComboBox2, settings_.Audiodevice);
    recording_.set_dialog_file_name(settings_.Filename);
    apply_trigger_and_format();
    static constexpr Control kAlc[] = {Control::RadioButton3, Control::RadioButton4, Control::RadioButton5};
    static constexpr Control kLevel[] = {Control::RadioButton1, Control::RadioButton2};
    // The stored modes count from 1 and the arrays from 0: ALCMode must be 1 to 3 and Levelmode 1
    // or 2, so ALCMode 3 checks RadioButton5.
    view_.set_checked(kAlc[settings_.ALCMode - 1], true);
    view_.set_checked(kLevel[settings_.Levelmode - 1], true);
    // Checking a button that is already checked runs no click handler, so the control mode is
    // applied explicitly.
    RadioButton2Click();
}

SettingsRecord FormLogic::collect_settings() const {
    // Starting from a copy keeps the fields that have no control here, and the old mode if no
    // button of a group is checked.
    SettingsRecord s = settings_;
    s.Meter = view_.item_index(Control::ComboBox1);
    s.Volume = view_.item_index(Control::ComboBox3);
    s.Filename = recording_.dialog_file_name();
    s.Audiodevice = view_.item_index(Control::ComboBox2);
    s.Triggerlevel = view_.position(Control::TrackBar3);
    s.Trigger = view_.checked(Control::CheckBox1) ? 1 : 0;
    if (view_.checked(Control::RadioButton1)) s.Levelmode = 1;
    if (view_.checked(Control::RadioButton2)) s.Levelmode = 2;
    if (view_.checked(Control::RadioButton3)) s.ALCMode = 1;
    if (view_.checked(Control::RadioButton4)) s.ALCMode = 2;
    if (view_.checked(Control::RadioButton5)) s.ALCMode = 3;
    // The format is the record settings' own: the recorder's outside captures, and during
    // one the newer choice that it takes on when the capture ends.
    return s;
}

void FormLogic::Sichern2Click() {
    // The collected values take effect in memory even when there is no storage or the save throws.
    settings_ = collect_settings();
    if (storage_ == nullptr) return;
    try {
        storage_->save(settings_);
        status_.show(false, "Settings saved");
    } catch (const std::exception& e) {
        status_.show(true, "Settings not saved: %s", e.what());
        view_.message_box(e.what(), "Ondivar");
    }
}

void FormLogic::ComboBox1Change() { lists_.ComboBox1Change(); }

void FormLogic::ComboBox2Change() { lists_.ComboBox2Change(); }

void FormLogic::ComboBox3Change() {
    lists_.select_volume(view_.item_index(Control::ComboBox3));
    level_.line_selected();
}

void FormLogic::RadioButton2Click() {
    level_.select_control_mode(view_.checked(Control::RadioButton1) ? ControlMode::LevelBalance
                                                                     : ControlMode::LevelLR);
}

Control FormLogic::level_focus_target() const {
    return view_.checked(Control::RadioButton2) ? Control::TrackBar1 : Control::TrackBar5;
}

void FormLogic::Timer1Timer() {
    const TMeterlist* meter = lists_.selected_meter();
    if (meter == nullptr) {
        // The timer stops before the box opens, because message_box returns only once closed and
        // further ticks could open more boxes.
        view_.stop_timer(Timer::Timer1);
        if (view_.enabled(Control::BitBtn3)) {
            view_.message_box("Kein Meter angewählt, Meter abgestellt", "Aufnahme");
        } else {
            view_.set_glyph(Control::BitBtn4, Glyph::Image2);
            view_.set_tag(Control::BitBtn4, 1);
            recording_.nach_klick();
        }
        return;
    }
    // The recorder stops by itself when its device fails or the file cannot grow (and
    // may stay open when even closing the device failed).
    const audio::TRecorder& recorder = audio1_->Recorder();
    // This precedes the meter reading, so a failed capture is handled even if the mixer gives no
    // level.
    if (recording_.capture_running() && (recorder.Failed() || !recorder.IsOpen())) {
        recording_.capture_failed();
        return;
    }
    recording_.watch_lost_input();
    std::int32_t left = 0, right = 0;
    if (!meter->WaveData) {
        // A failed mixer reading ends the tick: the meters keep their positions and the level
        // control step is skipped.
        if (!audio1_->Mixer().GetMeter(static_cast<std::uint16_t>(meter->Destination),
                                       static_cast<std::uint16_t>(meter->Source), left, right))
            return;
    } else {
        // Brings 8-bit peaks to the 16-bit scale: a peak of 100 becomes 25600.
        const std::int32_t scale = audio1_->Recorder().BitsPerSample() == audio::TBPS::_8 ? 256 : 1;
        left = level_.block_peak(0) * scale;
        right = level_.block_peak(1) * scale;
    }
    view_.set_position(Control::LEDMeter1, meter_position(left, view_.max(Control::LEDMeter1)));
    view_.set_position(Control::LEDMeter2, meter_position(right, view_.max(Control::LEDMeter2)));
    level_.alc_step();
}

void FormLogic::Audio1Record(const std::uint8_t* LP, std::uint32_t BufferSize) {
    indicator_.step();
    // Must come before the clip queries, which read the result for this block.
    level_.analyse_block(LP, BufferSize);
    const bool left = level_.clipped_in_block(0), right = level_.clipped_in_block(1);
    if (clips_.block(left, right))
        status_.announce("Clipped: the %s reached full scale", left && right ? "left and right channels" : left ? "left channel" : "right channel");
    recording_.count_block();
}

}  // namespace ondivar
