#include "wavrec/command_line.h"

#include "wavrec/whole_number.h"

namespace wavrec {

namespace {

// The value options keep only the low bits of what they read; products wrap in 32 bits.
std::uint32_t low_32_bits(std::int64_t v) { return static_cast<std::uint32_t>(v); }

std::uint32_t rate_of(std::uint32_t v) { return v <= audio::kMaxSampleRate ? v : v & 0xFFFFu; }

bool apply_value(std::string_view option, std::string_view value, Settings& s) {
    if (option == "-f") {
        s.file_name = std::string(value);
        return true;
    }
    const int bits = option == "-r" ? 32 : 64;
    const auto number = parse_whole_number(value, bits);
    if (!number) return false;
    if (option == "-r") s.sample_rate = rate_of(low_32_bits(*number));
    else if (option == "-d") s.device = static_cast<std::int32_t>(low_32_bits(*number));
    else if (option == "-t") s.time_ms = low_32_bits(*number) * 1000u;
    else if (option == "-i") s.time_ms = low_32_bits(*number);
    else if (option == "-u") s.time_ms = low_32_bits(*number) * 60000u;
    return true;
}

bool takes_value(std::string_view a) {
    return a == "-f" || a == "-d" || a == "-r" || a == "-t" || a == "-i" || a == "-u";
}

}  // namespace

std::optional<Settings> parse_command_line(std::span<const std::string_view> args) {
    Settings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "-m") s.stereo = false;
        else if (a == "-s") s.stereo = true;
        else if (a == "-8") s.bits = 8;
        else if (a == "-16") s.bits = 16;
        else if (a == "-24") s.bits = 24;
        else if (a == "-float") s.bits = 32;
        else if (a == "-l") s.label_file = true;
        else if (takes_value(a)) {
            if (i + 1 == args.size()) return std::nullopt;
            if (!apply_value(a, args[++i], s)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (s.file_name.empty() || s.sample_rate == 0 || s.time_ms == 0) return std::nullopt;
    return s;
}

}  // namespace wavrec
