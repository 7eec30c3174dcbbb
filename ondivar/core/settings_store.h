#pragma once
// Where the window's settings persist between runs: one settings file (the registry
// key of the window's settings, in the text of a registry export), loaded once at
// start, written only on Save, deleted on Uninstall or when a load fails.
//
// Loading gives the record or a reason; it never shows anything. Applying the record
// to the window is the window's part (see LoadedNoSamples and SetSettingsDefaults).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ondivar/core/settings_record.h"

namespace ondivar {

// The key path written into the file.
inline constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\Software\\Kelvaro\\Ondivar\\1.0";
// The file below the user's configuration folder.
inline constexpr const char* kSettingsRelativePath = "Kelvaro/Ondivar/1.0.reg";

// $XDG_CONFIG_HOME/Kelvaro/Ondivar/1.0.reg, or ~/.config/Kelvaro/Ondivar/1.0.reg.
std::filesystem::path DefaultSettingsFile();

// The entry counts of the three lists at load time; a stored index must lie below its
// count. Negative indexes pass, as the stored values are compared signed.
struct ListCounts {
    int meter = 0;   // ComboBox1
    int volume = 0;  // ComboBox3
    int device = 0;  // ComboBox2
};

struct SettingsLoad {
    std::optional<SettingsRecord> record;  // every value read and within its range
    std::string failure;                   // why not, when `record` is empty
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // optionsladen's reading and checking. Any failure (no file, a value missing, of
    // the wrong type or out of range, a damaged file) deletes the file, so that the
    // next start begins clean; the caller then applies the defaults.
    SettingsLoad Load(const ListCounts& counts) const;

    // Sichern2Click's writing, in the stored order and types. Atomic: a failure leaves
    // the previous file whole. Returns an empty string on success, else a message that
    // names the file and the system's reason, for the window to show.
    std::string Save(const SettingsRecord& record) const;

    // Uninstall: deletes the file and leaves its folders; a failure is ignored.
    void Remove() const;

private:
    std::filesystem::path file_;
};

// The values a failed load puts into the record: trigger level 800, trigger off,
// 16 bits, stereo, 44100 Hz, max8 120, max16 32000. The list indexes, the file name
// and the two modes are left as they are: the window keeps its own state for them.
void SetSettingsDefaults(SettingsRecord& record);

// The recorder's NoSamples after loading a sample rate: 2048 below 25000 Hz, 1024
// below 11000 Hz, else nothing (the component's 4096 stays).
std::optional<std::uint16_t> LoadedNoSamples(std::uint16_t samplerate);

}  // namespace ondivar
