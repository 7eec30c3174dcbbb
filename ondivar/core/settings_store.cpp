#include "ondivar/core/settings_store.h"

#include <bit>
#include <stdexcept>
#include <variant>
#include <vector>

#include "ondivar/core/record_settings.h"
#include "platform/settings_file.h"

namespace ondivar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the stored values into a record, in optionsladen's order and with its type
// rules. Returns the first failure, or empty.
std::string ReadValues(const platform::SettingsFile& file, SettingsRecord& r) {
    auto dword = [&](const char* name, std::int32_t& field) -> std::string {
        const auto* v = file.find(name);
        if (!v) return std::string("\"") + name + "\" is missing";
        const auto* d = std::get_if<std::uint32_t>(v);
        if (!d) return std::string("\"") + name + "\" is not a dword";
        field = std::bit_cast<std::int32_t>(*d);
        return {};
    };
    // A missing block leaves its field as it was; a shorter one fills its low bytes.
    auto block = [&](const char* name, auto& field) -> std::string {
        const auto* v = file.find(name);
        if (!v) return {};
        const auto* b = std::get_if<Bytes>(v);
        if (!b) return std::string("\"") + name + "\" is not binary";
        if (b->size() > sizeof field) return std::string("\"") + name + "\" is longer than its field";
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < b->size(); ++i) value |= std::uint32_t((*b)[i]) << (8 * i);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return {};
    };
    // A value that older files do not have: missing, it keeps its default.
    auto optional_dword = [&](const char* name, std::int32_t& field) -> std::string {
        if (!file.find(name)) return {};
        return dword(name, field);
    };
    auto filename = [&]() -> std::string {
        const auto* v = file.find("Filename");
        if (!v) {
            r.Filename.clear();
            return {};
        }
        const auto* s = std::get_if<std::string>(v);
        if (!s) return "\"Filename\" is not a string";
        r.Filename = *s;
        return {};
    };
    // Braced lists evaluate in order; a read after a failed one cannot matter.
    for (const std::string& failure : {
             dword("Meter", r.Meter), dword("Volume", r.Volume), filename(),
             dword("Audiodevice", r.Audiodevice), dword("Triggerlevel", r.Triggerlevel),
             dword("Trigger", r.Trigger), dword("ALCMode", r.ALCMode), dword("Levelmode", r.Levelmode),
             block("BPS", r.BPS), block("Channels", r.Channels), block("samplerate", r.samplerate),
             dword("max16", r.max16), dword("max8", r.max8), optional_dword("Prerecord", r.Prerecord),
             optional_dword("Samplebits", r.Samplebits), optional_dword("Rate", r.Rate),
             optional_dword("Filetype", r.Filetype), optional_dword("Labelfile", r.Labelfile)}) {
        if (!failure.empty()) return failure;
    }
    return {};
}

// optionsladen's range checks; the list tests compare signed.
std::string CheckValues(const platform::SettingsFile& file, const SettingsRecord& r,
                        const SettingsStorage::ListCounts& counts) {
    // Written only when they hold something; one that is there holds a choice the older
    // values cannot.
    if (file.find("Samplebits") && r.Samplebits != 24 && r.Samplebits != 32)
        return "\"Samplebits\" is " + std::to_string(r.Samplebits) + ", not 24 or 32";
    if (file.find("Rate") && (r.Rate < 1 || std::uint32_t(r.Rate) > audio::kMaxSampleRate))
        return "\"Rate\" is " + std::to_string(r.Rate) + ", not 1 to " + std::to_string(audio::kMaxSampleRate);
    struct Check {
        const char* name;
        long long value, low, high;
    };
    constexpr long long kAny = 1LL << 40;
    const Check checks[] = {
        {"Meter", r.Meter, -kAny, counts.meters - 1LL},
        {"Volume", r.Volume, -kAny, counts.volumes - 1LL},
        {"Audiodevice", r.Audiodevice, -kAny, counts.devices - 1LL},
        {"Triggerlevel", r.Triggerlevel, -kAny, 1000},
        {"ALCMode", r.ALCMode, 1, 3},
        {"Levelmode", r.Levelmode, 1, 2},
        {"BPS", r.BPS, 0, 1},
        {"Channels", r.Channels, 0, 1},
        {"samplerate", r.samplerate, 8000, 44100},
        {"max8", r.max8, 0, 255},
        {"max16", r.max16, 0, 32767},
        {"Prerecord", r.Prerecord, kPrerecordMin, kPrerecordMax},
        {"Filetype", r.Filetype, 0, static_cast<long long>(audio::kLastFileType)},
        {"Labelfile", r.Labelfile, 0, 1},
    };
    for (const auto& c : checks) {
        if (c.value < c.low || c.value > c.high) {
            std::string range = c.low == -kAny ? "at most " + std::to_string(c.high)
                                               : std::to_string(c.low) + " to " + std::to_string(c.high);
            return "\"" + std::string(c.name) + "\" is " + std::to_string(c.value) + ", not " + range;
        }
    }
    return {};
}

}  // namespace

