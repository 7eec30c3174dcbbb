// The level controller's analysis of one recorded block: 4410 frames of 16-bit stereo at
// 44100 Hz, a tenth of a second, with runs of clipped samples in it. It runs on the window
// thread for every block; "fraction_of_block" is its time divided by the block's 100 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/audio.h"
#include "audio/recorder.h"
#include "ondivar/core/level_controller.h"
#include "platform/sim/sim_sound_system.h"

namespace {

// Stands in for both the display and the timers, so one object fills two of the controller's
// parameters. Setters discard what they get and getters return constants, which keeps drawing
// costs out of the measured time.
class NoView final : public ondivar::LevelView, public ondivar::LevelTimers {
public:
    int position(Bar) const override { return 0; }
    void set_position(Bar, int) override {}
    int max(Bar) const override { return 100; }
    void set_visible(Bar, bool) override {}
    // Passing the pointer on keeps the compiler from dropping the work of building the text.
    void set_clip_text(int, std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
    void start_hold() override {}
    void stop_hold() override {}
    void start_rise() override {}
    void stop_rise() override {}
    bool tick_running() const override { return true; }
};


void BM_AnalyseBlock(benchmark::State& state) {
    platform::sim::SimSoundSystem sound(platform::sim::demo_card());
    audio::TAudio audio(sound);
    // Must match the block built below: two bytes per sample, two interleaved channels. The
    // recorder is never started here; blocks go straight to the controller.
    audio.Recorder().SetBitsPerSample(audio::TBPS::_16);
    audio.Recorder().SetChannels(audio::TChannels::Stereo);
    ondivar::SettingsRecord settings;
    // Lies below the tone's flat tops at 32767, so the clipped runs exceed it.
    settings.max16 = 32000;
    NoView view;
    // Needed only to construct the source lists. It reports empty lists with nothing selected
    // (count 0, index -1).
    struct : ondivar::FormView {
        void add_item(ondivar::Control, const std::string&) override {}
        int item_count(ondivar::Control) const override { return 0; }
        int item_index(ondivar::Control) const override { return -1; }
        void set_item_index(ondivar::Control, int) override {}
        bool enabled(ondivar::Control) const override { return true; }
        void set_enabled(ondivar::Control, bool) override {}
        void set_visible(ondivar::Control, bool) override {}
        int position(ondivar::Control) const override { return 0; }
        void set_position(ondivar::Control, int) override {}
        int max(ondivar::Control) const override { return 100; }
        bool checked(ondivar::Control) const override { return false; }
        void set_checked(ondivar::Control, bool) override {}
        void set_text(ondivar::Control, std::string_view) override {}
        void set_description(ondivar::Control, std::string_view) override {}
        double display_value(ondivar::Control) const override { return 0; }
        void set_display_value(ondivar::Control, double) override {}
        void set_display_color(ondivar::Control, ondivar::Rgb) override {}
        void set_glyph(ondivar::Control, ondivar::Glyph) override {}
        int tag(ondivar::Control) const override { return 0; }
        void set_tag(ondivar::Control, int) override {}
        void set_status(std::string_view, std::string_view, bool) override {}
        void announce(std::string_view) override {}
        void set_clip_indicator(int, bool) override {}
        void start_timer(ondivar::Timer) override {}
        void stop_timer(ondivar::Timer) override {}
        bool timer_running(ondivar::Timer) const override { return false; }
        void message_box(const std::string&, const std::string&) override {}
        std::optional<std::string> choose_file(const std::string&) override { return std::nullopt; }
    } form_view;
    ondivar::SourceLists lists(audio, form_view);
    ondivar::LevelController level(view, view, audio, lists, settings, audio.Recorder());

    // A 440 Hz tone at 1.2 times full scale, hard-clipped: runs of clipped samples on both channels.
    constexpr int kFrames = 4410;
    std::vector<std::int16_t> block(2 * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        // The peak would be 1.2 * 32767, about 39320, so samples are cut wherever the sine passes
        // 0.833: some 18 frames in each half cycle of about 50. A block holds exactly 44 cycles,
        // so feeding it repeatedly makes no jump at the seam.
        const double v = 1.2 * 32767 * std::sin(2 * M_PI * 440 * f / 44100.0);
        // Clamping comes before the cast because converting an out-of-range double to int16_t is
        // undefined. The lower limit is -32767, not -32768, so that the negation for the other
        // channel also fits.
        const auto s = static_cast<std::int16_t>(std::fmax(-32767, std::fmin(32767, v)));
        block[2 * f] = s;
        block[2 * f + 1] = static_cast<std::int16_t>(-s);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(block.data());
    for (auto _ : state) {
        // The length is in bytes: 8820 samples * 2 = 17640, which fits the 16-bit parameter. A
        // block above 65535 bytes would be truncated by the cast.
        level.analyse_block(data, static_cast<std::uint16_t>(block.size() * 2));
        benchmark::DoNotOptimize(level.clip_count(0));
    }
    // The value is seconds of sound analysed; the rate flag divides it by the elapsed time and the
    // invert flag turns that over. For example, 1000 iterations in 0.05 s are 100 s of sound, a
    // rate of 2000, shown as 0.0005.
    state.counters["fraction_of_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// One iteration is one block, so 1000 microseconds would be a hundredth of the block's duration.
BENCHMARK(BM_AnalyseBlock)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
