#include "platform/message_loop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A lock-free int is what makes the signal handler's loads and stores safe.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// Termination-signal state shared with the handler. Only async-signal-safe things
// happen in the handler: a store to the flag and one write() to an eventfd.
volatile std::sig_atomic_t g_pending_signal = 0;
std::atomic<int> g_signal_fd{-1};
std::atomic<int> g_handlers_running{0};
std::atomic<const void*> g_signal_watcher{nullptr};
// When the pending signal arrived, in CLOCK_MONOTONIC nanoseconds (the steady clock's):
// the owner may be busy long after, and a take ends where its stop arrived.
std::atomic<std::int64_t> g_signal_ns{0};

extern "C" void on_termination_signal(int signal_number) {
    const int saved_errno = errno;
    g_handlers_running.fetch_add(1);
    // The first of a burst says when the stop came.
    if (g_pending_signal == 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        g_signal_ns.store(std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec);
    }
    g_pending_signal = signal_number;
    const int fd = g_signal_fd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        ssize_t written = ::write(fd, &one, sizeof one);
        (void)written;  // a full counter is still readable, which is all we need
    }
    g_handlers_running.fetch_sub(1);
    errno = saved_errno;
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<WindowHandle> g_next_window{1};
std::atomic<TimerId> g_next_timer{1};

}  // namespace

namespace detail {

// One thread's queue. Posting threads touch only what the mutex guards; windows and
// timers belong to the owner thread alone.
class Queue {
public:
    Queue() : ring_(allocate_slots(kInitialCapacity)), capacity_(kInitialCapacity) {
        wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        // Outside loops watch one descriptor that covers both posted messages and
        // due timers.
        poll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int fd : {wake_fd_, timer_fd_}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(poll_fd_, EPOLL_CTL_ADD, fd, &event);
        }
    }

    ~Queue() {
        stop_watching_signals();
        for (int fd : {poll_fd_, timer_fd_, wake_fd_})
            if (fd >= 0) ::close(fd);
    }

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    int wake_fd() const { return poll_fd_; }

