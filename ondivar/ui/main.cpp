// ondivar: the window recorder with automatic level control.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "ondivar/core/settings_store.h"
#include "ondivar/core/time_of_day.h"
#include "ondivar/ui/accessibility.h"
#include "ondivar/ui/automation.h"
#include "ondivar/ui/main_window.h"
#include "ondivar/ui/menu_windows.h"
#include "ondivar/ui/screenshot.h"
#include "ondivar/ui/window_tour.h"
#include <QTemporaryDir>
#include "platform/backend/choose.h"

int main(int argc, char** argv) {
    // The backend first: a mistake in ONDIVAR_AUDIO is one line, before any window.
    std::unique_ptr<platform::SoundSystem> sound;
    try {
        sound = platform::choose_sound_system(std::getenv("ONDIVAR_AUDIO"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ondivar: %s\n", e.what());
        return 2;
    }
    // A file size limit must end a recording with a finished file, not the process.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Ondivar");
    ondivar::ui::install_accessibility();

    ondivar::ui::Automation automation;
    try {
        automation = ondivar::ui::automation_from(QApplication::arguments());
    } catch (const ondivar::ui::AutomationError& e) {
        std::fprintf(stderr, "ondivar: %s\n", e.what());
        return 2;
    }

    ondivar::SystemClock clock;
    const QString shots = ondivar::ui::screenshot_dir(QApplication::arguments());
    if (!shots.isEmpty()) {
        // The window in its states, recording into a folder that goes away afterwards.
        QTemporaryDir scratch;
        ondivar::ui::TForm1 form(*sound, clock, nullptr,
                                 ondivar::ui::tour_dialogs(scratch.filePath("tour.wav")));
        return ondivar::ui::save_window_states(form, shots) ? 0 : 1;
    }
    // The settings file is read while the window is created and written only on Save.
    ondivar::SettingsStore settings(ondivar::DefaultSettingsFile());
    const ondivar::ui::Dialogs dialogs = ondivar::ui::automation_dialogs(automation);
    ondivar::ui::TForm1 form(*sound, clock, &settings, dialogs);
    // The About box is built right after the window, with the version of this program file.
    ondivar::ui::MenuWindows windows(form, &settings, dialogs.confirm);
    form.show();
    if (!ondivar::ui::start_automation(form, automation)) return 2;
    return QApplication::exec();
}
