#pragma once
// The window's settings kept in one settings file: the registry key of the window's
// settings, in the text of a registry export that a user can read and edit. Loaded once
// at start, written only on Save, deleted on Uninstall or when it is found damaged.
#include <filesystem>
#include <optional>
#include <string>

#include "ondivar/core/settings_record.h"
#include "ondivar/core/settings_storage.h"

namespace ondivar {

// The key path written into the file.
inline constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\Software\\Kelvaro\\Ondivar\\1.0";
// The file below the user's configuration folder.
inline constexpr const char* kSettingsRelativePath = "Kelvaro/Ondivar/1.0.reg";

// $XDG_CONFIG_HOME/Kelvaro/Ondivar/1.0.reg, or ~/.config/Kelvaro/Ondivar/1.0.reg.
std::filesystem::path DefaultSettingsFile();

// The confirmation that Uninstall asks for, with the buttons Yes and No.
inline constexpr const char* kUninstallCaption = "Uninstall";
inline constexpr const char* kUninstallText =
    "You will remove the settings file where the settings were saved.\n"
    "To uninstall simply remove the package with the package manager.";

class SettingsStore final : public SettingsStorage {
public:
    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // optionsladen's reading, with its type rules, and its checks, in which a stored
    // index must lie below its list's entry count (compared signed, so negative indexes
    // pass). A damaged file (a value missing, of the wrong type or out of range, text
    // that is not a settings file) is renamed to 1.0.reg.damaged, so that the next start
    // begins clean and the user's text is kept; load_notice() then says why and where.
    // One that cannot be read (no permission, not a regular file) is kept, and so is a
    // symbolic link whose target is missing (its disk may not be mounted yet).
    std::optional<SettingsRecord> load(const ListCounts& counts) override;
    std::string load_notice() const override { return load_notice_; }
    // Why the last load failed, naming the file; empty after a successful one.
    const std::string& last_load_failure() const { return last_load_failure_; }

    // Sichern2Click's writing, in the stored order and types. Atomic: a failure leaves
    // the previous file whole and throws std::runtime_error with a text that names the
    // file and the system's reason.
    void save(const SettingsRecord& record) override;

    // Uninstall: deletes the file and leaves its folders; a failure is ignored.
    void remove() override;

private:
    std::filesystem::path file_;
    std::string last_load_failure_;
    std::string load_notice_;
};

}  // namespace ondivar
