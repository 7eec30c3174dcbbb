#pragma once
// One recording from start to end: the component set up as the command line asks, the
// WAV file begun, the recorder started, and the message loop run until the recording
// time, a key, a termination signal or a failure of the recorder ends it.
#include <cstdio>

#include "platform/console.h"
#include "platform/sound.h"
#include "wavrec/command_line.h"

namespace wavrec {

// The line that says the recording runs: on a terminal, and where no key can stop it.
inline constexpr const char* kRunningText = "Recorder running, press any key to stop.\n";
inline constexpr const char* kRunningWithoutKeysText =
    "Recorder running until its time is up; Ctrl-C or a signal (SIGTERM, SIGHUP) stops it sooner.\n";

// Runs on the calling thread's message loop and returns the exit code (exit_codes.h).
// Every line goes to `out`. An output file that cannot be created is thrown
// (audio::WaveFileError) before any device is opened. Termination signals end the
// recording normally from the moment this is called.
int record(const Settings& settings, platform::SoundSystem& sound,
           const platform::Console& console, std::FILE* out);

}  // namespace wavrec
