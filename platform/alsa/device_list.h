#pragma once
// Which PCMs and controls this system offers as wave devices and mixers.
#include <string>
#include <vector>

namespace platform::alsa {

// One choosable sound device. Wave-in device k and wave-out device k are the same
// entry wherever the entry has both directions.
struct PcmDevice {
    std::string product_name;  // at most 31 characters
    std::string capture_pcm;   // empty: no capture
    std::string playback_pcm;  // empty: no playback
    std::string control;       // control device holding its playback volume; empty: none
};

struct MixerEntry {
    std::string product_name;  // at most 31 characters
    std::string control;       // the name given to snd_mixer_attach / snd_hctl_open
};

struct DeviceLists {
    std::vector<PcmDevice> wave_in;
    std::vector<PcmDevice> wave_out;
    std::vector<MixerEntry> mixers;
};

struct DeviceChoice {
    // PCM names offered before everything else, in both directions (for test PCMs).
    std::vector<std::string> extra_pcms;
    // Control names offered before the default control and the cards.
    std::vector<std::string> extra_mixers;
    bool cards = true;  // the hardware cards, through plughw
    bool hints = true;  // the PCMs the ALSA configuration advertises
    bool default_mixer = true;
};

// Reads the cards and the configuration's hints. Extra PCMs come first, then the
// cards, then the advertised PCMs ("null", per-card aliases and duplicates left out);
// entries with both directions are numbered before one-direction entries so that
// the numbers of wave-in and wave-out devices agree.
DeviceLists list_devices(const DeviceChoice& choice);

// Adds the configuration's hints to lists read without them, each where list_devices
// would have put it. Reading the hints loads a private copy of the whole ALSA
// configuration, which costs more than a short recording; lists read without them
// already number their first entries_before_hints() devices as the complete lists do.
void add_hinted_devices(DeviceLists& lists, const std::vector<std::string>& extra_pcms);
std::size_t entries_before_hints(const DeviceLists& lists);

// "a,b,c" -> {"a","b","c"}; empty parts are dropped.
std::vector<std::string> split_names(const char* text);

// At most 31 characters, as device names are handed out.
std::string product_name(const std::string& name);

}  // namespace platform::alsa
