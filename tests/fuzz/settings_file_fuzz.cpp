// libFuzzer: the settings-file reader, and the window's settings load on top of it. A
// text the reader accepts must write back to a text that reads as the same values; a
// file the load refuses must be gone afterwards, and a record it accepts must save and
// load again as the same record (the format values too). Nothing may throw or crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ondivar/core/settings_store.h"
#include "platform/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

// A private folder for the file the load reads; removed when the fuzzer exits.
std::filesystem::path SettingsPath() {
    static const test_support::TempDir folder;
    return folder.file("1.0.reg");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = platform::SettingsFile::parse(text);
    if (parsed.file) {
        auto written = parsed.file->serialize();
        if (!written.error.empty()) abort();
        auto again = platform::SettingsFile::parse(written.text);
        if (!again.file || again.file->key() != parsed.file->key() || again.file->values() != parsed.file->values())
            abort();
    } else if (parsed.error.empty()) {
        abort();
    }

    const auto path = SettingsPath();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ondivar::SettingsStore store(path);
    const auto record = store.load({3, 2, 5});
    const bool loaded = record.has_value();
    if (loaded != std::filesystem::exists(path)) abort();
    if (!loaded && store.last_load_failure().empty()) abort();
    if (loaded) {
        store.save(*record);
        const auto again = store.load({3, 2, 5});
        if (!again || !(*again == *record)) abort();
    }
    return 0;
}
