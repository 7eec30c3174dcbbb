// What the meter tick costs on screen: the two level meters and the elapsed-time
// display painted afresh into an image, as one frame of the 40 a second that the
// window draws while a capture runs. cpu_per_second is that frame rate's cost, in
// seconds of CPU per second.
#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "ondivar/ui/led_display.h"
#include "ondivar/ui/led_meter.h"

namespace {

using ondivar::ui::LedDisplay;
using ondivar::ui::LedMeter;

constexpr int kFramesPerSecond = 40;

void cpu_per_second(benchmark::State& state) {
    state.counters["cpu_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) / kFramesPerSecond,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The next value of each widget in frame `frame`: new LEDs and new digits every time.
void step(LedMeter& meter, int frame) { meter.setPosition(frame % 17); }
void step(LedDisplay& display, int frame) { display.setValue(frame / 60 % 100 + frame % 60 / 100.0); }

// Every LED of both meters and every digit of the display repainted in each frame,
// with new positions and a new time, so nothing is cached.
void BM_MetersAndDisplayFrame(benchmark::State& state) {
    LedMeter left, right;
    left.resize(left.sizeHint());
    right.resize(right.sizeHint());
    LedDisplay display;
    display.resize(display.sizeHint());
    QImage target(200, 150, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        step(left, frame);
        step(right, frame * 7);
        step(display, frame);
        left.render(&target, QPoint(0, 0));
        right.render(&target, QPoint(20, 0));
        display.render(&target, QPoint(40, 0));
        ++frame;
    }
    cpu_per_second(state);
}
BENCHMARK(BM_MetersAndDisplayFrame);

// One widget alone, for comparing them.
template <typename Widget>
void BM_OneWidgetFrame(benchmark::State& state) {
    Widget widget;
    widget.resize(widget.sizeHint());
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        step(widget, frame++);
        widget.render(&target);
    }
    cpu_per_second(state);
}
BENCHMARK(BM_OneWidgetFrame<LedMeter>);
BENCHMARK(BM_OneWidgetFrame<LedDisplay>);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
