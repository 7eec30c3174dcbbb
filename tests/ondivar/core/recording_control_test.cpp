// The recording panel: its states and transitions, the elapsed time and length, the
// trigger, the start at a set time, failures, and what lands in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "audio/lost_input.h"
#include "audio/mixer_settings.h"
#include "audio/wave_file.h"
#include "audio/recorder.h"
#include "tests/audio/audio_rig.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/cards.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

using audio_test::DataOf;
using audio_test::ExpectFinished;
using audio_test::ReadFile;

// One row of the panel's state table.
struct PanelState {
    const char* name;
    // The rows below fill these flags by position, and all of them are bool. A changed order here
    // would still compile and silently alter what each row means.
    bool file_button, monitor_button, start_button, stop_button, lists;
    // Timer1 runs with a capture, Timer4 with the wait for a start time. The last two are read
    // from the recorder, not from the view.
    bool timer1, timer4, recorder_open, file_open;
};

// Start is disabled because no file is chosen. This is also the state after a take, since a take
// uses up its file name.
constexpr PanelState kIdle{"idle", true, true, false, false, true, false, false, false, false};
constexpr PanelState kIdleWithFile{"idle, file chosen", true, true, true, false, true, false, false, false, false};
// Monitoring opens the recorder without a file. The row fits only while no file is chosen, because
// start is disabled in it.
constexpr PanelState kMonitoring{"monitoring", true, true, false, false, false, true, false, true, false};
// The recorder is closed here, so the row describes a wait that began from idle. When monitoring
// goes on during the wait, the capture keeps running and this row does not apply.
constexpr PanelState kWaiting{"waiting for the start time", false, false, false, true, false, false, true, false, false};
constexpr PanelState kRecording{"recording", false, false, false, true, false, true, false, true, true};

// Compares the whole panel with one row. ComboBox3 is not part of the rows because it must stay
// enabled in all of them, so that the level-control line can be changed during a take.
void expect_state(FormRig& rig, const PanelState& s, const std::string& when) {
    const std::string what = std::string(s.name) + " " + when;
    const FakeView& v = rig.view;
    EXPECT_EQ(v.enabled(Control::BitBtn2), s.file_button) << what;
    EXPECT_EQ(v.enabled(Control::BitBtn4), s.monitor_button) << what;
    EXPECT_EQ(v.enabled(Control::BitBtn1), s.start_button) << what;
    EXPECT_EQ(v.enabled(Control::BitBtn3), s.stop_button) << what;
    EXPECT_EQ(v.enabled(Control::ComboBox1), s.lists) << what;
    EXPECT_EQ(v.enabled(Control::ComboBox2), s.lists) << what;
    EXPECT_TRUE(v.enabled(Control::ComboBox3)) << what;
    EXPECT_EQ(v.timer_running(Timer::Timer1), s.timer1) << what;
    EXPECT_EQ(v.timer_running(Timer::Timer4), s.timer4) << what;
    EXPECT_EQ(rig.logic.Audio1().Recorder().IsOpen(), s.recorder_open) << what;
    EXPECT_EQ(rig.logic.Audio1().Recorder().HasFile(), s.file_open) << what;
}

// Kept apart from the state rows because the look can differ from the state: after a monitoring
// that failed to start, the button still looks active though nothing runs. Glyph and tag must
// change together.
void expect_monitor_look(FormRig& rig, bool monitoring, const std::string& when) {
    EXPECT_EQ(rig.view.glyph(Control::BitBtn4), monitoring ? Glyph::Image2 : Glyph::Image1) << when;
    EXPECT_EQ(rig.view.tag(Control::BitBtn4), monitoring ? 1 : 0) << when;
}

// A rig on the demo card, advanced by hand, recording into a temporary folder.
struct PanelRig : FormRig {
    explicit PanelRig(platform::sim::SignalKind signal = platform::sim::SignalKind::ramp)
        : FormRig(manual_card(signal)) {}
    // Puts the name where the view's file question finds its answer and then clicks the file
    // button. Needed before each take, as the panel forgets the name when a take ends.
    std::string choose(const std::string& name) {
        view.next_file = (dir.path() / name).string();
        logic.BitBtn2Click();
        return *view.next_file;
    }
    // Works by single clicks from what is shown, so the result equals the arguments only on a rig
    // whose length is still 00:00. Seconds wrap at 59 without a carry, so they must stay below 60.
    void set_length(int minutes, int seconds) {
        for (int i = 0; i < minutes; ++i) view.user_clicks_arrow(Control::UpDown2, +1);
        for (int i = 0; i < seconds; ++i) view.user_clicks_arrow(Control::UpDown1, +1);
    }
    // Relative like set_length: it counts from 00:00 on a new rig, and a second call would add to
    // the first.
    void set_start(int hour, int minute) {
        for (int i = 0; i < hour; ++i) view.user_clicks_arrow(Control::UpDown4, +1);
        for (int i = 0; i < minute; ++i) view.user_clicks_arrow(Control::UpDown3, +1);
    }
    // A derived member is destroyed before its base, so this folder goes before the window's logic
    // does. A test that reads a file after the rig has gone needs a folder of its own outside the
    // rig.
    test_support::TempDir dir;
};

