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
#include "ondivar/core/version_line.h"
#include "ondivar/ui/automation.h"
#include "ondivar/ui/command_line.h"
#include "ondivar/ui/file_name.h"
#include "ondivar/ui/logind_inhibitor.h"
#include "ondivar/ui/main_window.h"
#include "ondivar/ui/menu_windows.h"
#include "ondivar/ui/program_icon.h"
#include "ondivar/ui/screenshot.h"
#include "ondivar/ui/take_at_exit.h"
#include "ondivar/ui/window_tour.h"
#include <QTemporaryDir>
#include "platform/backend/choose.h"
#include "platform/thread_starter.h"

int main(int argc, char** argv) {
    // Before any Qt code: Qt's AVX2 fills and string hashes leave the window thread's
    // YMM registers marked in use, and a thread inherits its creator's registers. Our
    // device and file threads are begun from this starter's thread instead, so that
    // their SSE code does not wait on merges with those upper halves.
    platform::ThreadStarter clean_threads;

    // The command line first, before the display is opened: --help and --version answer
    // without one, and an option not accepted is one line, before any window.
    ondivar::ui::CommandLine command_line;
    try {
        QStringList arguments;
        // Byte for byte: a file name given here must reach the file system as it came.
        for (int i = 0; i < argc; ++i) arguments << ondivar::ui::file_name_text(argv[i]);
        command_line = ondivar::ui::parse_command_line(arguments);
    } catch (const ondivar::ui::AutomationError& e) {
        std::fprintf(stderr, "ondivar: %s\n", e.what());
        return 2;
    }
    if (command_line.action == ondivar::ui::CommandLine::Action::Help) {
        std::fputs(qPrintable(ondivar::ui::command_line_help()), stdout);
        return 0;
    }
    if (command_line.action == ondivar::ui::CommandLine::Action::Version) {
        std::fputs(qPrintable(ondivar::ui::command_line_version(ondivar::kOwnProgramFile)), stdout);
        return 0;
    }

    // Then the backend: a mistake in ONDIVAR_AUDIO is one line, before any window.
    std::unique_ptr<platform::SoundSystem> sound;
    try {
        sound = platform::choose_sound_system(std::getenv("ONDIVAR_AUDIO"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ondivar: %s\n", e.what());
        return 2;
    }
    sound->set_thread_starter(&clean_threads);
    // A file size limit, a standard error whose reader has gone (ondivar ... 2>&1 | head)
    // or a FIFO whose reader leaves must end a recording with a finished file, not the
    // process: the write fails instead, and a failed write of the take ends it.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Ondivar");
    ondivar::ui::install_accessibility();
    ondivar::ui::install_program_icon();

    const ondivar::ui::Automation& automation = command_line.automation;

    ondivar::SystemClock clock;
    const QString& shots = command_line.screenshot_dir;
    if (!shots.isEmpty()) {
        // The window in its states, recording into a folder that goes away afterwards.
        QTemporaryDir scratch;
        ondivar::ui::TForm1 form(*sound, clock, nullptr,
                                 ondivar::ui::tour_dialogs(scratch.filePath("tour.wav")));
        return ondivar::ui::save_window_states(form, shots) ? 0 : 1;
    }
    int status = 0;
    {
        // A take keeps the machine from sleeping, where logind runs; it outlives the window.
        ondivar::ui::LogindInhibitor keep_awake;
        // The settings file is read while the window is created and written only on Save.
        ondivar::SettingsStore settings(ondivar::DefaultSettingsFile());
        const ondivar::ui::Dialogs dialogs = ondivar::ui::automation_dialogs(automation);
        ondivar::ui::TForm1 form(*sound, clock, &settings, dialogs);
        form.logic().recording().set_sleep_inhibitor(&keep_awake);
        // The About box is built right after the window, with the version of this program file.
        ondivar::ui::MenuWindows windows(form, &settings, dialogs.confirm);
        // A display connection that breaks ends the program past the window, from the
        // window's thread or (on Wayland) from another: the take is finished first.
        const ondivar::ui::FinishTakeAtExit finish_at_exit(form.logic());
        form.show();
        // Where no window manager gives it the focus (a kiosk, a test display), it takes it.
        form.activateWindow();
        if (!ondivar::ui::start_automation(form, automation)) return 2;
        status = ondivar::ui::automation_exit_status(form, automation, QApplication::exec());
    }
    // The take is finished. A system bus that never answered the sleep lock's connection
    // would hold the end in Qt's teardown, which waits for its D-Bus thread.
    if (ondivar::ui::LogindInhibitor::connection_out()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
