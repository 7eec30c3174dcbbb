#pragma once
// The version record of a program file, read from the file itself: the ELF section
// that the build filled (version_record.h). Programs pass /proc/self/exe for their own
// file, since argument 0 is often not a path.
#include <filesystem>
#include <optional>

#include "platform/version_record.h"

namespace platform {

// The record, or nothing when the file cannot be read, is not ELF, has no record
// section, or holds a damaged one.
std::optional<VersionRecord> read_version_record(const std::filesystem::path& program);

}  // namespace platform
