// The flusher syncs on its own thread: while a sync hangs (a slow USB stick), following,
// flushing and letting go of files return at once, and every file still gets its last
// sync and its duplicate closed.
#include "audio/file_flusher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// A disk whose syncs wait until the test lets them go, and that records what it synced.
class HeldDisk {
public:
    audio::FileFlusher::Sync sync() {
        return [this](int fd) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            --waiting_;
            synced_.push_back(fd);
            // A duplicate still open names the file that was asked for.
            if (::fcntl(fd, F_GETFD) == -1) bad_ = true;
            return 0;
        };
    }
    // Blocks until a sync has begun and hangs.
    void wait_for_hanging_sync() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }
    void let_go() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<int> synced() {
        std::lock_guard<std::mutex> lock(mutex_);
        return synced_;
    }
    bool synced_a_closed_descriptor() const { return bad_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
    bool bad_ = false;
    std::vector<int> synced_;
};

int OpenFile(const test_support::TempDir& dir, const std::string& name) {
    return ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileFlusher, NothingWaitsForAHangingSyncAndEveryFileGetsItsLastSync) {
    test_support::TempDir dir;
    HeldDisk disk;
    std::set<int> duplicates;
    {
        audio::FileFlusher flusher(disk.sync());
        const int first = OpenFile(dir, "first.wav");
        ASSERT_GE(first, 0);
        const int ticket = flusher.Follow(first);
        ASSERT_GE(ticket, 0);
        flusher.Flush(ticket);
        disk.wait_for_hanging_sync();
        // The sync hangs; the owner goes on: more flushes, the file finished and closed,
        // a continuation file begun, flushed and finished, all without waiting.
        for (int i = 0; i < 100; ++i) flusher.Flush(ticket);
        ::close(first);
        flusher.Release(ticket);
        const int second = OpenFile(dir, "second.wav");
        const int ticket2 = flusher.Follow(second);
        ASSERT_GE(ticket2, 0);
        EXPECT_NE(ticket2, ticket) << "the first file's slot is still busy";
        flusher.Flush(ticket2);
        ::close(second);
        flusher.Release(ticket2);
        EXPECT_EQ(disk.synced().size(), 0u);
        disk.let_go();
        // Destruction does what is left and ends the thread.
    }
    const std::vector<int> synced = disk.synced();
    EXPECT_FALSE(disk.synced_a_closed_descriptor());
    // The first file: the hanging sync, then one for all the flushes and its release
    // asked for meanwhile. The second: one more (its flush and release joined).
    EXPECT_GE(synced.size(), 3u);
    EXPECT_LE(synced.size(), 4u) << "flush requests made while one waited were joined";
    for (int fd : synced) duplicates.insert(fd);
    for (int fd : duplicates) EXPECT_FALSE(IsOpen(fd)) << "duplicate " << fd << " left open";
}

TEST(FileFlusher, AFileThatFindsEverySlotBusyGoesWithoutSyncsAndCostsNoDescriptor) {
    test_support::TempDir dir;
    HeldDisk disk;
    audio::FileFlusher flusher(disk.sync());
    std::vector<int> files;
    std::vector<int> tickets;
    for (int i = 0; i < 9; ++i) {
        files.push_back(OpenFile(dir, "f" + std::to_string(i) + ".wav"));
        tickets.push_back(flusher.Follow(files.back()));
        if (i == 0) {
            flusher.Flush(tickets[0]);
            disk.wait_for_hanging_sync();
        }
    }
    for (int i = 0; i < 8; ++i) EXPECT_GE(tickets[i], 0) << i;
    EXPECT_EQ(tickets[8], -1);
    // A ticket of -1 is taken as no file.
    flusher.Flush(-1);
    flusher.Release(-1);
    const int probe = ::dup(files[0]);
    EXPECT_EQ(probe, files[8] + 1) << "the refused duplicate is closed again";
    ::close(probe);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ::close(files[i]);
        flusher.Release(tickets[i]);
    }
    disk.let_go();
}

// Waits (bounded) until `count` reaches `n`.
bool WaitFor(const std::atomic<int>& count, int n) {
    for (int i = 0; i < 20000 && count.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count.load() >= n;
}

TEST(FileFlusher, AFailedSyncIsKeptForItsOwnFile) {
    test_support::TempDir dir;
    std::atomic<int> syncs{0};
    audio::FileFlusher flusher([&](int) { return ++syncs == 1 ? EIO : 0; });
    const int a = OpenFile(dir, "a.wav"), b = OpenFile(dir, "b.wav");
    const int ticket_a = flusher.Follow(a), ticket_b = flusher.Follow(b);
    EXPECT_EQ(flusher.Error(ticket_a), 0);
    flusher.Flush(ticket_a);
    ASSERT_TRUE(WaitFor(syncs, 1));
    flusher.Flush(ticket_b);
    ASSERT_TRUE(WaitFor(syncs, 2));
    flusher.Flush(ticket_a);  // a later sync that works does not clear it
    ASSERT_TRUE(WaitFor(syncs, 3));
    EXPECT_EQ(flusher.Error(ticket_a), EIO);
    EXPECT_EQ(flusher.Error(ticket_b), 0);
    EXPECT_EQ(flusher.Error(-1), 0);
    ::close(a);
    ::close(b);
    flusher.Release(ticket_a);
    flusher.Release(ticket_b);
}

TEST(FileFlusher, SyncsTheRealFileThroughItsDuplicate) {
    test_support::TempDir dir;
    std::vector<int> synced;
    {
        audio::FileFlusher flusher([&](int fd) {
            synced.push_back(::fdatasync(fd));
            return synced.back();
        });
        const int fd = OpenFile(dir, "real.wav");
        ASSERT_EQ(::write(fd, "RIFF", 4), 4);
        const int ticket = flusher.Follow(fd);
        ::close(fd);
        flusher.Release(ticket);
    }
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0], 0);
}

}  // namespace
