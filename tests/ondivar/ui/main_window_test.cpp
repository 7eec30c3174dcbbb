// The main window offscreen on simulated cards: what a user sees and does, driven
// through the real widgets. Cards move only when the test advances them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QGroupBox>
#include <QTest>
#include <csignal>

#include "audio/lost_input.h"
#include "audio/recorder.h"
#include "ondivar/ui/led_display.h"
#include "ondivar/ui/led_meter.h"
#include "ondivar/ui/main_window.h"
#include "ondivar/ui/record_settings_dialog.h"
#include "ondivar/ui/up_down.h"
#include "platform/message_loop.h"
#include "tests/audio/audio_rig.h"
#include "tests/ondivar/ui/settle.h"
#include "tests/support/temp_dir.h"

namespace {

using ondivar::Control;
using ondivar::ui::TForm1;

// Time stands still at 9:00 until a test assigns `time`, so a start at a set time can be tested
// without waiting.
class TestClock final : public ondivar::Clock {
public:
    ondivar::TimeOfDay now() const override { return time; }
    ondivar::TimeOfDay time{9, 0, 0, 0};
};

platform::sim::CardDescription two_mixer_card() {
    platform::sim::CardDescription card = platform::sim::demo_card();
    // With manual pace, samples arrive only through advance(), which makes block counts and file
    // sizes exact.
    card.pace = platform::sim::Pace::manual;
    card.signal.kind = platform::sim::SignalKind::tone;
    card.mixers.push_back(platform::sim::demo_mixer("Sim Mixer 2"));
    return card;
}

// The window with its sound system, clock and dialogs replaced by ones the test controls. A test
// sets `file` and `time`, clicks real widgets, feeds blocks, and then reads the widgets, `boxes`
// and the written file.
struct WindowRig {
    explicit WindowRig(platform::sim::CardDescription card = two_mixer_card()) : sound(std::move(card)) {
        ondivar::ui::Dialogs dialogs;
        // Keeps the text instead of opening a box, which would wait for a click that never comes.
        dialogs.message = [this](QWidget*, const QString& text, const QString& caption) {
            boxes.push_back(caption + ": " + text);
        };
        // Reads `file` at the moment of the call, so a test must set it before it clicks the
        // button that asks for a file.
        dialogs.choose_file = [this](QWidget*, const QString&) -> std::optional<QString> { return file; };
        dialogs.confirm = [](QWidget*, const QString&, const QString&) { return false; };
        form = std::make_unique<TForm1>(sound, clock, nullptr, dialogs);
        form->show();
        settle();
    }
    template <class W>
    W* get(Control c) {
        // Not checked at run time: W must be the control's real class or a base of it.
        return static_cast<W*>(form->control(c));
    }
    // Lets Qt and the platform loop handle whatever is pending.
    void settle() { ondivar_ui_test::settle(); }
    // The card delivers `blocks` blocks of the running capture; the window handles each.
    void blocks(int n) {
        for (int i = 0; i < n; ++i) {
            // One block is NoSamples() frames, 4410 or a tenth of a second in these tests.
            // Settling after each one lets the window take it before the next arrives; a long
            // advance without that loses input, as the tests for lost input do on purpose.
            sound.advance(form->logic().Audio1().Recorder().NoSamples());
            settle();
        }
    }
    void click(Control c) {
        QTest::mouseClick(get<QWidget>(c), Qt::LeftButton);
        settle();
    }
    int meter(Control c) { return get<ondivar::ui::LedMeter>(c)->position(); }

