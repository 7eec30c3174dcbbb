/*
 * Formats the program file's version for display.
 */
#include "ondivar/core/version_line.h"

#include "platform/version_info.h"

namespace ondivar {

std::string VersionLine(const std::filesystem::path& program) {
    unsigned major = 0, minor = 0;
    if (auto record = platform::read_version_record(program)) {
        // One 32-bit value holds both numbers, major in the upper half: 0x00010002 gives 1.2.
        major = record->fixed.file_version_ms >> 16;
        minor = record->fixed.file_version_ms & 0xffff;
    }
    return "Ondivar Version " + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace ondivar
