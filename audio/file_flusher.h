#pragma once
// Makes the data of the files being recorded durable (fdatasync) on a thread of its
// own: a sync can take seconds on a slow USB stick, and neither the device's thread nor
// the owner's may wait for it. The flusher works on a duplicate of each file's
// descriptor and is the only one to close it, so the owner may finish and close the
// file itself at any time. Its few slots are fixed: following, flushing and letting go
// of a file allocate nothing, so they may run on the recording path.
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/thread_starter.h"

namespace audio {

class FileFlusher {
public:
    // How a descriptor is synced: 0 or an errno. Tests stand in a sync that takes as
    // long as they like or fails.
    using Sync = std::function<int(int fd)>;
    FileFlusher();
    explicit FileFlusher(Sync sync);
    // Does what was asked for (a last sync of every file), then ends the thread: the
    // only place that waits for the disk.
    ~FileFlusher();
    FileFlusher(const FileFlusher&) = delete;
    FileFlusher& operator=(const FileFlusher&) = delete;

    // The thread is begun by `starter` where there is one (see thread_starter.h). Before
    // the first Follow.
    void UseThreadStarter(platform::ThreadStarter* starter) { starter_ = starter; }

    // Follows a file just begun: returns its ticket for Flush and Release, or -1 when
    // the descriptor could not be duplicated or every slot is still busy with earlier
    // files (the file then goes without syncs; its size fields are still kept up to
    // date). Starts the thread on first use. Called on the owner's thread.
    int Follow(int fd);
    // Asks for the file's data to be synced. A request made while an earlier one waits
    // joins it; one made while a sync runs is done after it.
    void Flush(int ticket);
    // The file is finished: it is synced once more and its duplicate closed.
    void Release(int ticket);
    // As Release, and waits for that last sync: returns the errno of the first sync of
    // the file that failed, the last one included, or 0. For the end of a take, when
    // nothing else is left to do and a failure must still be told.
    int Settle(int ticket);
    // The errno of the first sync of the file that failed, or 0: the system could not
    // write data it had taken (a disk that went away, a medium error), so the file no
    // longer holds what was recorded. Asked before Release.
    int Error(int ticket);

private:
    struct Slot {
        int fd = -1;            // the duplicate; -1 when the slot is free
        bool flush = false;     // a sync is asked for
        bool released = false;  // close the duplicate after the last sync
        bool settling = false;  // Settle waits for the last sync
        int error = 0;          // of the first sync that failed
    };
    void Run();

    static constexpr int kSlots = 8;
    Sync sync_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    int settled_error_ = 0;     // of the file Settle waits for
    std::array<Slot, kSlots> slots_{};
    int next_ = 0;              // where the next search for a due slot begins
    bool quit_ = false;
    platform::ThreadStarter* starter_ = nullptr;
    std::thread thread_;
};

}  // namespace audio
