#include "audio/file_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/thread_name.h"

namespace audio {

FileFlusher::FileFlusher() : FileFlusher([](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; }) {}

FileFlusher::FileFlusher(Sync sync) : sync_(std::move(sync)) {}

FileFlusher::~FileFlusher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        // A released slot has its last sync queued or running already; asking again
        // would sync it twice.
        for (Slot& s : slots_) {
            if (s.fd >= 0 && !s.released) s.flush = s.released = true;
        }
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

int FileFlusher::Follow(int fd) {
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return -1;
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].fd >= 0) continue;
        slots_[i] = Slot{};
        slots_[i].fd = dup;
        if (!thread_.joinable()) {
            try {
                thread_ = platform::start_thread(starter_, [this] {
                    platform::name_this_thread("file flusher");
                    Run();
                });
            } catch (const std::system_error&) {
                slots_[i] = Slot{};
                lock.unlock();
                ::close(dup);
                return -1;
            }
        }
        return i;
    }
    lock.unlock();
    ::close(dup);
    return -1;
}

void FileFlusher::Flush(int ticket) {
    if (ticket < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[ticket].flush = true;
    }
    wake_.notify_one();
}

void FileFlusher::Release(int ticket) {
    if (ticket < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[ticket].flush = true;
        slots_[ticket].released = true;
    }
    wake_.notify_one();
}

int FileFlusher::Settle(int ticket) {
    if (ticket < 0) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[ticket];
    slot.flush = slot.released = slot.settling = true;
    wake_.notify_one();
    // The slot is emptied once its last sync has run.
    settled_.wait(lock, [&] { return !slot.settling; });
    return settled_error_;
}

int FileFlusher::Error(int ticket) {
    if (ticket < 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[ticket].error;
}

void FileFlusher::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // In turn from the slot after the last one synced, so that a file flushed
        // often does not hold up the last sync of one finished meanwhile.
        Slot* due = nullptr;
        for (int k = 0; k < kSlots && !due; ++k) {
            Slot& s = slots_[(next_ + k) % kSlots];
            if (s.fd >= 0 && s.flush) {
                due = &s;
                next_ = (next_ + k + 1) % kSlots;
            }
        }
        if (!due) {
            if (quit_) return;
            wake_.wait(lock);
            continue;
        }
        // The request is taken now: one that comes while the sync runs asks for another.
        due->flush = false;
        const int fd = due->fd;
        lock.unlock();
        const int err = sync_(fd);
        lock.lock();
        if (err != 0 && due->error == 0) due->error = err;
        if (due->released && !due->flush) {
            ::close(fd);
            const bool settling = due->settling;
            if (settling) settled_error_ = due->error;
            *due = Slot{};
            if (settling) settled_.notify_all();
        }
    }
}

}  // namespace audio
