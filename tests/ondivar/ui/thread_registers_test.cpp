// The threads a take begins start with the upper halves of the YMM registers clear,
// whatever the window thread left in them. Qt's AVX2 fill returns with them in use,
// and a thread begun there would inherit that mark and keep it: every SSE
// conversion of the card's signal would then wait on a merge with the upper halves.
// A take begun by its start time starts from the window's timer, right after whatever
// the window last painted (a button's click repaints the button first).
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cpuid.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include "ondivar/core/time_of_day.h"
#include "ondivar/ui/main_window.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/ondivar/ui/clean_threads.h"
#include "tests/ondivar/ui/settle.h"
#include "tests/support/temp_dir.h"

namespace {

using ondivar::Control;

constexpr std::uint64_t kYmmUpperInUse = 1u << 2;  // XINUSE bit 2: the AVX state

// XGETBV with ECX=1 (which register states are in use) exists where CPUID leaf 0xD,
// sub-leaf 1 says so in EAX bit 2, and the system has turned XSAVE on.
bool can_read_in_use() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
}

std::uint64_t in_use_here() {
    std::uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (std::uint64_t(hi) << 32) | lo;
}

// Another thread's in-use states: the kernel saves its registers with XSAVE into the
// frame of a signal sent to it, whose header holds them.
std::atomic<std::uint64_t> asked_in_use{0};
std::atomic<bool> answered{false};

void tell_in_use(int, siginfo_t*, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto* area = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.fpregs);
    std::uint32_t magic = 0;
    std::uint64_t in_use = ~std::uint64_t{0};  // no XSAVE frame: counted as in use
    std::memcpy(&magic, area + 464, sizeof magic);
    if (magic == 0x46505853u) std::memcpy(&in_use, area + 512, sizeof in_use);  // FP_XSTATE_MAGIC1
    asked_in_use.store(in_use);
    answered.store(true);
}

std::optional<std::uint64_t> in_use_of(pid_t tid) {
    answered.store(false);
    if (::syscall(SYS_tgkill, ::getpid(), tid, SIGRTMAX - 2) != 0) return std::nullopt;  // it has ended
    // A thread that ends before it takes the signal never answers.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered.load()) {
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::yield();
    }
    return asked_in_use.load();
}

std::string name_of(const std::string& tid) {
    std::ifstream f("/proc/self/task/" + tid + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

// The threads of a take, by the names they give themselves.
std::vector<std::pair<std::string, pid_t>> threads_named(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, pid_t>> out;
    DIR* dir = ::opendir("/proc/self/task");
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string name = name_of(e->d_name);
        for (const std::string& n : names)
            if (name == n) out.emplace_back(name, std::stoi(e->d_name));
    }
    ::closedir(dir);
    return out;
}

class TestClock final : public ondivar::Clock {
public:
    ondivar::TimeOfDay now() const override { return time; }
    ondivar::TimeOfDay time{9, 0, 0, 0};
};

struct Rig {
    Rig() : sound(card()) {
        sound.set_thread_starter(&ondivar_ui_test::clean_threads());
        ondivar::ui::Dialogs dialogs;
        dialogs.message = [](QWidget*, const QString&, const QString&) {};
        dialogs.choose_file = [this](QWidget*, const QString&) -> std::optional<QString> {
            return QString::fromStdString(dir.file("take.wav").string());
        };
        dialogs.confirm = [](QWidget*, const QString&, const QString&) { return false; };
        form = std::make_unique<ondivar::ui::TForm1>(sound, clock, nullptr, dialogs);
        form->show();
        settle();
    }
    // The demo card in real time, with a signal whose making calls nothing that would
    // clear the registers by the way.
    static platform::sim::CardDescription card() {
        platform::sim::CardDescription c = platform::sim::demo_card();
        c.signal.kind = platform::sim::SignalKind::noise;
        return c;
    }
    void settle() { ondivar_ui_test::settle(); }
    test_support::TempDir dir;
    platform::sim::SimSoundSystem sound;
    TestClock clock;
    std::unique_ptr<ondivar::ui::TForm1> form;
};

TEST(ThreadRegisters, ATakeBegunByItsStartTimeRunsItsThreadsWithTheYmmUpperHalvesClear) {
    if (!can_read_in_use()) GTEST_SKIP() << "this CPU does not say which register states are in use";
    struct sigaction action {};
    action.sa_sigaction = tell_in_use;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ASSERT_EQ(::sigaction(SIGRTMAX - 2, &action, nullptr), 0);

    Rig rig;
    auto click = [&rig](Control c) {
        QTest::mouseClick(static_cast<QWidget*>(rig.form->control(c)), Qt::LeftButton);
        rig.settle();
    };
    click(Control::BitBtn2);    // the file
    click(Control::CheckBox2);  // start at
    click(Control::BitBtn1);    // waits for the start time
    // A second into the start time's minute.
    const double start = rig.form->display_value(Control::LEDDisplay3);
    rig.clock.time.hour = static_cast<std::uint16_t>(start);
    rig.clock.time.minute = static_cast<std::uint16_t>((start - rig.clock.time.hour) * 100 + 0.2);
    rig.clock.time.second = 1;
    ASSERT_FALSE(rig.form->logic().recording().capture_running());
    // A solid fill, as every paint of the window does, then the start-time watch's tick.
    QImage picture(256, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    if (!(in_use_here() & kYmmUpperInUse))
        GTEST_SKIP() << "Qt's fill leaves the YMM registers clear on this machine";
    rig.form->logic().recording().Timer4Timer();
    ASSERT_TRUE(rig.form->logic().recording().capture_running());
    for (int i = 0; i < 20; ++i) {  // some blocks, so that every thread of the take has run
        rig.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const std::vector<std::string> names = {"sim wave-in", "file flusher"};
    const auto threads = threads_named(names);
    EXPECT_EQ(threads.size(), names.size());
    for (const auto& [name, tid] : threads) {
        const std::optional<std::uint64_t> in_use = in_use_of(tid);
        ASSERT_TRUE(in_use) << name;
        EXPECT_EQ(*in_use & kYmmUpperInUse, 0u) << name << " runs with the YMM upper halves in use";
    }
    click(Control::BitBtn3);
    ::signal(SIGRTMAX - 2, SIG_DFL);
}

}  // namespace
