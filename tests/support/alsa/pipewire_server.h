#pragma once
// A private PipeWire server for a test process (pipewire-up.sh and pipewire-down.sh in
// this folder), and programs run beside the test, such as a player feeding the
// server's virtual microphone.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support::alsa {

// Starts the server in `dir` and, when it answers, points this process at it: the
// variables of DIR/env are set and ALSA_CONFIG_PATH is unset, so that ALSA's
// `default` PCM and control reach the server. Stops exactly its processes when it goes.
class PipeWireServer {
public:
    explicit PipeWireServer(const std::filesystem::path& dir, unsigned rate = 44100);
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // False when PipeWire cannot start here; log() then says why.
    bool running() const { return running_; }
    std::string log() const;
    // The pipewire daemon's process id.
    pid_t daemon_pid() const;

private:
    std::filesystem::path dir_;
    bool running_ = false;
};

// A program started with this process's environment, its output into `log`; it is
// stopped (SIGTERM, then SIGKILL) and reaped when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // False when it could not be started or has already ended.
    bool running();

private:
    pid_t pid_ = -1;
};

// Runs a program to its end with this process's environment; its standard output, or
// nothing when it could not run or failed.
std::string output_of(const std::vector<std::string>& argv);

}  // namespace test_support::alsa
