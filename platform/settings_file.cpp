/*
 * Stores one key with named values (text, 32-bit number or bytes) as registry-style text and reads
 * it back under the same rules. Loading reads a bounded regular file and hands the text to the
 * parser, which builds a SettingsFile or names the first bad line. Saving serializes first, then
 * writes a locked temporary file in the target's folder, syncs it, renames it over the target and
 * syncs the folder, so a reader finds the old content or the new, never half of one. Errors travel
 * as strings, where empty means success. Concurrent saves share no memory; they coordinate through
 * file locks and names alone.
 */
#include "platform/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform {
namespace {

// Written as the first line by serialize() and compared exactly by parse(), so a change here makes
// files saved earlier unreadable.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string errno_text(int error) { return std::generic_category().message(error); }

// Folds only ASCII letters and ignores the locale: "Volume" equals "VOLUME", while names that
// differ in the case of an accented letter stay distinct. set(), find() and the duplicate check in
// parse() all rest on this.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Offset of the first byte that makes `text` something other than UTF-8 text (a
// control character other than tab, line feed and carriage return counts), or npos.
std::size_t first_non_text_byte(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // A zero byte is refused here as well, so text that passes can't be cut short by C
            // string handling.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return i;
            ++i;
            continue;
        }
        // len is the length of the whole sequence and cp gathers its code point, starting from the
        // payload bits of the first byte. For E2 82 AC, cp goes 0x02, 0x82, 0x20AC.
        std::size_t len;
        std::uint32_t cp;
        // The ranges leave out C0 and C1, which could only begin an overlong form, and F5 upwards,
        // which would pass the end of Unicode. That is why the later overlong test needs no case
        // for two bytes.
        if (c >= 0xc2 && c <= 0xdf) { len = 2; cp = c & 0x1f; }
        else if (c >= 0xe0 && c <= 0xef) { len = 3; cp = c & 0x0f; }
        else if (c >= 0xf0 && c <= 0xf4) { len = 4; cp = c & 0x07; }
        else return i;
        // A sequence cut off by the end of the text is reported at its first byte, and the loop
        // below never reads past the end.
        if (i + len > n) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return i;
        i += len;
    }
    return std::string_view::npos;
}

// The inverse of take_quoted(): whatever is escaped here must be known there. Line breaks have to
// be escaped because parse() splits the text into lines before it looks at quotes. A tab passes
// through unchanged.
void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    out += '"';
}

// Returns -1 for anything that isn't a hex digit; callers test for that before they use the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A key path is written between brackets on one line, so it holds neither.
bool valid_key(std::string_view key) {
    return !key.empty() && key.find_first_of("[]\n\r") == std::string_view::npos;
}

// True for an empty string too, since nothing other than a space or tab is found in it.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// Reads a quoted string at the front of `s` (which starts with the quote) and leaves
// `s` after the closing quote. Returns the error, or empty.
std::string take_quoted(std::string_view& s, std::string& out) {
    out.clear();
    // Starts at 1 to step over the opening quote. From "a"=dword:1 this yields a and leaves
    // =dword:1 in `s`; on an error `s` is left unchanged.
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return {};
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the very last character escapes nothing, so it ends the loop and counts
        // as a missing closing quote.
        if (++i == s.size()) break;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return std::string("unknown escape \"\\") + s[i] + "\"";
        }
    }
    return "a quoted text has no closing quote";
}