TEST(RecordingPanel, MonitoringStartsAndStopsWithTheMonitorButton) {
    PanelRig rig;
    expect_state(rig, kIdle, "at start");
    expect_monitor_look(rig, false, "at start");
    rig.logic.BitBtn4Click();
    expect_state(rig, kMonitoring, "after the click");
    expect_monitor_look(rig, true, "after the click");
    // 4410 frames are a tenth of a second at 44100 Hz. The tests below count on it: ten delivered
    // blocks are one second on the displays.
    EXPECT_EQ(rig.logic.Audio1().Recorder().NoSamples(), 4410);
    // No trigger is set, so the capture counts as triggered from its start.
    EXPECT_TRUE(rig.logic.Audio1().Recorder().Triggered());
    rig.run_ms(500);
    EXPECT_GT(rig.view.position(Control::LEDMeter1), 0);  // the ramp's left channel is rising
    rig.logic.BitBtn4Click();
    expect_state(rig, kIdle, "after the second click");
    expect_monitor_look(rig, false, "after the second click");
    EXPECT_EQ(rig.view.position(Control::LEDMeter1), 0);
    EXPECT_EQ(rig.view.position(Control::LEDMeter3), 0);
}

TEST(RecordingPanel, RecordingFromMonitoringEndsItFirstInTheOrderOfTheWindow) {
    PanelRig rig;
    rig.choose("take.wav");
    rig.logic.BitBtn4Click();
    rig.deliver_blocks(3);
    // Cleared after the monitoring is up, so the log holds the effects of the start click alone.
    rig.view.log.clear();
    rig.logic.BitBtn1Click();
    // The monitoring's end enables the two lists and the recording's start disables them. In the
    // other order a recording would run with its lists enabled. The whole log is compared, so an
    // extra or missing call to the view fails too.
    const std::vector<std::string> expected = {
        "glyph BitBtn4 Image1", "tag BitBtn4 0",   "stop Timer1",     "stop Timer2",
        "stop Timer3",          "enable ComboBox1", "enable ComboBox2", "start Timer1",
        "disable ComboBox1",    "disable ComboBox2", "disable BitBtn4", "disable BitBtn2",
        "disable BitBtn1",      "enable BitBtn3"};
    EXPECT_EQ(rig.view.log, expected);
    expect_state(rig, kRecording, "after the start");
    rig.view.log.clear();
    rig.logic.BitBtn3Click();
    // Start is disabled at the end, not enabled: the take has used its file, and a second click
    // must not write over it.
    const std::vector<std::string> stop = {"stop Timer1",       "stop Timer2",       "stop Timer3",
                                           "stop Timer4",       "enable ComboBox1",  "enable ComboBox2",
                                           "enable BitBtn4",    "enable BitBtn2",    "disable BitBtn1",
                                           "disable BitBtn3"};
    EXPECT_EQ(rig.view.log, stop);
    expect_state(rig, kIdle, "after the stop: a new file must be chosen");
}

TEST(RecordingPanel, TheFileHoldsExactlyTheDeliveredBlocks) {
    PanelRig rig;
    const std::string path = rig.choose("ramp.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(7);
    rig.logic.BitBtn3Click();
    const auto bytes = ReadFile(path);
    ExpectFinished(bytes, path);
    const auto data = DataOf(bytes);
    // Frames of 16-bit stereo take four bytes, so seven blocks are 7 * 4410 * 4 = 123480 bytes. An
    // exact size shows that stopping neither drops a delivered block nor adds a partial one.
    EXPECT_EQ(data.size(), 7u * 4410 * 4);
    // The test does not assume where the ramp stands when the capture opens. It takes the first
    // left sample as the starting value and checks that the frames go on from there without a gap.
    const std::uint64_t first = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    audio_test::ExpectRampFrames(data, first, path);
}

TEST(RecordingPanel, ShowsTheLoudnessEverySecondAndTheTakesFiguresAfterIt) {
    // The demo mixer's tone: a 1 kHz sine at half full scale on both channels, -6 LUFS.
    PanelRig rig(platform::sim::SignalKind::tone);
    rig.choose("tone.wav");
    rig.logic.BitBtn1Click();
    // Nine blocks are 0.9 s, just short of the first update. The 21 after them bring the take to
    // three seconds.
    rig.deliver_blocks(9);
    EXPECT_EQ(rig.view.status_extra, "") << "not before the first second";
    rig.deliver_blocks(21);
    double momentary = 0, integrated = 0;
    ASSERT_EQ(std::sscanf(rig.view.status_extra.c_str(), "Loudness: %lf LUFS momentary, %lf LUFS integrated so far",
                          &momentary, &integrated),
              2)
        << rig.view.status_extra;
    EXPECT_NEAR(momentary, -6.0, 0.15);
    EXPECT_NEAR(integrated, -6.0, 0.15);
    rig.logic.BitBtn3Click();
    // Start values that would fail the checks below, so a figure that is not read cannot pass by
    // chance.
    double range = 1, peak = 0;
    ASSERT_EQ(std::sscanf(rig.view.status_extra.c_str(),
                          "Loudness: %lf LUFS integrated, LRA %lf LU, true peak %lf dBTP", &integrated, &range, &peak),
              3)
        << rig.view.status_extra;
    EXPECT_NEAR(integrated, -6.0, 0.15);
    EXPECT_NEAR(range, 0.0, 0.15);
    EXPECT_NEAR(peak, -6.0, 0.15);
    // The next take's wait for its start time, and the take itself, do not show them.
    rig.choose("next.wav");
    // With the start time ticked the click only begins a wait. The old take's figures have to go
    // at that click and not when the recording itself starts.
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    EXPECT_EQ(rig.view.status_extra, "") << "waiting for the start time";
}

TEST(RecordingPanel, ALengthOfFiveSecondsEndsAfterFiftyBlocksAndIsRestored) {
    const struct {
        const char* name;
        bool monitoring;
    } cases[] = {{"recording", false}, {"monitoring", true}};
    for (const auto& c : cases) {
        PanelRig rig;
        const std::string path = rig.choose("five.wav");
        // At ten blocks a second, five seconds are 50 blocks: after 10 the displays show one
        // second gone and four left, after 49 the capture still runs, and the 50th ends it without
        // a click.
        rig.set_length(0, 5);
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "00:05");
        if (c.monitoring)
            rig.logic.BitBtn4Click();
        else
            rig.logic.BitBtn1Click();
        rig.deliver_blocks(10);
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:01") << c.name;
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "00:04") << c.name;
        rig.deliver_blocks(39);
        EXPECT_TRUE(rig.logic.recording().capture_running()) << c.name;
        rig.deliver_blocks(1);
        EXPECT_FALSE(rig.logic.recording().capture_running()) << c.name;
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:05") << c.name;
        // The countdown has used up the display, so the end puts the chosen length back, on the
        // arrows as well. The next take then has the same length.
        EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "00:05") << c.name;
        EXPECT_EQ(rig.view.position(Control::UpDown1), 5) << c.name;
        // A recording uses up its file, a monitoring does not. After monitoring the start button
        // is therefore still available.
        expect_state(rig, c.monitoring ? kIdleWithFile : kIdle, c.name);
        expect_monitor_look(rig, false, c.name);
        // Reaching the length is a normal end and must not be taken for a failed capture.
        EXPECT_FALSE(rig.logic.recording().failure_reported()) << c.name;
        if (!c.monitoring) {
            EXPECT_EQ(DataOf(ReadFile(path)).size(), 50u * 4410 * 4) << c.name;
        }
    }
}

