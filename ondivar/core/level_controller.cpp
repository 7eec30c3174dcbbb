/*
 * Measures each recorded block for peaks and over-limit runs, and steers the volume of the
 * selected mixer line by them. analyse_block adds to clip_, alc_step spends it on cuts and re-arms
 * the hold, and hold_elapsed starts the rises that rise_step makes. volume_ is the shared centre:
 * changetrack draws the bars from it, trackchanged derives it from the bars, and write_line or
 * set_line carry it to the mixer. guard_ keeps bar moves made by code from being taken for the
 * user's. set_cut_counts and prepare_blocks belong before the first block of a capture.
 */
#include "ondivar/core/level_controller.h"

#include <algorithm>
#include <charconv>

#include "audio/mixer_settings.h"
#include "ondivar/core/nint.h"

namespace ondivar {

namespace {

constexpr std::uint16_t kRiseStep = 300;
// 65535 less one step: the highest volume still raised, 65234, ends at 65534, so the 16-bit
// addition in rise_step cannot wrap.
constexpr std::uint16_t kRiseCeiling = 65235;  // volumes from here on are not raised

// Limits before the narrowing cast, which would otherwise wrap a value outside 16 bits.
std::uint16_t to_volume(double v) {
    return static_cast<std::uint16_t>(std::clamp<long>(nint(v), 0, 65535));
}

// One pass over the block's frames: per channel the peak and the longest run of
// consecutive over-limit samples that ended inside the block (a run still open at the
// block's end is dropped). Written without branches in the loop, since it runs for every
// sample on the window thread.
template <unsigned Channels, class Read, class Magnitude, class Over, class Full>
void scan(const std::uint8_t* data, std::uint32_t frames, Read read, Magnitude magnitude, Over over, Full full,
          std::uint16_t* peak, std::uint16_t* longest, bool* clipped) {
    int best[Channels] = {};
    std::uint16_t run[Channels] = {};
    std::uint16_t most[Channels] = {};
    bool at_full[Channels] = {};
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < Channels; ++c) {
            const int s = read(data, f * Channels + c);
            best[c] = std::max(best[c], magnitude(s));
            at_full[c] |= full(s);
            const bool beyond = over(s);
            // The run is stored on the first sample back inside the limit, before the next line
            // zeroes it. Over-limit flags 1,1,1,0,1,1 give 3: the 0 stores the run of three, and
            // the last two stay in run.
            most[c] = beyond ? most[c] : std::max(most[c], run[c]);
            run[c] = beyond ? static_cast<std::uint16_t>(run[c] + 1) : std::uint16_t{0};
        }
    }
    for (unsigned c = 0; c < Channels; ++c) {
        peak[c] = static_cast<std::uint16_t>(best[c]);
        longest[c] = most[c];
        clipped[c] = at_full[c];
    }
}

// Picks the reader and the limit tests once per block, so that scan need not ask for the width at
// each sample.
template <unsigned Channels>
void scan_block(const std::uint8_t* data, std::uint32_t frames, bool wide, int max16, int max8,
                std::uint16_t* peak, std::uint16_t* longest, bool* clipped) {
    if (wide) {
        scan<Channels>(
            data, frames,
            [](const std::uint8_t* d, std::uint32_t i) {
                // Low byte first, put together from single bytes, so the block needs no 16-bit
                // alignment: FF 7F gives 32767, 00 80 gives -32768.
                return static_cast<int>(static_cast<std::int16_t>(d[2 * i] | (d[2 * i + 1] << 8)));
            },
            [](int s) { return s; },  // signed: negative samples never raise the peak
            [max16](int s) { return s > max16 || s < -max16; },
            [](int s) { return s >= 32767 || s <= -32768; }, peak, longest, clipped);
    } else {
        // Bytes are unsigned around the middle. A max8 of 100 leaves 27 to 228 inside the limit,
        // 101 values on each side of the step from 127 to 128.
        const int high = 128 + max8, low = 127 - max8;
        // The magnitude is two-sided here, unlike the 16-bit one: bytes 28 and 228 both give 100.
        scan<Channels>(
            data, frames, [](const std::uint8_t* d, std::uint32_t i) { return int{d[i]}; },
            [](int b) { return b >= 128 ? b - 128 : 128 - b; },
            [high, low](int b) { return b > high || b < low; },
            [](int b) { return b >= 255 || b <= 0; }, peak, longest, clipped);
    }
}

}  // namespace