    // Any thread. Never allocates unless the ring is full.
    void push(const Message& message) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = push_locked(message);
        }
        // Outside the lock: the owner wakes at once and takes the lock itself; woken
        // while we still held it, it would only go to sleep again on it.
        if (wake) signal_wake_fd();
    }

    // Any thread: all of them under one lock, then one wake-up.
    void push_all(const Message& first, const std::intptr_t* lparams, std::size_t count) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            Message message = first;
            for (std::size_t i = 0; i < count; ++i) {
                message.lparam = lparams[i];
                wake = push_locked(message) || wake;
            }
        }
        if (wake) signal_wake_fd();
    }

    void post_quit(int code) {
        std::lock_guard lock(mutex_);
        quit_pending_ = true;
        quit_code_ = code;
        termination_signal_ = 0;
        termination_time_ = {};
        settle_locked();
    }

    int quit_code() const {
        std::lock_guard lock(mutex_);
        return quit_code_;
    }

    int termination_signal() const {
        std::lock_guard lock(mutex_);
        return termination_signal_;
    }

    std::chrono::steady_clock::time_point termination_signal_time() const {
        std::lock_guard lock(mutex_);
        return termination_time_;
    }

    bool has_pending() {
        std::lock_guard lock(mutex_);
        take_signal_locked();
        return count_ > 0 || quit_pending_;
    }

    // Owner thread. Returns 1 with a message, 0 with a quit request, -1 on timeout.
    int get(Message& message, const Clock::time_point* deadline) {
        for (;;) {
            queue_due_timers(Clock::now());
            {
                std::lock_guard lock(mutex_);
                take_signal_locked();
                if (quit_pending_) {
                    quit_pending_ = false;
                    message = Message{0, WM_QUIT, static_cast<std::uintptr_t>(quit_code_), 0};
                    settle_locked();
                    return 0;
                }
                if (count_ > 0) {
                    // The wake-up descriptor stays set until the queue is found empty:
                    // a run of messages (a handler's own posts among them) costs one
                    // write and one read of it, not one each.
                    message = pop_locked();
                    note_taken(message);
                    return 1;
                }
                settle_locked();
            }
            const auto now = Clock::now();
            auto wake_at = next_timer_due();
            if (deadline) {
                if (now >= *deadline) {
                    message = Message{};
                    return -1;
                }
                if (!wake_at || *deadline < *wake_at) wake_at = *deadline;
            }
            int timeout_ms = -1;
            if (wake_at) {
                const auto left = *wake_at - now;
                // Round up so we never wake just before the timer and spin.
                timeout_ms = static_cast<int>(std::max<std::int64_t>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
            pollfd p{wake_fd_, POLLIN, 0};
            ::poll(&p, 1, timeout_ms);  // EINTR just goes round the loop again
        }
    }

    // Owner thread; may be re-entered from a handler.
    void process_pending(MessageLoop& loop) {
        queue_due_timers(Clock::now());
        std::uint64_t end;
        {
            std::lock_guard lock(mutex_);
            take_signal_locked();
            end = next_seq_;
        }
        for (;;) {
            Message message;
            {
                std::lock_guard lock(mutex_);
                if (count_ == 0 || ring_.get()[head_].seq >= end) {
                    settle_locked();
                    return;
                }
                message = pop_locked();
            }
            note_taken(message);
            loop.dispatch(message);
        }
    }

    void dispatch(const Message& message) {
        Message delivered = message;
        if (message.message == WM_TIMER) {
            auto t = find_timer(static_cast<TimerId>(message.wparam));
            if (t != timers_.end()) {
                if (t->callback) {
                    // Hold our own reference: the callback may kill its timer.
                    std::shared_ptr<TimerCallback> callback = t->callback;
                    const TimerId id = t->id;
                    (*callback)(id);
                    return;
                }
                delivered.window = t->window;
            } else if (message.window == 0) {
                return;  // a timer killed after its message was taken
            }
        }
        auto w = windows_.find(delivered.window);
        if (w == windows_.end()) return;  // destroyed since it was posted
        // Hold our own reference: the handler may destroy its own window.
        std::shared_ptr<MessageHandler> handler = w->second;
        (*handler)(delivered);
    }

    TimerId set_timer(WindowHandle window, std::chrono::milliseconds interval,
                      TimerCallback callback) {
        Timer t;
        t.id = g_next_timer.fetch_add(1);
        t.window = window;
        t.interval = std::max(interval, std::chrono::milliseconds(1));
        t.due = Clock::now() + t.interval;
        if (callback) t.callback = std::make_shared<TimerCallback>(std::move(callback));
        timers_.push_back(std::move(t));
        arm_timer_fd();
        return timers_.back().id;
    }

    void kill_timer(TimerId id) {
        auto t = find_timer(id);
        if (t == timers_.end()) return;
        timers_.erase(t);
        arm_timer_fd();
        std::lock_guard lock(mutex_);
        remove_locked([id](const Message& m) { return m.message == WM_TIMER && m.wparam == id; });
    }

    void add_window(WindowHandle handle, MessageHandler handler) {
        windows_.emplace(handle, std::make_shared<MessageHandler>(std::move(handler)));
    }

    void remove_window(WindowHandle handle) {
        windows_.erase(handle);
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                     [handle](const Timer& t) { return t.window == handle; }),
                      timers_.end());
        arm_timer_fd();
        std::lock_guard lock(mutex_);
        remove_locked([handle](const Message& m) { return m.window == handle; });
    }

    void watch_signals() {
        g_signal_watcher.store(this);
        g_signal_fd.store(wake_fd_);
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int s : kTerminationSignals) ::sigaction(s, &action, nullptr);
    }