TEST(RecordingPanel, LengthArrowsWrapAndAMinuteCountsDownToFiftyNineSeconds) {
    PanelRig rig;
    // Seconds and minutes wrap separately: one step down from 0 seconds gives 59 and leaves the
    // minutes at 0, one step down from 0 minutes gives 99. The click up undoes the first wrap
    // before the minutes are tried.
    rig.view.user_clicks_arrow(Control::UpDown1, -1);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "00:59");
    rig.view.user_clicks_arrow(Control::UpDown1, +1);
    rig.view.user_clicks_arrow(Control::UpDown2, -1);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "99:00");
    rig.view.user_clicks_arrow(Control::UpDown2, +1);
    rig.set_length(1, 0);
    rig.logic.BitBtn4Click();
    // One second of capture has to borrow from the minute, 01:00 becoming 00:59.
    rig.deliver_blocks(10);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay2), "00:59");
    rig.logic.BitBtn4Click();
}

TEST(RecordingPanel, ARecordingWaitingForItsTriggerCountsNothing) {
    PanelRig rig(platform::sim::SignalKind::tone);
    rig.view.user_selects(Control::ComboBox3, 5);  // the microphone
    const ondivar::TVolumlist& mic = *rig.logic.lists().selected_volume();
    // The card's tone is audible from the start, so the microphone is turned down to hold back the
    // trigger. Raising it later is what sets it off.
    rig.logic.Audio2().Mixer().SetControl(mic.Destination, mic.Source, 0, 0, false);  // silence
    rig.logic.RadioButton3Click();  // no level control, so nothing but the test moves the volume
    const std::string path = rig.choose("trigger.wav");
    rig.view.user_checks(Control::CheckBox1, true);
    rig.view.user_moves(Control::TrackBar3, 500);  // level 500
    rig.logic.BitBtn1Click();
    // The panel has no separate state for this wait: the device and the file are open, and only
    // the recorder knows that it has not triggered.
    expect_state(rig, kRecording, "waiting for the trigger");
    EXPECT_FALSE(rig.logic.Audio1().Recorder().Triggered());
    rig.run_ms(3000);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:00");
    EXPECT_EQ(rig.view.position(Control::LEDMeter3), 0);
    // The file exists already but must hold no samples, although three seconds of input have
    // passed.
    EXPECT_EQ(DataOf(ReadFile(path)).size(), 0u);

    rig.logic.Audio2().Mixer().SetControl(mic.Destination, mic.Source, 65535, 65535, false);
    // More than one second and less than two, so the display has to read 00:01 even though the
    // trigger comes a little after the volume changes.
    rig.run_ms(1600);
    EXPECT_TRUE(rig.logic.Audio1().Recorder().Triggered());
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:01");
    rig.logic.BitBtn3Click();
    // A lower bound, because the block at which the trigger falls is not fixed here. Ten blocks
    // are the full second that the display shows.
    EXPECT_GE(DataOf(ReadFile(path)).size(), 10u * 4410 * 4);
}

TEST(RecordingPanel, AStartTimeStartsTheRecordingAndTheDisplayAlternates) {
    PanelRig rig;
    // Hour, minute, second and millisecond. run_ms moves this clock along with the card, so the
    // times noted below follow from the sums of the runs.
    rig.clock.time = {12, 0, 0, 0};
    const std::string path = rig.choose("at.wav");
    rig.set_start(12, 1);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay3), "12:01");
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    expect_state(rig, kWaiting, "after the click");
    rig.run_ms(10'000);  // 12:00:10
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay3), "12:01");
    EXPECT_EQ(rig.view.color(Control::LEDDisplay3), ondivar::kLightRed);
    rig.run_ms(1000);  // 12:00:11
    // The display changes between the start time in light red and the time of day in green, so one
    // second later it shows 12:00 and not 12:01.
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay3), "12:00");
    EXPECT_EQ(rig.view.color(Control::LEDDisplay3), ondivar::kGreen);
    rig.run_ms(48'900);  // 12:00:59.9
    expect_state(rig, kWaiting, "a moment before");
    // From 12:00:59.9 this leads to 12:01:00.15. The start may come slightly after the minute, but
    // within this quarter of a second.
    rig.run_ms(250);
    expect_state(rig, kRecording, "at the start time");
    // The start unticks its own box. Left ticked, the next click on start would wait again instead
    // of recording.
    EXPECT_FALSE(rig.view.checked(Control::CheckBox2));
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay3), "12:01");
    EXPECT_EQ(rig.view.color(Control::LEDDisplay3), ondivar::kGreen);
    rig.run_ms(2000);
    rig.logic.BitBtn3Click();
    EXPECT_GT(DataOf(ReadFile(path)).size(), 0u);
}

