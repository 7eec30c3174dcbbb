/*
 * Checks a message loop that belongs to one thread, from posting to handling. post() and
 * post_all() may be called on any thread; the owner takes messages with get_for() and passes them
 * to dispatch(), or lets process_pending() do both, and a HiddenWindow's handler receives them.
 * Timers come through the same queue, while post_quit() and termination signals surface as
 * WM_QUIT. The wake fd lets an outside poll() see that there is work. The tests of the fixture
 * share their thread's one loop, so it is drained before and after each of them.
 */
#include "platform/message_loop.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "tests/support/alloc_count/alloc_count.h"
#include "tests/support/pump.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::pump_for;
using test_support::pump_until;

constexpr std::uint32_t kPing = 0x8001;

bool readable(int fd) {
    // A timeout of 0 only asks for the present state; poll() then returns 0 if the descriptor is
    // not ready.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Leaves the calling thread's loop empty, so that one test's leftovers never reach
// the next one.
void drain_loop() {
    auto& loop = MessageLoop::for_this_thread();
    Message m;
    // get_for() returns false both for a quit and for an empty queue, and only the message tells
    // them apart. Stopping at the first false would leave whatever waits behind a quit.
    while (loop.get_for(m, 0ms) || m.message == WM_QUIT) {
    }
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override { drain_loop(); }
    void TearDown() override { drain_loop(); }
    MessageLoop& loop = MessageLoop::for_this_thread();
};

TEST_F(MessageLoopTest, MessagesFromSeveralThreadsArriveInOrderPerSenderOnTheOwnerThread) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 3000;  // more than the ring holds at first, so it grows
    const auto owner = std::this_thread::get_id();
    // Starting at -1 makes each sender's first lparam, 0, the expected successor.
    std::vector<std::intptr_t> last(kSenders, -1);
    int received = 0;
    int out_of_order = 0;
    int foreign_thread = 0;
    HiddenWindow window([&](const Message& m) {
        if (std::this_thread::get_id() != owner) ++foreign_thread;
        if (m.lparam != last[m.wparam] + 1) ++out_of_order;
        last[m.wparam] = m.lparam;
        ++received;
    });

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) post(window.handle(), kPing, s, i);
        });
    // Joining before pumping leaves all 12000 messages in the queue at once, since handlers run
    // only when this thread pumps.
    for (auto& t : senders) t.join();

    ASSERT_TRUE(pump_until([&] { return received == kSenders * kPerSender; }));
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(foreign_thread, 0);
}

TEST_F(MessageLoopTest, MessageToADestroyedWindowIsDroppedAndLaterPostsFail) {
    int first_calls = 0;
    int second_calls = 0;
    auto second = std::make_unique<HiddenWindow>([&](const Message&) { ++second_calls; });
    // The handle is copied now because the window will be gone when it is posted to again.
    const WindowHandle second_handle = second->handle();
    // The first window's handler destroys the second while its message waits behind.
    HiddenWindow first([&](const Message&) {
        ++first_calls;
        second.reset();
    });

    ASSERT_TRUE(post(first.handle(), kPing));
    ASSERT_TRUE(post(second_handle, kPing));
    ASSERT_TRUE(pump_until([&] { return first_calls == 1; }));
    // The message left behind gets time to be delivered wrongly; without this the zero below would
    // prove little.
    pump_for(20ms);

    EXPECT_EQ(second_calls, 0);
    EXPECT_FALSE(post(second_handle, kPing));
    EXPECT_FALSE(loop.has_pending());
}

TEST_F(MessageLoopTest, PostAllQueuesItsMessagesInOrderAsOneStepAndFailsForAGoneWindow) {
    std::vector<std::intptr_t> seen;
    HiddenWindow window([&](const Message& m) {
        EXPECT_EQ(m.message, kPing);
        EXPECT_EQ(m.wparam, 7u);
        seen.push_back(m.lparam);
    });
    const std::intptr_t lparams[] = {11, 12, 13};
    bool posted = false;
    // Posting from another thread makes the wake-up cross threads, and join() makes the plain bool
    // readable here.
    std::thread([&] { posted = post_all(window.handle(), kPing, 7, lparams, 3); }).join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(readable(loop.wake_fd()));
    // All three are there by the time the owner is woken.
    loop.process_pending();
    EXPECT_EQ(seen, (std::vector<std::intptr_t>{11, 12, 13}));
    // Zero messages to a living window succeed and leave the queue empty.
    EXPECT_TRUE(post_all(window.handle(), kPing, 7, lparams, 0));
    EXPECT_FALSE(loop.has_pending());

    WindowHandle gone;
    {
        HiddenWindow w([](const Message&) {});
        gone = w.handle();
    }
    EXPECT_FALSE(post_all(gone, kPing, 7, lparams, 3));
    EXPECT_FALSE(loop.has_pending());
}

