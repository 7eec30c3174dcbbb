// Reading a card file: plain `key = value` lines in sections (see docs/sim-card.md).
// The whole file is read and checked before a CardDescription is returned, so that
// nothing starts on a half-read card.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/fault_table.h"
#include "platform/sim/sim_sound_system.h"
#include "platform/sim/wav_signal.h"

namespace platform::sim {

namespace {

// Upper bound for the wave_in, wave_out and mixers keys. Each count drives a loop that builds one
// description per device, so an unbounded number would turn a typing error into a huge allocation.
// Zero is allowed and gives a card without that kind of device.
constexpr std::uint64_t max_devices = 64;
// Far more than any card needs; it stops an endless input (a device, a pipe that never
// ends) from being read for ever.
constexpr std::size_t max_card_file_bytes = 1 << 20;

// The whole text of the card file, or CardFileError "FILE: cannot be read: why".
std::string read_card_text(const std::string& path) {
    // Builds the exception but leaves the throw to the caller, so that errors found while the file
    // is open can wait until the descriptor is closed.
    auto cannot = [&](const std::string& why) {
        return CardFileError(path + ": cannot be read: " + why);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannot(std::strerror(errno));
    std::string text;
    int err = 0;
    struct stat st {};
    // A directory can be opened read-only, so it is caught here. The error is kept in `err`
    // instead of thrown, because the descriptor must be closed first.
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    char chunk[4096];
    // The limit is tested before each read, so the text can overshoot it by at most one chunk. A
    // file of exactly 1048576 bytes goes round once more and finds its end; one byte more stops
    // the loop and is refused below.
    while (!err && text.size() <= max_card_file_bytes) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before any data arrives; that is no fault of the file, so
        // the read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) err = errno;
        if (r <= 0) break;
        text.append(chunk, std::size_t(r));
    }
    ::close(fd);
    if (err) throw cannot(std::strerror(err));
    if (text.size() > max_card_file_bytes)
        throw cannot("larger than " + std::to_string(max_card_file_bytes >> 20) + " MiB");
    return text;
}

// Returns a copy, so the result may outlive the text behind the view. Text of blanks only gives an
// empty string. The casts matter because isspace is undefined for a negative char, which a byte of
// UTF-8 text can be.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// The pieces between the separators, with a last empty one after a trailing separator;
// none for an empty text. (String streams would pull a locale into every program that
// links the simulated card, wavrec included.)
std::vector<std::string_view> pieces(std::string_view s, char sep) {
    // The views point into the caller's text, which must stay alive and unchanged while they are
    // used. With ',' as separator, "a,b," gives "a", "b" and "".
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    for (std::size_t from = 0;;) {
        const std::size_t to = s.find(sep, from);
        // Without a further separator `to` is npos and the length is huge; substr cuts it down to
        // the rest of the text.
        out.push_back(s.substr(from, to - from));
        if (to == std::string_view::npos) return out;
        from = to + 1;
    }
}

// Trims each piece but keeps the empty ones, so that parse_controls can report a stray comma
// instead of skipping it.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    for (std::string_view part : pieces(s, sep)) parts.push_back(trim(part));
    return parts;
}

// Splits at runs of blanks, so no word is ever empty; "mixer   0" gives "mixer" and "0", and blank
// text gives no words.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i == s.size()) return out;
        const std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        out.emplace_back(s.substr(start, i - start));
    }
}

// A decimal number, or hexadecimal with 0x when `hex` is allowed.
std::optional<std::uint64_t> number(const std::string& s, bool hex = false) {
    std::uint64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    int base = 10;
    // At least one digit must follow the prefix. A bare "0x", or "0x10" where hex is not allowed,
    // is read as decimal and refused at the x.
    if (hex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        b += 2;
        base = 16;
    }
    if (b == e) return std::nullopt;
    auto [p, ec] = std::from_chars(b, e, v, base);
    // from_chars reports a value beyond 64 bits through `ec`. The test of `p` refuses trailing
    // characters such as the x of "12x". Signs and leading blanks are refused as well, as
    // from_chars does not skip them.
    if (ec != std::errc{} || p != e) return std::nullopt;
    return v;
}

