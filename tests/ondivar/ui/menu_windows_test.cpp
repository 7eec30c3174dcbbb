// The main window's menu items and F1 with their windows attached, offscreen on the demo
// card: help topics for the focused control and the highlighted menu item, the contents,
// the About box, the record settings dialog, Save and Uninstall with the settings file.
#include "ondivar/ui/menu_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>

#include "audio/recorder.h"
#include "ondivar/core/settings_store.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/temp_dir.h"

namespace {

using ondivar::Control;
using namespace ondivar::ui;

class NoonClock final : public ondivar::Clock {
public:
    ondivar::TimeOfDay now() const override { return {12, 0, 0, 0}; }
};

struct Rig {
    Rig() : sound(card()), store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg") {
        Dialogs dialogs;
        dialogs.message = [this](QWidget*, const QString& text, const QString&) { boxes << text; };
        dialogs.choose_file = [](QWidget*, const QString&) { return std::optional<QString>(); };
        dialogs.confirm = [this](QWidget*, const QString& text, const QString& caption) {
            questions << caption + ": " + text;
            return answer_yes;
        };
        form = std::make_unique<TForm1>(sound, clock, &store, dialogs);
        windows = std::make_unique<MenuWindows>(*form, &store, dialogs.confirm, VERSION_PROBE);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    static platform::sim::CardDescription card() {
        auto c = platform::sim::demo_card();
        c.pace = platform::sim::Pace::manual;
        return c;
    }
    QString help_page() const {
        return windows->help.isVisible() ? windows->help.browser()->source().fileName() : QString();
    }
    void trigger(const char* action) { form->action(action)->trigger(); }

    test_support::TempDir dir;
    platform::sim::SimSoundSystem sound;
    NoonClock clock;
    ondivar::SettingsStore store;
    QStringList boxes, questions;
    bool answer_yes = false;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MenuWindows> windows;
};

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
        rig.windows->help.hide();
        rig.form->control(c.focus)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), rig.form->control(c.focus)) << c.name;
        QTest::keyClick(rig.form->control(c.focus), Qt::Key_F1);
        EXPECT_EQ(rig.help_page(), c.page) << c.name;
    }
}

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
        rig.windows->help.hide();
        auto* menu = rig.form->findChild<QMenu*>(c.menu);
        menu->popup(rig.form->mapToGlobal(QPoint(10, 10)));
        menu->setActiveAction(rig.form->action(c.item));
        QTest::keyClick(menu, Qt::Key_F1);
        EXPECT_EQ(rig.help_page(), c.page) << c.name;
        menu->hide();
    }
}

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
    rig.windows->Form2.run_modal = [&](QDialog& box) {
        first_line = rig.windows->Form2.Memo1->toPlainText().split('\n').front();
        box.accept();
        return box.result();
    };
    rig.trigger("ber1");
    EXPECT_EQ(first_line, BUILT_VERSION_LINE);
}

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

TEST(MenuWindows, UninstallAsksAndOnlyYesDeletesTheSavedSettings) {
    Rig rig;
    QTest::keyClick(rig.form.get(), Qt::Key_F2);
    ASSERT_TRUE(std::filesystem::exists(rig.store.file())) << "F2 saves";
    rig.answer_yes = false;
    rig.trigger("Uninstall1");
    ASSERT_EQ(rig.questions.size(), 1);
    EXPECT_EQ(rig.questions[0],
              "Uninstall: You will remove the registry key where the settings were saved.\n"
              "To uninstall simply delete the program and help files.");
    EXPECT_TRUE(std::filesystem::exists(rig.store.file())) << "No changes nothing";
    rig.answer_yes = true;
    rig.trigger("Uninstall1");
    EXPECT_FALSE(std::filesystem::exists(rig.store.file()));
    EXPECT_TRUE(std::filesystem::is_directory(rig.store.file().parent_path()));
    EXPECT_TRUE(rig.boxes.isEmpty());
}

}  // namespace