// Only references are kept, so all six objects must outlive the controller. Limits and format are
// read anew for each block, so a changed clip limit counts from the next one.
LevelController::LevelController(LevelView& view, LevelTimers& timers, audio::TAudio& audio2,
                                 const SourceLists& lists, const SettingsRecord& settings,
                                 const audio::TAudioSettings& format)
    : view_(view), timers_(timers), audio2_(audio2), lists_(lists), settings_(settings), format_(format) {}

void LevelController::reset() {
    guard_ = false;
    source_ = kNoSource;
}

void LevelController::prepare_blocks() { scaler_.SetFormat(format_.BitsPerSample(), format_.BufferBytes()); }

void LevelController::analyse_block(const std::uint8_t* block, std::uint32_t bytes) {
    const bool stereo = format_.Channels() == audio::TChannels::Stereo;
    // 24-bit and float samples are analysed as 16-bit ones, so that the clip limit and
    // the peaks mean what they mean for 16 bits.
    const audio::TBPS bits = format_.BitsPerSample();
    const bool wide = bits != audio::TBPS::_8;
    const std::uint8_t* data = block;
    if (bits == audio::TBPS::_24 || bits == audio::TBPS::_32F) {
        // The scaler must be set to exactly this width. Otherwise the length becomes 0, and the
        // block reads as peaks and runs of 0.
        if (scaler_.Bits() == bits) data = scaler_.Scale(block, bytes);
        else bytes = 0;  // not prepared for this width
    }
    // One halving for the second channel and one for the second byte: 1764 bytes of 16-bit stereo
    // are 441 frames.
    std::uint32_t frames = bytes;
    if (stereo) frames >>= 1;
    if (wide) frames >>= 1;

    // For mono, scan_block writes index 0 alone; these zeros are then what channel 1 reports.
    std::uint16_t longest[2] = {0, 0};
    peak_[0] = peak_[1] = 0;
    full_[0] = full_[1] = false;
    if (stereo)
        scan_block<2>(data, frames, wide, settings_.max16, settings_.max8, peak_, longest, full_);
    else
        scan_block<1>(data, frames, wide, settings_.max16, settings_.max8, peak_, longest, full_);
    for (int c = 0; c < 2; ++c) {
        // Adds up over the blocks until alc_step takes the sum, so blocks between two ticks count
        // together.
        clip_[c] = static_cast<std::uint16_t>(clip_[c] + longest[c]);
        // A 16-bit count has five digits at most, so the conversion always fits. The text has no
        // terminator and is passed on with its length.
        char text[8];
        const auto end = std::to_chars(text, text + sizeof text, longest[c]).ptr;
        view_.set_clip_text(c, std::string_view(text, static_cast<std::size_t>(end - text)));
    }
}

// The longer the runs, the deeper the cut. At 44100 Hz the thresholds are 44 and 6: a count of 45
// takes 60000 to 54000, 7 to 44 take it to 58200, and 1 to 6 to 59400. The larger threshold is
// asked first, since such a count exceeds both. Rounding holds very small volumes where they are:
// 10 * 0.99 comes back as 10.
std::uint16_t LevelController::cut(std::uint16_t volume, std::uint16_t count) const {
    if (count > bigCutCount_) return to_volume(volume * 0.9);
    if (count > midCutCount_) return to_volume(volume * 0.97);
    return to_volume(volume * 0.99);
}

void LevelController::alc_step() {
    // Without a line the level control is off: cuts and rises would move the bars with
    // nothing behind them.
    if (alc_mode_ == AlcMode::Off || lists_.selected_volume() == nullptr) return;
    for (int c = 0; c < 2; ++c) {
        if (clip_[c] == 0) continue;
        const std::uint16_t before = volume_[c];
        volume_[c] = cut(volume_[c], clip_[c]);
        if (markers_) markers_->AddAlcStep(c, before, volume_[c]);
        changetrack();
        clip_[c] = 0;
    }
    // Both channels re-arm the hold at the same threshold, so that a louder right channel
    // is held as the left one is instead of rising until it clips again.
    const bool wide = format_.BitsPerSample() != audio::TBPS::_8;
    // Below the clip limit, so a signal merely near it keeps putting off the rise: a max16 of
    // 32000 gives 27200, a max8 of 120 gives 90.
    const long threshold = wide ? nint(settings_.max16 * 0.85) : nint(settings_.max8 * 0.75);
    if (peak_[0] > threshold || peak_[1] > threshold) ALCup();
    // Called even when nothing was cut, since it also repeats a write that failed on an earlier
    // tick.
    write_line();
}

