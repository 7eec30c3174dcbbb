// The main window's menu items and F1 with their windows attached, offscreen on the demo
// card: help topics for the focused control and the highlighted menu item, the contents,
// the About box, the record settings dialog, Save and Uninstall with the settings file.
#include "ondivar/ui/menu_windows.h"
#include "ondivar/ui/program_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "audio/recorder.h"
#include "ondivar/core/settings_store.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/temp_dir.h"

namespace {

using ondivar::Control;
using namespace ondivar::ui;

// Holds the time of day at 12:00 for the whole run, so no test's outcome depends on when it is
// started.
class NoonClock final : public ondivar::Clock {
public:
    ondivar::TimeOfDay now() const override { return {12, 0, 0, 0}; }
};

// Everything a test needs to work the main window: simulated card, fixed clock, settings store in
// a temporary directory, and callbacks that stand in for the dialogs. The callbacks capture this,
// so a Rig must stay where it was constructed.
struct Rig {
    Rig() : sound(card()), store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg") {
        Dialogs dialogs;
        dialogs.message = [this](QWidget*, const QString& text, const QString&) { boxes << text; };
        // An empty optional is returned at once, so no test waits for a file to be chosen.
        dialogs.choose_file = [](QWidget*, const QString&) { return std::optional<QString>(); };
        // Records the question as "caption: text" and answers from answer_yes, which is read at
        // the time of the call. A test can therefore change the answer between two triggers.
        dialogs.confirm = [this](QWidget*, const QString& text, const QString& caption) {
            questions << caption + ": " + text;
            return answer_yes;
        };
        form = std::make_unique<TForm1>(sound, clock, &store, dialogs);
        // MenuWindows gets the same confirm callback as the form, so its questions land in the
        // same list.
        windows = std::make_unique<MenuWindows>(*form, &store, dialogs.confirm, VERSION_PROBE);
        form->show();
        form->activateWindow();
        // Keyboard focus is only given inside the active window, so the focus and key tests would
        // fail if they ran before activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The demo card with only its pace changed. It is static because the constructor's initializer
    // list calls it while the rig's members are still being built.
    static platform::sim::CardDescription card() {
        auto c = platform::sim::demo_card();
        c.pace = platform::sim::Pace::manual;
        return c;
    }
    // Folds two checks into one string: a hidden help window gives an empty string, a visible one
    // the bare file name of its page, such as "alc-mode.html". A test expecting "" thus checks
    // that no help is showing.
    QString help_page() const {
        return windows->help.isVisible() ? windows->help.browser()->source().fileName() : QString();
    }
    // Fires the action directly without opening its menu. A dialog that the action runs has
    // already returned when this returns.
    void trigger(const char* action) { form->action(action)->trigger(); }

