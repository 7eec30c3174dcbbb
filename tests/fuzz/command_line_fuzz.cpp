// libFuzzer: wavrec's command line against a small model of its rules written apart
// from the parser. The input is the argument list, arguments separated by NUL bytes.
// Any difference in acceptance or in a setting is a finding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/types.h"
#include "wavrec/command_line.h"

namespace {

// A whole number: blanks, a sign, then decimal digits or hexadecimal ones after "$" or
// "0x"; nothing else, and within the signed range of `bits`. Accumulated wide and
// judged at the end.
std::optional<__int128> ModelNumber(std::string_view t, int bits) {
    // Only leading spaces are skipped; a tab or a trailing space fails later as a non-digit.
    std::size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    int sign = 1;
    if (t[i] == '-' || t[i] == '+') sign = t[i++] == '-' ? -1 : 1;
    int base = 10;
    // The sign comes before the prefix, so "-$10" is -16. `i` may equal the size here, where
    // substr gives an empty view and does not throw.
    if (t.substr(i, 1) == "$") base = 16, i += 1;
    else if (t.substr(i, 2) == "0x") base = 16, i += 2;
    // Refuses a sign or a prefix with no digits after it.
    if (i == t.size()) return std::nullopt;
    __int128 v = 0;
    bool huge = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        // Checked before multiplying: from at most 2^80, one more digit stays near 2^84, well
        // inside the 127 value bits.
        if (v > (__int128(1) << 80)) huge = true;  // far beyond any range; keep scanning
        else v = v * base + d;
    }
    if (huge) return std::nullopt;
    // The sign goes on before the range check because the range is lopsided: with 32 bits
    // -2147483648 passes and 2147483648 does not.
    v *= sign;
    const __int128 lo = -(__int128(1) << (bits - 1));
    const __int128 hi = (__int128(1) << (bits - 1)) - 1;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Returns nothing when the arguments are refused. Options apply from left to right, so a repeated
// one overrides the earlier, and -t, -i and -u all set the same time.
std::optional<wavrec::Settings> Model(const std::vector<std::string_view>& args) {
    wavrec::Settings s;
    bool bwf = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--help" || a == "--version") return std::nullopt;
        // Held back until the end, because the file name that decides whether it is allowed may
        // come later.
        if (a == "-bwf") { bwf = true; continue; }
        if (a == "-m" || a == "-s") { s.stereo = a == "-s"; continue; }
        if (a == "-8" || a == "-16" || a == "-24" || a == "-float") {
            s.bits = a == "-8" ? 8 : a == "-16" ? 16 : a == "-24" ? 24 : 32;
            continue;
        }
        if (a == "-l") { s.label_file = true; continue; }
        if (a == "-loudness") { s.loudness = true; continue; }
        const bool valued = a == "-f" || a == "-r" || a == "-d" || a == "-t" || a == "-i" || a == "-u";
        // Refuses unknown options as well as a valued option that stands last.
        if (!valued || i + 1 >= args.size()) return std::nullopt;
        // The next argument is taken whatever it looks like, so "-f --help" names a file called
        // --help.
        const std::string_view v = args[++i];
        if (a == "-f") { s.file_name = std::string(v); continue; }
        const auto n = ModelNumber(v, a == "-r" ? 32 : 64);
        if (!n) return std::nullopt;
        // Keeps the low 32 bits in two's complement: for -d, both -1 and 4294967295 give device
        // -1. The sample rate is judged on the full number instead.
        const std::uint32_t low = std::uint32_t(std::uint64_t(*n) & 0xFFFFFFFFu);
        if (a == "-r" && (*n < 1 || *n > audio::kMaxSampleRate)) return std::nullopt;
        if (a == "-r") s.sample_rate = std::uint32_t(*n);
        if (a == "-d") s.device = std::int32_t(low);
        // Seconds to milliseconds, wrapped at 32 bits: 4294968 seconds make 4294968000, which
        // leaves 704. The product is formed in 64 bits, where it cannot overflow.
        if (a == "-t") s.time_ms = std::uint32_t(std::uint64_t(low) * 1000 % (1ull << 32));
        if (a == "-i") s.time_ms = low;
        if (a == "-u") s.time_ms = std::uint32_t(std::uint64_t(low) * 60000 % (1ull << 32));
    }
    // Judged on the final values, so a zero time can be replaced by a later option, and a time
    // that wrapped to zero is refused.
    if (s.file_name.empty() || s.sample_rate == 0 || s.time_ms == 0) return std::nullopt;
    // Works on a copy, so the stored name keeps its case. A name of just ".flac" counts too.
    std::string tail = s.file_name.size() >= 5 ? s.file_name.substr(s.file_name.size() - 5) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".flac") {
        if (bwf) return std::nullopt;
        s.file_type = audio::TFileType::Flac;
    } else if (bwf) {
        s.file_type = audio::TFileType::BroadcastWav;
    }
    return s;
}

// The abort is what makes libFuzzer keep the input as a finding.
[[noreturn]] void Differ(const char* what) {
    std::fprintf(stderr, "command line: parser and model differ: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    // `<=` lets a trailing NUL produce a last empty argument: "-l" and a NUL give "-l" and "".
    // Splitting stops at 64 arguments and the rest of the input is ignored.
    for (std::size_t start = 0; start <= input.size() && args.size() < 64;) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    // The loop makes one empty argument from empty input; clearing it tests a command line with no
    // arguments.
    if (size == 0) args.clear();
    const auto got = wavrec::parse_command_line(args);
    const auto want = Model(args);
    // Acceptance is compared first, so past the next line both results hold settings and can be
    // dereferenced.
    if (got.has_value() != want.has_value()) Differ(got ? "accepted, model refuses" : "refused, model accepts");
    if (!got) return 0;
    if (got->file_name != want->file_name) Differ("file name");
    if (got->sample_rate != want->sample_rate) Differ("sample rate");
    if (got->stereo != want->stereo) Differ("channels");
    if (got->bits != want->bits) Differ("bits");
    if (got->device != want->device) Differ("device");
    if (got->time_ms != want->time_ms) Differ("recording time");
    if (got->label_file != want->label_file) Differ("label file");
    if (got->file_type != want->file_type) Differ("file type");
    return 0;
}
