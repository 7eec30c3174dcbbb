#pragma once
// ALSA configurations made for tests: known input through the `file` plugin, a paced
// real-time source and a test mixer (see README.md in this folder).
#include <filesystem>
#include <optional>
#include <string>

namespace test_support::alsa {

// A raw file of interleaved samples in exactly this layout.
struct RawSource {
    std::filesystem::path file;
    std::string format = "S16_LE";  // an ALSA format name
    unsigned channels = 2;
    unsigned rate = 44100;
    bool loop = true;  // the paced source: start again at the end (else silence)
};

struct AlsaTestConf {
    std::optional<RawSource> source;       // gives pcm.testsrc_file and pcm.testsrc_paced
    std::filesystem::path mixer_state;     // non-empty: gives ctl.testmixer
};

// The configuration text; plugin libraries are named by absolute path.
std::string conf_text(const AlsaTestConf& conf);

// Writes conf_text(conf) to `path`; throws std::runtime_error if it cannot.
void write_conf(const std::filesystem::path& path, const AlsaTestConf& conf);

// Makes this process's alsa-lib read `path` after the system configuration: sets
// ALSA_CONFIG_PATH and drops the cached global configuration, so the next ALSA call
// loads the new one. Call it before opening any device.
void use_conf(const std::filesystem::path& path);

// Absolute paths of the built plugins.
std::string paced_plugin_path();
std::string mixer_plugin_path();

}  // namespace test_support::alsa
