/*
 * Runs the step in a loop on a thread of its own, sleeping between runs with the mutex released.
 */
#include "platform/sim/pacing_thread.h"

#include "platform/thread_name.h"

namespace platform::sim {

// The new thread reads name itself, so the string must outlive this call.
PacingThread::PacingThread(std::mutex& mutex, const char* name, Step step, ThreadStarter* starter)
    : mutex_(mutex), step_(std::move(step)), thread_(start_thread(starter, [this, name] {
          name_this_thread(name);
          run();
      })) {}

PacingThread::~PacingThread() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cv_.notify_all();
    }
    thread_.join();
}

void PacingThread::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const Clock::time_point next = step_(Clock::now());
        if (quit_) break;
        // Without a deadline only a notification, or a spurious wakeup, runs the step again.
        if (next == Clock::time_point::max())
            cv_.wait(lock);
        else
            cv_.wait_until(lock, next);
    }
}

}  // namespace platform::sim
