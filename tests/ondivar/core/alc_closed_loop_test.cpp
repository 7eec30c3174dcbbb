// The automatic level control in a closed loop on the simulated card: turning the
// microphone down really lowers what is recorded, and the card's bursts clip at full
// volume. Time moves with the card's manual advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mixer_settings.h"
#include "audio/recorder.h"
#include "audio/wave_file.h"
#include "ondivar/core/nint.h"
#include "ondivar/core/record_settings.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/cards.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

constexpr int kMicrophone = 5;  // "Sim Mixer 1: S Microphone: Microphone"

std::uint16_t line_volume(FormRig& rig) {
    const ondivar::TVolumlist& e = *rig.logic.lists().selected_volume();
    std::uint16_t l = 0, r = 0;
    bool mute = false;
    std::uint8_t flags = 0;
    rig.logic.Audio2().Mixer().GetControl(e.Destination, e.Source, l, r, mute, flags);
    return l;
}

void set_line(FormRig& rig, std::uint16_t volume) {
    const ondivar::TVolumlist& e = *rig.logic.lists().selected_volume();
    rig.logic.Audio2().Mixer().SetControl(e.Destination, e.Source, volume, volume, false);
    rig.pump();
}

// At every width: 24-bit and float takes are measured on the 16-bit scale, so the same
// "Max16" settles them at the same level.
TEST(ClosedLoopAlc, DownOnlyCutsTheBurstsUntilTheyNoLongerClipThenHoldsAtEveryWidth) {
    for (const audio::TBPS bits : {audio::TBPS::_16, audio::TBPS::_24, audio::TBPS::_32F}) {
        SCOPED_TRACE(8 * audio::BytesPerSample(bits));
        test_support::TempDir dir;
        FormRig rig(manual_card(platform::sim::SignalKind::bursts));
        ondivar::SetRecordFormat(bits, 44100, rig.logic.settings());
        rig.view.user_selects(Control::ComboBox3, kMicrophone);
        ASSERT_TRUE(rig.view.checked(Control::RadioButton4));  // Down only
        rig.view.next_file = (dir.path() / "take.wav").string();
        rig.logic.BitBtn2Click();
        rig.logic.BitBtn1Click();
        ASSERT_TRUE(rig.logic.recording().capture_running());

        std::vector<std::uint16_t> volumes{line_volume(rig)};
        int last_change_tick = 0;
        const int ticks = 20 * 40;  // 20 s
        for (int tick = 1; tick <= ticks; ++tick) {
            rig.run_ms(25);
            const std::uint16_t v = line_volume(rig);
            if (v != volumes.back()) {
                // Every change is one of the three cuts of the volume before it.
                const std::uint16_t before = volumes.back();
                const bool is_cut = v == ondivar::nint(before * 0.9) || v == ondivar::nint(before * 0.97) ||
                                    v == ondivar::nint(before * 0.99);
                EXPECT_TRUE(is_cut) << before << " -> " << v << " at tick " << tick;
                last_change_tick = tick;
                volumes.push_back(v);
            }
            EXPECT_EQ(v, rig.logic.level().volume(0)) << "tick " << tick;
        }
        std::printf("ALC Down only: 65535 -> %u in %zu cuts, the last at tick %d (%.2f s); stable to %.0f s\n",
                    volumes.back(), volumes.size() - 1, last_change_tick, last_change_tick * 0.025, ticks * 0.025);
        ::testing::Test::RecordProperty("final_volume", volumes.back());
        ::testing::Test::RecordProperty("ticks_to_settle", last_change_tick);
        EXPECT_LT(volumes.back(), 65535);
        EXPECT_GT(volumes.size(), 2u);
        // At least four burst cycles (2 s each) at the final volume with no cut.
        EXPECT_LE(last_change_tick, ticks - 8 * 40);
        // The volume was cut to where the loudest samples stay within the clip limit.
        EXPECT_LE(rig.logic.level().block_peak(0), 32000);
        rig.logic.BitBtn3Click();
        EXPECT_EQ(rig.logic.Audio1().Recorder().BitsPerSample(), bits) << "the take's width";
    }
}