// Parses what follows "Name"= (line continuations already joined).
std::string parse_value(std::string_view s, SettingsValue& value) {
    // The prefix alone picks the type. `value` is assigned only once the whole text has been
    // accepted, so a failed parse leaves it untouched.
    if (s.starts_with('"')) {
        std::string text;
        if (auto error = take_quoted(s, text); !error.empty()) return error;
        if (!blank(s)) return "text after the closing quote";
        value = std::move(text);
        return {};
    }
    if (s.starts_with("dword:")) {
        s.remove_prefix(6);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        // Eight digits are exactly 32 bits, so the shift below can't lose any. Shorter forms are
        // accepted: 1f gives 1, then 1 * 16 + 15 = 31.
        if (s.empty() || s.size() > 8) return "a dword needs 1 to 8 hex digits";
        std::uint32_t v = 0;
        for (char c : s) {
            int d = hex_digit(c);
            if (d < 0) return "a dword needs 1 to 8 hex digits";
            v = (v << 4) | std::uint32_t(d);
        }
        value = v;
        return {};
    }
    if (s.starts_with("hex:")) {
        s.remove_prefix(4);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        std::vector<std::uint8_t> bytes;
        // Each round takes two digits and then either the end or a comma with something after it.
        // So 01,ff gives the bytes 1 and 255, 01, is refused for its trailing comma, and nothing
        // at all gives an empty byte list, which is what serialize() writes for one.
        while (!s.empty()) {
            int hi = s.size() >= 2 ? hex_digit(s[0]) : -1;
            int lo = s.size() >= 2 ? hex_digit(s[1]) : -1;
            if (hi < 0 || lo < 0) return "hex bytes are two hex digits each, separated by commas";
            bytes.push_back(std::uint8_t(hi * 16 + lo));
            s.remove_prefix(2);
            if (s.empty()) break;
            if (s[0] != ',' || s.size() == 1)
                return "hex bytes are two hex digits each, separated by commas";
            s.remove_prefix(1);
        }
        value = std::move(bytes);
        return {};
    }
    if (s.starts_with('-')) return "deleting a value is not supported here";
    // The type is what precedes the colon, or the whole rest when there is none; the message shows
    // at most 20 bytes of it so that a long line doesn't flood it.
    std::string_view type = s.substr(0, s.find(':'));
    return "unknown value type \"" + std::string(type.substr(0, 20)) + "\"";
}

// A rename changes the folder, not the file, so the folder needs its own sync before the new name
// is sure to survive a power loss.
std::string sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    // Some file systems cannot sync a folder (EINVAL); the rename stands all the same.
    int rc = ::fsync(fd);
    // Kept before close(), which may set errno itself.
    int error = errno;
    ::close(fd);
    return (rc != 0 && error != EINVAL) ? errno_text(error) : std::string();
}

// A save's temporary file is hidden and named after the file, ".save-" and ten of
// these: a name no person gives a file of their own ("1.0.reg.backup" is one a person
// does give), so that only what a save made is ever taken for its leftover.
constexpr std::string_view kTempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTempInfix = ".save-";
constexpr std::size_t kTempSuffix = 10;

// For a.reg this gives .a.reg.save- and create_temporary() adds the random letters. Creation and
// cleanup both build the prefix here, so they can't drift apart.
std::string temporary_prefix(std::string_view file) {
    std::string prefix = ".";
    prefix += file;
    prefix += kTempInfix;
    return prefix;
}

bool is_temporary_of(std::string_view name, std::string_view file) {
    const std::string prefix = temporary_prefix(file);
    // The length is compared first, so the substr() is in range and exactly ten letters are
    // checked. For a.reg the prefix has 12 characters and a match has 22.
    return name.size() == prefix.size() + kTempSuffix && name.starts_with(prefix) &&
           name.substr(prefix.size()).find_first_not_of(kTempLetters) == std::string_view::npos;
}

// A save holds a lock on its temporary file until the file has its final name, so one
// that can be locked was left by a save that was killed midway: nothing will ever use
// it. Any failure here leaves the file as it is.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view file) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    // On success the stream owns `dir`: closedir() at the end closes both, and only the failure
    // path closes the descriptor itself.
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_of(entry->d_name, file)) continue;
        // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps a FIFO of that name from hanging
        // the save.
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        // The name must still be the file that was locked, not a new save's.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

