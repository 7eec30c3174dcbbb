/*
 * Runs the main window without a person by pressing its controls, and turns the outcome into an
 * exit status. The form needs the dialogs from automation_dialogs before start_automation presses
 * the file button, or that click would wait for someone. AfterFirst then closes the window on the
 * awaited event, and automation_exit_status is for the time after the event loop.
 */
#include "ondivar/ui/automation.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "ondivar/ui/main_window.h"
#include "ondivar/ui/up_down.h"
#include "ondivar/ui/window_tour.h"

namespace ondivar::ui {

namespace {

// Calls `action` once, queued, after the first event of `type` that `watched` gets
// (queued, so that the event has been handled in full: a paint flushed, a button
// disabled by a handler that has returned).
class AfterFirst final : public QObject {
public:
    AfterFirst(QObject* watched, QEvent::Type type, std::function<bool()> when, std::function<void()> action)
        : QObject(watched), type_(type), when_(std::move(when)), action_(std::move(action)) {
        // The filter is a child of the object it watches, which therefore deletes it; that is why
        // callers can drop the pointer from new.
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events for which when_ says no leave the filter in place. Removing it at the first match
        // keeps the action to one run.
        if (event->type() == type_ && when_()) {
            watched->removeEventFilter(this);
            // With `watched` as context, the action is dropped if that object is gone by then.
            QTimer::singleShot(0, watched, action_);
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<bool()> when_;
    std::function<void()> action_;
};

}  // namespace

Dialogs automation_dialogs(const Automation& automation) {
    return automation.active() ? tour_dialogs(automation.record_file) : Dialogs::standard();
}

bool start_automation(TForm1& form, const Automation& automation) {
    if (automation.first_paint) {
        new AfterFirst(&form, QEvent::Paint, [] { return true; }, [&form] {
            timespec now{}, cpu{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            // Nanoseconds take nine digits; the CPU time is cut to microseconds, so 5123456 ns
            // prints as .005123.
            std::printf("ondivar: first frame painted at %lld.%09ld s (CLOCK_MONOTONIC), after %lld.%06ld s of CPU\n",
                        static_cast<long long>(now.tv_sec), now.tv_nsec, static_cast<long long>(cpu.tv_sec),
                        cpu.tv_nsec / 1000);
            std::fflush(stdout);
            form.close();
        });
    }
    if (automation.record_file.isEmpty()) return true;

    auto* length_seconds = static_cast<UpDown*>(form.control(Control::UpDown1));
    auto* length_minutes = static_cast<UpDown*>(form.control(Control::UpDown2));
    // The length is split over two arrows and set before the start: 125 seconds become 2 and 5.
    length_minutes->choosePosition(automation.length_seconds / 60);
    length_seconds->choosePosition(automation.length_seconds % 60);
    static_cast<QAbstractButton*>(form.control(Control::BitBtn2))->click();  // the file dialog
    auto* stop = static_cast<QAbstractButton*>(form.control(Control::BitBtn3));
    static_cast<QAbstractButton*>(form.control(Control::BitBtn1))->click();
    // click() emits its signal before it returns, so the outcome can be asked at once.
    if (!form.logic().recording().capture_running()) {
        std::fprintf(stderr, "ondivar: the recording into %s did not start\n", qPrintable(automation.record_file));
        return false;
    }
    // The stop steps disable the stop button, however the recording ends.
    new AfterFirst(stop, QEvent::EnabledChange, [stop] { return !stop->isEnabled(); }, [&form] { form.close(); });
    return true;
}

int automation_exit_status(const TForm1& form, const Automation& automation, int status) {
    if (automation.record_file.isEmpty()) return status;
    const RecordingControl& recording = form.logic().recording();
    if (recording.failure_reported() || recording.last_take_lost_input()) return kExitRecordingTrouble;
    return status;
}

}  // namespace ondivar::ui