// Where a value came from, for messages.
struct Where {
    // Borrowed, not owned: the path string must outlive the Where.
    const std::string* file;
    int line;
};

// Being noreturn, it can stand at the end of a function that returns a value, as in parse_bool and
// parse_signal.
[[noreturn]] void fail(const Where& w, const std::string& what) {
    throw CardFileError(*w.file + ":" + std::to_string(w.line) + ": " + what);
}

// An ordinary section fills `keys`, where a repeated key is an error. [fail] fills `fail_lines`
// instead, because one operation may be listed several times and the order is kept. The map sorts
// by name, which is why each value carries its line number.
struct Section {
    std::string title;  // as written between the brackets, trimmed
    int line = 0;
    std::map<std::string, std::pair<std::string, int>> keys;  // key -> value, line
    std::vector<std::pair<std::string, int>> fail_lines;      // [fail]: "op = code" lines
};

// The check against `max` comes before any narrowing: callers that cast the result to 32 bits pass
// a limit that fits. The limit in the message is decimal even where hex input is accepted.
std::uint64_t parse_number(const Where& w, const std::string& key, const std::string& v,
                           std::uint64_t max, bool hex = false) {
    const auto n = number(v, hex);
    if (!n || *n > max)
        fail(w, key + ": expected a number from 0 to " + std::to_string(max) + ", got '" + v + "'");
    return *n;
}

// The spellings are matched exactly, so "Yes" is refused.
bool parse_bool(const Where& w, const std::string& key, const std::string& v) {
    if (v == "yes" || v == "true" || v == "1") return true;
    if (v == "no" || v == "false" || v == "0") return false;
    fail(w, key + ": expected yes or no, got '" + v + "'");
}

