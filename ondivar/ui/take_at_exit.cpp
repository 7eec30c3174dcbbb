#include "ondivar/ui/take_at_exit.h"

#include <cstdlib>
#include <thread>

#include "audio/audio.h"
#include "audio/recorder.h"

namespace ondivar::ui {
namespace {

// exit() takes a plain function, so the component it must reach is kept here, set
// only while a FinishTakeAtExit lives.
audio::TAudio* audio_at_exit = nullptr;
std::thread::id window_thread;

void finish_take() {
    audio::TAudio* audio = audio_at_exit;
    // The component belongs to the window's thread; from any other it is left alone.
    if (audio == nullptr || std::this_thread::get_id() != window_thread || !audio->Recorder().HasFile()) return;
    audio_at_exit = nullptr;
    // Only the file: nothing of the window may run while the program goes down.
    audio->OnRecord = nullptr;
    audio->Recorder().Stop();
}

}  // namespace

FinishTakeAtExit::FinishTakeAtExit(audio::TAudio& audio) {
    static const bool registered = std::atexit(finish_take) == 0;
    if (!registered) return;
    audio_at_exit = &audio;
    window_thread = std::this_thread::get_id();
}

FinishTakeAtExit::~FinishTakeAtExit() { audio_at_exit = nullptr; }

}  // namespace ondivar::ui
