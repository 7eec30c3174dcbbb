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

// Every LED of both meters and every digit of the display repainted in each frame,
// with new positions and a new time, so nothing is cached.
void BM_MetersAndDisplayFrame(benchmark::State& state) {
    LedMeter left, right;
    left.resize(17, 145);
    right.resize(17, 145);
    LedDisplay display;
    display.resize(73, 24);
    QImage target(200, 150, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        left.setPosition(frame % 17);
        right.setPosition((frame * 7) % 17);
        display.setValue(frame / 60 % 100 + frame % 60 / 100.0);
        left.render(&target, QPoint(0, 0));
        right.render(&target, QPoint(20, 0));
        display.render(&target, QPoint(40, 0));
        ++frame;
    }
    cpu_per_second(state);
}
BENCHMARK(BM_MetersAndDisplayFrame);

// One meter alone, for comparing the widgets.
void BM_MeterFrame(benchmark::State& state) {
    LedMeter meter;
    meter.resize(17, 145);
    QImage target(17, 145, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        meter.setPosition(frame++ % 17);
        meter.render(&target);
    }
    cpu_per_second(state);
}
BENCHMARK(BM_MeterFrame);

void BM_DisplayFrame(benchmark::State& state) {
    LedDisplay display;
    display.resize(73, 24);
    QImage target(73, 24, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        display.setValue(frame++ % 6000 / 100.0);
        display.render(&target);
    }
    cpu_per_second(state);
}
BENCHMARK(BM_DisplayFrame);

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