// The markers of a take on the bursts, which the level control is known to cut: one at
// every cut, with its channel and step, at the frame the take had reached when it was
// made; read back from the label file beside the take.
TEST(ClosedLoopAlc, EveryCutIsMarkedAtItsFrameInTheTakesLabelFile) {
    test_support::TempDir dir;
    FormRig rig(manual_card(platform::sim::SignalKind::bursts));
    rig.view.user_selects(Control::ComboBox3, kMicrophone);
    rig.logic.settings().Labelfile = 1;
    rig.view.next_file = (dir.path() / "take.wav").string();
    rig.logic.BitBtn2Click();
    rig.logic.BitBtn1Click();
    ASSERT_TRUE(rig.logic.recording().capture_running());

    std::string expected;
    const auto expect = [&](std::uint64_t frame, int channel, std::uint16_t before, std::uint16_t after) {
        char line[96];
        std::snprintf(line, sizeof line, "%llu.%06llu\t%llu.%06llu\tALC cut %s %+.2f dB\n",
                      static_cast<unsigned long long>(frame / 44100),
                      static_cast<unsigned long long>(frame % 44100 * 1000000 / 44100),
                      static_cast<unsigned long long>(frame / 44100),
                      static_cast<unsigned long long>(frame % 44100 * 1000000 / 44100), channel == 0 ? "left" : "right",
                      static_cast<double>(static_cast<float>(20 * std::log10(double(after) / before))));
        expected += line;
    };
    int cuts = 0;
    for (int tick = 1; tick <= 10 * 40; ++tick) {
        const std::uint16_t before[2] = {rig.logic.level().volume(0), rig.logic.level().volume(1)};
        rig.run_ms(25);
        const std::uint64_t frame = rig.logic.Audio1().Recorder().TakeFrames();
        for (int c = 0; c < 2; ++c) {
            const std::uint16_t after = rig.logic.level().volume(c);
            if (after == before[c]) continue;
            ASSERT_LT(after, before[c]) << "tick " << tick;
            expect(frame, c, before[c], after);
            ++cuts;
        }
    }
    rig.logic.BitBtn3Click();
    ASSERT_GT(cuts, 2);
    std::ifstream in(dir.path() / "take.txt");
    const std::string labels{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(rig.logic.markers().List().size(), static_cast<std::size_t>(cuts));
    // The markers lie within the take.
    const std::uint64_t take_frames = (std::filesystem::file_size(dir.path() / "take.wav") - 44) / 4;
    for (const audio::Marker& m : rig.logic.markers().List()) EXPECT_LE(m.frame, take_frames);
}

TEST(ClosedLoopAlc, UpDownRisesBy300Every500MsAfterTheHold) {
    FormRig rig(manual_card(platform::sim::SignalKind::silence));
    rig.view.user_selects(Control::ComboBox3, kMicrophone);
    set_line(rig, 30000);
    rig.view.user_checks(Control::RadioButton5, true);
    rig.logic.BitBtn4Click();  // monitoring
    ASSERT_TRUE(rig.view.timer_running(Timer::Timer2));
    rig.run_ms(5000);
    EXPECT_EQ(line_volume(rig), 30000);
    for (int step = 1; step <= 8; ++step) {
        rig.run_ms(475);
        EXPECT_EQ(line_volume(rig), 30000 + 300 * (step - 1)) << step;
        rig.run_ms(25);
        EXPECT_EQ(line_volume(rig), 30000 + 300 * step) << step;
    }
    rig.logic.BitBtn4Click();
    EXPECT_FALSE(rig.view.timer_running(Timer::Timer3));
}

TEST(ClosedLoopAlc, RiseStopsBelowFullVolume) {
    FormRig rig(manual_card(platform::sim::SignalKind::silence));
    rig.view.user_selects(Control::ComboBox3, kMicrophone);
    const struct {
        std::uint16_t from, to;
    } cases[] = {{65234, 65534}, {65235, 65235}, {65535, 65535}};
    for (const auto& c : cases) {
        set_line(rig, c.from);
        rig.logic.Timer3Timer();
        EXPECT_EQ(line_volume(rig), c.to) << c.from;
    }
}

// Left quiet, right a full-scale square wave: at volume 60000 the right peak is about
// 30000, between 85 % of the clip limit and the limit itself.
std::string loud_right_signal(const std::filesystem::path& dir) {
    const std::string path = (dir / "loud-right.wav").string();
    audio::WaveFile file(path, test_support::cards::pcm_format(2, 16, 44100));
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 4410; ++i) {
        frames.push_back(1000);
        frames.push_back((i / 50) % 2 ? 32767 : -32767);
    }
    file.Append(reinterpret_cast<const std::uint8_t*>(frames.data()),
                static_cast<std::uint16_t>(frames.size() * 2));
    file.Finish();
    return path;
}

TEST(ClosedLoopAlc, ALouderRightChannelIsHeldLikeTheLeft) {
    test_support::TempDir dir;
    platform::sim::CardDescription card = manual_card(platform::sim::SignalKind::file);
    card.signal.path = loud_right_signal(dir.path());
    FormRig rig(card);
    rig.view.user_selects(Control::ComboBox3, kMicrophone);
    set_line(rig, 60000);
    rig.view.user_checks(Control::RadioButton5, true);
    rig.logic.BitBtn4Click();
    for (int tick = 0; tick < 20 * 40; ++tick) {
        rig.run_ms(25);
        ASSERT_EQ(line_volume(rig), 60000) << "tick " << tick;
        ASSERT_EQ(rig.view.text(Control::Label12), "0") << "tick " << tick;
    }
    EXPECT_GT(rig.logic.level().block_peak(1), 27200);
    EXPECT_LE(rig.logic.level().block_peak(1), 32000);
    EXPECT_FALSE(rig.view.timer_running(Timer::Timer3));
    rig.logic.BitBtn4Click();
}

}  // namespace
}  // namespace ondivar_test
