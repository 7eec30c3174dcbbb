// A recording that runs until the test kills it: the audio component on a real-time
// simulated card whose input is a ramp, 16-bit stereo at 44100 Hz in blocks of 16000
// frames (the ring holds 1.45 s, slack for a busy machine), into FILE with continuation
// files every MAX_DATA_BYTES, written as TYPE (wav, bwf or flac; wav when not given).
// Says "recording" once it runs. The crash tests read what a SIGKILL leaves.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/recorder.h"
#include "platform/message_loop.h"
#include "platform/sim/sim_sound_system.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE MAX_DATA_BYTES [TYPE]\n", argv[0]);
        return 2;
    }
    audio::TFileType type = audio::TFileType::Wav;
    if (argc == 4 && std::strcmp(argv[3], "bwf") == 0) type = audio::TFileType::BroadcastWav;
    if (argc == 4 && std::strcmp(argv[3], "flac") == 0) type = audio::TFileType::Flac;
    platform::sim::CardDescription card;
    card.name = "Crash test card";
    card.pace = platform::sim::Pace::realtime;
    card.signal.kind = platform::sim::SignalKind::ramp;
    card.wave_in.push_back({"In 1"});
    card.wave_out.push_back({});
    platform::sim::SimSoundSystem sound(card);
    audio::TAudio audio(sound);
    audio::TRecorder& recorder = audio.Recorder();
    recorder.SetBitsPerSample(audio::TBPS::_16);
    recorder.SetChannels(audio::TChannels::Stereo);
    recorder.SetSampleRate(44100);
    recorder.SetNoSamples(16000);
    recorder.SetMaxDataBytes(std::strtoull(argv[2], nullptr, 10));
    recorder.SetFileType(type);
    recorder.CreateWaveFile(argv[1]);
    recorder.SetTriggered(true);
    if (!recorder.Start()) {
        std::printf("%s\n", audio.ErrorMessage().c_str());
        return 1;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    platform::MessageLoop& loop = platform::MessageLoop::for_this_thread();
    platform::Message m;
    while (loop.get(m) && !recorder.Failed()) loop.dispatch(m);
    recorder.Stop();
    return 1;
}
