#pragma once
// Per-thread message queue, hidden windows, posted messages and timers.
//
// The rule this file makes true: device notifications may start on any thread, but
// every handler runs on the thread that owns the window, one message at a time.
//
// Threads:
//  - post() may be called from any thread (device threads, tests). It never blocks
//    for long (one short mutex section) and keeps FIFO order per queue.
//  - Everything else on MessageLoop is called on the owning thread only.
//  - HiddenWindow is created and destroyed on the thread whose loop it joins.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using WindowHandle = std::uint32_t;  // 0 is "no window"; handles are never reused in a process
using TimerId = std::uint32_t;       // 0 is "no timer"

// Message numbers that this layer itself produces or that callers share.
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_TIMER = 0x0113;

struct Message {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

using MessageHandler = std::function<void(const Message&)>;
using TimerCallback = std::function<void(TimerId)>;

namespace detail {
class Queue;
}

class MessageLoop {
public:
    // The calling thread's loop, created on first use.
    static MessageLoop& for_this_thread();

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;
    ~MessageLoop();

    // Blocks until a message is posted or a timer is due. Returns false (and leaves
    // message.message == WM_QUIT) for a quit request, including a termination signal
    // once watch_termination_signals() was called. A quit request comes ahead of
    // messages already pending, which stay queued for a later process_pending().
    bool get(Message& message);

    // Like get(), but waits at most `timeout`; returns false with message.message == 0
    // when nothing arrived in time. A quit request also returns false (WM_QUIT).
    bool get_for(Message& message, std::chrono::milliseconds timeout);

    // Delivers the message: a timer message with a callback runs the callback, any
    // other message goes to its window's handler. A message for a window destroyed
    // since it was posted is dropped.
    void dispatch(const Message& message);

    // Dispatches everything pending now (and timers due now) and returns. A quit
    // request found here stays pending for the next get().
    void process_pending();

    // Posts WM_QUIT: the next get() returns false.
    void post_quit(int exit_code = 0);
    int quit_code() const;

    // Timers fire as WM_TIMER messages through this queue (wparam = id). A timer with a
    // callback calls it from dispatch(); without one, the window's handler gets WM_TIMER.
    // window may be 0 when a callback is given. Repeats every `interval` until killed.
    TimerId set_timer(WindowHandle window, std::chrono::milliseconds interval,
                      TimerCallback callback = {});
    void kill_timer(TimerId id);

    // A descriptor that is readable while messages are pending (and after a termination
    // signal), and also once a timer is due; process_pending() or get() then turns the
    // timer into its message. Poll it from another event loop (Qt's QSocketNotifier,
    // wavrec's poll()). After get() has taken the last pending message it may stay
    // readable until the next get(), get_for() or process_pending() finds nothing to
    // do, so poll it only after one of those came back empty.
    int wake_fd() const;

    // SIGINT, SIGTERM and SIGHUP become a quit request of this loop. The handler only
    // sets a flag and writes an eventfd; no I/O otherwise happens in it. When the loop
    // goes (its thread or program ends), the signals stay caught and change nothing, so
    // that the rest of an orderly end is never cut short by one.
    void watch_termination_signals();
    // The signal that caused the last quit request, or 0.
    int termination_signal() const;
    // When that signal arrived (the first of a burst), taken in the handler on whichever
    // thread received it: the owner may come to it long after. The epoch when none did.
    std::chrono::steady_clock::time_point termination_signal_time() const;

    // True when messages (or a quit request) are pending now.
    bool has_pending() const;

private:
    MessageLoop();
    friend class HiddenWindow;
    std::shared_ptr<detail::Queue> queue_;
};

// Posts a message to a window of any thread's loop. Safe from any thread. Returns
// false when the window does not exist (the message is dropped).
bool post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam = 0,
          std::intptr_t lparam = 0);

// Posts one message per lparam, in order, as one step: the owner is woken once, when
// all of them are queued, rather than by the first while the rest are still being
// posted (it would then only wait for the queue's lock and sleep again). Safe from any
// thread; false when the window does not exist (all are dropped).
bool post_all(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
              const std::intptr_t* lparams, std::size_t count);

// A window with no screen presence: a handle that messages are posted to and a
// handler that runs on the owning thread. RAII: destroying it drops its pending and
// future messages.
class HiddenWindow {
public:
    explicit HiddenWindow(MessageHandler handler);
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    WindowHandle handle() const { return handle_; }
    MessageLoop& loop() const { return loop_; }

private:
    MessageLoop& loop_;
    WindowHandle handle_;
};

}  // namespace platform