// The start time's wait under clocks that jump: each case ticks "Start at" at a time of
// day, then sets the clock (a jump) or lets it run, and says after each step whether the
// panel still waits or records. A recording starts at most once.
TEST(RecordingPanel, AStartTimeThatTheClockJumpsOverStartsTheRecordingOnce) {
    struct Step {
        // The day matters: 07:00 on day 101 is later than 23:00 on day 100, though the clock shows
        // a smaller time. Without it a suspend over midnight could not be told from a clock set
        // back.
        int day, hour, minute, second;  // the clock jumps there (day -1: no jump)
        int run_ms;                     // then runs this long
        bool recording;                 // afterwards
    };
    // The time at which the box is ticked decides which start is meant. Ticked at 02:35 for 02:30,
    // it means the next time the clock comes to 02:30. That may be the next day, or the same day
    // if the clock is set back before it.
    struct Case {
        const char* name;
        std::uint16_t start_hour, start_minute;
        ondivar::TimeOfDay ticked_at;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a plain wait starts on the minute", 12, 1, {12, 0, 0, 0, 100},
         {{-1, 0, 0, 0, 59'900, false}, {-1, 0, 0, 0, 250, true}}},
        {"daylight saving: 01:59:59 jumps to 03:00:00 over 02:30", 2, 30, {1, 59, 58, 0, 100},
         {{-1, 0, 0, 0, 1000, false}, {100, 3, 0, 0, 250, true}}},
        {"a six-hour suspend over the start time", 4, 0, {1, 0, 0, 0, 100},
         {{-1, 0, 0, 0, 1000, false}, {100, 7, 0, 5, 250, true}}},
        {"a suspend over midnight and the start time", 1, 0, {23, 0, 0, 0, 100},
         {{-1, 0, 0, 0, 1000, false}, {101, 7, 0, 0, 250, true}}},
        {"a jump that stops short of the start time", 4, 0, {1, 0, 0, 0, 100},
         {{100, 3, 59, 0, 1000, false}, {-1, 0, 0, 0, 60'000, true}}},
        {"a step back before the start time waits for it again", 2, 30, {2, 29, 50, 0, 100},
         {{-1, 0, 0, 0, 5000, false}, {100, 1, 29, 55, 10'000, false}, {100, 2, 29, 59, 1000, true}}},
        {"a time already past waits until it comes round", 2, 30, {2, 35, 0, 0, 100},
         {{-1, 0, 0, 0, 5000, false}, {100, 20, 0, 0, 1000, false}, {101, 2, 29, 58, 1000, false},
          {-1, 0, 0, 0, 1500, true}}},
        {"a time already past, then a clock set back over it", 2, 30, {2, 35, 0, 0, 100},
         {{100, 2, 20, 0, 1000, false}, {100, 2, 29, 59, 1500, true}}},
        {"a time already past, then a suspend past it the next day", 2, 30, {2, 35, 0, 0, 100},
         {{-1, 0, 0, 0, 1000, false}, {101, 9, 0, 0, 250, true}}},
    };
    for (const auto& c : cases) {
        PanelRig rig;
        rig.clock.time = c.ticked_at;
        const std::string path = rig.choose("at.wav");
        rig.set_start(c.start_hour, c.start_minute);
        rig.view.user_checks(Control::CheckBox2, true);
        rig.logic.BitBtn1Click();
        // Counted once the wait has begun, so the single open expected at the end can only be the
        // scheduled recording.
        const auto opens = rig.sound.calls("waveInOpen");
        int n = 0;
        for (const Step& s : c.steps) {
            const std::string what = std::string(c.name) + ", step " + std::to_string(++n);
            if (s.day >= 0) {
                // A jump replaces the clock without running time, so the panel sees just the time
                // before and the time after. It has to find out from these two whether the start
                // time lies between them.
                rig.clock.time = {static_cast<std::uint16_t>(s.hour), static_cast<std::uint16_t>(s.minute),
                                  static_cast<std::uint16_t>(s.second), 0, s.day};
            }
            rig.run_ms(s.run_ms);
            expect_state(rig, s.recording ? kRecording : kWaiting, what);
            if (s.recording) {
                EXPECT_FALSE(rig.view.checked(Control::CheckBox2)) << what;
            }
        }
        // Never twice: the clock set back over the start time again while recording,
        // then after the stop, starts nothing more.
        const auto t = rig.clock.time;
        // Sets the clock two seconds before the start time and runs five, so that it passes the
        // start again during the take. The same is done after the stop, when a leftover schedule
        // would open the device a second time.
        rig.clock.time = {c.start_hour, c.start_minute, 0, 0, t.day};
        rig.clock.advance_ms(-2000);
        rig.run_ms(5000);
        rig.logic.BitBtn3Click();
        rig.clock.time = {c.start_hour, c.start_minute, 0, 0, t.day};
        rig.clock.advance_ms(-2000);
        rig.run_ms(5000);
        expect_state(rig, kIdle, std::string(c.name) + ", at the end");
        EXPECT_EQ(rig.sound.calls("waveInOpen"), opens + 1) << c.name;
        ExpectFinished(ReadFile(path), c.name);
    }
}

TEST(RecordingPanel, StopDuringTheWaitReturnsToIdle) {
    PanelRig rig;
    rig.choose("never.wav");
    rig.set_start(13, 0);
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    rig.logic.BitBtn3Click();
    // The plain idle row, not the one with a file: cancelling the wait drops the chosen name too,
    // although nothing was written.
    expect_state(rig, kIdle, "after the stop");
    EXPECT_FALSE(rig.view.checked(Control::CheckBox2));
    // A wait that the user ends is no failure and needs no message.
    EXPECT_TRUE(rig.view.boxes.empty());
}

TEST(RecordingPanel, AStartTimeReachedWhileMonitoringEndsTheMonitoringFirst) {
    PanelRig rig;
    // Two seconds before the start time, so the run of 2500 ms below ends half a second after it.
    rig.clock.time = {8, 29, 58, 0};
    const std::string path = rig.choose("after-monitoring.wav");
    rig.set_start(8, 30);
    rig.logic.BitBtn4Click();
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    EXPECT_TRUE(rig.logic.recording().capture_running());  // the monitoring goes on
    // Taken while the monitoring is still open. One close and one open after this mean that the
    // monitoring's capture ended and a new one with a file began. The panel's state alone would
    // not show that.
    const auto opens = rig.sound.calls("waveInOpen"), closes = rig.sound.calls("waveInClose");
    rig.run_ms(2500);
    expect_state(rig, kRecording, "at the start time");
    expect_monitor_look(rig, false, "at the start time");
    EXPECT_EQ(rig.sound.calls("waveInClose"), closes + 1);
    EXPECT_EQ(rig.sound.calls("waveInOpen"), opens + 1);
    rig.deliver_blocks(3);
    rig.logic.BitBtn3Click();
    ExpectFinished(ReadFile(path), path);
    // At least the three blocks: the part of the run after the start time may have added more.
    EXPECT_GE(DataOf(ReadFile(path)).size(), 3u * 4410 * 4);
}

TEST(RecordingPanel, AFailedStartShowsTheRecordersTextAndKeepsTheControls) {
    PanelRig rig;
    const std::string path = rig.choose("failed.wav");
    // Two faults for two starts: the first meets the monitoring, the second the recording. The
    // click between them opens nothing, it only resets the button, so it does not use up a fault.
    rig.sound.fail("waveInOpen", platform::MMSYSERR_ALLOCATED, rig.sound.calls("waveInOpen") + 1, 2);
    rig.logic.BitBtn4Click();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].first, "Aufnahme");
    // A search from the end that may start only at position 0 finds just a prefix. The reason
    // after the colon is left open.
    EXPECT_EQ(rig.view.boxes[0].second.rfind("Could not open the input device for recording: ", 0), 0u)
        << rig.view.boxes[0].second;
    expect_monitor_look(rig, true, "a failed monitoring keeps its look");
    EXPECT_FALSE(rig.view.timer_running(Timer::Timer1));
    rig.logic.BitBtn4Click();  // back to the red ring, nothing shown
    expect_monitor_look(rig, false, "after the next click");
    EXPECT_EQ(rig.view.boxes.size(), 1u);

    rig.logic.BitBtn1Click();
    ASSERT_EQ(rig.view.boxes.size(), 2u);
    EXPECT_EQ(rig.view.boxes[1].first, "Aufnahme");
    // Unlike a take that has run, a failed start keeps the chosen name, so the user can try again
    // without choosing once more.
    expect_state(rig, kIdleWithFile, "after a failed recording");
    // The file begun for it never got its name, and a monitoring after it writes none.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Both faults are used up, so this monitoring runs. It shows that no file is left over from
    // the failed start to receive its blocks.
    rig.logic.BitBtn4Click();
    rig.deliver_blocks(3);
    rig.logic.BitBtn4Click();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RecordingPanel, ASampleRateBelowTenHertzIsRefusedLikeABadFormat) {
    PanelRig rig;
    // A block is a tenth of a second, and at 5 Hz that is not one whole frame.
    rig.logic.settings().samplerate = 5;
    rig.logic.record_settings_changed();
    const auto opens = rig.sound.calls("waveInOpen");
    rig.logic.BitBtn4Click();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].second.rfind("Could not open the input device for recording: ", 0), 0u);
    // The refusal comes before the device is touched, yet the user sees the same message as when
    // the device rejects a format.
    EXPECT_EQ(rig.sound.calls("waveInOpen"), opens);
    EXPECT_FALSE(rig.view.timer_running(Timer::Timer1));
}

TEST(RecordingPanel, ANewFormatDuringACaptureReachesTheRecorderWhenItEnds) {
    PanelRig rig;
    rig.logic.BitBtn4Click();
    rig.logic.settings().BPS = 0;
    rig.logic.settings().samplerate = 22050;
    rig.logic.record_settings_changed();
    // While a capture is open the recorder must keep describing the data that it delivers. The new
    // settings therefore wait, and the end of the capture hands them over.
    EXPECT_EQ(rig.logic.Audio1().Recorder().SampleRate(), 44100);
    EXPECT_EQ(rig.logic.Audio1().Recorder().BitsPerSample(), audio::TBPS::_16);
    rig.deliver_blocks(2);
    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.logic.Audio1().Recorder().SampleRate(), 22050);
    EXPECT_EQ(rig.logic.Audio1().Recorder().BitsPerSample(), audio::TBPS::_8);
}

TEST(RecordingPanel, AFormatConfirmedDuringMonitoringIsTheFormatTheFileStates) {
    const struct {
        const char* name;
        bool at_start_time;  // else the start button
    } cases[] = {{"the start button", false}, {"the start time", true}};
    for (const auto& c : cases) {
        PanelRig rig;
        rig.clock.time = {8, 29, 59, 0};
        const std::string path = rig.choose("format.wav");
        rig.logic.BitBtn4Click();  // 44100 Hz, 16 bits, stereo
        rig.deliver_blocks(2);
        rig.logic.settings().BPS = 0;
        rig.logic.settings().Channels = 0;
        rig.logic.settings().samplerate = 22050;
        // Confirmed while the monitoring still holds the old format. The recording ends the
        // monitoring first, and the new format has to reach the recorder before the file is begun,
        // or the header and the samples would disagree.
        rig.logic.record_settings_changed();
        if (c.at_start_time) {
            rig.set_start(8, 30);
            rig.view.user_checks(Control::CheckBox2, true);
            rig.logic.BitBtn1Click();
            // From 08:29:59 this is a quarter of a second past the start time.
            rig.run_ms(1250);
        } else {
            rig.logic.BitBtn1Click();
        }
        ASSERT_TRUE(rig.logic.Audio1().Recorder().HasFile()) << c.name;
        rig.deliver_blocks(3);
        rig.logic.BitBtn3Click();
        const auto bytes = ReadFile(path);
        ExpectFinished(bytes, path);
        EXPECT_EQ(audio_test::LE16(bytes, 22), 1) << c.name << ": channels";
        EXPECT_EQ(audio_test::LE32(bytes, 24), 22050u) << c.name << ": sample rate";
        // Byte rate is rate times channels times bytes per sample, 22050 * 1 * 1, so it equals the
        // sample rate here. At the old format it would be 44100 * 2 * 2 = 176400.
        EXPECT_EQ(audio_test::LE32(bytes, 28), 22050u) << c.name << ": byte rate";
        EXPECT_EQ(audio_test::LE16(bytes, 32), 1) << c.name << ": block align";
        EXPECT_EQ(audio_test::LE16(bytes, 34), 8) << c.name << ": bits";
        // A tenth of a second at 22050 Hz in one-byte frames is 2205 bytes.
        EXPECT_GE(DataOf(bytes).size(), 3u * 2205) << c.name;
    }
}

TEST(RecordingPanel, AMonitoringThatFailsDuringTheWaitCancelsTheScheduledRecordingAndSaysSo) {
    PanelRig rig;
    rig.clock.time = {8, 0, 0, 0};
    rig.choose("scheduled.wav");
    rig.set_start(9, 5);
    rig.logic.BitBtn4Click();
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(2);
    // Cleared before the failure, so a timer stop found below belongs to the failure and not to
    // the clicks that set up the wait.
    rig.view.log.clear();
    rig.sound.unplug(rig.logic.Audio1().Recorder().DeviceHandle());
    rig.run_ms(100);
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].first, "Aufnahme");
    const std::string& text = rig.view.boxes[0].second;
    EXPECT_NE(text.find("input buffer"), std::string::npos) << text;
    // One box carries both the reason and the lost schedule. Without the second part the user
    // would go on expecting a recording at 09:05.
    EXPECT_NE(text.find("The recording scheduled for 09:05 was cancelled."), std::string::npos) << text;
    expect_state(rig, kIdle, "after the failure");
    expect_monitor_look(rig, false, "after the failure");
    EXPECT_FALSE(rig.view.checked(Control::CheckBox2));
    // The box comes when the capture has ended: no tick can report the failure again
    // while it is open.
    const auto& log = rig.view.log;
    const auto box = std::find(log.begin(), log.end(), "box Aufnahme: " + text);
    // The search covers only the entries before the box and returns the box's own position when it
    // finds nothing. Not equal therefore means that the timer was stopped earlier.
    EXPECT_NE(std::find(log.begin(), box, "stop Timer1"), box);
    EXPECT_NE(std::find(log.begin(), box, "stop Timer4"), box);
    rig.logic.BitBtn4Click();  // idle: the next click monitors again
    expect_state(rig, kMonitoring, "after the next click");
    expect_monitor_look(rig, true, "after the next click");
    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.view.boxes.size(), 1u);
}

