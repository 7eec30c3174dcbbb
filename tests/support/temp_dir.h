#pragma once
// A private temporary directory for one test, removed with everything in it.
#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
public:
    // Creates a fresh directory under $TMPDIR (or /tmp); throws if it cannot.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file named `name` inside the directory (not created).
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
