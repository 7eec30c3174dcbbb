#pragma once
// Running the program without a person, for benchmarks and scripts (command_line.h
// reads the options):
//   --first-paint      prints the CLOCK_MONOTONIC time at which the main window's first
//                      frame has been painted, and the process's CPU time until then,
//                      then closes the window;
//   --record FILE      records into FILE as soon as the window is up, as a user would:
//                      the file dialog answers FILE and the start button is pressed; the
//                      program ends when the recording ends (its length, a signal);
//   --length SECONDS   with --record: the length arrows' value, at most 99:59; 0 (the
//                      default) is no limit.
// Message boxes then print on standard error instead of waiting for a click.
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "ondivar/ui/dialogs.h"

namespace ondivar::ui {

class TForm1;

struct Automation {
    bool first_paint = false;
    QString record_file;  // empty: no recording
    int length_seconds = 0;

    bool active() const { return first_paint || !record_file.isEmpty(); }
};

// A command line these options do not accept; what() is one line that says why.
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The dialogs of an automated run (those of a person otherwise).
Dialogs automation_dialogs(const Automation& automation);

// Starts what `automation` asks on the shown window. False when a recording was asked
// for and could not start (the reason has been printed).
bool start_automation(TForm1& form, const Automation& automation);

// The exit status of a run that has ended: `status` (the event loop's), or, for a
// recording that did not end as asked (a failure ended it, or it lost input),
// kExitRecordingTrouble; what went wrong has been printed with the message boxes.
inline constexpr int kExitRecordingTrouble = 3;
int automation_exit_status(const TForm1& form, const Automation& automation, int status);

}  // namespace ondivar::ui