private:
    static constexpr std::size_t kInitialCapacity = 1024;

    struct Slot {
        Message message;
        std::uint64_t seq = 0;
    };
    struct FreeSlots {
        void operator()(Slot* slots) const { ::operator delete(slots); }
    };
    using Slots = std::unique_ptr<Slot, FreeSlots>;
    // Slots are assigned into raw storage, which only a type without a constructor or
    // destructor of its own allows.
    static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);

    // Storage only: a slot is written when a message goes into it, so the pages of
    // the ring that no burst has reached are never touched (and never resident).
    static Slots allocate_slots(std::size_t count) {
        return Slots(static_cast<Slot*>(::operator new(count * sizeof(Slot))));
    }

    struct Timer {
        TimerId id = 0;
        WindowHandle window = 0;
        std::chrono::milliseconds interval{1};
        Clock::time_point due;
        bool in_queue = false;  // one WM_TIMER per timer at a time, like the original
        std::shared_ptr<TimerCallback> callback;
    };

    std::vector<Timer>::iterator find_timer(TimerId id) {
        return std::find_if(timers_.begin(), timers_.end(),
                            [id](const Timer& t) { return t.id == id; });
    }

    std::optional<Clock::time_point> next_timer_due() const {
        std::optional<Clock::time_point> next;
        for (const Timer& t : timers_)
            if (!t.in_queue && (!next || t.due < *next)) next = t.due;
        return next;
    }

    // Arms the timer descriptor for the next timer that can fire, or disarms it.
    void arm_timer_fd() {
        itimerspec spec{};
        if (const auto next = next_timer_due()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                next->time_since_epoch())
                                .count();
            // 0 would disarm; a time already past fires at once, which is what we want.
            const auto at = std::max<std::int64_t>(ns, 1);
            spec.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
            spec.it_value.tv_nsec = static_cast<long>(at % 1000000000);
        }
        ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void queue_due_timers(Clock::time_point now) {
        // Until a timer is due its descriptor has not fired; nothing to read or queue.
        const auto next = next_timer_due();
        if (!next || *next > now) return;
        std::uint64_t expirations;
        ssize_t got = ::read(timer_fd_, &expirations, sizeof expirations);
        (void)got;  // nothing to read just means the descriptor had not fired yet
        bool queued = false;
        for (Timer& t : timers_) {
            if (t.in_queue || t.due > now) continue;
            queued = true;
            t.in_queue = true;
            t.due += t.interval;
            if (t.due <= now) t.due = now + t.interval;  // skip ticks we were too busy for
            push(Message{t.window, WM_TIMER, t.id, 0});
        }
        if (queued || got > 0) arm_timer_fd();
    }

    // Owner thread, after taking a message out of the ring.
    void note_taken(const Message& message) {
        if (message.message != WM_TIMER) return;
        auto t = find_timer(static_cast<TimerId>(message.wparam));
        if (t != timers_.end()) {
            t->in_queue = false;
            arm_timer_fd();
        }
    }

    // Returns whether the wake-up descriptor is still to be written (by the caller,
    // once it has let go of the lock).
    bool push_locked(const Message& message) {
        if (count_ == capacity_) grow_locked();
        ring_.get()[(head_ + count_) % capacity_] = Slot{message, next_seq_++};
        ++count_;
        if (signaled_) return false;
        signaled_ = true;
        return true;
    }

    void signal_wake_fd() {
        const std::uint64_t one = 1;
        ssize_t written = ::write(wake_fd_, &one, sizeof one);
        (void)written;  // a full counter is still readable, which is all we need
    }

    Message pop_locked() {
        Message m = ring_.get()[head_].message;
        head_ = (head_ + 1) % capacity_;
        // An emptied ring starts again at its front, so that a steady trickle of
        // messages keeps using the same few slots.
        if (--count_ == 0) head_ = 0;
        return m;
    }

    void grow_locked() {
        Slots bigger = allocate_slots(capacity_ * 2);
        for (std::size_t i = 0; i < count_; ++i) bigger.get()[i] = ring_.get()[(head_ + i) % capacity_];
        ring_ = std::move(bigger);
        capacity_ *= 2;
        head_ = 0;
    }

    template <class Pred>
    void remove_locked(Pred drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const Slot& s = ring_.get()[(head_ + i) % capacity_];
            if (drop(s.message)) continue;
            ring_.get()[(head_ + kept) % capacity_] = s;
            ++kept;
        }
        count_ = kept;
        if (count_ == 0) head_ = 0;
        settle_locked();
    }

    // Turns a caught termination signal into a quit request of this queue.
    void take_signal_locked() {
        if (g_signal_watcher.load() != this) return;
        const int s = g_pending_signal;
        if (s == 0) return;
        termination_time_ = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_signal_ns.load()));
        g_pending_signal = 0;
        quit_pending_ = true;
        quit_code_ = 0;
        termination_signal_ = s;
    }

    // Makes the eventfd readable while something is pending, and clears it when
    // nothing is.
    void settle_locked() {
        const bool want = count_ > 0 || quit_pending_;
        if (want) {
            if (!signaled_) {
                signal_wake_fd();
                signaled_ = true;
            }
            return;
        }
        // Read even when nothing seems owed: a poster writes after letting go of the
        // lock, and the signal handler writes without it.
        std::uint64_t drained;
        ssize_t got = ::read(wake_fd_, &drained, sizeof drained);
        (void)got;
        signaled_ = false;
        // A signal that came in while we drained must not be lost with its wake-up.
        take_signal_locked();
        if (quit_pending_) settle_locked();
    }

    // The signals stay caught: the watching loop goes as its program ends, and a signal
    // that comes during the rest of that orderly end must not turn it into a kill. The
    // handler then only notes it.
    void stop_watching_signals() {
        const void* self = this;
        if (!g_signal_watcher.compare_exchange_strong(self, nullptr)) return;
        g_signal_fd.store(-1);
        // A handler on another thread may still hold our fd; let it finish first.
        while (g_handlers_running.load() != 0) std::this_thread::yield();
    }

    mutable std::mutex mutex_;
    Slots ring_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t next_seq_ = 0;
    bool signaled_ = false;
    bool quit_pending_ = false;
    int quit_code_ = 0;
    int termination_signal_ = 0;
    std::chrono::steady_clock::time_point termination_time_{};
    int wake_fd_ = -1;   // eventfd: readable while messages or a quit are pending
    int timer_fd_ = -1;  // timerfd: readable when the next timer is due
    int poll_fd_ = -1;   // epoll over both, handed out as wake_fd()

    std::unordered_map<WindowHandle, std::shared_ptr<MessageHandler>> windows_;
    std::vector<Timer> timers_;
};

}  // namespace detail

