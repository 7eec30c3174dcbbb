/*
 * Turns the argument list into one action, with the settings for a recording or the fault for a
 * refusal. The arguments are walked once from left to right, and each option writes its result
 * straight into the settings, so a later one overwrites an earlier one. Checks that involve
 * several options wait until the loop is over, because options may come in any order.
 */
#include "wavrec/command_line.h"

#include "audio/types.h"
#include "wavrec/whole_number.h"

namespace wavrec {

namespace {

// The value options keep only the low bits of what they read; products wrap in 32 bits.
std::uint32_t low_32_bits(std::int64_t v) { return static_cast<std::uint32_t>(v); }

// Applies the option's value; returns the fault, or empty.
std::string apply_value(std::string_view option, std::string_view value, Settings& s) {
    // The file name leaves before the number parsing, so it may be any text.
    if (option == "-f") {
        s.file_name = std::string(value);
        return {};
    }
    // A rate too large for 32 bits is thus refused as no whole number. The other values are read
    // in 64 bits and then wrap: "-t 4294968" makes 4294968000, which leaves 704 ms.
    const int bits = option == "-r" ? 32 : 64;
    const auto number = parse_whole_number(value, bits);
    const std::string given = std::string(option) + " \"" + std::string(value) + "\"";
    if (!number) return given + " is not a whole number";
    if (option == "-r") {
        // The format holds no other rate: one that wrapped would record at another.
        if (*number < 1 || *number > std::int64_t{audio::kMaxSampleRate})
            return given + ": the sample rate must be 1 to " + std::to_string(audio::kMaxSampleRate) + " Hz";
        s.sample_rate = static_cast<std::uint32_t>(*number);
    }
    else if (option == "-d") s.device = static_cast<std::int32_t>(low_32_bits(*number));
    else if (option == "-t") s.time_ms = low_32_bits(*number) * 1000u;
    else if (option == "-i") s.time_ms = low_32_bits(*number);
    else if (option == "-u") s.time_ms = low_32_bits(*number) * 60000u;
    return {};
}

// The length test comes first because size() - 5 would wrap for a shorter name. Only A to Z are
// folded, so the result doesn't depend on the locale.
bool names_flac(std::string_view name) {
    if (name.size() < 5) return false;
    std::string_view ext = name.substr(name.size() - 5);
    const char* flac = ".flac";
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
        if (c != flac[i]) return false;
    }
    return true;
}

// Must agree with apply_value: an option listed here without a branch there would have its number
// read and then dropped without a fault.
bool takes_value(std::string_view a) {
    return a == "-f" || a == "-d" || a == "-r" || a == "-t" || a == "-i" || a == "-u";
}

CommandLine refuse(std::string fault) { return {CommandLine::Action::refuse, {}, std::move(fault)}; }

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> args) {
    Settings s;
    bool bwf = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--help") return {CommandLine::Action::help, {}, {}};
        if (a == "--version") return {CommandLine::Action::version, {}, {}};
        if (a == "-m") s.stereo = false;
        else if (a == "-s") s.stereo = true;
        else if (a == "-8") s.bits = 8;
        else if (a == "-16") s.bits = 16;
        else if (a == "-24") s.bits = 24;
        else if (a == "-float") s.bits = 32;
        else if (a == "-bwf") bwf = true;
        else if (a == "-l") s.label_file = true;
        else if (a == "-loudness") s.loudness = true;
        else if (takes_value(a)) {
            if (i + 1 == args.size()) return refuse(std::string(a) + " needs a value");
            // Stepping `i` here consumes the value, so it is never taken for an option: "-f
            // --help" names a file "--help".
            if (std::string fault = apply_value(a, args[++i], s); !fault.empty()) return refuse(std::move(fault));
        } else {
            return refuse("\"" + std::string(a) + "\" is not an option");
        }
    }
    // The empty fault makes main print the usage text alone.
    if (args.empty()) return refuse({});
    if (s.file_name.empty()) return refuse("no file name (-f filename)");
    // A product that wrapped to 0 is refused here too, such as "-i 4294967296".
    if (s.time_ms == 0) return refuse("no recording time (-t, -i or -u, not 0)");
    if (names_flac(s.file_name)) {
        if (bwf) return refuse("-bwf with a file named .flac: a take is one type");
        s.file_type = audio::TFileType::Flac;
    } else if (bwf) {
        s.file_type = audio::TFileType::BroadcastWav;
    }
    return {CommandLine::Action::record, s, {}};
}

std::optional<Settings> parse_command_line(std::span<const std::string_view> args) {
    const CommandLine c = read_command_line(args);
    if (c.action != CommandLine::Action::record) return std::nullopt;
    return c.settings;
}

}  // namespace wavrec
