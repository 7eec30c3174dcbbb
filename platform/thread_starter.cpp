/*
 * Keeps one long-lived thread whose only work is to create other threads on request. A caller
 * queues a pointer to a request on its own stack, wakes that thread and waits on a future for the
 * new std::thread or the exception its constructor threw. The mutex guards the queue and the quit
 * flag.
 */
#include "platform/thread_starter.h"

#include <exception>

#include "platform/thread_name.h"

namespace platform {

// thread_ is declared last in the class, so the mutex, queue and flag exist before run() first
// touches them.
ThreadStarter::ThreadStarter()
    : thread_([this] {
          name_this_thread("thread starter");
          run();
      }) {}

ThreadStarter::~ThreadStarter() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::thread ThreadStarter::start(std::function<void()> body) {
    Request request{std::move(body), {}};
    std::future<std::thread> started = request.thread.get_future();
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(&request);
    }
    wake_.notify_one();
    return started.get();
}

void ThreadStarter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !requests_.empty(); });
        if (requests_.empty()) return;  // quit, with nobody waiting
        Request* request = requests_.front();
        requests_.pop_front();
        // Released while the thread is created, so other callers can queue meanwhile.
        lock.unlock();
        try {
            request->thread.set_value(std::thread(std::move(request->body)));
        } catch (...) {
            request->thread.set_exception(std::current_exception());
        }
        lock.lock();
    }
}

std::thread start_thread(ThreadStarter* starter, std::function<void()> body) {
    if (starter) return starter->start(std::move(body));
    return std::thread(std::move(body));
}

}  // namespace platform
