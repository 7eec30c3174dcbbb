#pragma once
// The About box's first line: "Ondivar Version " and the major and minor number of the
// file version in the program file's version record; 0.0 when the file has no whole
// record.
#include <filesystem>
#include <string>

namespace ondivar {

// The program's own file, for VersionLine: argument 0 is often not a path.
inline constexpr const char* kOwnProgramFile = "/proc/self/exe";

std::string VersionLine(const std::filesystem::path& program);

}  // namespace ondivar