TEST_F(MessageLoopTest, HandlesAreNeverReused) {
    WindowHandle old_handle;
    {
        HiddenWindow w([](const Message&) {});
        old_handle = w.handle();
    }
    // Created right after the first window went, when its number would be free to hand out again.
    HiddenWindow w([](const Message&) {});
    EXPECT_NE(w.handle(), 0u);
    EXPECT_NE(w.handle(), old_handle);
    // If the number came back, this message would reach the new window instead of failing.
    EXPECT_FALSE(post(old_handle, kPing));
}

TEST_F(MessageLoopTest, TimerCallbackFiresRepeatedlyThroughTheQueueUntilKilled) {
    const auto owner = std::this_thread::get_id();
    int ticks = 0;
    bool on_owner = true;
    // Window 0 ties the timer to no window, so its ticks go to the callback.
    const TimerId id = loop.set_timer(0, 5ms, [&](TimerId fired) {
        on_owner = on_owner && std::this_thread::get_id() == owner && fired != 0;
        ++ticks;
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pump_until([&] { return ticks >= 3; }));
    EXPECT_TRUE(on_owner);

    loop.kill_timer(id);
    const int at_kill = ticks;
    // Eight periods pass, enough for a timer still running to show itself.
    pump_for(40ms);
    EXPECT_EQ(ticks, at_kill);
}

TEST_F(MessageLoopTest, TimerWithoutCallbackGoesToItsWindowAsWmTimer) {
    std::vector<Message> seen;
    HiddenWindow window([&](const Message& m) { seen.push_back(m); });
    const TimerId id = loop.set_timer(window.handle(), 5ms);
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }));
    loop.kill_timer(id);
    for (const Message& m : seen) {
        EXPECT_EQ(m.message, WM_TIMER);
        // The timer's id travels in wparam, so a window with several timers can tell them apart.
        EXPECT_EQ(m.wparam, id);
        EXPECT_EQ(m.window, window.handle());
    }
}

TEST_F(MessageLoopTest, TimerMayKillItselfFromItsCallback) {
    int ticks = 0;
    TimerId id = 0;
    // The callback captures id by reference and reads it later: it runs only from the pump, after
    // set_timer() has returned and the assignment is done.
    id = loop.set_timer(0, 1ms, [&](TimerId) {
        ++ticks;
        loop.kill_timer(id);
    });
    ASSERT_TRUE(pump_until([&] { return ticks == 1; }));
    pump_for(30ms);
    EXPECT_EQ(ticks, 1);
}

TEST_F(MessageLoopTest, TimersOfADestroyedWindowStop) {
    int ticks = 0;
    auto window = std::make_unique<HiddenWindow>([&](const Message&) { ++ticks; });
    loop.set_timer(window->handle(), 2ms);
    ASSERT_TRUE(pump_until([&] { return ticks >= 1; }));
    // Nothing calls kill_timer() here; destroying the window has to stop its timer.
    window.reset();
    const int at_destroy = ticks;
    pump_for(30ms);
    EXPECT_EQ(ticks, at_destroy);
}