    // Members are destroyed in reverse order, so the directory outlives the store, and the form
    // outlives the windows built on it. Keep dir first and windows last.
    test_support::TempDir dir;
    platform::sim::SimSoundSystem sound;
    NoonClock clock;
    ondivar::SettingsStore store;
    QStringList boxes, questions;
    bool answer_yes = false;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MenuWindows> windows;
};

// Each case focuses one control and expects the page of the group it belongs to, or the window's
// own page, as for TrackBar1.
TEST(MenuWindows, F1OpensTheTopicOfTheFocusedControl) {
    struct Case {
        const char* name;
        Control focus;
        const char* page;
    } cases[] = {
        {"a radio button of ALC Mode: its group's topic", Control::RadioButton4, "alc-mode.html"},
        {"a radio button of Control Mode", Control::RadioButton2, "control-mode.html"},
        {"TrackBar1: the window's topic", Control::TrackBar1, "main-window.html"},
        {"the trigger bar", Control::TrackBar3, "trigger.html"},
        {"the meter list", Control::ComboBox1, "led-meter.html"},
        {"the monitor button", Control::BitBtn4, "monitor.html"},
        {"a length arrow", Control::UpDown1, "length-and-start.html"},
    };
    Rig rig;
    for (const auto& c : cases) {
        // Without hiding, a page left open by the previous case could pass for the answer to this
        // one.
        rig.windows->help.hide();
        rig.form->control(c.focus)->setFocus();
        // Stops here if the control did not take the focus, since the page would then say nothing
        // about this control.
        ASSERT_EQ(QApplication::focusWidget(), rig.form->control(c.focus)) << c.name;
        QTest::keyClick(rig.form->control(c.focus), Qt::Key_F1);
        EXPECT_EQ(rig.help_page(), c.page) << c.name;
    }
}

// The menu is really popped up here, because F1 has to reach the open menu and find its
// highlighted item.
TEST(MenuWindows, F1OnAHighlightedMenuItemOpensItsTopicOrNothing) {
    struct Case {
        const char* name;
        const char* menu;
        const char* item;
        const char* page;  // empty: no help
    } cases[] = {
        {"Save", "eee", "Sichern2", "save-settings.html"},
        {"Advanced...", "eee", "Sichern1", "record-settings.html"},
        {"Uninstall", "eee", "Uninstall1", "uninstall.html"},
        {"Quit has no context", "Datei", "Beenden1", ""},
        {"Index has no context", "ddd", "Index1", ""},
    };
    Rig rig;
    for (const auto& c : cases) {
        // The cases without help depend on this. If the window stayed open after Uninstall, Quit
        // would seem to open "uninstall.html" instead of nothing.
        rig.windows->help.hide();
        auto* menu = rig.form->findChild<QMenu*>(c.menu);
        // popup() returns at once, where exec() would block until the menu closed and the key
        // could not be sent from here.
        menu->popup(rig.form->mapToGlobal(QPoint(10, 10)));
        // Highlights the item as the arrow keys or the mouse would, without triggering it.
        menu->setActiveAction(rig.form->action(c.item));
        QTest::keyClick(menu, Qt::Key_F1);
        EXPECT_EQ(rig.help_page(), c.page) << c.name;
        menu->hide();
    }
}

// The form is destroyed while MenuWindows still exists, so the help window has to be closed by the
// form's end and not by its own owner's. The rig then destroys MenuWindows with the form already
// gone.
TEST(MenuWindows, IndexOpensTheContentsAndTheWindowsEndClosesHelp) {
    Rig rig;
    rig.trigger("Index1");
    EXPECT_EQ(rig.help_page(), "index.html");
    rig.form.reset();  // FormDestroy: HELP_QUIT
    EXPECT_FALSE(rig.windows->help.isVisible());
}

TEST(MenuWindows, AboutShowsTheVersionLineOfTheProgramFile) {
    Rig rig;
    QString first_line;
    // Takes the place of the modal run: the text is read while the box is up, then accept() sets
    // the result that is handed back, so nothing waits for a user.
    rig.windows->Form2.run_modal = [&](QDialog& box) {
        first_line = rig.windows->Form2.Memo1->toPlainText().split('\n').front();
        box.accept();
        return box.result();
    };
    rig.trigger("ber1");
    EXPECT_EQ(first_line, BUILT_VERSION_LINE);
}

// The whole chain is covered: the menu action runs the dialog, its confirmed rate goes to the
// window logic, and the recorder then reports 11025.
TEST(MenuWindows, AdvancedRunsTheRecordSettingsDialogForTheWindow) {
    Rig rig;
    rig.windows->recsetdlg1.run_modal = [](QDialog& dialog) {
        auto& dlg = static_cast<TOKBottomDlg&>(dialog);
        dlg.ExtendEdit1->setText("11025");
        dialog.accept();
        return dialog.result();
    };
    rig.trigger("Sichern1");
    EXPECT_EQ(rig.form->logic().Audio1().Recorder().SampleRate(), 11025);
}

TEST(MenuWindows, HelpFromTheRunningRecordSettingsDialogIsUsableAndBesideIt) {
    Rig rig;
    HelpWindow& help = rig.windows->help;
    QPushButton* contents = nullptr;
    // The button is found by its visible text, whose ampersand marks the mnemonic. Changing the
    // caption means changing it here too.
    for (auto* b : help.findChildren<QPushButton*>())
        if (b->text() == "&Contents") contents = b;
    // The pointer is dereferenced inside the dialog's run, so the test must not go on without it.
    ASSERT_NE(contents, nullptr);
    QString page_after_f1, page_after_click, main_window_under_click;
    QRect dialog_frame, help_frame;
    // The dialog runs modally as in the program (exec), at the screen's left edge so
    // that there is room beside it; the user presses F1, then clicks in the help window.
    rig.windows->recsetdlg1.run_modal = [&](QDialog& dialog) {
        dialog.move(0, 0);
        // Queued before exec() and run by its event loop, since code placed after exec() would
        // wait until the dialog had closed. The dialog is the context object, so the callback is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&] {
            auto& dlg = static_cast<TOKBottomDlg&>(dialog);
            dialog.activateWindow();
            // (The dialog counts as active while its parent is; F1 wants it focused.)
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
            dlg.ComboBox1->setFocus();
            QTest::keyClick(dlg.ComboBox1, Qt::Key_F1);
            page_after_f1 = rig.help_page();
            // Both frames are taken while the two windows are open together, for the checks on
            // their placement after the dialog has ended.
            dialog_frame = dialog.frameGeometry();
            help_frame = help.frameGeometry();
            // A click as the window system delivers it (to the window, not the widget), which
            // Qt drops on a window that a modal dialog blocks.
            QTest::mouseClick(help.windowHandle(), Qt::LeftButton, {}, contents->mapTo(&help, contents->rect().center()));
            page_after_click = rig.help_page();
            help.quit();
            // Ends exec(). Without it the test would never return from the trigger below.
            dialog.reject();
        });
        return dialog.exec();
    };
    rig.trigger("Sichern1");
    EXPECT_EQ(page_after_f1, "record-settings.html");
    EXPECT_EQ(page_after_click, "index.html") << "the help window is blocked by the dialog";
    EXPECT_FALSE(help_frame.intersects(dialog_frame)) << "help at " << help_frame.x() << "," << help_frame.y() << " "
                                                     << help_frame.width() << "x" << help_frame.height();
    EXPECT_GE(help_frame.left(), dialog_frame.right()) << "beside the dialog, on the side with room";
}

