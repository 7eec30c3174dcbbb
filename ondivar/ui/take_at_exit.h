#pragma once
// Qt ends the program when its display connection breaks (the X server or the Wayland
// compositor gone, the window killed by the window manager): the stack is not unwound,
// the window is never destroyed, and a running take's file would keep the size fields
// of its last refresh. On X11 the window's thread calls exit(); on Wayland the window's
// thread or Qt's own event thread, whichever finds the compositor gone first, calls
// exit() or _exit(), after a line on standard error.
//
// While a FinishTakeAtExit lives, that line or an exit() from any thread, with a take
// running, finishes the take on the window's thread, says on standard error that it
// ended early and why, and ends the program with the exit code of a take that a failure
// ended.
namespace ondivar {
class FormLogic;
}

namespace ondivar::ui {

class FinishTakeAtExit {
public:
    // One at a time, made on the window's thread; `logic` outlives this.
    explicit FinishTakeAtExit(FormLogic& logic);
    ~FinishTakeAtExit();
    FinishTakeAtExit(const FinishTakeAtExit&) = delete;
    FinishTakeAtExit& operator=(const FinishTakeAtExit&) = delete;
};

}  // namespace ondivar::ui
