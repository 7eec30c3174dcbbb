#pragma once
// Where the window's settings are kept between runs.
#include <optional>
#include <string>

#include "ondivar/core/settings_record.h"

namespace ondivar {

class SettingsStorage {
public:
    // The entry counts of the three lists, against which the stored indexes are checked.
    struct ListCounts {
        int meters = 0;
        int volumes = 0;
        int devices = 0;
    };
    virtual ~SettingsStorage() = default;
    // The stored settings when they can be read and pass every check; otherwise nothing,
    // and stored settings found damaged are set aside (ones that cannot be read are
    // kept where they are).
    virtual std::optional<SettingsRecord> load(const ListCounts& counts) = 0;
    // What the user is to be told once about the last load (stored settings found
    // damaged: which value, and where their text was kept); empty when nothing.
    virtual std::string load_notice() const { return {}; }
    // Throws std::runtime_error with a text for the user (naming the file and the reason).
    virtual void save(const SettingsRecord& record) = 0;
    // Deletes the stored settings; one that does not exist is no error.
    virtual void remove() = 0;
};

}  // namespace ondivar