std::filesystem::path DefaultSettingsFile() {
    return platform::settings_file_path_from_environment(kSettingsRelativePath);
}

std::optional<SettingsRecord> SettingsStore::load(const ListCounts& counts) {
    std::optional<SettingsRecord> out;
    load_notice_.clear();
    auto loaded = platform::load_settings_file(file_);
    // A file that could not be read may be perfectly good; a Save says what stands in
    // its way. Nothing at all there (a first start, or a link to a disk not mounted
    // yet) is nothing to remove.
    bool keep = false;
    if (!loaded.file) {
        keep = loaded.unreadable || loaded.missing;
        last_load_failure_ = loaded.error;
    } else if (loaded.file->key() != kSettingsKey) {
        last_load_failure_ = file_.string() + ": the key is not " + kSettingsKey;
    } else {
        SettingsRecord record;
        last_load_failure_ = ReadValues(*loaded.file, record);
        if (last_load_failure_.empty()) last_load_failure_ = CheckValues(*loaded.file, record, counts);
        if (last_load_failure_.empty()) out = std::move(record);
        else last_load_failure_ = file_.string() + ": " + last_load_failure_;
    }
    if (!out && !keep) {
        // One wrong hand edit must not cost the user every setting: their text is kept
        // beside it, and they are told once what was wrong.
        std::filesystem::path aside;
        const std::string error = platform::set_aside_settings_file(file_, aside);
        load_notice_ = "The settings could not be used; the defaults apply.\n" + last_load_failure_ + "\n";
        if (error.empty()) {
            load_notice_ += "The file is kept as " + aside.string() + ".";
        } else {
            platform::delete_settings_file(file_);  // a failed delete changes nothing here
            load_notice_ += "It could not be kept aside: " + error + ".";
        }
    }
    return out;
}

void SettingsStore::save(const SettingsRecord& r) {
    platform::SettingsFile file(kSettingsKey);
    auto dword = [&](const char* name, std::int32_t v) { file.set(name, std::bit_cast<std::uint32_t>(v)); };
    dword("Meter", r.Meter);
    dword("Volume", r.Volume);
    // A take's name need not be UTF-8, the file's text must be: such a name is only
    // the dialog's next suggestion, and is not worth a save that fails.
    file.set("Filename", platform::is_settings_text(r.Filename) ? r.Filename : std::string());
    dword("Audiodevice", r.Audiodevice);
    dword("Triggerlevel", r.Triggerlevel);
    dword("Trigger", r.Trigger);
    dword("ALCMode", r.ALCMode);
    dword("Levelmode", r.Levelmode);
    file.set("BPS", Bytes{r.BPS});
    file.set("Channels", Bytes{r.Channels});
    file.set("samplerate", Bytes{std::uint8_t(r.samplerate & 0xff), std::uint8_t(r.samplerate >> 8)});
    dword("max8", r.max8);
    dword("max16", r.max16);
    dword("Prerecord", r.Prerecord);
    if (r.Samplebits != 0) dword("Samplebits", r.Samplebits);
    if (r.Rate != 0) dword("Rate", r.Rate);
    dword("Filetype", r.Filetype);
    if (r.Labelfile != 0) dword("Labelfile", r.Labelfile);
    if (auto error = platform::save_settings_file(file_, file); !error.empty())
        throw std::runtime_error("The settings could not be saved.\n" + error);
}

void SettingsStore::remove() { platform::delete_settings_file(file_); }

}  // namespace ondivar