// Creates a temporary file of a new name beside `path`, locked, with the mode that the
// umask gives a new file (mkstemp's would always be 0600). Returns its descriptor and
// sets `temp`, or returns -1 with errno set.
int create_temporary(const std::filesystem::path& folder, std::string_view file, std::string& temp) {
    // An interrupted getrandom(), a name already in use and a file removed before its lock each
    // use up one attempt, so the loop always ends.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTempSuffix];
        ssize_t got = ::getrandom(random, sizeof random, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof random)) return -1;
        std::string name = temporary_prefix(file);
        for (unsigned char r : random) name += kTempLetters[r % kTempLetters.size()];
        temp = (folder / name).string();
        // O_EXCL makes the creation fail if the name exists, so a file of another save is never
        // opened and overwritten.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // Another save may have taken it for a stale one in the moment before the lock
        // (it is gone then): take another name.
        struct stat st {};
        // Waits if a cleanup holds the lock just then. A link count of 0 means that cleanup has
        // unlinked the file: writing would still work, but the later rename would find no such
        // name.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    // Set explicitly, since the last failed attempt may have left another value or none, and the
    // caller turns errno into its message.
    errno = EEXIST;
    return -1;
}

}  // namespace

bool is_settings_text(std::string_view s) { return first_non_text_byte(s) == std::string_view::npos; }

// A match in any ASCII case keeps its place and the spelling it was first given; only the value
// changes. New names go to the end, so files keep their order. Nothing is validated until
// serialize().
void SettingsFile::set(std::string_view name, SettingsValue value) {
    for (auto& [n, v] : values_) {
        if (same_name(n, name)) {
            v = std::move(value);
            return;
        }
    }
    values_.emplace_back(std::string(name), std::move(value));
}

// The pointer leads into this object's own values, so use it before changing or destroying the
// object. Null means the name is absent.
const SettingsValue* SettingsFile::find(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (same_name(n, name)) return &v;
    return nullptr;
}

// Returns either the full text or an error with empty text. It refuses what parse() would refuse,
// such as an empty name or control characters, so that a save can't produce a file the next load
// rejects.
SettingsFile::Text SettingsFile::serialize() const {
    auto check = [](std::string_view what, std::string_view s) -> std::string {
        if (first_non_text_byte(s) != std::string_view::npos)
            return std::string(what) + " is not UTF-8 text without control characters";
        return {};
    };
    if (auto error = check("the key", key_); !error.empty()) return {{}, error};
    if (!valid_key(key_)) return {{}, "the key is empty or holds a bracket or a line break"};
    Text out;
    out.text.reserve(256);
    out.text += kHeader;
    out.text += "\n\n[";
    out.text += key_;
    out.text += "]\n";
    for (const auto& [name, value] : values_) {
        if (auto error = check("the name \"" + name + "\"", name); !error.empty()) return {{}, error};
        if (name.empty()) return {{}, "a value has an empty name"};
        append_quoted(out.text, name);
        out.text += '=';
        if (const auto* dword = std::get_if<std::uint32_t>(&value)) {
            char buf[16];
            // Always eight digits, so 255 becomes dword:000000ff.
            std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(*dword));
            out.text += buf;
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            if (auto error = check("the value \"" + name + "\"", *text); !error.empty())
                return {{}, error};
            append_quoted(out.text, *text);
        } else {
            out.text += "hex:";
            const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                char buf[4];
                // The comma goes before every byte but the first, so none trails: 1 and 255 become
                // hex:01,ff. The whole value stays on one line, however long.
                std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(bytes[i]));
                out.text += buf;
            }
        }
        out.text += '\n';
    }
    out.text += '\n';
    return out;
}

