#pragma once
// Qt ends the program with exit() when its display connection breaks (the X server or
// the Wayland compositor gone, the window killed by the window manager): the stack is
// not unwound, the window is never destroyed, and a running take's file would keep the
// size fields of its last refresh. While a FinishTakeAtExit lives, an exit() from the
// window's thread finishes the take's file first.
namespace audio {
class TAudio;
}

namespace ondivar::ui {

class FinishTakeAtExit {
public:
    // One at a time; `audio` records the takes and outlives this.
    explicit FinishTakeAtExit(audio::TAudio& audio);
    ~FinishTakeAtExit();
    FinishTakeAtExit(const FinishTakeAtExit&) = delete;
    FinishTakeAtExit& operator=(const FinishTakeAtExit&) = delete;
};

}  // namespace ondivar::ui