TEST(RecordingPanel, ADeviceThatFailsEndsTheRecordingWithItsReasonAndAFinishedFile) {
    PanelRig rig;
    const std::string path = rig.choose("unplugged.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(4);
    rig.sound.unplug(rig.logic.Audio1().Recorder().DeviceHandle());
    rig.run_ms(100);
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].first, "Aufnahme");
    // Only a part of the message is compared, enough to show that the reason comes from the
    // capture and is not a general text.
    EXPECT_NE(rig.view.boxes[0].second.find("input buffer"), std::string::npos) << rig.view.boxes[0].second;
    expect_state(rig, kIdle, "after the failure");
    EXPECT_TRUE(rig.logic.recording().failure_reported());
    // A failure still has to close the file properly: the header must match the data, and the four
    // blocks delivered before the device went are kept.
    const auto bytes = ReadFile(path);
    ExpectFinished(bytes, path);
    EXPECT_GE(DataOf(bytes).size(), 4u * 4410 * 4);
}

TEST(RecordingPanel, APreRecordComesFirstInTheFileButTheTimeAndLengthStartAtTheTrigger) {
    // Silence, then a burst at frame 134505 (3.05 s), in block 30 of the window's blocks.
    test_support::TempDir scratch;
    const std::string signal = (scratch.path() / "burst.wav").string();
    {
        // The scope matters: the file has to be finished and closed before the card below reads it
        // as its signal.
        audio::WaveFile file(signal, test_support::cards::pcm_format(1, 16, 44100));
        std::vector<std::int16_t> samples(10 * 44100, 0);
        // Block 30 covers frames 132300 to 136709, so the burst begins 2205 frames into it, in the
        // middle of the block.
        for (int i = 134505; i < 134505 + 44100; ++i) samples[i] = 30000;
        ASSERT_EQ(file.Append(samples.data(), samples.size() * 2), 0);
        ASSERT_EQ(file.Finish(), 0);
    }
    platform::sim::CardDescription card = manual_card(platform::sim::SignalKind::file);
    card.signal.path = signal;
    FormRig rig(card);
    test_support::TempDir dir;
    rig.view.next_file = (dir.path() / "pre.wav").string();
    rig.logic.BitBtn2Click();
    // One second of input from before the trigger goes into the file.
    rig.logic.settings().Prerecord = 1;
    rig.view.user_checks(Control::CheckBox1, true);
    rig.view.user_moves(Control::TrackBar3, 500);  // level 500
    for (int i = 0; i < 5; ++i) rig.view.user_clicks_arrow(Control::UpDown1, +1);  // five seconds
    rig.logic.BitBtn1Click();
    // Blocks 0 to 29, all silence. The next one holds the start of the burst and triggers.
    rig.deliver_blocks(30);
    EXPECT_FALSE(rig.logic.Audio1().Recorder().Triggered());
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:00");
    rig.deliver_blocks(1);
    EXPECT_TRUE(rig.logic.Audio1().Recorder().Triggered());
    // With the trigger block these are 49 blocks, 4.9 s, which shows as 00:04. The 50th completes
    // five seconds. If the pre-record counted, the take would have ended a second earlier.
    rig.deliver_blocks(48);
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:04");
    EXPECT_TRUE(rig.logic.recording().capture_running()) << "the pre-record is not counted";
    rig.deliver_blocks(1);
    EXPECT_FALSE(rig.logic.recording().capture_running()) << "five seconds from the trigger";
    EXPECT_EQ(rig.view.shown(Control::LEDDisplay1), "00:05");

    const auto data = DataOf(ReadFile(*rig.view.next_file));
    // The whole trigger block belongs to the take, not just the part from the burst on: 44100
    // frames before it and 50 * 4410 from it on make 264600 frames, 1058400 bytes.
    ASSERT_EQ(data.size(), (44100u + 50 * 4410) * 4);
    // The burst, 44100 + (134505 - 132300) frames in: the second before block 30 first.
    const auto left = [&](std::size_t frame) { return static_cast<std::int16_t>(data[frame * 4] | (data[frame * 4 + 1] << 8)); };
    EXPECT_EQ(left(46304), 0);
    EXPECT_NE(left(46305), 0);
}