namespace {

// Which queue each live window belongs to. Looking a handle up never allocates.
struct WindowTable {
    std::mutex mutex;
    std::unordered_map<WindowHandle, std::shared_ptr<detail::Queue>> queues;
};

WindowTable& window_table() {
    // Never destroyed: threads may post while the process exits.
    static WindowTable* table = new WindowTable;
    return *table;
}

thread_local std::unique_ptr<MessageLoop> t_loop;

}  // namespace

MessageLoop& MessageLoop::for_this_thread() {
    if (!t_loop) t_loop.reset(new MessageLoop);
    return *t_loop;
}

MessageLoop::MessageLoop() : queue_(std::make_shared<detail::Queue>()) {}

MessageLoop::~MessageLoop() = default;

bool MessageLoop::get(Message& message) { return queue_->get(message, nullptr) > 0; }

bool MessageLoop::get_for(Message& message, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return queue_->get(message, &deadline) > 0;
}

void MessageLoop::dispatch(const Message& message) { queue_->dispatch(message); }

void MessageLoop::process_pending() { queue_->process_pending(*this); }

void MessageLoop::post_quit(int exit_code) { queue_->post_quit(exit_code); }

int MessageLoop::quit_code() const { return queue_->quit_code(); }

TimerId MessageLoop::set_timer(WindowHandle window, std::chrono::milliseconds interval,
                               TimerCallback callback) {
    return queue_->set_timer(window, interval, std::move(callback));
}

void MessageLoop::kill_timer(TimerId id) { queue_->kill_timer(id); }

int MessageLoop::wake_fd() const { return queue_->wake_fd(); }

void MessageLoop::watch_termination_signals() { queue_->watch_signals(); }

int MessageLoop::termination_signal() const { return queue_->termination_signal(); }

std::chrono::steady_clock::time_point MessageLoop::termination_signal_time() const {
    return queue_->termination_signal_time();
}

bool MessageLoop::has_pending() const { return queue_->has_pending(); }

namespace {

// The queue of a live window, held for one post. The table is locked only for the
// look-up: a poster that also held it while waking the owner would keep the owner's
// own posts (a handler's answer) waiting on it.
std::shared_ptr<detail::Queue> queue_of(WindowHandle window) {
    WindowTable& table = window_table();
    std::lock_guard lock(table.mutex);
    auto it = table.queues.find(window);
    if (it == table.queues.end()) return nullptr;
    return it->second;
}

}  // namespace

bool post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
          std::intptr_t lparam) {
    const std::shared_ptr<detail::Queue> queue = queue_of(window);
    if (!queue) return false;
    queue->push(Message{window, message, wparam, lparam});
    return true;
}

bool post_all(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
              const std::intptr_t* lparams, std::size_t count) {
    const std::shared_ptr<detail::Queue> queue = queue_of(window);
    if (!queue) return false;
    queue->push_all(Message{window, message, wparam, 0}, lparams, count);
    return true;
}

HiddenWindow::HiddenWindow(MessageHandler handler)
    : loop_(MessageLoop::for_this_thread()), handle_(g_next_window.fetch_add(1)) {
    loop_.queue_->add_window(handle_, std::move(handler));
    WindowTable& table = window_table();
    std::lock_guard lock(table.mutex);
    table.queues.emplace(handle_, loop_.queue_);
}

HiddenWindow::~HiddenWindow() {
    {
        WindowTable& table = window_table();
        std::lock_guard lock(table.mutex);
        table.queues.erase(handle_);
    }
    loop_.queue_->remove_window(handle_);
}

}  // namespace platform