// Begins the wait anew. The rise is stopped so that the volume does not climb during the hold, and
// the hold is restarted so that it runs its full length from the latest loud block.
void LevelController::ALCup() {
    if (alc_mode_ != AlcMode::UpDown || lists_.selected_volume() == nullptr) return;
    timers_.stop_rise();
    timers_.stop_hold();
    timers_.start_hold();
}

// From here the rise repeats until ALCup, capture_stopped or a switch to another mode ends it.
void LevelController::hold_elapsed() {
    timers_.start_rise();
    timers_.stop_hold();
}

// Both channels rise by the same amount, not the same ratio, so an uneven balance narrows: 30000
// and 60000 become 33000 and 63000 after ten steps. The quieter one goes on alone once the louder
// reaches the ceiling.
void LevelController::rise_step() {
    if (lists_.selected_volume() == nullptr) return;
    for (int c = 0; c < 2; ++c) {
        if (volume_[c] >= kRiseCeiling) continue;
        const std::uint16_t before = volume_[c];
        volume_[c] = static_cast<std::uint16_t>(volume_[c] + kRiseStep);
        if (markers_) markers_->AddAlcStep(c, before, volume_[c]);
        changetrack();
    }
    write_line();
}

// Run lengths of 1 ms and 0.14 ms in samples: 48000 Hz gives 48 and 7.
void LevelController::set_cut_counts(std::uint32_t sample_rate) {
    bigCutCount_ = static_cast<std::uint16_t>(nint(sample_rate * 0.001));
    midCutCount_ = static_cast<std::uint16_t>(nint(sample_rate * 0.00014));
}

void LevelController::capture_stopped() {
    timers_.stop_hold();
    timers_.stop_rise();
}

// The mode is stored first because ALCup checks it. Choosing UpDown during a capture starts with a
// full hold; without a capture no timer starts, as the start of one calls ALCup itself.
void LevelController::select_alc_mode(AlcMode mode) {
    alc_mode_ = mode;
    if (mode == AlcMode::UpDown) {
        if (timers_.tick_running()) ALCup();
    } else {
        timers_.stop_hold();
        timers_.stop_rise();
    }
}

void LevelController::select_control_mode(ControlMode mode) {
    control_mode_ = mode;
    const bool single = mode == ControlMode::LevelBalance;
    view_.set_visible(LevelView::Bar::Single, single);
    view_.set_visible(LevelView::Bar::Left, !single);
    view_.set_visible(LevelView::Bar::Right, !single);
    // changetrack moves the level bars of the current mode alone, so those just made visible may
    // still show older volumes.
    changetrack();
}

// The arguments may be volume_ itself or throwaways. The line's volumes are noted even after a
// failed read, but line_known_ is then false and keeps write_line from relying on them.
bool LevelController::read_line(std::uint16_t& left, std::uint16_t& right) {
    const TVolumlist* e = lists_.selected_volume();
    if (e == nullptr) return false;
    bool mute = mute_;
    std::uint8_t flags = 0;
    const bool ok = audio2_.Mixer().GetControl(static_cast<std::uint16_t>(e->Destination),
                                               static_cast<std::uint16_t>(e->Source), left, right, mute, flags);
    if (ok) mute_ = mute;
    line_known_ = ok;
    line_volume_[0] = left;
    line_volume_[1] = right;
    return ok;
}

void LevelController::write_line() {
    const TVolumlist* e = lists_.selected_volume();
    if (e == nullptr) return;
    // The 25 ms tick comes here 40 times a second; most ticks change nothing.
    if (line_known_ && line_volume_[0] == volume_[0] && line_volume_[1] == volume_[1]) return;
    // The read is for the mute state, which the write sends along. Reading into volume_ instead
    // would lose the cut or rise about to be written.
    std::uint16_t ignored_left = 0, ignored_right = 0;
    read_line(ignored_left, ignored_right);
    set_line(*e);
}

void LevelController::set_line(const TVolumlist& e) {
    line_known_ = audio2_.Mixer().SetControl(static_cast<std::uint16_t>(e.Destination),
                                             static_cast<std::uint16_t>(e.Source), volume_[0], volume_[1], mute_);
    line_volume_[0] = volume_[0];
    line_volume_[1] = volume_[1];
}

void LevelController::line_selected() {
    const TVolumlist* e = lists_.selected_volume();
    if (e == nullptr) return;
    // The mixer must be chosen before read_line asks it. The entry's mute state is taken first, so
    // that a failed read still leaves one for the next write.
    audio2_.SetMixerDeviceID(e->MixerID);
    mute_ = e->Muted;
    read_line(volume_[0], volume_[1]);
    changetrack();
}