// Twenty seconds in which the window handles nothing: more than any device keeps.
constexpr std::uint64_t kLongStall = 20 * 44100;

TEST(RecordingPanel, InputLostInATakeIsToldByTheIndicatorAtOnceAndInOneBoxAtTheEnd) {
    PanelRig rig;
    rig.choose("lost.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(2);
    EXPECT_EQ(rig.view.description(Control::LEDMeter3), "");
    // Moves the device on without letting the window handle its blocks. The buffers fill up, and
    // what comes after that is lost.
    rig.sound.advance(kLongStall);
    rig.pump();  // the window catches up
    // Read after the window has caught up, so the figure is final. The same text has to hold
    // during the take, in the box and after it.
    const std::uint64_t lost = rig.sound.lost_input_frames();
    ASSERT_GT(lost, 0u);
    rig.run_ms(50);
    const std::string told = audio::LostInputText(lost, 44100);
    EXPECT_EQ(rig.view.description(Control::LEDMeter3), told) << "during the take";
    EXPECT_TRUE(rig.view.boxes.empty()) << "nothing waits for a click during the take";
    rig.logic.BitBtn3Click();
    const std::vector<std::pair<std::string, std::string>> expected = {{"Aufnahme", told}};
    // The whole list is compared, so neither a second box nor a wrong title gets through.
    EXPECT_EQ(rig.view.boxes, expected);
    EXPECT_TRUE(rig.logic.recording().last_take_lost_input());
    EXPECT_EQ(rig.view.description(Control::LEDMeter3), told) << "after the take";

    // The next take starts afresh and, losing nothing, says nothing.
    rig.view.boxes.clear();
    rig.choose("whole.wav");
    rig.logic.BitBtn1Click();
    // The description outlives its take on purpose, so the next start has to clear it together
    // with the flag.
    EXPECT_EQ(rig.view.description(Control::LEDMeter3), "");
    EXPECT_FALSE(rig.logic.recording().last_take_lost_input());
    rig.deliver_blocks(3);
    rig.logic.BitBtn3Click();
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_FALSE(rig.logic.recording().last_take_lost_input());
}

TEST(RecordingPanel, InputLostWhileMonitoringIsNotCountedAgainstTheTakeThatFollows) {
    PanelRig rig;
    rig.choose("after.wav");
    rig.logic.BitBtn4Click();
    rig.deliver_blocks(1);
    rig.sound.advance(kLongStall);
    // Makes sure that input really was lost. Otherwise the empty description below would show
    // nothing.
    ASSERT_GT(rig.sound.lost_input_frames(), 0u);
    rig.run_ms(50);
    EXPECT_EQ(rig.view.description(Control::LEDMeter3), "") << "monitoring writes nothing";
    rig.logic.BitBtn1Click();  // ends the monitoring first
    rig.deliver_blocks(3);
    rig.run_ms(50);
    rig.logic.BitBtn3Click();
    // The device's own count is above zero from the monitoring, so the take has to measure its
    // loss from its own start and not report that total.
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_FALSE(rig.logic.recording().last_take_lost_input());
}

TEST(RecordingPanel, ATakeThatFailsAndLostInputSaysBothTheFailureFirst) {
    PanelRig rig;
    rig.choose("failed.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(2);
    rig.sound.advance(kLongStall);
    // Unplugged before the window has handled the stall, so one take has both a failure and a loss
    // to report.
    rig.sound.unplug(rig.logic.Audio1().Recorder().DeviceHandle());
    rig.run_ms(50);
    // Read after the failure: what the device still held for the window is lost with it.
    const std::uint64_t lost = rig.sound.lost_input_frames();
    // Two separate boxes, the failure first because it tells the user why the take ended. The loss
    // must not be dropped because the take failed.
    ASSERT_EQ(rig.view.boxes.size(), 2u);
    EXPECT_EQ(rig.view.boxes[1].second, audio::LostInputText(lost, 44100));
    EXPECT_NE(rig.view.boxes[0].second, rig.view.boxes[1].second);
    EXPECT_TRUE(rig.logic.recording().last_take_lost_input());
}

TEST(RecordingPanel, ClosingTheWindowDuringARecordingFinishesTheFile) {
    test_support::TempDir dir;
    const std::string path = (dir.path() / "closed.wav").string();
    {
        // A plain FormRig with the folder declared outside its scope, because the file is read
        // after the rig has gone.
        FormRig rig(manual_card(platform::sim::SignalKind::ramp));
        rig.view.next_file = path;
        rig.logic.BitBtn2Click();
        rig.logic.BitBtn1Click();
        rig.deliver_blocks(5);
    }  // the window's logic goes as closing the window takes it
    const auto bytes = ReadFile(path);
    ExpectFinished(bytes, path);
    // No stop was clicked: destroying the logic alone has to write out all five blocks and
    // complete the header.
    EXPECT_EQ(DataOf(bytes).size(), 5u * 4410 * 4);
}

namespace sleep {

// Keeps what the panel asked for, and every change of it.
class RecordedInhibitor final : public ondivar::SleepInhibitor {
public:
    void set_held(bool held) override {
        // Repeated reports of the same value are folded into one, so the panel may report as often
        // as it likes. The list then holds only real changes and can be compared exactly.
        if (changes.empty() || changes.back() != held) changes.push_back(held);
    }
    bool held() const { return !changes.empty() && changes.back(); }
    std::vector<bool> changes;
};

// The machine stays awake while a recording runs or waits for its start time, and only
// then: each case drives the panel through a take and says what the inhibitor was told.
TEST(RecordingPanel, TheMachineIsKeptAwakeWhileATakeRunsOrWaitsAndOnlyThen) {
    using Drive = void (*)(PanelRig&);
    struct Case {
        const char* name;
        Drive drive;
        // The leading false is the idle state, reported when the inhibitor is set. A list of just
        // false means that the machine was never held.
        std::vector<bool> changes;  // after the first report (false, while idle)
    };
    static const Case cases[] = {
        {"a recording stopped by the user",
         [](PanelRig& r) {
             r.logic.BitBtn1Click();
             r.run_ms(500);
             r.logic.BitBtn3Click();
         },
         {false, true, false}},
        {"a recording that ends with its length",
         [](PanelRig& r) {
             r.set_length(0, 2);
             r.logic.BitBtn1Click();
             r.run_ms(3000);
         },
         {false, true, false}},
        {"a wait, then the recording it starts, then the stop",
         [](PanelRig& r) {
             r.set_start(12, 1);
             r.view.user_checks(Control::CheckBox2, true);
             r.logic.BitBtn1Click();
             // The wait passes into the recording during this run. The expected list has a single
             // true, so the hold must not drop even briefly between the two.
             r.run_ms(61'000);
             EXPECT_TRUE(r.logic.recording().capture_running());
             r.logic.BitBtn3Click();
         },
         {false, true, false}},
        {"a wait cancelled",
         [](PanelRig& r) {
             r.set_start(13, 0);
             r.view.user_checks(Control::CheckBox2, true);
             r.logic.BitBtn1Click();
             r.run_ms(1000);
             r.logic.BitBtn3Click();
         },
         {false, true, false}},
        {"a recording whose device goes away",
         [](PanelRig& r) {
             r.logic.BitBtn1Click();
             r.run_ms(500);
             r.sound.unplug(r.logic.Audio1().Recorder().DeviceHandle());
             r.run_ms(500);
         },
         {false, true, false}},
        {"a recording that cannot start",
         [](PanelRig& r) {
             // The start fails before a take exists, so the inhibitor must not be told true and
             // then false again.
             r.sound.fail("waveInOpen", platform::MMSYSERR_ALLOCATED);
             r.logic.BitBtn1Click();
         },
         {false}},
        {"monitoring is no take",
         [](PanelRig& r) {
             r.logic.BitBtn4Click();
             r.run_ms(500);
             r.logic.BitBtn4Click();
         },
         {false}},
    };
    for (const auto& c : cases) {
        PanelRig rig;
        // Noon puts the start times 12:01 and 13:00 ahead of the clock, one within reach of the
        // run and one far beyond it.
        rig.clock.time = {12, 0, 0, 0};
        rig.choose("awake.wav");
        RecordedInhibitor inhibitor;
        // Set after the file is chosen and before the drive, while the panel is idle. That is why
        // each list begins with false.
        rig.logic.recording().set_sleep_inhibitor(&inhibitor);
        c.drive(rig);
        EXPECT_EQ(inhibitor.changes, c.changes) << c.name;
        // Each drive has to leave the panel with no capture running, so that the last entry in the
        // list is the final one.
        EXPECT_FALSE(rig.logic.recording().capture_running()) << c.name;
        // The inhibitor is declared after the rig and so is destroyed before it. Taken back here,
        // the panel has no pointer to it left when the rig is torn down.
        rig.logic.recording().set_sleep_inhibitor(nullptr);
    }
}

}  // namespace sleep
}  // namespace
}  // namespace ondivar_test
