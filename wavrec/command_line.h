#pragma once
// What the command line asks for, and the parser that reads it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/types.h"

namespace wavrec {

struct Settings {
    std::string file_name;
    std::uint32_t sample_rate = 44100;  // Hz
    bool stereo = true;
    unsigned bits = 16;                 // 8, 16, 24, or 32: float
    std::int32_t device = 0;            // 0..9 a wave-in device, 10 and above the mapper
    std::uint32_t time_ms = 0;          // recording time
    bool label_file = false;            // the take's markers also go to a label file

    bool operator==(const Settings&) const = default;
};

// args: the arguments after the program's own name. Nothing when the command line is
// not accepted: an unknown argument, an option without its value, a bad number, or in
// the end no file name, a sample rate of 0 or a recording time of 0. A rate above
// kMaxSampleRate keeps only its low 16 bits, as every rate once did. Parsing stops at
// the first fault. Options may repeat; the last one wins.
std::optional<Settings> parse_command_line(std::span<const std::string_view> args);

}  // namespace wavrec
