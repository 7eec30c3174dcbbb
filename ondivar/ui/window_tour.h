#pragma once
// Pictures of the main window in its four states, for people to look at: idle,
// monitoring with lit meters, recording with a running time, and waiting for a start
// time. The window must run on a card that delivers in real time (the demo card), and
// its file dialog must answer with a file name without asking (tour_dialogs).
#include <QString>

#include "ondivar/ui/dialogs.h"

namespace ondivar::ui {

class TForm1;

// Dialogs that choose `file` and print messages on standard error.
Dialogs tour_dialogs(const QString& file);

// Writes DIR/main_window_{idle,monitoring,recording,waiting}.png, then the idle and the
// recording window on a dark palette (DIR/main_window_{idle,recording}-dark.png); false
// when one failed.
bool save_window_states(TForm1& form, const QString& dir);

}  // namespace ondivar::ui
