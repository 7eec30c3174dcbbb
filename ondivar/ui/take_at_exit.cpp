#include "ondivar/ui/take_at_exit.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <QString>
#include <QtGlobal>

#include "audio/audio.h"
#include "audio/recorder.h"
#include "ondivar/core/form_logic.h"
#include "ondivar/ui/automation.h"
#include "platform/message_loop.h"

namespace ondivar::ui {
namespace {

// The window's thread handles a message within milliseconds unless it is stuck itself;
// an exit() from another thread waits no longer than this for it.
constexpr std::chrono::seconds kWindowThreadBound{5};
constexpr std::uint32_t kFinishTake = 0x0400;

class Hook {
public:
    explicit Hook(FormLogic& logic) : logic_(logic) {}

    // From the thread in exit(): returns when no take runs, or when the window's thread
    // does not answer in time (the file then keeps the size fields of its last refresh).
    void run() {
        if (std::this_thread::get_id() == window_thread_) {
            finish();
            return;
        }
        std::unique_lock lock(mutex_);
        if (!platform::post(window_.handle(), kFinishTake)) return;
        answered_cv_.wait_for(lock, kWindowThreadBound, [this] { return answered_; });
    }

private:
    // On the window's thread: a running take is finished and the program ends here, so
    // that nothing of the window runs on while the other thread takes the program down.
    void finish() {
        audio::TAudio& audio = logic_.Audio1();
        // Not again from a handler that the stop runs.
        if (std::exchange(finishing_, true)) return;
        if (audio.Recorder().HasFile()) {
            const std::string name = logic_.recording().output_file_name();
            // Only the file: no handler of the window may run from the stop.
            audio.OnRecord = nullptr;
            if (!audio.Recorder().Stop()) std::fprintf(stderr, "Aufnahme: %s\n", audio.ErrorMessage().c_str());
            std::fprintf(stderr, "ondivar: the recording into %s ended early: the program lost its display\n",
                         name.c_str());
            std::fflush(nullptr);
            _exit(kExitRecordingTrouble);
        }
        finishing_ = false;
        {
            const std::lock_guard lock(mutex_);
            answered_ = true;
        }
        answered_cv_.notify_all();
    }

    FormLogic& logic_;
    const std::thread::id window_thread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable answered_cv_;
    bool answered_ = false;
    bool finishing_ = false;  // on the window's thread
    platform::HiddenWindow window_{[this](const platform::Message&) { finish(); }};
};

// exit() and Qt's message handler take plain functions; what they must reach is kept
// here, set only while a FinishTakeAtExit lives.
std::atomic<Hook*> hook_at_exit{nullptr};
QtMessageHandler qt_handler = nullptr;

void finish_take() {
    if (Hook* hook = hook_at_exit.load()) hook->run();
}

// Qt's Wayland plugin ends the program with _exit(), which runs no exit handler, from
// either thread that finds the compositor gone; the line it prints just before is the
// last moment the take can be finished. Its X11 plugin calls exit() after its line.
bool display_lost(const QString& text) {
    return text.startsWith(QLatin1String("The Wayland connection broke")) ||
           text.startsWith(QLatin1String("The Wayland connection experienced a fatal error")) ||
           text.startsWith(QLatin1String("The X11 connection broke"));
}

void watch_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (qt_handler != nullptr) qt_handler(type, context, text);
    if (type == QtWarningMsg && display_lost(text)) finish_take();
}

}  // namespace

FinishTakeAtExit::FinishTakeAtExit(FormLogic& logic) {
    static const bool registered = std::atexit(finish_take) == 0;
    if (!registered) return;
    delete hook_at_exit.exchange(new Hook(logic));
    qt_handler = qInstallMessageHandler(watch_qt_messages);
}

FinishTakeAtExit::~FinishTakeAtExit() {
    qInstallMessageHandler(qt_handler);
    delete hook_at_exit.exchange(nullptr);
}

}  // namespace ondivar::ui
