// The thread starter: what it begins runs, is owned and joined by the caller, and
// starts with the upper halves of the YMM registers clear however the caller's are.
#include <gtest/gtest.h>

#include <atomic>
#include <cpuid.h>
#include <cstdint>
#include <thread>

#include "platform/thread_starter.h"

namespace {

// XGETBV with ECX=1 exists where CPUID leaf 0xD, sub-leaf 1 says so in EAX bit 2; the
// AVX state is bit 2 of what it reads.
bool can_read_in_use() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
}

bool ymm_upper_in_use() {
    std::uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & (1u << 2)) != 0;
}

// What Qt's AVX2 routines leave behind: the upper halves of a YMM register written
// and not cleared.
void leave_ymm_upper_in_use() { asm volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1"); }

TEST(ThreadStarter, RunsTheBodyOnAThreadTheCallerJoins) {
    platform::ThreadStarter starter;
    std::atomic<std::thread::id> ran_on{};
    std::thread t = starter.start([&] { ran_on = std::this_thread::get_id(); });
    ASSERT_TRUE(t.joinable());
    const std::thread::id id = t.get_id();
    t.join();
    EXPECT_EQ(ran_on.load(), id);
    EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ThreadStarter, ThreadsItBeginsStartWithTheYmmUpperHalvesClearAndOnesBegunHereDoNot) {
    if (!can_read_in_use()) GTEST_SKIP() << "this CPU does not say which register states are in use";
    platform::ThreadStarter starter;  // begun while this thread's registers are clear
    struct Case {
        const char* how;
        bool through_starter;
        bool expect_in_use;
    };
    for (const Case& c : {Case{"from the starter", true, false}, Case{"from this thread", false, true}}) {
        bool in_use = false;
        leave_ymm_upper_in_use();
        std::thread t = platform::start_thread(c.through_starter ? &starter : nullptr,
                                               [&] { in_use = ymm_upper_in_use(); });
        t.join();
        EXPECT_EQ(in_use, c.expect_in_use) << c.how;
    }
    asm volatile("vzeroupper");
}

}  // namespace