void LevelController::line_changed(std::uint16_t Destination, std::uint16_t Source) {
    const TVolumlist* e = lists_.selected_volume();
    if (e == nullptr || e->Destination != Destination || e->Source != Source) return;
    // Taking over the reported volumes keeps the next tick from writing the older ones back.
    read_line(volume_[0], volume_[1]);
    changetrack();
}

// The source is set just while trackchanged runs, which needs it to tell a balance move from a
// level move.
void LevelController::bar_moved(ChangeSource source) {
    source_ = source;
    trackchanged();
    source_ = kNoSource;
}

// 50 is the centre, below it the left channel is louder: 20000 and 40000 give 75. Two zeros have
// no ratio and count as centred.
void LevelController::set_balance_from_volumes() {
    const double L = volume_[0], R = volume_[1], M = std::max(L, R);
    view_.set_position(LevelView::Bar::Balance, M == 0 ? 50 : static_cast<int>(nint((R - L) * 50 / M + 50)));
}

void LevelController::changetrack() {
    using Bar = LevelView::Bar;
    guard_ = true;
    const double L = volume_[0], R = volume_[1], M = std::max(L, R);
    if (control_mode_ == ControlMode::LevelLR) {
        const int max1 = view_.max(Bar::Left), max2 = view_.max(Bar::Right);
        // The bars count downwards, position 0 being full volume: with a maximum of 100, a volume
        // of 16384 is drawn at 75.
        view_.set_position(Bar::Left, max1 - static_cast<int>(nint(L / 65535 * max1)));
        view_.set_position(Bar::Right, max2 - static_cast<int>(nint(R / 65535 * max2)));
        if (source_ != kBalanceBar) set_balance_from_volumes();
    } else {
        const int max5 = view_.max(Bar::Single);
        view_.set_position(Bar::Single, max5 - static_cast<int>(nint(M / 65535 * max5)));
        // At zero the ratio is lost, so the balance bar keeps its place; trackchanged needs it
        // when the single bar is raised again.
        if (M != 0) set_balance_from_volumes();
    }
    guard_ = false;
}

void LevelController::trackchanged() {
    using Bar = LevelView::Bar;
    // A bar set by changetrack reports back at once and ends here, before its rounded position
    // could replace the exact volume.
    if (guard_) return;
    guard_ = true;
    const TVolumlist* e = lists_.selected_volume();
    if (e != nullptr) {
        audio2_.SetMixerDeviceID(e->MixerID);
        // Straight into the controller's volumes: a read that fails at the mute still
        // gives the volumes it has just read, and one that fails at the volume leaves
        // the controller's own.
        read_line(volume_[0], volume_[1]);
    }
    const int p = view_.position(Bar::Balance);
    // The inverse of the drawing in changetrack: position 75 of 100 gives 16384.
    const auto level_of = [this](Bar bar) {
        const double max = view_.max(bar);
        return to_volume((max - view_.position(bar)) / max * 65535);
    };
    if (control_mode_ == ControlMode::LevelLR && source_ == kBalanceBar) {
        // The louder volume stays and the other channel is set below it: 40000 with the bar at 75
        // gives 20000 left and 40000 right.
        const double m = std::max(volume_[0], volume_[1]);
        if (p == 50) {
            volume_[0] = volume_[1] = static_cast<std::uint16_t>(m);
        } else if (p > 50) {
            volume_[0] = to_volume(m - (p - 50) / 50.0 * m);
            volume_[1] = static_cast<std::uint16_t>(m);
        } else {
            volume_[1] = to_volume(m - (50 - p) / 50.0 * m);
            volume_[0] = static_cast<std::uint16_t>(m);
        }
    } else if (control_mode_ == ControlMode::LevelLR) {
        volume_[0] = level_of(Bar::Left);
        volume_[1] = level_of(Bar::Right);
        set_balance_from_volumes();
    } else {
        // The single bar sets the louder channel and the balance bar the share of the other: 40000
        // at balance 25 gives 40000 left and 20000 right. Moves of either bar come here.
        const double v = level_of(Bar::Single);
        if (p >= 50) {
            volume_[1] = static_cast<std::uint16_t>(v);
            volume_[0] = to_volume(v - (p - 50) / 50.0 * v);
        } else {
            volume_[0] = static_cast<std::uint16_t>(v);
            volume_[1] = to_volume(v - (50 - p) / 50.0 * v);
        }
    }
    // Written directly, without write_line, because the read above has already refreshed the mute
    // state.
    if (e != nullptr) set_line(*e);
    guard_ = false;
}

}  // namespace ondivar
