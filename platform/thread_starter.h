#pragma once
// Where the program's own threads begin.
//
// A new thread starts with a copy of its creator's CPU registers, and with them the
// mark that the upper halves of the YMM registers are in use. Qt's AVX2 fill (every
// solid fill of the raster engine) and its VAES string hash return with that mark set,
// so the window thread carries it most of the time, and a thread begun there keeps it:
// nothing in a device or flusher thread clears it, and while it is set every SSE
// instruction that writes part of a register waits to merge the upper half (an integer
// to double conversion takes three to four times as long). A ThreadStarter begins
// threads from a thread of its own, begun before any Qt code runs and running none,
// so that every thread it begins starts with those registers clear.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

class ThreadStarter {
public:
    // Make it before the program runs anything that uses the AVX registers.
    ThreadStarter();
    ~ThreadStarter();
    ThreadStarter(const ThreadStarter&) = delete;
    ThreadStarter& operator=(const ThreadStarter&) = delete;

    // Runs `body` on a new thread, which the caller owns and joins; throws what the
    // std::thread constructor throws.
    std::thread start(std::function<void()> body);

private:
    struct Request {
        std::function<void()> body;
        std::promise<std::thread> thread;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request*> requests_;
    bool quit_ = false;
    std::thread thread_;
};

// Begins `body` from `starter`'s thread, or straight from this one without a starter.
std::thread start_thread(ThreadStarter* starter, std::function<void()> body);

}  // namespace platform
