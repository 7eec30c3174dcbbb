#pragma once
// A device thread that moves a simulated device on in real time.
//
// The thread runs `step` with the card's mutex held; step does the device's work up to
// `now` and returns when it wants to run next. wake() makes it run at once (after a
// buffer was queued, or the device was started, reset or failed). The thread never
// calls into the component; the device posts its notifications.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/thread_starter.h"

namespace platform::sim {

using Clock = std::chrono::steady_clock;

class PacingThread {
public:
    using Step = std::function<Clock::time_point(Clock::time_point now)>;

    // `name` names the thread (at most 15 characters). The thread is begun by `starter`
    // where there is one.
    PacingThread(std::mutex& mutex, const char* name, Step step, ThreadStarter* starter = nullptr);
    // Stops and joins; the caller must not hold the mutex.
    ~PacingThread();
    PacingThread(const PacingThread&) = delete;
    PacingThread& operator=(const PacingThread&) = delete;

    // Call with the mutex held.
    void wake() { cv_.notify_all(); }

private:
    void run();

    std::mutex& mutex_;
    Step step_;
    std::condition_variable cv_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace platform::sim