SettingsFile::Parsed SettingsFile::parse(std::string_view text) {
    // Some editors put a byte order mark in front of UTF-8; it says nothing here.
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    // Checked over the whole text before splitting, so messages may quote parts of it and offsets
    // count from after a byte order mark.
    if (auto bad = first_non_text_byte(text); bad != std::string_view::npos)
        return {std::nullopt, "not a text file (byte " + std::to_string(bad) + ")"};

    std::vector<std::string_view> lines;
    // The lines are views into `text`, not copies. A final line feed adds no empty line, because
    // `start` is then equal to the size and the loop ends.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Accepts files with CRLF line ends as well; only one carriage return is removed.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    // Takes an index that counts from 0 and reports it counted from 1, as editors show it.
    auto fail = [](std::size_t line, const std::string& why) {
        return Parsed{std::nullopt, "line " + std::to_string(line + 1) + ": " + why};
    };
    if (lines.empty() || lines[0] != kHeader)
        return {std::nullopt, "line 1: the first line is not \"" + std::string(kHeader) + "\""};

    std::optional<SettingsFile> file;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A comment needs its semicolon in the first column, and it must take the whole line.
        if (blank(line) || line.starts_with(';')) continue;
        if (line.starts_with('[')) {
            while (line.back() == ' ' || line.back() == '\t') line.remove_suffix(1);
            if (file) return fail(i, "a second key line");
            // Taken before the closing bracket is checked. For a lone [ the length wraps around to
            // a huge number, which substr() cuts to the end, giving an empty path that is refused
            // below. The path is kept as written, with no unescaping, just as serialize() writes
            // it.
            const std::string_view path = line.substr(1, line.size() - 2);
            if (!line.ends_with(']') || !valid_key(path))
                return fail(i, "a key line is [path], the path without brackets or line breaks");
            file.emplace(std::string(path));
            continue;
        }
        if (!file) return fail(i, "a value before the key line");
        if (line.starts_with('@')) return fail(i, "a default value (@) is not supported here");
        if (!line.starts_with('"')) return fail(i, "a value line starts with its quoted name");
        // Remembered because a continued value moves `i` on; errors then still name the line where
        // the value starts.
        const std::size_t first = i;
        std::string name;
        if (auto error = take_quoted(line, name); !error.empty()) return fail(first, error);
        if (name.empty()) return fail(first, "a value has an empty name");
        if (!line.starts_with('=')) return fail(first, "no = after the name \"" + name + "\"");
        line.remove_prefix(1);
        // A long hex value goes on over lines that end in a backslash.
        std::string joined;
        if (line.starts_with("hex:")) {
            while (line.ends_with('\\') && i + 1 < lines.size()) {
                joined.append(line.substr(0, line.size() - 1));
                line = lines[++i];
                line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            }
            // `joined` is empty unless a continuation was read, since the first piece holds at
            // least the hex: prefix. `line` then becomes a view of it, so `joined` must outlive
            // the parse_value() call.
            if (!joined.empty()) {
                joined.append(line);
                line = joined;
            }
        }
        // Compares without ASCII case, so "A" and "a" in one file are an error. That makes the
        // direct append below equivalent to set().
        if (file->find(name)) return fail(first, "the value \"" + name + "\" is given twice");
        SettingsValue value;
        if (auto error = parse_value(line, value); !error.empty())
            return fail(first, "\"" + name + "\": " + error);
        file->values_.emplace_back(std::move(name), std::move(value));
    }
    if (!file) return {std::nullopt, "no key line"};
    return {std::move(file), {}};
}

