// The recording path allocates nothing: between Start and Stop, many buffers go
// through the trigger test, the file append, the split, OnRecord and the re-queue with
// the global operator new counting every allocation of this process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/audio/audio_rig.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace audio_test;

TEST(RecordingPath, HandlesBuffersWithoutAnyHeapAllocation) {
    Rig rig;
    long events = 0;
    std::uint64_t bytes = 0;
    rig.audio.OnRecord = [&](audio::TAudio&, std::uint8_t*, std::uint8_t* RP, std::uint16_t n) {
        ++events;
        bytes += n;
        if (!RP) ADD_FAILURE() << "split expected";
    };
    auto& rec = rig.Rec();
    rec.SetSplitChannels(true);
    rec.CreateWaveFile(rig.File("noalloc.wav"));
    // The trigger waits for the third buffer, so the untriggered path runs too.
    rec.SetTrigLevel(600);
    rec.SetTriggered(false);
    ASSERT_TRUE(rec.Start());
    Pump();
    // Warm-up: the loop's and the card's first buffers may size their queues once.
    rig.Buffers(8);

    const long before = g_allocations.load();
    rig.Buffers(200);
    const long during = g_allocations.load() - before;

    EXPECT_TRUE(rec.Stop());
    EXPECT_EQ(during, 0) << "allocations while recording 200 buffers";
    EXPECT_EQ(events, 206);
    EXPECT_EQ(bytes, 206u * Rig::kBytes / 2);
    EXPECT_EQ(DataOf(ReadFile(rig.File("noalloc.wav"))).size(), 206u * Rig::kBytes);
}

TEST(RecordingPath, CounterSeesAnAllocation) {
    // The test above can only fail if the counter works.
    const long before = g_allocations.load();
    auto* p = new std::vector<int>(100);
    delete p;
    EXPECT_GE(g_allocations.load() - before, 2);
}

}  // namespace