TEST(MenuWindows, EveryWindowShowsTheProgramsIcon) {
    const QIcon icon = program_icon();
    for (int size : {16, 32, 48, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size << " px";
    const QImage expected = icon.pixmap(48).toImage();
    // Guards the comparisons further down, which would also hold between blank images. More than
    // 48 * 48 / 4 = 576 of the 2304 pixels must be at least partly opaque.
    int opaque = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) opaque += expected.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(opaque, 48 * 48 / 4) << "an icon with a picture in it";

    // Comes before the rig so that the windows are created with the icon already installed.
    install_program_icon();
    Rig rig;
    QImage dialog_icon;
    // The dialog's icon is copied during its run, because the dialog is not kept after it. The
    // other windows can be asked at any time.
    rig.windows->recsetdlg1.run_modal = [&](QDialog& dialog) {
        dialog_icon = dialog.windowIcon().pixmap(48).toImage();
        return int(QDialog::Rejected);
    };
    rig.trigger("Sichern1");
    rig.trigger("Index1");
    const std::pair<const char*, QImage> windows[] = {
        {"main window", rig.form->windowIcon().pixmap(48).toImage()},
        {"help window", rig.windows->help.windowIcon().pixmap(48).toImage()},
        {"About box", rig.windows->Form2.windowIcon().pixmap(48).toImage()},
        {"record settings dialog", dialog_icon},
    };
    // QImage treats images of different pixel formats as unequal, so each one is first converted
    // to the format of the reference.
    for (const auto& [name, image] : windows)
        EXPECT_EQ(image.convertToFormat(expected.format()), expected) << name;
}

// Runs through No and then Yes on the same file, so the deletion can only come from the second
// answer.
TEST(MenuWindows, UninstallAsksAndOnlyYesDeletesTheSavedSettings) {
    Rig rig;
    // Creates the settings file first. Otherwise its absence at the end would prove nothing.
    QTest::keyClick(rig.form.get(), Qt::Key_F2);
    ASSERT_TRUE(std::filesystem::exists(rig.store.file())) << "F2 saves";
    rig.answer_yes = false;
    rig.trigger("Uninstall1");
    // Must hold before questions[0] is read.
    ASSERT_EQ(rig.questions.size(), 1);
    EXPECT_EQ(rig.questions[0],
              "Uninstall: You will remove the settings file where the settings were saved.\n"
              "To uninstall simply remove the package with the package manager.");
    EXPECT_TRUE(std::filesystem::exists(rig.store.file())) << "No changes nothing";
    rig.answer_yes = true;
    rig.trigger("Uninstall1");
    EXPECT_FALSE(std::filesystem::exists(rig.store.file()));
    // Only the file goes; the directory that held it stays.
    EXPECT_TRUE(std::filesystem::is_directory(rig.store.file().parent_path()));
    EXPECT_TRUE(rig.boxes.isEmpty());
}

}  // namespace
