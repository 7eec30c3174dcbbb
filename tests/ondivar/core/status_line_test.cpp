// The line under the panel says the window's state in words, a screen reader hears what
// happens as it happens, and the clip lamps hold a clip until they are cleared.
#include <gtest/gtest.h>

#include <string>

#include "audio/lost_input.h"
#include "audio/mixer_settings.h"
#include "audio/recorder.h"
#include "ondivar/core/settings_store.h"
#include "ondivar/core/status_line.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

// Drives the form's logic with a simulated sound card and reads back what the view was told: the
// status line, its warning flag, the announcements and the clip lamps. StatusRig adds a temporary
// folder to FormRig and two helpers, one that picks a file and one that checks how the line
// begins. A test clicks a button, moves simulated time on with run_ms, deliver_blocks or
// sound.advance followed by pump, and then looks at the view. BitBtn1 starts a take, BitBtn3 ends
// it, and BitBtn4 switches monitoring on and off.
struct StatusRig : FormRig {
    // The storage stays null unless a test passes its own, as the one that saves the settings
    // does.
    explicit StatusRig(platform::sim::SignalKind signal = platform::sim::SignalKind::ramp,
                       ondivar::SettingsStorage* storage = nullptr)
        : FormRig(manual_card(signal), storage) {}
    // Returns the full path, because the idle and saved lines show it whole, while the recording
    // and waiting lines show only the file's name.
    std::string choose(const std::string& name) {
        // The path has to be in place before the click, which asks the view for a file.
        view.next_file = (dir.path() / name).string();
        logic.BitBtn2Click();
        return *view.next_file;
    }
    // With position 0, rfind can match only at the start, so this is a prefix test. It suits lines
    // whose tail varies, such as the disk time left.
    bool says(const std::string& start) const { return view.status.rfind(start, 0) == 0; }
    test_support::TempDir dir;
};

