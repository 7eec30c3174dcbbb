#pragma once
// What the ALSA backend tests share: a private folder with a raw source file and a
// test configuration, a backend that offers only the test devices, and a window
// that keeps every notification it gets.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/alsa/alsa_sound_system.h"
#include "platform/message_loop.h"
#include "tests/support/alsa/alsa_test_conf.h"
#include "tests/support/temp_dir.h"

namespace alsa_tests {

// Bytes that show any shift, swap or repeat: a fixed pseudo-random sequence.
std::vector<char> pattern_bytes(std::size_t count, std::uint32_t seed = 1);

struct RigOptions {
    std::string format = "S16_LE";  // of the raw source, for the paced PCM
    unsigned channels = 2;
    unsigned rate = 44100;
    std::size_t source_bytes = 1 << 20;
    bool mixer = false;           // ctl.testmixer with a fresh state file
    std::string extra_conf;       // appended to the configuration
    std::vector<std::string> pcms = {"testsrc_file", "testsrc_paced"};
    std::vector<std::string> mixers;
};

class Rig {
public:
    explicit Rig(const RigOptions& options = {});

    platform::SoundSystem& sound() { return *sound_; }
    const std::vector<char>& source() const { return source_; }
    const test_support::TempDir& dir() const { return dir_; }
    std::string mixer_state() const;

private:
    test_support::TempDir dir_;
    std::vector<char> source_;
    std::unique_ptr<platform::SoundSystem> sound_;
};

// A hidden window that keeps the notifications posted to it.
class Inbox {
public:
    Inbox();
    platform::WindowHandle handle() const { return window_.handle(); }
    const std::vector<platform::Message>& messages() const { return messages_; }
    std::size_t count(std::uint32_t message) const;
    std::vector<platform::Message> of(std::uint32_t message) const;

private:
    std::vector<platform::Message> messages_;
    platform::HiddenWindow window_;
};

// PCM of 8, 16 or 24 bits; 32 bits are float.
platform::WaveFormat wave_format(unsigned bits, unsigned channels, unsigned rate);

// How often each thread of this process has gone to sleep (and so been woken), by
// thread id.
std::map<std::string, long> sleeps_per_thread();

// Runs a shell command with this process's environment (and so its ALSA
// configuration); returns its exit status.
int run(const std::string& command);

}  // namespace alsa_tests
