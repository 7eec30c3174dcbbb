// The owner thread's cost per returned buffer while recording 16-bit stereo at 44100 Hz
// in buffers of 8192 frames: trigger scan, file append, split, OnRecord and re-queue,
// with the size fields refreshed every second of sound (argument 1000) and without
// (0). The card's own work (filling the buffer) is not timed. The counter
// "fraction_of_buffer" is that cost divided by the buffer's duration (8192/44100 s);
// far below 1 is what keeps the device from running out of queued buffers.
//
// BM_RecordingInRealTime records a real-time card for 30 s, with the refresh and its
// syncs and without, and gives the whole process's CPU time per recorded minute (every
// thread: the owner, the card's and the flusher's) and the input lost.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_settings.h"
#include "audio/recorder.h"
#include "audio/wave_file.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"

namespace {

constexpr std::uint16_t kFrames = 8192;
constexpr double kRate = 44100.0;

std::filesystem::path MakeTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/recorder-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// One buffer of input whose only sample that reaches the trigger level 0 is the very
// last left sample, so the trigger scan reads the whole buffer every time.
void WriteSignal(const std::string& path) {
    audio::WaveFile file(path, audio::DeriveFormat(audio::TChannels::Stereo, audio::TBPS::_16, 44100));
    std::vector<std::uint8_t> data(kFrames * 4, 0xFF);  // every sample -1
    data[(kFrames - 1) * 4] = 0;
    data[(kFrames - 1) * 4 + 1] = 0;
    file.Append(data.data(), data.size());
    file.Finish();
}

void BM_RecordedBufferHandling(benchmark::State& state) {
    const std::filesystem::path dir = MakeTempDir();
    if (dir.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    WriteSignal((dir / "signal.wav").string());
    {
        platform::sim::CardDescription card;
        card.pace = platform::sim::Pace::manual;
        card.wave_in.push_back({"In"});
        card.wave_out.push_back({});
        card.signal.kind = platform::sim::SignalKind::file;
        card.signal.path = (dir / "signal.wav").string();
        platform::sim::SimSoundSystem sound(card);
        audio::TAudio audio(sound);
        auto& rec = audio.Recorder();
        rec.SetBitsPerSample(audio::TBPS::_16);
        rec.SetChannels(audio::TChannels::Stereo);
        rec.SetSampleRate(44100);
        rec.SetNoSamples(kFrames);
        rec.SetSplitChannels(true);
        rec.SetTrigLevel(0);
        rec.SetRefreshInterval(static_cast<std::uint32_t>(state.range(0)));
        std::uint64_t reported = 0;
        audio.OnRecord = [&](audio::TAudio&, std::uint8_t* LP, std::uint8_t* RP, std::uint32_t n) {
            reported += n;
            benchmark::DoNotOptimize(LP[0] + RP[n - 1]);
        };
        rec.CreateWaveFile((dir / "take.wav").string());
        auto& loop = platform::MessageLoop::for_this_thread();
        if (!rec.Start()) {
            state.SkipWithError(audio.ErrorMessage().c_str());
            return;
        }
        loop.process_pending();

        double handled_seconds = 0;
        for (auto _ : state) {
            rec.SetTriggered(false);
            sound.advance(kFrames);  // the card fills and returns one buffer
            const auto start = std::chrono::steady_clock::now();
            while (loop.has_pending()) loop.process_pending();  // handling, then re-queue
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(spent.count());
            handled_seconds += spent.count();
        }
        rec.Stop();
        if (reported != static_cast<std::uint64_t>(state.iterations()) * kFrames * 2)
            state.SkipWithError("a buffer was not handled");
        state.counters["fraction_of_buffer"] =
            handled_seconds / (static_cast<double>(state.iterations()) * kFrames / kRate);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * 4);
    }
    std::filesystem::remove_all(dir);
}

// 2000 buffers are 64 MiB of file and about six minutes of sound.
BENCHMARK(BM_RecordedBufferHandling)
    ->ArgName("refresh_ms")
    ->Arg(audio::TRecorder::kDefaultRefreshMs)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_RecordingInRealTime(benchmark::State& state) {
    constexpr int kSeconds = 30;
    const std::filesystem::path dir = MakeTempDir();
    if (dir.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        platform::sim::CardDescription card;
        card.pace = platform::sim::Pace::realtime;
        card.wave_in.push_back({"In"});
        card.wave_out.push_back({});
        card.signal.kind = platform::sim::SignalKind::ramp;
        platform::sim::SimSoundSystem sound(card);
        const double cpu_before = ProcessCpuSeconds();
        std::uint64_t frames = 0;
        {
            // As wavrec records: its buffers, its format, its loop.
            audio::TAudio audio(sound);
            auto& rec = audio.Recorder();
            rec.SetBitsPerSample(audio::TBPS::_16);
            rec.SetChannels(audio::TChannels::Stereo);
            rec.SetSampleRate(44100);
            rec.SetRefreshInterval(static_cast<std::uint32_t>(state.range(0)));
            rec.SetMaxFrames(static_cast<std::uint64_t>(kSeconds) * 44100);
            rec.CreateWaveFile((dir / "take.wav").string());
            rec.SetTriggered(true);
            if (!rec.Start()) {
                state.SkipWithError(audio.ErrorMessage().c_str());
                return;
            }
            auto& loop = platform::MessageLoop::for_this_thread();
            platform::Message m;
            while (!rec.LimitReached() && !rec.Failed() && loop.get(m)) loop.dispatch(m);
            rec.Stop();
            frames = rec.FramesRecorded();
        }  // the flusher's last sync is in
        const double cpu = ProcessCpuSeconds() - cpu_before;
        const double minutes = static_cast<double>(frames) / 44100.0 / 60.0;
        state.counters["cpu_s_per_recorded_min"] = cpu / minutes;
        state.counters["input_lost_ms"] = static_cast<double>(sound.lost_input_frames()) * 1000.0 / 44100.0;
        state.counters["recorded_s"] = static_cast<double>(frames) / 44100.0;
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RecordingInRealTime)
    ->ArgName("refresh_ms")
    ->Arg(audio::TRecorder::kDefaultRefreshMs)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