// Names are looked up in the table for the line's side, so "speakers" is valid only for a
// destination and "microphone" only for a source. A number, decimal or hex, is taken as it is if
// it fits 32 bits, without a check against either table.
std::uint32_t parse_type(const Where& w, const std::string& v, bool destination) {
    static const std::map<std::string, std::uint32_t> dst = {
        {"undefined", MIXERLINE_COMPONENTTYPE_DST_UNDEFINED},
        {"speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
        {"wavein", MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
    };
    static const std::map<std::string, std::uint32_t> src = {
        {"undefined", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
        {"digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
        {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {"cd", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
        {"waveout", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
        {"auxiliary", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
    };
    const auto& table = destination ? dst : src;
    if (auto it = table.find(v); it != table.end()) return it->second;
    if (auto n = number(v, true); n && *n <= 0xFFFFFFFFu) return std::uint32_t(*n);
    std::string names;
    for (const auto& [k, t] : table) names += (names.empty() ? "" : ", ") + k;
    fail(w, std::string("type: expected a number or one of ") + names + ", got '" + v + "'");
}

// Each comma-separated item becomes one control, in the order written. "volume 40000, mute 1,
// meter" gives a volume with both sides at 40000, a mute that is on, and a meter. An empty value
// means no controls, but a trailing comma leaves an empty item and fails.
std::vector<ControlDesc> parse_controls(const Where& w, const std::string& v) {
    std::vector<ControlDesc> out;
    if (v.empty()) return out;
    for (const std::string& item : split(v, ',')) {
        const auto ws = words(item);
        if (ws.empty()) fail(w, "controls: empty item in '" + v + "'");
        ControlDesc c;
        // Reads word `i` of the item; the callers check ws.size() first, so the index is valid.
        auto arg = [&](std::size_t i, std::uint64_t max) {
            return std::uint32_t(parse_number(w, "controls: " + ws[0], ws[i], max));
        };
        // The word count is part of each test, so surplus arguments, as in "meter 5", end in the
        // error branch.
        if (ws[0] == "volume" && ws.size() <= 3) {
            c.kind = ControlKind::volume;
            // A missing level means full volume, and a missing right level copies the left:
            // "volume" gives 65535/65535, "volume 100" gives 100/100.
            c.left = ws.size() > 1 ? arg(1, 65535) : 65535;
            c.right = ws.size() > 2 ? arg(2, 65535) : c.left;
        } else if (ws[0] == "mute" && ws.size() <= 2) {
            c.kind = ControlKind::mute;
            // The mute state is kept in `left`, 1 for on, the same field that holds a volume's
            // left level.
            c.left = ws.size() > 1 ? arg(1, 1) : 0;
        } else if (ws[0] == "meter" && ws.size() == 1) {
            c.kind = ControlKind::meter;
        } else {
            fail(w, "controls: expected 'volume [LEFT [RIGHT]]', 'mute [0|1]' or 'meter', got '" +
                        item + "'");
        }
        out.push_back(c);
    }
    return out;
}

// Starts from a fresh Signal and sets only the kind, plus the path for a file; the caller has to
// carry over any other field it wants to keep.
Signal parse_signal(const Where& w, const std::string& v, const std::filesystem::path& folder) {
    static const std::map<std::string, SignalKind> kinds = {
        {"silence", SignalKind::silence}, {"tone", SignalKind::tone},
        {"noise", SignalKind::noise},     {"bursts", SignalKind::bursts},
        {"ramp", SignalKind::ramp},
    };
    Signal s;
    if (auto it = kinds.find(v); it != kinds.end()) {
        s.kind = it->second;
        return s;
    }
    // A bare "file:" is 5 characters long and falls through to the error at the end.
    if (v.rfind("file:", 0) == 0 && v.size() > 5) {
        // System calls take a path as a C string, which ends at the first NUL, so the name opened
        // would differ from the one written.
        if (v.find('\0') != std::string::npos) fail(w, "signal: the file name holds a NUL byte");
        std::filesystem::path p(v.substr(5));
        // Relative names start at the card file's folder, not at the working directory:
        // "file:take.wav" in /cards/a.card means /cards/take.wav. If the card path has no folder
        // part, `folder` is empty and the name stays relative.
        if (p.is_relative()) p = folder / p;
        s.kind = SignalKind::file;
        s.path = p.string();
        try {
            // The loaded samples are dropped; the call only proves that the file can be read now,
            // so that a bad one is reported with its line in the card file. Only the path is kept.
            WavSignal::load(s.path);
        } catch (const WavSignalError& e) {
            fail(w, std::string("signal: ") + e.what());
        }
        return s;
    }
    fail(w, "signal: expected silence, tone, noise, bursts, ramp or file:PATH, got '" + v + "'");
}

// Reads the lines into sections; checks the syntax of every line.
std::vector<Section> read_sections(const std::string& text, const std::string& path) {
    std::vector<std::string_view> lines = pieces(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's end
    std::vector<Section> sections;
    std::set<std::string> titles;
    int n = 0;
    for (std::string_view raw : lines) {
        ++n;
        const Where w{&path, n};
        // A copy that may be cut and trimmed. It hides the parameter of the same name, into which
        // the views in `lines` still point.
        std::string text(raw);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // A '#' at the start of a line, or after a blank, begins a comment.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "name = Take#2" keeps its '#', while "name = Take #2" becomes "Take". There is no
            // quoting or escape to keep a '#' after a blank.
            if (text[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
                text.resize(i);
                break;
            }
        }
        text = trim(text);
        // Blank and comment lines are skipped only after `n` was raised, so reported line numbers
        // match the file.
        if (text.empty()) continue;
        // Tested before the search for '=', so a line that starts with '[' is never taken for a
        // key.
        if (text.front() == '[') {
            // This also refuses a lone "[", so at least two characters are left when the brackets
            // are cut off below.
            if (text.back() != ']') fail(w, "expected ']' at the end of a section line");
            Section s;
            s.title = trim(std::string_view(text).substr(1, text.size() - 2));
            // Joins the title's words with single blanks, so that "[ mixer  0 ]" and "[mixer 0]"
            // count as the same section and later comparisons with "card" or "fail" need no
            // trimming.
            const std::string canonical = [&] {
                std::string c;
                for (const auto& word : words(s.title)) c += (c.empty() ? "" : " ") + word;
                return c;
            }();
            s.title = canonical;
            s.line = n;
            if (!titles.insert(s.title).second) fail(w, "section [" + s.title + "] appears twice");
            sections.push_back(std::move(s));
            continue;
        }
        // Only the first '=' separates, so a value may contain more of them, as in "signal =
        // file:a=b.wav". The value may also be empty; the key may not.
        const auto eq = text.find('=');
        if (eq == std::string::npos) fail(w, "expected 'key = value' or '[section]'");
        const std::string key = trim(std::string_view(text).substr(0, eq));
        const std::string value = trim(std::string_view(text).substr(eq + 1));
        if (key.empty()) fail(w, "missing key before '='");
        if (sections.empty()) fail(w, "'" + key + "' outside of any section");
        Section& s = sections.back();
        if (s.title == "fail") {
            // Joined again without blanks around '=', the form that parse_fault takes apart.
            s.fail_lines.push_back({key + "=" + value, n});
            continue;
        }
        // emplace leaves an existing entry alone and returns false, which is how a repeated key is
        // noticed.
        if (!s.keys.emplace(key, std::make_pair(value, n)).second)
            fail(w, "key '" + key + "' appears twice in [" + s.title + "]");
    }
    return sections;
}

// A section's keys in the order of their lines, so that the first mistake is reported first.
std::vector<std::pair<std::string, std::pair<std::string, int>>> in_line_order(const Section& s) {
    // The map is sorted by key name, so its entries are copied out and sorted by line. A line
    // holds one key at most, so no two entries tie.
    std::vector<std::pair<std::string, std::pair<std::string, int>>> keys(s.keys.begin(), s.keys.end());
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
    return keys;
}

// The title's words: "mixer 0 destination 1" -> {"mixer","0","destination","1"}.
struct Title {
    // The first word, except that a longer mixer title becomes "destination" or "source", after
    // the innermost part it names.
    std::string kind;
    std::vector<std::uint64_t> index;  // the numbers after kind / destination / source
};

// Checks only the shape of the title and that its numbers are decimal; parse_card_file compares
// them with the device counts. "mixer 0 destination 1 source 2" gives kind "source" and index {0,
// 1, 2}. Surplus words, as in "card 1", give nullopt.
std::optional<Title> parse_title(const std::string& t) {
    const auto ws = words(t);
    if (ws.empty()) return std::nullopt;
    Title title{ws[0], {}};
    const bool plain = ws.size() == 1 && (ws[0] == "card" || ws[0] == "fail");
    if (plain) return title;
    // Gives nullopt for a word that is absent or not a number, so the conditions below can test it
    // before they dereference it.
    auto idx = [&](std::size_t i) { return i < ws.size() ? number(ws[i]) : std::nullopt; };
    if ((ws[0] == "wave_in" || ws[0] == "wave_out" || ws[0] == "mixer") && ws.size() == 2 && idx(1)) {
        title.index = {*idx(1)};
        return title;
    }
    if (ws[0] == "mixer" && ws.size() == 4 && ws[2] == "destination" && idx(1) && idx(3)) {
        title.kind = "destination";
        title.index = {*idx(1), *idx(3)};
        return title;
    }
    if (ws[0] == "mixer" && ws.size() == 6 && ws[2] == "destination" && ws[4] == "source" &&
        idx(1) && idx(3) && idx(5)) {
        title.kind = "source";
        title.index = {*idx(1), *idx(3), *idx(5)};
        return title;
    }
    return std::nullopt;
}

// Runs before any value of the section is parsed, so an unknown key is reported ahead of a bad
// value on an earlier line. Because of it, the else-if chains that follow need no branch for other
// keys. A key added to such a chain must be added to its allowed set too.
void check_keys(const std::string& path, const Section& s, const std::set<std::string>& allowed) {
    for (const auto& [key, v] : in_line_order(s))
        if (!allowed.count(key)) {
            std::string list;
            for (const auto& k : allowed) list += (list.empty() ? "" : ", ") + k;
            fail(Where{&path, v.second},
                 "unknown key '" + key + "' in [" + s.title + "] (known: " + list + ")");
        }
}

// Destination and source sections take the same keys; `destination` picks only the default type
// and the table of type names. Keys that are not given leave the defaults of LineDesc.
LineDesc parse_line(const std::string& path, const Section& s, bool destination) {
    check_keys(path, s, {"name", "type", "channels", "controls", "fail_line_info", "fail_controls"});
    LineDesc line;
    line.component_type = destination ? MIXERLINE_COMPONENTTYPE_DST_UNDEFINED
                                      : MIXERLINE_COMPONENTTYPE_SRC_LINE;
    for (const auto& [key, entry] : in_line_order(s)) {
        const Where w{&path, entry.second};
        const std::string& v = entry.first;
        if (key == "name") line.name = v;
        else if (key == "type") line.component_type = parse_type(w, v, destination);
        else if (key == "channels") {
            const auto n = number(v);
            if (!n || (*n != 1 && *n != 2)) fail(w, "channels: expected 1 or 2, got '" + v + "'");
            line.channels = std::uint32_t(*n);
        } else if (key == "controls") line.controls = parse_controls(w, v);
        else if (key == "fail_line_info") line.fail_line_info = parse_bool(w, key, v);
        else if (key == "fail_controls") line.fail_controls = parse_bool(w, key, v);
    }
    return line;
}

// Takes "operation=value" as read_sections joined it, so there is always an '='. "waveInOpen=4@3"
// gives code 4 from the third call on; without '@' from_call keeps its default.
Fault parse_fault(const Where& w, const std::string& text) {
    const auto eq = text.find('=');
    const std::string op = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    // Checked against the names in the fault table, with exact case, so a misspelt operation stops
    // the load instead of never taking effect.
    if (!op_from_name(op)) fail(w, "unknown operation '" + op + "'");
    Fault f;
    f.operation = op;
    const auto at = value.find('@');
    // Without an '@', `at` is npos and substr takes the whole value.
    const std::string code = trim(value.substr(0, at));
    const auto c = number(code);
    // Code 0 is MMSYSERR_NOERROR, that is success, so it cannot stand for a fault.
    if (!c || *c == 0 || *c > 0xFFFFFFFFu)
        fail(w, op + ": expected CODE or CODE@N with a decimal code above 0, got '" + value + "'");
    f.code = MMRESULT(*c);
    if (at != std::string::npos) {
        const std::string from = trim(value.substr(at + 1));
        const auto n = number(from);
        if (!n || *n == 0) fail(w, op + ": expected a call number from 1 after '@', got '" + from + "'");
        f.from_call = *n;
    }
    return f;
}

}  // namespace

// The path serves three ends: opening the file, naming it in messages and finding relative signal
// files.
CardDescription load_card_file(const std::string& path) {
    return parse_card_file(read_card_text(path), path);
}

// Works in passes: split the text into sections, read [card], create the devices with default
// names, apply the other sections, then assemble the mixers. Sections may therefore come in any
// order. The first error throws CardFileError, so no partly filled card is returned.
CardDescription parse_card_file(const std::string& text, const std::string& path) {
    const std::vector<Section> sections = read_sections(text, path);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();

    CardDescription card;
    // The counts that hold when [card] is absent or leaves them out; even an empty text describes
    // one device of each kind.
    std::uint64_t wave_in = 1, wave_out = 1, mixers = 1;

    // [card] first: the counts decide which other sections are valid.
    for (const Section& s : sections) {
        if (s.title != "card") continue;
        check_keys(path, s, {"name", "wave_in", "wave_out", "mixers", "pace", "signal", "ramp_start"});
        for (const auto& [key, entry] : in_line_order(s)) {
            const Where w{&path, entry.second};
            const std::string& v = entry.first;
            if (key == "name") card.name = v;
            else if (key == "wave_in") wave_in = parse_number(w, key, v, max_devices);
            else if (key == "wave_out") wave_out = parse_number(w, key, v, max_devices);
            else if (key == "mixers") mixers = parse_number(w, key, v, max_devices);
            else if (key == "pace") {
                if (v == "realtime") card.pace = Pace::realtime;
                else if (v == "fast") card.pace = Pace::fast;
                else fail(w, "pace: expected realtime or fast, got '" + v + "'");
            } else if (key == "signal") {
                // parse_signal returns a fresh Signal, which would wipe a ramp_start given on an
                // earlier line. Saving it makes the order of the two keys irrelevant.
                const std::uint64_t start = card.signal.ramp_start;
                card.signal = parse_signal(w, v, folder);
                card.signal.ramp_start = start;
            } else if (key == "ramp_start") {
                card.signal.ramp_start = parse_number(w, key, v, UINT64_MAX);
            }
        }
    }

    // Default names count from 1 but sections count from 0, so [wave_in 0] describes "Sim In 1".
    for (std::uint64_t i = 0; i < wave_in; ++i) card.wave_in.push_back({"Sim In " + std::to_string(i + 1)});
    for (std::uint64_t i = 0; i < wave_out; ++i) {
        WaveOutDesc d;
        d.name = "Sim Out " + std::to_string(i + 1);
        card.wave_out.push_back(d);
    }
    // Names are held apart because the mixers are built last, once it is known which of them have
    // lines of their own.
    std::vector<std::string> mixer_names;
    for (std::uint64_t i = 0; i < mixers; ++i) mixer_names.push_back("Sim Mixer " + std::to_string(i + 1));

    // Described lines per mixer: destination index -> (line, sources by index).
    struct DescribedDest {
        // Stays empty while only source sections have named this destination, since a source may
        // come before its destination in the file.
        std::optional<LineDesc> line;
        int line_no = 0;
        std::map<std::uint64_t, std::pair<LineDesc, int>> sources;
    };
    // Maps keep the numbers sorted and take any index without filling the gaps, so numbering can
    // be checked after all sections are read.
    std::vector<std::map<std::uint64_t, DescribedDest>> described(mixers);

    for (const Section& s : sections) {
        const Where w{&path, s.line};
        if (s.title == "card") continue;
        const auto title = parse_title(s.title);
        if (!title) fail(w, "unknown section [" + s.title + "]");
        if (title->kind == "fail") {
            if (!s.keys.empty()) fail(w, "[fail] holds only OPERATION = CODE lines");
            for (const auto& [text, n] : s.fail_lines) card.faults.push_back(parse_fault(Where{&path, n}, text));
            continue;
        }
        // Must run before the index is used on a vector. With wave_in = 2, the indexes 0 and 1
        // pass and 2 is refused; with a count of 0 every index is.
        auto out_of_range = [&](const char* what, std::uint64_t i, std::uint64_t count, const char* key) {
            if (i >= count)
                fail(w, std::string("no ") + what + " " + std::to_string(i) + ": the card has " +
                            key + " = " + std::to_string(count));
        };
        if (title->kind == "wave_in") {
            out_of_range("wave-in device", title->index[0], wave_in, "wave_in");
            check_keys(path, s, {"name", "formats"});
            WaveInDesc& d = card.wave_in[title->index[0]];
            for (const auto& [key, entry] : in_line_order(s)) {
                const Where kw{&path, entry.second};
                if (key == "name") d.name = entry.first;
                else if (key == "formats") d.formats = std::uint32_t(parse_number(kw, key, entry.first, 0xFFFFFFFFu, true));
            }
        } else if (title->kind == "wave_out") {
            out_of_range("wave-out device", title->index[0], wave_out, "wave_out");
            check_keys(path, s, {"name", "formats", "support", "volume", "volume_sticks"});
            WaveOutDesc& d = card.wave_out[title->index[0]];
            for (const auto& [key, entry] : in_line_order(s)) {
                const Where kw{&path, entry.second};
                const std::string& v = entry.first;
                if (key == "name") d.name = v;
                else if (key == "formats") d.formats = std::uint32_t(parse_number(kw, key, v, 0xFFFFFFFFu, true));
                else if (key == "support") d.support = std::uint32_t(parse_number(kw, key, v, 0xFFFFFFFFu, true));
                else if (key == "volume") d.volume = std::uint32_t(parse_number(kw, key, v, 0xFFFFFFFFu, true));
                else if (key == "volume_sticks") d.volume_sticks = parse_bool(kw, key, v);
            }
        } else if (title->kind == "mixer") {
            out_of_range("mixer", title->index[0], mixers, "mixers");
            check_keys(path, s, {"name"});
            if (auto it = s.keys.find("name"); it != s.keys.end())
                mixer_names[title->index[0]] = it->second.first;
        } else if (title->kind == "destination") {
            out_of_range("mixer", title->index[0], mixers, "mixers");
            // operator[] creates the entry if no source section has done so yet; otherwise the
            // sources already stored there are kept.
            DescribedDest& d = described[title->index[0]][title->index[1]];
            d.line = parse_line(path, s, true);
            d.line_no = s.line;
        } else if (title->kind == "source") {
            out_of_range("mixer", title->index[0], mixers, "mixers");
            described[title->index[0]][title->index[1]].sources[title->index[2]] = {parse_line(path, s, false), s.line};
        }
    }

    for (std::uint64_t m = 0; m < mixers; ++m) {
        // A mixer without described lines gets the demo card's lines, under its own name if a
        // [mixer N] section gave one. A single destination or source section is enough to replace
        // all of them.
        if (described[m].empty()) {
            card.mixers.push_back(demo_mixer(mixer_names[m]));
            continue;
        }
        MixerDesc mixer;
        mixer.name = mixer_names[m];
        std::uint64_t expect_d = 0;
        for (auto& [d, dest] : described[m]) {
            // Such an entry was created by a source section, so `sources` is not empty and begin()
            // can be dereferenced.
            if (!dest.line) {
                fail(Where{&path, dest.sources.begin()->second.second},
                     "source of destination " + std::to_string(d) + " of mixer " + std::to_string(m) +
                         " without a [mixer " + std::to_string(m) + " destination " + std::to_string(d) + "] section");
            }
            // The map runs in ascending order, so the first mismatch shows the gap: with
            // destinations 0 and 2, d is 2 while 1 is expected, and 1 is reported missing.
            if (d != expect_d)
                fail(Where{&path, dest.line_no}, "destinations of mixer " + std::to_string(m) +
                                                     " must be numbered from 0 without gaps; " +
                                                     std::to_string(expect_d) + " is missing");
            ++expect_d;
            LineDesc line = *dest.line;
            std::uint64_t expect_s = 0;
            for (auto& [s, src] : dest.sources) {
                if (s != expect_s)
                    fail(Where{&path, src.second}, "sources of destination " + std::to_string(d) +
                                                       " must be numbered from 0 without gaps; " +
                                                       std::to_string(expect_s) + " is missing");
                ++expect_s;
                // Appending in ascending order without gaps makes the position in the vector equal
                // to the number in the section title.
                line.sources.push_back(src.first);
            }
            mixer.destinations.push_back(std::move(line));
        }
        card.mixers.push_back(std::move(mixer));
    }
    return card;
}

}  // namespace platform::sim
