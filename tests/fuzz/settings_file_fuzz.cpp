// libFuzzer: the settings-file reader, and the window's settings load on top of it. A
// text the reader accepts must write back to a text that reads as the same values; a
// file the load refuses must be gone afterwards. Nothing may throw or crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ondivar/core/settings_store.h"
#include "platform/settings_file.h"

namespace {

// A private folder for the file the load reads; removed when the fuzzer exits.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/ondivar-fuzz-settings-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path file() const { return path_ / "1.0.reg"; }

private:
    std::filesystem::path path_;
};

const Folder& TheFolder() {
    static const Folder folder;
    return folder;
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

    const auto path = TheFolder().file();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ondivar::SettingsStore store(path);
    const bool loaded = store.load({3, 2, 5}).has_value();
    if (loaded != std::filesystem::exists(path)) abort();
    if (!loaded && store.last_load_failure().empty()) abort();
    return 0;
}
