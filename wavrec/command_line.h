#pragma once
// What the command line asks for, and the parser that reads it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/types.h"
#include "audio/take_file.h"

namespace wavrec {

struct Settings {
    std::string file_name;
    std::uint32_t sample_rate = 44100;  // Hz, 1 to audio::kMaxSampleRate
    bool stereo = true;
    unsigned bits = 16;                 // 8, 16, 24, or 32: float
    std::int32_t device = 0;            // 0..9 a wave-in device, 10 and above the mapper
    std::uint32_t time_ms = 0;          // recording time
    // WAV; FLAC for a file name ending in ".flac" (in any case); Broadcast WAV for -bwf.
    audio::TFileType file_type = audio::TFileType::Wav;
    bool label_file = false;            // the take's markers also go to a label file
    bool loudness = false;              // a WAV take's loudness is measured and told

    bool operator==(const Settings&) const = default;
};

// What the command line asks the program to do.
struct CommandLine {
    enum class Action { record, help, version, refuse };
    Action action = Action::refuse;
    Settings settings;   // for record
    std::string fault;   // for refuse: which argument or value was wrong, one line
};

// args: the arguments after the program's own name. Refused: an unknown argument, an
// option without its value, a bad number, a sample rate outside 1 to
// audio::kMaxSampleRate, or in the end no file name, a recording time of 0, or -bwf for a
// file named .flac. Parsing
// stops at the first fault. Options may repeat; the last one wins. "--help" or
// "--version" where an option may stand asks for that and nothing else.
CommandLine read_command_line(std::span<const std::string_view> args);

// The settings of a command line that asks for a recording; nothing otherwise.
std::optional<Settings> parse_command_line(std::span<const std::string_view> args);

}  // namespace wavrec
