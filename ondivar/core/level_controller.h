#pragma once
// LevelController: the window's automatic level control. It analyses every recorded
// block for its peaks and runs of samples beyond the clip limit, turns the level-control
// line's volume down on the 25 ms tick (and, in mode Up/Down, up again after a five-second
// hold), and keeps the level and balance bars in step with the line's two volumes.
//
// It knows no toolkit: its view is four bars and two labels, its timers are ticks the
// owner delivers, and its mixer is the level-control component's. Everything runs on the
// window thread; the update guard only stops re-entry through the bars' change events.
#include <cstdint>
#include <string_view>

#include "audio/audio.h"
#include "audio/audio_settings.h"
#include "audio/sample_scale.h"
#include "audio/take_markers.h"
#include "ondivar/core/settings_record.h"
#include "ondivar/core/source_lists.h"

namespace ondivar {

class LevelView {
public:
    enum class Bar { Left, Right, Single, Balance };  // TrackBar1, TrackBar2, TrackBar5, TrackBar4
    virtual ~LevelView() = default;
    // Setting a position that differs reports the move to bar_moved at once.
    virtual int position(Bar bar) const = 0;
    virtual void set_position(Bar bar, int position) = 0;
    virtual int max(Bar bar) const = 0;
    virtual void set_visible(Bar bar, bool visible) = 0;
    // Label1 (channel 0) and Label12 (channel 1).
    virtual void set_clip_text(int channel, std::string_view text) = 0;
};

class LevelTimers {
public:
    virtual ~LevelTimers() = default;
    virtual void start_hold() = 0;  // 5000 ms, one-shot; counts afresh from now
    virtual void stop_hold() = 0;
    virtual void start_rise() = 0;  // every 500 ms
    virtual void stop_rise() = 0;
    // The 25 ms tick runs exactly while a capture runs.
    virtual bool tick_running() const = 0;
};

enum class AlcMode { Off = 1, DownOnly = 2, UpDown = 3 };
enum class ControlMode { LevelBalance = 1, LevelLR = 2 };

// The change sources: which bar's move is being handled.
enum ChangeSource : int { kNoSource = 0, kLeftBar = 1, kRightBar = 2, kBalanceBar = 4, kSingleBar = 5 };

class LevelController {
public:
    // `audio2` is the level-control mixer's component, `lists` holds the selected
    // level-control entry, `settings` the clip limits, `format` the capture's format.
    LevelController(LevelView& view, LevelTimers& timers, audio::TAudio& audio2,
                    const SourceLists& lists, const SettingsRecord& settings,
                    const audio::TAudioSettings& format);

    // When the window opens: no guard, no change source.
    void reset();

    // Every cut and rise the controller makes goes there, at the take's position, with
    // its channel and step; null (the default) for none. Not owned.
    void set_markers(audio::TakeMarkers* markers) { markers_ = markers; }

    void analyse_block(const std::uint8_t* data, std::uint32_t bytes);
    void alc_step();
    void ALCup();
    void hold_elapsed();  // Timer2
    void rise_step();     // Timer3

    // A capture starts: the cut thresholds for its rate. A capture stops or fails to start.
    void set_cut_counts(std::uint32_t sample_rate);
    // A capture starts: makes room to see its blocks of 24-bit or float samples on the
    // 16-bit scale (the recorder's format and buffer size), so that the analysis never
    // allocates. Until then such blocks are not analysed. Throws std::bad_alloc.
    void prepare_blocks();
    void capture_stopped();

    void select_alc_mode(AlcMode mode);
    void select_control_mode(ControlMode mode);
    AlcMode alc_mode() const { return alc_mode_; }
    ControlMode control_mode() const { return control_mode_; }

    // The level-control line was selected, or the mixer reported a change of a line.
    void line_selected();
    void line_changed(std::uint16_t Destination, std::uint16_t Source);

    // A bar's change event, with its change source.
    void bar_moved(ChangeSource source);
    void changetrack();
    void trackchanged();

    void clear_block_peaks() { peak_[0] = peak_[1] = 0; }
    std::uint16_t block_peak(int channel) const { return peak_[channel]; }
    std::uint16_t clip_count(int channel) const { return clip_[channel]; }
    // The last analysed block held a sample at full scale on the channel.
    bool clipped_in_block(int channel) const { return full_[channel]; }
    std::uint16_t volume(int channel) const { return volume_[channel]; }
    void set_volumes(std::uint16_t left, std::uint16_t right) { volume_[0] = left, volume_[1] = right; }
    std::uint16_t bigCutCount() const { return bigCutCount_; }
    std::uint16_t midCutCount() const { return midCutCount_; }
    bool update_guard() const { return guard_; }
    int change_source() const { return source_; }

private:
    // GetControl of the selected line into `left`/`right`; updates the known mute state
    // and what the line is known to hold.
    bool read_line(std::uint16_t& left, std::uint16_t& right);
    // Reads the line's mute state and writes the controller's volumes with it, unless the
    // line is known to hold them already.
    void write_line();
    // SetControl of the controller's volumes and `mute_`; notes what the line now holds.
    void set_line(const TVolumlist& entry);
    std::uint16_t cut(std::uint16_t volume, std::uint16_t count) const;
    void set_balance_from_volumes();

    LevelView& view_;
    LevelTimers& timers_;
    audio::TAudio& audio2_;
    const SourceLists& lists_;
    const SettingsRecord& settings_;
    const audio::TAudioSettings& format_;
    audio::SampleScaler scaler_;
    audio::TakeMarkers* markers_ = nullptr;

    AlcMode alc_mode_ = AlcMode::DownOnly;
    ControlMode control_mode_ = ControlMode::LevelLR;
    std::uint16_t volume_[2] = {0, 0};
    std::uint16_t clip_[2] = {0, 0};
    std::uint16_t peak_[2] = {0, 0};
    bool full_[2] = {false, false};
    std::uint16_t bigCutCount_ = 0;
    std::uint16_t midCutCount_ = 0;
    bool guard_ = false;
    int source_ = kNoSource;
    // The line's mute state as last read; written back when a read before a write fails.
    bool mute_ = false;
    // The volumes the line holds, as far as a read or write that succeeded tells. The
    // mixer reports every change of the line (line_changed reads it again), so while
    // this is known, writing the same volumes back would change nothing. A failed read
    // or write forgets it, so that the next tick writes again.
    bool line_known_ = false;
    std::uint16_t line_volume_[2] = {0, 0};
};

}  // namespace ondivar