// Each row is a captureless lambda, which converts to a plain function pointer, so formatters with
// different arguments fit one table.
TEST(StatusLine, WordsForLevelsSizesAndTimes) {
    char out[64];
    // Levels are taken against 16-bit full scale: 20 * log10(1000 / 32768) is -30.3, and 150 gives
    // -46.8. Zero has no logarithm and gets words instead. Sizes use decimal units, so
    // 4,294,967,296 bytes read 4.29 GB. A duration keeps counting minutes past sixty: 3725 s is 62
    // * 60 + 5, hence 62:05. Time left drops the odd seconds, so 42 min 5 s reads 42 min.
    const struct {
        const char* name;
        void (*make)(char*, std::size_t);
        const char* expected;
    } cases[] = {
        {"the trigger bar's top", [](char* o, std::size_t n) { ondivar::level_dbfs_text(1000, o, n); }, "-30.3 dBFS"},
        {"a trigger of 150", [](char* o, std::size_t n) { ondivar::level_dbfs_text(150, o, n); }, "-46.8 dBFS"},
        {"the trigger at the bottom", [](char* o, std::size_t n) { ondivar::level_dbfs_text(0, o, n); }, "any signal"},
        {"a small file", [](char* o, std::size_t n) { ondivar::size_text(44, o, n); }, "44 bytes"},
        {"kilobytes", [](char* o, std::size_t n) { ondivar::size_text(862'044, o, n); }, "862 kB"},
        {"megabytes", [](char* o, std::size_t n) { ondivar::size_text(10'584'044, o, n); }, "10.6 MB"},
        {"gigabytes", [](char* o, std::size_t n) { ondivar::size_text(4'294'967'296, o, n); }, "4.29 GB"},
        {"seconds", [](char* o, std::size_t n) { ondivar::duration_text(5, o, n); }, "0:05"},
        {"over an hour", [](char* o, std::size_t n) { ondivar::duration_text(3725, o, n); }, "62:05"},
        {"under a minute left", [](char* o, std::size_t n) { ondivar::time_left_text(59, o, n); }, "less than a minute"},
        {"minutes left", [](char* o, std::size_t n) { ondivar::time_left_text(42 * 60 + 5, o, n); }, "42 min"},
        {"hours left", [](char* o, std::size_t n) { ondivar::time_left_text(3 * 3600 + 7 * 60, o, n); }, "3 h 07 min"},
        {"a dark meter", [](char* o, std::size_t n) { ondivar::meter_dbfs_text(0, 16, o, n); }, "below -30.1 dBFS"},
        {"one LED", [](char* o, std::size_t n) { ondivar::meter_dbfs_text(1, 16, o, n); }, "-30.1 dBFS"},
        {"half the LEDs", [](char* o, std::size_t n) { ondivar::meter_dbfs_text(8, 16, o, n); }, "-6.6 dBFS"},
        {"all LEDs", [](char* o, std::size_t n) { ondivar::meter_dbfs_text(16, 16, o, n); }, "-0.3 dBFS"},
    };
    for (const auto& c : cases) {
        // The rows share one buffer, so each result must be compared before the next row
        // overwrites it.
        c.make(out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.name;
    }
    // The LEDs' thresholds are the meter's own: 1024 lights one, 31744 all sixteen.
    EXPECT_EQ(ondivar::meter_threshold(1, 16), 1024);
    // Both values fit even steps of 2048: 1024 + 15 * 2048 = 31744. Against 32768 they give the
    // -30.1 and -0.3 dBFS in the table, and eight LEDs, at 15360, give -6.6.
    EXPECT_EQ(ondivar::meter_threshold(16, 16), 31744);
}

// One rig goes through the states in turn, so each step starts from what the previous one left
// behind; moving a step changes what the later ones see.
TEST(StatusLine, SaysEachStateOfThePanelInWords) {
    StatusRig rig(platform::sim::SignalKind::tone);
    EXPECT_EQ(rig.view.status, "Idle: choose the file to record into with the folder button");
    EXPECT_FALSE(rig.view.status_warning);

    const std::string path = rig.choose("take.wav");
    EXPECT_EQ(rig.view.status, "Idle: ready to record to " + path);

    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.view.status, "Monitoring the input; no file is written");
    // The second click on the same button ends monitoring, and the chosen file is still
    // remembered.
    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.view.status, "Idle: ready to record to " + path);

    rig.logic.BitBtn1Click();
    rig.run_ms(1000);
    // 176 kB after one second fits 44100 frames of four bytes each, 176,400 bytes. Only the start
    // is compared, since the disk time left depends on the machine.
    EXPECT_TRUE(rig.says("Recording to take.wav: 176 kB, disk time left ")) << rig.view.status;
    EXPECT_NE(rig.view.status.find(" at this format"), std::string::npos) << rig.view.status;
    rig.run_ms(1000);
    EXPECT_TRUE(rig.says("Recording to take.wav: 352 kB, ")) << "the size grows: " << rig.view.status;
    rig.logic.BitBtn3Click();
    // The saved line gives the length first, then the size, then the full path.
    EXPECT_EQ(rig.view.status, "Saved 0:02 (352 kB) to " + path + ".");
    EXPECT_FALSE(rig.view.status_warning);

    // Armed: the level in dBFS, and a move of the bar says the new one.
    rig.choose("armed.wav");
    rig.view.user_checks(Control::CheckBox1, true);
    // The bar runs backwards: the level is 1000 minus the position, so 0 is the highest trigger
    // and 850 gives 150.
    rig.view.user_moves(Control::TrackBar3, 0);  // level 1000
    rig.logic.BitBtn1Click();
    EXPECT_EQ(rig.view.status, "Waiting for the trigger at -30.3 dBFS, then recording to armed.wav");
    // Moved while the take is already waiting, so the line has to be rewritten without another
    // start.
    rig.view.user_moves(Control::TrackBar3, 850);  // level 150
    EXPECT_EQ(rig.view.status, "Waiting for the trigger at -46.8 dBFS, then recording to armed.wav");
    rig.logic.BitBtn3Click();
    // Nothing reached the trigger, so the file holds only the 44 bytes of a WAV header. It still
    // counts as saved, and the line adds why it is empty.
    EXPECT_EQ(rig.view.status, "Saved 0:00 (44 bytes) to " + rig.dir.path().string() +
                                   "/armed.wav; the trigger level was never reached.");

    rig.choose("later.wav");
    // UpDown4 sets the hours and UpDown3 the minutes, one step a click, which makes 07:05.
    for (int i = 0; i < 7; ++i) rig.view.user_clicks_arrow(Control::UpDown4, +1);
    for (int i = 0; i < 5; ++i) rig.view.user_clicks_arrow(Control::UpDown3, +1);
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    EXPECT_EQ(rig.view.status, "Waiting for the start time 07:05, then recording to later.wav");
    // Stopped before the start time came, so there is nothing to report as saved, and the line
    // asks for a file again.
    rig.logic.BitBtn3Click();
    EXPECT_EQ(rig.view.status, "Idle: choose the file to record into with the folder button");
}

TEST(StatusLine, ATakeThatFailsOrLosesInputEndsWithItInWarningColours) {
    StatusRig rig;
    const std::string path = rig.choose("lost.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(2);
    // Twenty seconds of sound pass at 44100 frames a second with no pump in between, so the
    // recorder cannot hand buffers back in time and input is lost.
    rig.sound.advance(20 * 44100);
    rig.pump();
    // The card's own count is the expected figure, so the test does not depend on how many buffers
    // the recorder queues. It is read after the pump.
    const std::uint64_t lost = rig.sound.lost_input_frames();
    rig.run_ms(50);
    rig.logic.BitBtn3Click();
    EXPECT_NE(rig.view.status.find(audio::LostInputText(lost, 44100)), std::string::npos) << rig.view.status;
    // A take with a gap is still saved; the loss is added to the saved line and turns it to
    // warning colours.
    EXPECT_TRUE(rig.says("Saved ")) << rig.view.status;
    EXPECT_TRUE(rig.view.status_warning);

    rig.choose("unplugged.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(4);
    // The handle is the recorder's own, so it is the running capture that loses its device.
    rig.sound.unplug(rig.logic.Audio1().Recorder().DeviceHandle());
    rig.run_ms(100);
    // Must stop the test here when no box came up, since back() on an empty list is undefined.
    ASSERT_FALSE(rig.view.boxes.empty());
    const std::string reason = rig.view.boxes.back().second;  // the failure's own words
    EXPECT_NE(reason.find("input buffer"), std::string::npos) << reason;
    // The reason comes first and the saved part after it. Four blocks are less than a second,
    // hence 0:00.
    EXPECT_TRUE(rig.says(reason + " Saved 0:00 (")) << rig.view.status;
    EXPECT_TRUE(rig.view.status_warning);
}

TEST(StatusLine, AStartThatFailsLeavesItsReasonOnTheLine) {
    StatusRig rig;
    // The folders no and such do not exist, so the file cannot be created there.
    rig.view.next_file = (rig.dir.path() / "no" / "such" / "folder.wav").string();
    rig.logic.BitBtn2Click();
    rig.logic.BitBtn1Click();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    // The box and the line carry the same words, so the reason can still be read once the box is
    // closed.
    EXPECT_EQ(rig.view.status, rig.view.boxes[0].second) << "the file that cannot be created";
    EXPECT_TRUE(rig.view.status_warning);

    // The calls made so far plus one picks the next waveInOpen, however many came before it.
    rig.sound.fail("waveInOpen", platform::MMSYSERR_ALLOCATED, rig.sound.calls("waveInOpen") + 1, 1);
    rig.logic.BitBtn4Click();
    ASSERT_EQ(rig.view.boxes.size(), 2u);
    EXPECT_EQ(rig.view.status, rig.view.boxes[1].second) << "a device that does not open";
    EXPECT_TRUE(rig.view.status_warning);
}

TEST(StatusLine, AScreenReaderHearsATakeBeginAndEndItsFirstClipLostInputAndAFailure) {
    StatusRig rig(platform::sim::SignalKind::bursts);
    rig.logic.RadioButton3Click();  // the level control off: the bursts clip at full volume
    const std::string path = rig.choose("heard.wav");
    rig.logic.BitBtn1Click();
    // Choosing the file was silent; the start of the take is the first thing said.
    ASSERT_EQ(rig.view.announced.size(), 1u);
    EXPECT_EQ(rig.view.announced[0].rfind("Recording to heard.wav", 0), 0u) << rig.view.announced[0];
    rig.run_ms(3000);
    // The size is asserted before the index is used, because a missing announcement would
    // otherwise read past the end.
    ASSERT_GE(rig.view.announced.size(), 2u);
    EXPECT_EQ(rig.view.announced[1].rfind("Clipped: the ", 0), 0u) << rig.view.announced[1];
    const std::size_t after_clip = rig.view.announced.size();
    EXPECT_EQ(after_clip, 2u) << "only the take's first clip is said";
    // The same twenty-second stall as in the lost input test, this time in the middle of a take
    // that has already clipped.
    rig.sound.advance(20 * 44100);
    rig.pump();
    rig.run_ms(50);
    ASSERT_EQ(rig.view.announced.size(), 3u);
    EXPECT_EQ(rig.view.announced[2].rfind("Input lost: ", 0), 0u) << rig.view.announced[2];
    rig.run_ms(200);
    EXPECT_EQ(rig.view.announced.size(), 3u) << "a loss is said once as it begins";
    rig.logic.BitBtn3Click();
    ASSERT_EQ(rig.view.announced.size(), 4u);
    // The end is announced in the very words of the status line.
    EXPECT_EQ(rig.view.announced[3], rig.view.status);

    // Emptied so that the checks below see only what the second take says.
    rig.view.announced.clear();
    rig.choose("failed.wav");
    rig.logic.BitBtn1Click();
    rig.deliver_blocks(2);
    rig.sound.unplug(rig.logic.Audio1().Recorder().DeviceHandle());
    rig.run_ms(100);
    ASSERT_FALSE(rig.view.announced.empty());
    // The last thing heard is the text of the failure box.
    EXPECT_EQ(rig.view.announced.back(), rig.view.boxes.back().second);
}

TEST(StatusLine, AScreenReaderHearsTheStartTimeArrive) {
    StatusRig rig;
    // Two seconds before 12:01, so the 2500 ms run below carries the clock over the start of that
    // minute.
    rig.clock.time = {12, 0, 58, 0};
    rig.choose("at.wav");
    for (int i = 0; i < 12; ++i) rig.view.user_clicks_arrow(Control::UpDown4, +1);
    rig.view.user_clicks_arrow(Control::UpDown3, +1);
    rig.view.user_checks(Control::CheckBox2, true);
    rig.logic.BitBtn1Click();
    // Starting to wait is not announced; speech begins when the time arrives.
    EXPECT_TRUE(rig.view.announced.empty());
    rig.run_ms(2500);
    ASSERT_GE(rig.view.announced.size(), 2u);
    // The order matters: first that the time has come, then that the recording runs.
    EXPECT_EQ(rig.view.announced[0], "Start time 12:01: the recording starts");
    EXPECT_EQ(rig.view.announced[1].rfind("Recording to at.wav", 0), 0u) << rig.view.announced[1];
    rig.logic.BitBtn3Click();
}

TEST(StatusLine, AClipLampHoldsUntilClickedOrTheNextCaptureStarts) {
    StatusRig rig(platform::sim::SignalKind::bursts);
    // Turns the level control off, as in the announcement test, so the bursts reach clipping.
    rig.logic.RadioButton3Click();
    rig.choose("clip.wav");
    rig.logic.BitBtn1Click();
    rig.run_ms(3000);
    // Both lamps must be lit first, or the checks that they stay lit would prove nothing.
    ASSERT_TRUE(rig.view.clip_lit[0]);
    ASSERT_TRUE(rig.view.clip_lit[1]);
    // Quiet blocks leave them lit: the clip is held.
    const ondivar::TVolumlist& mic = *rig.logic.lists().selected_volume();
    // Turns the selected input down through the mixer in mid-take, so later blocks no longer clip.
    rig.logic.Audio2().Mixer().SetControl(mic.Destination, mic.Source, 1000, 1000, false);
    rig.run_ms(1000);
    EXPECT_TRUE(rig.view.clip_lit[0]);
    rig.logic.clip_indicator_clicked(0);
    EXPECT_FALSE(rig.view.clip_lit[0]) << "a click puts it out";
    EXPECT_TRUE(rig.view.clip_lit[1]) << "the other channel's stays";
    // Ending the take is no reset; only a click or a new capture puts a lamp out.
    rig.logic.BitBtn3Click();
    EXPECT_TRUE(rig.view.clip_lit[1]) << "held after the take";
    // Monitoring counts as a capture too, although it writes no file.
    rig.logic.BitBtn4Click();
    EXPECT_FALSE(rig.view.clip_lit[1]) << "the next capture starts dark";
    rig.logic.BitBtn4Click();
}

TEST(StatusLine, SavingTheSettingsSaysSoAndAFailedSaveSaysWhy) {
    test_support::TempDir dir;
    ondivar::SettingsStore store(dir.path() / "settings.reg");
    // The rig is given only a pointer, so the store is declared first and outlives it.
    StatusRig rig(platform::sim::SignalKind::ramp, &store);
    rig.logic.Sichern2Click();
    EXPECT_EQ(rig.view.status, "Settings saved");
    EXPECT_FALSE(rig.view.status_warning);

    // A folder where the file should be: no user can replace it with the file.
    std::filesystem::create_directories(dir.path() / "taken" / "settings.reg" / "inside");
    ondivar::SettingsStore taken(dir.path() / "taken" / "settings.reg");
    StatusRig failing(platform::sim::SignalKind::ramp, &taken);
    failing.logic.Sichern2Click();
    // A failed save shows one box as well as the warning on the line.
    ASSERT_EQ(failing.view.boxes.size(), 1u);
    EXPECT_TRUE(failing.says("Settings not saved: ")) << failing.view.status;
    EXPECT_TRUE(failing.view.status_warning);
}

TEST(StatusLine, AFieldFromElsewhereStaysBesideTheStateAsItChanges) {
    StatusRig rig;
    // The extra text is a field of its own, so the state can be rewritten beside it without
    // touching it.
    rig.logic.status().set_extra("-23.0 LUFS");
    EXPECT_EQ(rig.view.status_extra, "-23.0 LUFS");
    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.view.status, "Monitoring the input; no file is written");
    EXPECT_EQ(rig.view.status_extra, "-23.0 LUFS");
    rig.logic.BitBtn4Click();
    rig.logic.status().set_extra("");
    EXPECT_EQ(rig.view.status_extra, "");
}

}  // namespace
}  // namespace ondivar_test