// The flags tell the cases apart: `missing` when there is no such file, `unreadable` when it
// couldn't be opened or read or isn't a regular file. With an error and neither flag set, the
// content itself was refused.
SettingsLoad load_settings_file(const std::filesystem::path& path) {
    SettingsLoad out;
    auto failed = [&](const std::string& why) {
        out.error = path.string() + ": " + why;
        return out;
    };
    // Non-blocking, so that a FIFO put in its place cannot hang the start.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.missing = errno == ENOENT;
        out.unreadable = !out.missing;
        return failed(errno_text(errno));
    }
    struct stat st {};
    std::string text;
    std::string error;
    // Asked of the open descriptor rather than the path, so the file that is checked is the one
    // that is read.
    if (::fstat(fd, &st) != 0) {
        error = errno_text(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else {
        // One byte over the limit is enough to tell a file that is too large from one that just
        // fits, without reading the rest.
        text.resize(kSettingsFileMaxBytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno_text(errno);
                break;
            }
            if (n == 0) break;
            got += std::size_t(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (!error.empty()) {
        out.unreadable = true;
        return failed(error);
    }
    if (text.size() > kSettingsFileMaxBytes) return failed("too large for a settings file");
    auto parsed = SettingsFile::parse(text);
    if (!parsed.file) return failed(parsed.error);
    out.file = std::move(parsed.file);
    return out;
}

std::string save_settings_file(const std::filesystem::path& path, const SettingsFile& file) {
    auto failed = [&](const std::string& why) { return path.string() + ": " + why; };
    // Done before anything on disk is touched, so settings that can't be written leave the
    // existing file as it was.
    auto text = file.serialize();
    if (!text.error.empty()) return failed(text.error);

    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent path; the working folder is named explicitly because an empty
    // path can't be created or opened.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return failed("cannot create the folder " + folder.string() + ": " + ec.message());

    const std::string name = path.filename().string();
    remove_stale_temporaries(folder, name);
    std::string temp;
    const int fd = create_temporary(folder, name, temp);
    if (fd < 0) return failed(errno_text(errno));

    std::string error;
    // write() may take only part of the data, so it goes on from where the last call stopped.
    for (std::size_t done = 0; done < text.text.size();) {
        ssize_t n = ::write(fd, text.text.data() + done, text.text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno_text(errno);
            break;
        }
        done += std::size_t(n);
    }
    // Must come before the rename: otherwise a crash could leave the final name on a file whose
    // data never reached the disk.
    if (error.empty() && ::fsync(fd) != 0) error = errno_text(errno);
    // Renamed while still open, so that its lock keeps other saves off it until then.
    // What close could still report, fsync has reported already.
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = errno_text(errno);
    if (!error.empty()) ::unlink(temp.c_str());
    ::close(fd);
    if (!error.empty()) return failed(error);
    // The new file is already in place here, so this error, unlike the ones above, doesn't mean
    // that the old settings are still there.
    if (auto sync_error = sync_folder(folder); !sync_error.empty())
        return failed("saved, but the folder could not be synced: " + sync_error);
    return {};
}

std::string set_aside_settings_file(const std::filesystem::path& path, std::filesystem::path& aside) {
    std::filesystem::path to = path;
    // += appends to the name itself, so a.reg becomes a.reg.damaged in the same folder. An earlier
    // file of that name is replaced by the rename, and `aside` is set only on success.
    to += ".damaged";
    if (::rename(path.c_str(), to.c_str()) != 0) return path.string() + ": " + errno_text(errno);
    aside = std::move(to);
    return {};
}

std::string delete_settings_file(const std::filesystem::path& path) {
    // A file that is already gone counts as deleted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return path.string() + ": " + errno_text(errno);
    return {};
}

std::filesystem::path settings_file_path(const char* xdg_config_home, const char* home,
                                         const std::filesystem::path& relative) {
    // A relative or empty XDG_CONFIG_HOME is ignored, as the result would depend on the working
    // folder. With /x and a/b.reg the result is /x/a/b.reg; with only a home of /h it is
    // /h/.config/a/b.reg.
    if (xdg_config_home && xdg_config_home[0] == '/') return std::filesystem::path(xdg_config_home) / relative;
    // Without any home the file goes below the working folder rather than below "/".
    std::filesystem::path base = (home && *home) ? std::filesystem::path(home) : std::filesystem::path();
    return base / ".config" / relative;
}

std::filesystem::path settings_file_path_from_environment(const std::filesystem::path& relative) {
    const char* home = std::getenv("HOME");
    std::string from_passwd;
    if (!home || !*home) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            from_passwd = found->pw_dir;
        // Points into `from_passwd`, which therefore has to live until the call below returns. If
        // the lookup found nothing it is an empty string, which settings_file_path() treats as no
        // home.
        home = from_passwd.c_str();
    }
    return settings_file_path(std::getenv("XDG_CONFIG_HOME"), home, relative);
}

}  // namespace platform
