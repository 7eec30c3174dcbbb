#pragma once
// ondivar's command line, read before anything else (the sound backend, the display):
//   -h, --help         the options, on standard output;
//   -v, --version      "ondivar" and the version of this program file;
//   --record, --length, --first-paint   the automation options (automation.h);
//   --screenshot DIR   pictures of the windows into DIR (screenshot.h).
// Qt's own options (-platform, -style, -display, ...) pass through to QApplication,
// which takes them out of the arguments. Anything else is refused: no window opens.
#include <QString>
#include <QStringList>

#include "ondivar/ui/automation.h"

namespace ondivar::ui {

struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    Automation automation;
    QString screenshot_dir;  // empty: no pictures
};

// Reads `arguments` (argument 0 is the program). Throws AutomationError, whose what()
// is one line that says what was not accepted.
CommandLine parse_command_line(const QStringList& arguments);

// What --help prints: usage, description, the options and Qt's most common ones.
QString command_line_help();

// What --version prints: "ondivar VERSION", VERSION as the file version of `program`'s
// version record (0.0.0.0 without one), followed by a line end.
QString command_line_version(const char* program);

}  // namespace ondivar::ui
