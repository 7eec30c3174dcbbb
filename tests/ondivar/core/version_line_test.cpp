// The About box's version line, read from copies of a program file: as built, with the
// record removed, rewritten to another version, or damaged.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "ondivar/core/version_line.h"
#include "platform/version_info.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ondivar;
using test_support::TempDir;

// Checks VersionLine against copies of a built program whose version record has been changed with
// the objcopy tool. with_file_version reads the probe's record and encodes it again with other
// numbers, update_record puts such a block into a copy, and the table pairs each alteration with
// the line it must give. The probe itself is only read, so it can serve every case.
void objcopy(const std::vector<std::string>& args) {
    auto result = test_support::run_in_child([&](std::string&) {
        // execv wants pointers to non-const char, hence the casts; the first entry is the
        // program's own path.
        std::vector<char*> argv{const_cast<char*>(OBJCOPY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(OBJCOPY, argv.data());
        // Reached only if execv fails, since on success it does not return. The non-zero status
        // then fails the check below.
        return 127;
    });
    ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << "objcopy failed";
}

// The copy's record replaced by `block`.
void update_record(const std::filesystem::path& copy, const TempDir& dir, const platform::VersionBlock& block) {
    const auto file = dir.file("record.bin");
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before objcopy reads them.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
    objcopy({"--update-section", std::string(platform::kVersionSection) + "=" + file.string(), copy.string()});
}

// The probe's record with another file version.
platform::VersionBlock with_file_version(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    auto record = platform::read_version_record(VERSION_PROBE);
    EXPECT_TRUE(record);
    // Only the two words of the file version change; the other fixed fields and the strings go
    // back as they were read.
    std::tie(record->fixed.file_version_ms, record->fixed.file_version_ls) = platform::version_words(a, b, c, d);
    std::vector<platform::VersionString> strings;
    for (const auto& [name, value] : record->strings) strings.push_back({name, value});
    return platform::encode_version_record(record->fixed, strings);
}

TEST(VersionLine, ComesFromTheRecordInTheProgramFile) {
    struct Case {
        const char* name;
        void (*alter)(const std::filesystem::path& copy, const TempDir& dir);
        const char* line;
    } cases[] = {
        {"as built", [](const std::filesystem::path&, const TempDir&) {}, BUILT_VERSION_LINE},
        {"record removed",
         [](const std::filesystem::path& copy, const TempDir&) {
             objcopy({"--remove-section", platform::kVersionSection, copy.string()});
         },
         "Ondivar Version 0.0"},
        {"rewritten to 2.10.3.4",
         [](const std::filesystem::path& copy, const TempDir& dir) {
             update_record(copy, dir, with_file_version(2, 10, 3, 4));
         },
         "Ondivar Version 2.10"},
        {"damaged",
         [](const std::filesystem::path& copy, const TempDir& dir) {
             auto block = with_file_version(2, 10, 3, 4);
             block[12] ^= 1;  // the file version's low byte, checksum left as it was
             // The block goes in without being encoded again, so its checksum no longer matches
             // and the record is refused.
             update_record(copy, dir, block);
         },
         "Ondivar Version 0.0"},
        {"not a program",
         [](const std::filesystem::path& copy, const TempDir&) { std::ofstream(copy) << "#!/bin/sh\n"; },
         "Ondivar Version 0.0"},
        {"no file", [](const std::filesystem::path& copy, const TempDir&) { std::filesystem::remove(copy); },
         "Ondivar Version 0.0"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one alteration from reaching the next.
        TempDir dir;
        const auto copy = dir.file("ondivar");
        std::filesystem::copy_file(VERSION_PROBE, copy);
        c.alter(copy, dir);
        EXPECT_EQ(VersionLine(copy), c.line) << c.name;
    }
}

}  // namespace
