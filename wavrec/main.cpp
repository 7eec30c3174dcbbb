// wavrec: records from a wave-in device into a WAV file, for a given time or until a
// key is pressed.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/backend/choose.h"
#include "platform/console.h"
#include "wavrec/command_line.h"
#include "wavrec/exit_codes.h"
#include "wavrec/recording.h"
#include "wavrec/usage.h"

int main(int argc, char** argv) {
    using namespace wavrec;
    // One heap for all threads: the device's thread allocates a few bytes, and an arena
    // of its own would keep pages resident for them (the malloc lock is never busy
    // here: the recording path allocates nothing).
    mallopt(M_ARENA_MAX, 1);
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine command_line = read_command_line(args);
    const char* const program = argc > 0 ? argv[0] : "wavrec";
    switch (command_line.action) {
    case CommandLine::Action::help:
        std::fputs(usage_text(program, ONDIVAR_VERSION).c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_ok : exit_usage;
    case CommandLine::Action::version:
        std::printf("wavrec %s\n", ONDIVAR_VERSION);
        return std::fflush(stdout) == 0 ? exit_ok : exit_usage;
    case CommandLine::Action::refuse:
        // Which argument was wrong first, then how the command line goes.
        if (!command_line.fault.empty()) std::printf("wavrec: %s\n", command_line.fault.c_str());
        std::fputs(usage_text(program, ONDIVAR_VERSION).c_str(), stdout);
        std::fflush(stdout);
        return exit_usage;
    case CommandLine::Action::record:
        break;
    }
    const Settings* const settings = &command_line.settings;

    std::unique_ptr<platform::SoundSystem> sound;
    try {
        sound = platform::choose_sound_system(std::getenv("ONDIVAR_AUDIO"));
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        return exit_start_failed;
    }

    // A reader that goes away (wavrec ... | head) must not kill the recording halfway
    // through a file; the indicator's writes then simply fail. Likewise a file size
    // limit (ulimit -f): the write fails, and the recorder stops and finishes the file.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    int code = exit_ok;
    try {
        const platform::Console console(STDIN_FILENO);
        code = record(*settings, *sound, console, stdout);
    } catch (const std::exception& e) {
        // Errors that nothing else handles, such as an output file that cannot be created.
        std::printf("wavrec: %s\n", e.what());
        std::fflush(stdout);
        return exit_usage;
    }
    // The take is over and its file finished and closed. The libraries' own teardown
    // at exit (ALSA's configuration, the C++ runtime) would only bring pages of their
    // code into memory that the recording never needed, and raise the program's peak
    // memory just before it ends. A sanitized build exits normally, for its leak check.
#if defined(__SANITIZE_ADDRESS__)
    return code;
#else
    std::fflush(nullptr);
    std::_Exit(code);
#endif
}