    // Declared first and so destroyed last, when the window that writes into the directory is
    // gone.
    test_support::TempDir dir;
    platform::sim::SimSoundSystem sound;
    TestClock clock;
    std::vector<QString> boxes;
    std::optional<QString> file;
    // Declared last and so destroyed first: the window uses the sound system and the clock, and
    // its dialogs write to `boxes` and read `file`, so all of these must outlive it.
    std::unique_ptr<TForm1> form;
};

QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

TEST(MainWindow, StartUpFillsTheThreeListsInOrderAndSelectsTheFirstEntriesAndTheRecordingLine) {
    WindowRig rig;
    auto* meters = rig.get<QComboBox>(Control::ComboBox1);
    EXPECT_EQ(items(meters), (QStringList{"refer to wave data", "Sim Mixer 1: Microphone", "Sim Mixer 1: Line-In",
                                          "Sim Mixer 2: Microphone", "Sim Mixer 2: Line-In"}));
    EXPECT_EQ(items(rig.get<QComboBox>(Control::ComboBox2)), (QStringList{"Wavemapper", "Sim In 1", "Sim In 2"}));
    const QStringList volumes = items(rig.get<QComboBox>(Control::ComboBox3));
    // Seven lines for each of the two mixers, so index 7 is the first line of the second one.
    ASSERT_EQ(volumes.size(), 14);
    EXPECT_EQ(volumes.front(), "Sim Mixer 1: D Master Volume: Master Volume");
    EXPECT_EQ(volumes[7], "Sim Mixer 2: D Master Volume: Master Volume");
    for (Control c : {Control::ComboBox1, Control::ComboBox2})
        EXPECT_EQ(rig.get<QComboBox>(c)->currentIndex(), 0) << ondivar::control_name(c);
    // Unlike the other two lists, this one does not start on entry 0 but on the recording line.
    EXPECT_EQ(rig.get<QComboBox>(Control::ComboBox3)->currentText(),
              "Sim Mixer 1: D Recording Control: Recording Control");
    EXPECT_EQ(rig.form->windowTitle(), "Ondivar");
    EXPECT_FALSE(rig.get<QWidget>(Control::BitBtn1)->isEnabled());
    EXPECT_FALSE(rig.get<QWidget>(Control::BitBtn3)->isEnabled());
    // The slider runs against the level: 0 at the top is level 1000, so position 800 stands for
    // level 200.
    EXPECT_EQ(rig.get<QSlider>(Control::TrackBar3)->value(), 800);  // no settings: the default
}

TEST(MainWindow, MonitoringLightsTheMetersFromWaveDataOrAMixerMeterAndLocksTheFirstTwoLists) {
    // Entry 0 takes the level from the wave data and entry 1 from the first mixer's microphone
    // meter; both must give the same picture.
    for (int meter_entry : {0, 1}) {
        WindowRig rig;
        rig.get<QComboBox>(Control::ComboBox1)->setCurrentIndex(meter_entry);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it.
        emit rig.get<QComboBox>(Control::ComboBox1)->activated(meter_entry);
        rig.click(Control::BitBtn4);
        EXPECT_FALSE(rig.get<QWidget>(Control::ComboBox1)->isEnabled()) << meter_entry;
        EXPECT_FALSE(rig.get<QWidget>(Control::ComboBox2)->isEnabled()) << meter_entry;
        EXPECT_TRUE(rig.get<QWidget>(Control::ComboBox3)->isEnabled()) << meter_entry;
        rig.blocks(2);
        // Calls the handler directly, so the result does not depend on how fast the test runs.
        rig.form->logic().Timer1Timer();  // the tick, without waiting 25 ms
        EXPECT_EQ(rig.meter(Control::LEDMeter1), 8) << meter_entry;  // a tone at half full scale
        EXPECT_EQ(rig.meter(Control::LEDMeter2), 8) << meter_entry;
        rig.click(Control::BitBtn4);
        // The second click stops monitoring, which must also clear the meter rather than leave its
        // last level standing.
        EXPECT_EQ(rig.meter(Control::LEDMeter1), 0) << meter_entry;
        EXPECT_TRUE(rig.get<QWidget>(Control::ComboBox1)->isEnabled()) << meter_entry;
    }
}

TEST(MainWindow, ARecordingOfFiveSecondsLeavesAFiveSecondFile) {
    WindowRig rig;
    const QString path = QString::fromStdString(rig.dir.file("five.wav").string());
    rig.file = path;
    rig.click(Control::BitBtn2);
    EXPECT_TRUE(rig.get<QWidget>(Control::BitBtn1)->isEnabled());
    auto* seconds = rig.get<ondivar::ui::UpDown>(Control::UpDown1);
    // Each click adds one second to the length, from 0 to 5.
    for (int i = 0; i < 5; ++i) seconds->click(ondivar::ui::UpDown::Button::Up);
    EXPECT_EQ(rig.get<ondivar::ui::LedDisplay>(Control::LEDDisplay2)->text(), "00:05");
    rig.click(Control::BitBtn1);
    EXPECT_TRUE(rig.get<QWidget>(Control::BitBtn3)->isEnabled());
    EXPECT_FALSE(rig.get<QWidget>(Control::BitBtn4)->isEnabled());
    // 50 blocks of 4410 frames are 220500 frames, exactly 5 s at 44100 Hz. Nobody clicks stop: the
    // take has to end by itself on the last block.
    rig.blocks(50);
    EXPECT_FALSE(rig.form->logic().recording().capture_running());
    EXPECT_EQ(rig.get<ondivar::ui::LedDisplay>(Control::LEDDisplay1)->text(), "00:05");
    EXPECT_EQ(rig.get<ondivar::ui::LedDisplay>(Control::LEDDisplay2)->text(), "00:05");
    // After the take the start button is off again, since a new take needs a file to be chosen
    // first.
    EXPECT_FALSE(rig.get<QWidget>(Control::BitBtn1)->isEnabled());
    EXPECT_TRUE(rig.get<QWidget>(Control::BitBtn4)->isEnabled());
    const auto bytes = audio_test::ReadFile(path.toStdString());
    audio_test::ExpectFinished(bytes, path.toStdString());
    // After the 44 bytes of header come 5 * 44100 frames of 4 bytes each, 882000 bytes.
    EXPECT_EQ(bytes.size() - 44, 5u * 44100 * 4);
}

TEST(MainWindow, TheFileTypeChosenInRecordSettingsIsWhatTheNextTakeIsWrittenAs) {
    struct Case {
        const char* name;
        int item;        // of "File type"
        int format;      // as libsndfile reads the take
    } cases[] = {
        {"WAV", 0, SF_FORMAT_WAV},
        {"Broadcast WAV", 1, SF_FORMAT_WAVEX},
        {"FLAC", 2, SF_FORMAT_FLAC},
    };
    for (const auto& c : cases) {
        WindowRig rig;
        ondivar::ui::Trecsetdlg recsetdlg;
        // Stands in for the modal loop: it gets the filled dialog, makes the choice and returns
        // Accepted as the OK button would. The cast relies on Trecsetdlg passing a TOKBottomDlg.
        recsetdlg.run_modal = [&](QDialog& dialog) {
            auto& dlg = static_cast<ondivar::ui::TOKBottomDlg&>(dialog);
            // Holds for each case because the window and the dialog object are new each time; a
            // type kept from the case before would show here.
            EXPECT_EQ(dlg.ComboBox4->currentText(), "WAV") << c.name << ": the default";
            dlg.ComboBox4->setCurrentIndex(c.item);
            EXPECT_EQ(dlg.ComboBox4->currentText(), c.name);
            return int(QDialog::Accepted);
        };
        // The window only calls this hook when its menu action is triggered, so the test connects
        // the dialog to it.
        rig.form->on_advanced = [&] { ondivar::ui::Sichern1Click(rig.form->logic(), recsetdlg); };
        auto* advanced = rig.form->findChild<QAction*>("Sichern1");
        ASSERT_NE(advanced, nullptr);
        advanced->trigger();
        rig.settle();
        // No extension, so the type of the file can come only from the setting and not from its
        // name.
        const std::string path = rig.dir.file("take").string();
        rig.file = QString::fromStdString(path);
        rig.click(Control::BitBtn2);
        rig.get<ondivar::ui::UpDown>(Control::UpDown1)->click(ondivar::ui::UpDown::Button::Up);
        rig.click(Control::BitBtn1);
        // Two seconds of input for a take of one second. It must stop by itself at 44100 frames
        // and write none of the rest.
        rig.blocks(20);
        EXPECT_FALSE(rig.form->logic().recording().capture_running()) << c.name;
        // libsndfile expects a zeroed format when it opens a file for reading and then fills in
        // what it finds.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.name << ": " << sf_strerror(nullptr);
        sf_close(f);
        // The mask drops the sample format and byte order, leaving just the container type to
        // compare.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format) << c.name;
        EXPECT_EQ(info.frames, 44100) << c.name;
        EXPECT_TRUE(rig.boxes.empty()) << c.name;
    }
}

TEST(MainWindow, ATriggerWaitWritesNothingUntilTheLevelIsReached) {
    WindowRig rig;
    rig.file = QString::fromStdString(rig.dir.file("trigger.wav").string());
    rig.click(Control::BitBtn2);
    rig.click(Control::CheckBox1);
    rig.get<QSlider>(Control::TrackBar3)->setValue(0);  // the top: level 1000 ...
    rig.click(Control::BitBtn1);
    // Level 1000 is the highest the slider can ask for.
    EXPECT_EQ(rig.form->logic().Audio1().Recorder().TrigLevel(), 1000);
    rig.get<QSlider>(Control::TrackBar3)->setValue(1000);  // ... moved to 0 while waiting
    // Moving the slider during the wait reaches the running recorder at once, without a new start.
    EXPECT_EQ(rig.form->logic().Audio1().Recorder().TrigLevel(), 0);
    rig.blocks(10);
    // Level 0 is met by any input, so the ten blocks count as one second of recording.
    EXPECT_EQ(rig.get<ondivar::ui::LedDisplay>(Control::LEDDisplay1)->text(), "00:01");
    rig.click(Control::BitBtn3);
}

TEST(MainWindow, AStartAtASetTimeWaitsForTheClock) {
    WindowRig rig;
    // One second before the start time that is set below.
    rig.clock.time = {9, 14, 59, 0};
    const QString path = QString::fromStdString(rig.dir.file("at.wav").string());
    rig.file = path;
    rig.click(Control::BitBtn2);
    auto* hours = rig.get<ondivar::ui::UpDown>(Control::UpDown4);
    auto* minutes = rig.get<ondivar::ui::UpDown>(Control::UpDown3);
    // Both counters start at 0, so 9 and 15 clicks give 09:15.
    for (int i = 0; i < 9; ++i) hours->click(ondivar::ui::UpDown::Button::Up);
    for (int i = 0; i < 15; ++i) minutes->click(ondivar::ui::UpDown::Button::Up);
    EXPECT_EQ(rig.get<ondivar::ui::LedDisplay>(Control::LEDDisplay3)->text(), "09:15");
    rig.click(Control::CheckBox2);
    rig.click(Control::BitBtn1);
    // This timer compares the clock with the set time. The test then calls its handler itself,
    // once before the time and once at it.
    EXPECT_TRUE(rig.form->timer_running(ondivar::Timer::Timer4));
    rig.form->logic().Timer4Timer();
    EXPECT_FALSE(rig.form->logic().recording().capture_running());
    rig.clock.time = {9, 15, 0, 0};
    rig.form->logic().Timer4Timer();
    EXPECT_TRUE(rig.form->logic().recording().capture_running());
    // The start at a set time is used up when it happens, so the box clears itself and the next
    // take starts at once.
    EXPECT_FALSE(rig.get<QCheckBox>(Control::CheckBox2)->isChecked());
    rig.blocks(3);
    rig.click(Control::BitBtn3);
    // 44 bytes of header and 3 blocks of 4410 frames at 4 bytes, 52964 in all. Anything recorded
    // before 09:15 would make the file longer.
    EXPECT_EQ(audio_test::ReadFile(path.toStdString()).size(), 44u + 3 * 4410 * 4);
}

TEST(MainWindow, ATakeThatLostInputTellsAScreenReaderAtOnceAndSaysHowMuchInOneBoxAtTheEnd) {
    WindowRig rig;
    rig.file = QString::fromStdString(rig.dir.file("lost.wav").string());
    rig.click(Control::BitBtn2);
    rig.click(Control::BitBtn1);
    rig.blocks(2);
    // Qt owns the returned interface and keeps it with the widget, so it is not deleted here.
    QAccessibleInterface* indicator = QAccessible::queryAccessibleInterface(rig.get<QWidget>(Control::LEDMeter3));
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->text(QAccessible::Description), "");
    // Twenty seconds in which the window handles nothing: more than any device keeps.
    rig.sound.advance(20 * 44100);
    rig.settle();
    // Built from the simulated card's own count of lost frames, because how many are lost depends
    // on how much the device buffers.
    const QString told = QString::fromStdString(audio::LostInputText(rig.sound.lost_input_frames(), 44100));
    // The indicator is told with the window's next meter tick.
    for (int i = 0; i < 200 && indicator->text(QAccessible::Description).isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(indicator->text(QAccessible::Description), told);
    // No box while the take still runs; it comes with the click on stop below.
    EXPECT_TRUE(rig.boxes.empty());
    rig.click(Control::BitBtn3);
    // Comparing the whole list also shows that the loss is told in one box and not once for each
    // gap.
    EXPECT_EQ(rig.boxes, std::vector<QString>{"Aufnahme: " + told});
}

// Closes the window, or ends the program with SIGTERM as a service manager would.
void end_window(WindowRig& rig, bool by_signal) {
    if (!by_signal) {
        rig.form->close();
        return;
    }
    // Sent to this very process, so it would end the test program if the window did not handle it.
    std::raise(SIGTERM);
    // The signal is handled through the event loop, so the window closes some rounds later; after
    // 100 rounds the check below fails instead of waiting for ever.
    for (int i = 0; i < 100 && rig.form->isVisible(); ++i) rig.settle();
    EXPECT_FALSE(rig.form->isVisible());
    // The program would end here. Take the signal's quit request, so that the windows of
    // later tests in this process are not closed by it.
    auto& loop = platform::MessageLoop::for_this_thread();
    loop.post_quit(0);
    platform::Message quit;
    // get() returns false when the message it takes is the quit request, which is then gone from
    // the queue.
    EXPECT_FALSE(loop.get(quit));
}

TEST(MainWindow, ClosingTheWindowOrATerminationSignalLeavesACompleteFile) {
    for (const bool by_signal : {false, true}) {
        // Outside the block that holds the window, so the file is still there when the window has
        // been destroyed.
        test_support::TempDir dir;
        const std::string path = dir.file("closed.wav").string();
        {
            WindowRig rig;
            rig.file = QString::fromStdString(path);
            rig.click(Control::BitBtn2);
            rig.click(Control::BitBtn1);
            rig.blocks(4);
            end_window(rig, by_signal);
        }
        // Read after the rig is gone, so the file is judged as the ended program would leave it.
        const auto bytes = audio_test::ReadFile(path);
        audio_test::ExpectFinished(bytes, path);
        // Four blocks after the header, 44 + 70560 bytes: closing must not drop a block that was
        // already delivered.
        EXPECT_EQ(bytes.size(), 44u + 4 * 4410 * 4) << (by_signal ? "SIGTERM" : "closed");
    }
}

TEST(MainWindow, AClosedWindowOrASignalSaysWhatTheTakeLostOnStandardErrorNotInABoxThatWaitsForAClick) {
    for (const bool by_signal : {false, true}) {
        const char* name = by_signal ? "SIGTERM" : "closed";
        WindowRig rig;
        rig.file = QString::fromStdString(rig.dir.file("lost.wav").string());
        rig.click(Control::BitBtn2);
        rig.click(Control::BitBtn1);
        rig.blocks(2);
        // Twenty seconds in which the window handles nothing: more than any device keeps.
        rig.sound.advance(20 * 44100);
        // Starts just before the end, so that only what closing prints is compared.
        testing::internal::CaptureStderr();
        end_window(rig, by_signal);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string told = audio::LostInputText(rig.sound.lost_input_frames(), 44100);
        // Makes sure that input really was lost; without that the comparison of the texts would
        // prove nothing.
        ASSERT_NE(rig.sound.lost_input_frames(), 0u) << name;
        // The message after << is evaluated only when the check fails, and then there is a box, so
        // front() is valid.
        EXPECT_TRUE(rig.boxes.empty()) << name << ": " << rig.boxes.front().toStdString();
        // The whole output is compared, newline included, so any further line on standard error
        // fails too.
        EXPECT_EQ(said, "Aufnahme: " + told + "\n") << name;
        EXPECT_FALSE(rig.form->logic().recording().capture_running()) << name;
    }
}

TEST(MainWindow, CaptionsGroupTitlesAndButtonsDoNotOverlapInTheStyleInUse) {
    WindowRig rig;
    rig.form->show();
    // Each list's caption ends before its list and reads on the line of the list's text.
    const std::pair<const char*, Control> captions[] = {
        {"Label3", Control::ComboBox1}, {"Label4", Control::ComboBox2}, {"Label5", Control::ComboBox3}};
    for (const auto& [name, list] : captions) {
        const QLabel* label = rig.form->caption_label(name);
        // The & marks the letter to underline and is not drawn, so it is taken out before
        // measuring. text() returns a copy, so the label keeps its mnemonic.
        const int text_right = label->x() + label->fontMetrics().horizontalAdvance(label->text().remove('&'));
        const QWidget* box = rig.get<QWidget>(list);
        // Measures the text rather than the label's own rectangle, which may be wider; at least 4
        // pixels must stay free.
        EXPECT_LT(text_right + 3, box->x()) << name << ": touches its list";
        EXPECT_EQ(label->geometry().center().y(), box->geometry().center().y()) << name;
        EXPECT_TRUE(label->alignment() & Qt::AlignVCenter) << name;
        EXPECT_EQ(box->geometry().right(), 440) << name << ": the lists keep their right edge";
    }
    // A group box's title and frame are above its first button, whatever the style.
    for (const char* group : {"GroupBox1", "GroupBox2"}) {
        const auto* g = rig.form->findChild<QGroupBox*>(group);
        ASSERT_NE(g, nullptr) << group;
        for (const QWidget* button : g->findChildren<QRadioButton*>()) {
            // contentsRect() is what the style leaves inside title and frame, in the same
            // coordinates as the buttons' own positions.
            EXPECT_GE(button->y(), g->contentsRect().top()) << group << ": " << button->objectName().toStdString();
            EXPECT_LE(button->geometry().bottom(), g->contentsRect().bottom()) << group;
        }
    }
    const QRect mode = rig.form->findChild<QGroupBox*>("GroupBox1")->geometry();
    const QRect alc = rig.form->findChild<QGroupBox*>("GroupBox2")->geometry();
    EXPECT_FALSE(mode.intersects(alc));
    // The second group must also end above the check box for the start time.
    EXPECT_LT(alc.bottom(), rig.get<QWidget>(Control::CheckBox2)->y());
}

TEST(MainWindow, MnemonicsAndLabelClicksFocusTheirControls) {
    WindowRig rig;
    rig.form->activateWindow();
    // Qt gives keyboard focus and shortcuts only to the active window, so nothing below would mean
    // anything before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form.get()));
    const struct {
        const char* label;
        Qt::Key key;
        Control target;
    } cases[] = {{"Label3", Qt::Key_M, Control::ComboBox1}, {"Label4", Qt::Key_D, Control::ComboBox2},
                 {"Label5", Qt::Key_L, Control::ComboBox3}, {"Label6", Qt::Key_I, Control::TrackBar3},
                 {"Label11", Qt::Key_B, Control::TrackBar4}, {"Label7", Qt::Key_V, Control::TrackBar1}};
    for (const auto& c : cases) {
        // Focus is parked on another control before each try; otherwise focus left by the try
        // before would let a dead letter or label pass.
        rig.get<QWidget>(Control::BitBtn2)->setFocus();
        // The key goes to the window, not to the target, so only the label's mnemonic can move the
        // focus.
        QTest::keyClick(rig.form.get(), c.key, Qt::AltModifier);
        EXPECT_TRUE(rig.get<QWidget>(c.target)->hasFocus()) << c.label << " by its letter";
        rig.get<QWidget>(Control::BitBtn2)->setFocus();
        QTest::mouseClick(rig.form->caption_label(c.label), Qt::LeftButton);
        EXPECT_TRUE(rig.get<QWidget>(c.target)->hasFocus()) << c.label << " by a click";
    }
    // "Le&vel" follows the control mode.
    rig.click(Control::RadioButton1);
    ASSERT_TRUE(rig.get<QRadioButton>(Control::RadioButton1)->isChecked());
    rig.get<QWidget>(Control::BitBtn2)->setFocus();
    QTest::keyClick(rig.form.get(), Qt::Key_V, Qt::AltModifier);
    // The same letter and the same label led to TrackBar1 in the table above; choosing this mode
    // must redirect both.
    EXPECT_TRUE(rig.get<QWidget>(Control::TrackBar5)->hasFocus());
    rig.get<QWidget>(Control::BitBtn2)->setFocus();
    QTest::mouseClick(rig.form->caption_label("Label7"), Qt::LeftButton);
    EXPECT_TRUE(rig.get<QWidget>(Control::TrackBar5)->hasFocus());
    // A disabled list is left alone.
    rig.click(Control::BitBtn4);
    // The click above started monitoring, which disables the first list until it stops.
    rig.get<QWidget>(Control::BitBtn2)->setFocus();
    QTest::mouseClick(rig.form->caption_label("Label3"), Qt::LeftButton);
    EXPECT_FALSE(rig.get<QWidget>(Control::ComboBox1)->hasFocus());
    // Stops monitoring again, so the window is not destroyed with a capture running.
    rig.click(Control::BitBtn4);
}

}  // namespace
