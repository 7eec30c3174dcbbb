#pragma once
// A typed key/value store that stands in for one registry key: a text file in the
// format of a registry export, so that a user can read and edit it.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Kelvaro\Ondivar\1.0]
//   "Meter"=dword:00000000
//   "Filename"="/home/me/take \"one\".wav"
//   "BPS"=hex:01
//
// The file is UTF-8 (a byte order mark in front is allowed). Names and strings escape
// `\` and `"` with a backslash, as an export does, and a line break in a string as \n
// or \r. Value names are compared without regard to ASCII case, as registry names are.
//
// Reading is strict: a file that is not UTF-8 text, a syntax error, a second key line,
// a value name given twice or a value type other than dword, string and hex fails with
// a reason that names the line. Writing is atomic: the old file stays whole until the
// new one is complete on disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Whether a string can be stored: UTF-8 text without control characters other than a
// tab or a line break.
bool is_settings_text(std::string_view s);

// One stored value: a 32-bit dword, a string, or a block of bytes ("hex").
using SettingsValue = std::variant<std::uint32_t, std::string, std::vector<std::uint8_t>>;

class SettingsFile {
public:
    SettingsFile() = default;
    explicit SettingsFile(std::string key) : key_(std::move(key)) {}

    // The key line's path, without the brackets.
    const std::string& key() const { return key_; }

    // Adds the value or replaces the one of that name; new names go last.
    void set(std::string_view name, SettingsValue value);
    // The value of that name, or null.
    const SettingsValue* find(std::string_view name) const;
    const std::vector<std::pair<std::string, SettingsValue>>& values() const { return values_; }

    // The file's text, values in the order they were first set. Fails (with the reason)
    // for a string that is not UTF-8 or holds a control character other than a tab or
    // a line break, which the reader would refuse.
    struct Text {
        std::string text;
        std::string error;  // empty on success
    };
    Text serialize() const;

    struct Parsed;
    static Parsed parse(std::string_view text);

private:
    std::string key_;
    std::vector<std::pair<std::string, SettingsValue>> values_;
};

struct SettingsFile::Parsed {
    std::optional<SettingsFile> file;
    std::string error;  // why the text was refused, when `file` is empty
};

// Files larger than this are refused unread: no settings file comes near it.
inline constexpr std::size_t kSettingsFileMaxBytes = 64 * 1024;

struct SettingsLoad {
    std::optional<SettingsFile> file;
    bool missing = false;  // there was no file at all
    // There is something at the path that could not be read (no permission, not a
    // regular file, an I/O error): nothing is known of what it holds, unlike a file that
    // was read and refused.
    bool unreadable = false;
    std::string error;     // "PATH: reason" when `file` is empty
};
SettingsLoad load_settings_file(const std::filesystem::path& path);

// Writes the file atomically: a temporary file in the same folder (hidden: a dot, the
// file's name, ".save-" and ten letters or digits), fsync, rename over the old file,
// fsync of the folder.
// Creates missing parent folders. The file gets the mode that the process's umask gives
// a new file. Temporary files of that name left by a save that was killed midway are
// removed; those of a save still running (it holds a lock on its file) are not. Returns
// an empty string on success, else "PATH: reason"; on failure the previous file is
// unchanged and no temporary file is left behind.
std::string save_settings_file(const std::filesystem::path& path, const SettingsFile& file);

// Sets a file that was read and refused aside as PATH.damaged (replacing an older one),
// so that PATH is gone and the user's text is kept. Returns an empty string and sets
// `aside` on success, else "PATH: reason".
std::string set_aside_settings_file(const std::filesystem::path& path, std::filesystem::path& aside);

// Deletes the file and leaves its folders. A missing file is no error. Returns an
// empty string on success, else "PATH: reason".
std::string delete_settings_file(const std::filesystem::path& path);

// Where a program keeps its settings file: $XDG_CONFIG_HOME/<relative>, or
// $HOME/.config/<relative> when XDG_CONFIG_HOME is unset, empty or not absolute.
// The environment is passed in, so that callers decide where it comes from.
std::filesystem::path settings_file_path(const char* xdg_config_home, const char* home,
                                         const std::filesystem::path& relative);
// The same from this process's environment (and the password database when HOME is
// unset).
std::filesystem::path settings_file_path_from_environment(const std::filesystem::path& relative);

}  // namespace platform
