// The floor for ondivar's running cost: a Qt window of the main window's size that
// wakes as ondivar does while it records, and paints what ondivar's meters paint at
// most, but records, analyses and writes nothing.
//
//   ondivar_floor_window SECONDS
//
// - a thread that wakes once per block (every 100 ms, ondivar's block length) and hands
//   the block to the window thread through an eventfd, as a sound device thread does,
//   never in the same wake-up as a tick;
// - the window thread takes each block, blinks a one-LED indicator and keeps a new peak
//   for each channel, different from block to block;
// - a 25 ms timer (the meter tick) sets two 16-LED meters from those peaks, repainting
//   only the LEDs that changed, and once a second an elapsed-time display.
// It quits after SECONDS. bench/ondivar_floor.py runs it beside ondivar.
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr long kBlockNs = 100'000'000;
constexpr long kTickNs = 25'000'000;

// A row or column of LEDs; `lit` of `count` are on. Repaints only what changed.
class Leds : public QWidget {
public:
    Leds(QWidget* parent, QRect geometry, int count, bool vertical)
        : QWidget(parent), count_(count), vertical_(vertical) {
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void set_lit(int lit) {
        lit = std::clamp(lit, 0, count_);
        if (lit == lit_) return;
        update(span(std::min(lit, lit_), std::max(lit, lit_)));
        lit_ = lit;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), Qt::black);
        for (int i = 0; i < count_; ++i) {
            const QRect led = span(i, i + 1).adjusted(1, 1, -1, -1);
            if (led.intersects(event->rect())) p.fillRect(led, i < lit_ ? QColor(0, 255, 0) : QColor(0, 85, 0));
        }
    }

private:
    QRect span(int from, int to) const {
        const int length = vertical_ ? height() : width();
        const int a = from * length / count_, b = to * length / count_;
        return vertical_ ? QRect(0, height() - b, width(), b - a) : QRect(a, 0, b - a, height());
    }
    int count_;
    bool vertical_;
    int lit_ = 0;
};

// Seconds as digits on a black panel; repaints when the second changes.
class Seconds : public QWidget {
public:
    Seconds(QWidget* parent, QRect geometry) : QWidget(parent) {
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void set(int seconds) {
        if (seconds == seconds_) return;
        seconds_ = seconds;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(QColor(0, 255, 0));
        p.drawText(rect(), Qt::AlignCenter, QString::number(seconds_));
    }

private:
    int seconds_ = -1;
};

// Wakes every block time, on the clock, and posts the block by the eventfd. Its first
// block comes half a tick after the tick's start, so that a block and a tick never
// fall into one wake-up of the window thread: ondivar's blocks come from the device's
// clock, which no timer of the window keeps in step with.
class BlockThread {
public:
    explicit BlockThread(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~BlockThread() {
        quit_ = true;
        thread_.join();
    }

private:
    void run() {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        next.tv_nsec += kTickNs / 2 - kBlockNs;
        if (next.tv_nsec < 0) {
            next.tv_nsec += 1'000'000'000;
            --next.tv_sec;
        }
        while (!quit_) {
            next.tv_nsec += kBlockNs;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const std::uint64_t one = 1;
            if (::write(fd_, &one, sizeof one) < 0) return;
        }
    }
    int fd_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: ondivar_floor_window SECONDS\n");
        return 2;
    }
    QWidget window;
    window.setWindowTitle("Floor");
    window.setFixedSize(458, 456);
    Leds left(&window, QRect(96, 160, 17, 145), 16, true);
    Leds right(&window, QRect(112, 160, 17, 145), 16, true);
    Leds indicator(&window, QRect(104, 137, 17, 16), 1, false);
    Seconds elapsed(&window, QRect(24, 360, 73, 24));
    window.show();

    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return 1;
    int blocks = 0, peak_left = 0, peak_right = 0;
    QSocketNotifier blocks_in(fd, QSocketNotifier::Read);
    QObject::connect(&blocks_in, &QSocketNotifier::activated, [&] {
        std::uint64_t n = 0;
        if (::read(fd, &n, sizeof n) != sizeof n) return;
        for (; n > 0; --n, ++blocks) {
            // A peak that differs from block to block, so that every block moves the meters.
            peak_left = 6 + (blocks * 7) % 9;
            peak_right = 6 + (blocks * 5) % 9;
            if (blocks > 0) indicator.set_lit(blocks % 2);
        }
    });
    // A precise timer: a coarse one may fire early into a block's wake-up, and then the
    // floor would wake less often than ondivar does.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(static_cast<int>(kTickNs / 1'000'000));
    QObject::connect(&tick, &QTimer::timeout, [&] {
        left.set_lit(peak_left);
        right.set_lit(peak_right);
        elapsed.set(blocks / 10);
    });
    tick.start();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    BlockThread thread(fd);
    return app.exec();
}
