// The CPU a take costs per recorded minute in each file type: a minute of stereo, 16-bit
// at 44100 Hz and 24-bit at 96000 Hz, from a manual simulated card (a tone: FLAC has real work, unlike on the
// ramp), written through the recorder with its refresh and syncs, in buffers of 8192
// frames. Measured over the whole process (the owner, the card and the flusher), with
// the card's own work of making the samples included in every row alike; the WAV row
// is the baseline the others add to.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/audio.h"
#include "audio/recorder.h"
#include "audio/take_file.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"

namespace {

constexpr std::uint16_t kFrames = 8192;

std::filesystem::path MakeTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/file-types-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void BM_TakeMinute(benchmark::State& state) {
    const auto type = static_cast<audio::TFileType>(state.range(0));
    const std::uint32_t rate = static_cast<std::uint32_t>(state.range(1));
    const bool wide = rate > 48000;
    state.SetLabel(std::string(audio::FileTypeName(type)) + (wide ? ", 24" : ", 16") + "-bit stereo, " +
                   std::to_string(rate) + " Hz");
    const std::filesystem::path dir = MakeTempDir();
    if (dir.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    platform::sim::CardDescription card;
    card.pace = platform::sim::Pace::manual;
    card.wave_in.push_back({"In"});
    card.wave_out.push_back({});
    card.signal.kind = platform::sim::SignalKind::tone;
    platform::sim::SimSoundSystem sound(card);
    audio::TAudio audio(sound);
    auto& rec = audio.Recorder();
    rec.SetBitsPerSample(wide ? audio::TBPS::_24 : audio::TBPS::_16);
    rec.SetChannels(audio::TChannels::Stereo);
    rec.SetSampleRate(rate);
    rec.SetNoSamples(kFrames);
    rec.SetFileType(type);
    auto& loop = platform::MessageLoop::for_this_thread();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        rec.CreateWaveFile((dir / "take").string());
        rec.SetTriggered(true);
        if (!rec.Start()) {
            state.SkipWithError(audio.ErrorMessage().c_str());
            break;
        }
        for (std::uint64_t done = 0; done < std::uint64_t{rate} * 60; done += kFrames) {
            sound.advance(kFrames);
            while (loop.has_pending()) loop.process_pending();
        }
        rec.Stop();
        bytes = std::filesystem::file_size(dir / "take");
    }
    state.counters["file_MB_per_minute"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove_all(dir);
}

}  // namespace

// Each iteration is one recorded minute: the CPU time per iteration is the answer.
BENCHMARK(BM_TakeMinute)
    ->ArgsProduct({{0, 1, 2}, {44100, 96000}})
    ->ArgNames({"type", "rate"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