TEST_F(MessageLoopTest, ProcessPendingDispatchesWhatIsPendingAndReturns) {
    std::vector<std::intptr_t> order;
    HiddenWindow window([&](const Message& m) { order.push_back(m.lparam); });
    for (int i = 0; i < 3; ++i) post(window.handle(), kPing, 0, i);

    loop.process_pending();
    EXPECT_EQ(order, (std::vector<std::intptr_t>{0, 1, 2}));
    EXPECT_FALSE(loop.has_pending());

    loop.process_pending();  // nothing pending: returns at once
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(MessageLoopTest, ProcessPendingLeavesMessagesPostedWhileItRunsForLater) {
    int handled = 0;
    HiddenWindow window([&](const Message&) {
        ++handled;
        // Were new messages taken in the same run, process_pending() would never return. It
        // handles only what was waiting when it began, so this one stays queued.
        post(window.handle(), kPing);  // a handler that always re-posts
    });
    post(window.handle(), kPing);
    loop.process_pending();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(loop.has_pending());
}

TEST_F(MessageLoopTest, ProcessPendingCalledFromAHandlerRunsTheOthersInside) {
    std::vector<std::string> events;
    HiddenWindow window([&](const Message& m) {
        events.push_back("begin " + std::to_string(m.lparam));
        // The handler of message 0 runs the loop again, so 1 and 2 begin and end before "end 0" is
        // recorded.
        if (m.lparam == 0) loop.process_pending();
        events.push_back("end " + std::to_string(m.lparam));
    });
    for (int i = 0; i < 3; ++i) post(window.handle(), kPing, 0, i);
    ASSERT_TRUE(pump_until([&] { return events.size() == 6; }));
    // Pumping on after the sixth event would reveal a message delivered a second time by the outer
    // run.
    pump_for(10ms);
    EXPECT_EQ(events, (std::vector<std::string>{"begin 0", "begin 1", "end 1", "begin 2",
                                                 "end 2", "end 0"}));
}

TEST_F(MessageLoopTest, QuitFoundByProcessPendingStaysForTheNextGet) {
    int handled = 0;
    HiddenWindow window([&](const Message&) { ++handled; });
    post(window.handle(), kPing);
    loop.post_quit(7);
    // The ping is handled, but the quit is left in place so that the thread's main loop still gets
    // to see it.
    loop.process_pending();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(loop.has_pending());

    Message m;
    EXPECT_FALSE(loop.get_for(m, 1s));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(loop.quit_code(), 7);
    // 0 means that the quit came from post_quit() and not from a signal.
    EXPECT_EQ(loop.termination_signal(), 0);
    EXPECT_FALSE(loop.has_pending());
}

TEST_F(MessageLoopTest, GetForTimesOutWithNoMessage) {
    Message m;
    // Set beforehand so that the 0 expected below shows that a timeout clears the message.
    m.message = kPing;
    EXPECT_FALSE(loop.get_for(m, 10ms));
    EXPECT_EQ(m.message, 0u);
}

TEST_F(MessageLoopTest, WakeFdIsReadableWhileSomethingIsPendingUntilALookFindsNothing) {
    HiddenWindow window([](const Message&) {});
    EXPECT_FALSE(readable(loop.wake_fd()));

    std::thread([&] { post(window.handle(), kPing); }).join();
    EXPECT_TRUE(readable(loop.wake_fd()));
    post(window.handle(), kPing);

    Message m;
    ASSERT_TRUE(loop.get_for(m, 1s));
    EXPECT_TRUE(readable(loop.wake_fd()));  // one still waits
    ASSERT_TRUE(loop.get_for(m, 1s));
    // Taking the last one leaves it set (a handler's next post then needs no new
    // wake-up); the next look that finds nothing clears it.
    EXPECT_FALSE(loop.get_for(m, 0ms));
    EXPECT_FALSE(readable(loop.wake_fd()));

    post(window.handle(), kPing);
    // process_pending() goes on until it finds nothing, so the descriptor is already clear when it
    // returns.
    loop.process_pending();
    EXPECT_FALSE(readable(loop.wake_fd()));

    loop.post_quit();
    EXPECT_TRUE(readable(loop.wake_fd()));
    // Taking a quit clears the descriptor at once, with no further empty look as after an ordinary
    // message.
    EXPECT_FALSE(loop.get_for(m, 1s));
    EXPECT_FALSE(readable(loop.wake_fd()));
}

TEST_F(MessageLoopTest, WakeFdAlsoWakesAnOutsideLoopWhenATimerIsDue) {
    int ticks = 0;
    // The period is long enough for the next line to look before the first tick is due.
    const TimerId id = loop.set_timer(0, 150ms, [&](TimerId) { ++ticks; });
    EXPECT_FALSE(readable(loop.wake_fd()));

    pollfd p{loop.wake_fd(), POLLIN, 0};
    // The 5000 ms are only a bound; poll() returns as soon as the timer makes the descriptor
    // readable.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    loop.process_pending();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(readable(loop.wake_fd()));  // armed again for the next tick

    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    loop.process_pending();
    EXPECT_EQ(ticks, 2);
    loop.kill_timer(id);
}

TEST_F(MessageLoopTest, LoopsOfTwoThreadsKeepTheirMessagesApart) {
    std::atomic<int> other_got{0};
    // Stays 0 until the other thread has made its window; the main thread waits for that before it
    // posts.
    std::atomic<WindowHandle> other_handle{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> other_saw_foreign{false};
    std::thread other([&] {
        HiddenWindow w([&](const Message& m) {
            // lparam names the intended receiver: 2 for this thread's window, 1 for the main
            // thread's.
            if (m.lparam != 2) other_saw_foreign = true;
            ++other_got;
        });
        other_handle = w.handle();
        auto& its_loop = MessageLoop::for_this_thread();
        // The short wait in get_for() lets the thread notice stop even when no message comes.
        while (!stop) {
            Message m;
            if (its_loop.get_for(m, 5ms)) its_loop.dispatch(m);
        }
    });

    int mine = 0;
    bool saw_foreign = false;
    HiddenWindow window([&](const Message& m) {
        if (m.lparam != 1) saw_foreign = true;
        ++mine;
    });
    ASSERT_TRUE(pump_until([&] { return other_handle != 0; }));
    for (int i = 0; i < 50; ++i) {
        post(window.handle(), kPing, 0, 1);
        post(other_handle, kPing, 0, 2);
    }
    // Kept for later and not asserted here, because returning with the thread still joinable would
    // terminate the program.
    const bool all_arrived = pump_until([&] { return mine == 50 && other_got == 50; });
    stop = true;
    other.join();
    EXPECT_TRUE(all_arrived);
    EXPECT_FALSE(saw_foreign);
    EXPECT_FALSE(other_saw_foreign);
    EXPECT_FALSE(post(other_handle, kPing));  // its window went with its thread
}

TEST_F(MessageLoopTest, SteadyPostingAndHandlingAllocatesNothing) {
    constexpr int kMessages = 2000;
    std::atomic<int> handled{0};
    HiddenWindow window([&](const Message&) { ++handled; });
    int ticks = 0;
    const TimerId timer = loop.set_timer(0, 1ms, [&](TimerId) { ++ticks; });
    // Warm up: the first round may create whatever lazily comes into being.
    post(window.handle(), kPing);
    ASSERT_TRUE(pump_until([&] { return handled == 1 && ticks >= 1; }));

    std::atomic<bool> go{false};
    // The thread is created before the count is taken, since starting one allocates, and it spins
    // until go is set.
    std::thread sender([&] {
        while (!go) std::this_thread::yield();
        // Stay well inside the ring so that it never has to grow here.
        for (int i = 0; i < kMessages; ++i) {
            while (i - handled > 500) std::this_thread::yield();
            post(window.handle(), kPing);
        }
    });
    Message m;
    const long before = test_support::allocation_count();
    go = true;
    // The extra one is the warm-up message, already counted in handled.
    while (handled < kMessages + 1)
        if (loop.get_for(m, 100ms)) loop.dispatch(m);  // no gtest code in here: it allocates
    // Read before join() and kill_timer(), so that only posting, handling and ticking are
    // measured.
    const long during = test_support::allocation_count() - before;
    sender.join();
    loop.kill_timer(timer);
    EXPECT_EQ(during, 0);
}

struct SignalCase {
    const char* name;
    int signal_number;
    // raise() signals the calling thread, while kill() signals the process, and any thread that
    // does not block the signal may take it.
    bool by_kill;  // kill(getpid()) rather than raise()
};

constexpr SignalCase kSignalCases[] = {
    {"SIGINT by raise", SIGINT, false},
    {"SIGTERM by raise", SIGTERM, false},
    {"SIGHUP by raise", SIGHUP, false},
    {"SIGINT by kill", SIGINT, true},
    {"SIGTERM by kill", SIGTERM, true},
    {"SIGHUP by kill", SIGHUP, true},
};

TEST_F(MessageLoopTest, TerminationSignalsBecomeAQuitRequest) {
    // Called once for all the cases, so each one also shows that the watch survives the signals
    // before it.
    loop.watch_termination_signals();
    for (const SignalCase& c : kSignalCases) {
        if (c.by_kill)
            ASSERT_EQ(::kill(::getpid(), c.signal_number), 0) << c.name;
        else
            ASSERT_EQ(std::raise(c.signal_number), 0) << c.name;

        // kill() may land on another thread; the wake fd tells us it arrived.
        pollfd p{loop.wake_fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 5000), 1) << c.name;
        Message m;
        EXPECT_FALSE(loop.get_for(m, 5s)) << c.name;
        // get_for() also returns false when its time runs out; WM_QUIT shows that it was the
        // signal.
        EXPECT_EQ(m.message, WM_QUIT) << c.name;
        EXPECT_EQ(loop.termination_signal(), c.signal_number) << c.name;
        EXPECT_FALSE(loop.has_pending()) << c.name;
    }
}

TEST_F(MessageLoopTest, AQuitRequestByASignalSaysWhenTheFirstOfItsBurstArrivedNotWhenItWasTaken) {
    loop.watch_termination_signals();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    // raise() returns only after the handler has run on this thread, so SIGTERM arrived between
    // `before` and this reading.
    const auto arrived_by = std::chrono::steady_clock::now();
    // The second signal comes after `arrived_by` was read, and the wait below makes the taking
    // strictly later still, so recording the taking instead of the first arrival would break the
    // upper bound.
    ASSERT_EQ(std::raise(SIGINT), 0);
    // The loop comes to it only now.
    while (std::chrono::steady_clock::now() <= arrived_by) {
    }
    Message m;
    EXPECT_FALSE(loop.get_for(m, 5s));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_GE(loop.termination_signal_time(), before);
    EXPECT_LE(loop.termination_signal_time(), arrived_by);
    // A plain quit must not keep the earlier signal's time: it goes back to the default time
    // point.
    loop.post_quit();
    EXPECT_FALSE(loop.get_for(m, 5s));
    EXPECT_EQ(loop.termination_signal_time(), std::chrono::steady_clock::time_point{}) << "a quit of no signal";
}

}  // namespace
}  // namespace platform
