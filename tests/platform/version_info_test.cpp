// The version record: what the build puts into a program file, and that any damage to
// the record or the file reads as no record at all.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/version_info.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using test_support::TempDir;

// Reads the whole file byte for byte; binary mode keeps the program image unchanged. A file that
// can't be opened gives an empty string, which the size check in the caller catches.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "a.b.c.d" as the two words of the fixed part.
std::pair<std::uint32_t, std::uint32_t> words(const std::string& text) {
    unsigned a, b, c, d;
    EXPECT_EQ(std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << text;
    return version_words(std::uint16_t(a), std::uint16_t(b), std::uint16_t(c), std::uint16_t(d));
}

TEST(VersionRecord, TheBuildPutsTheVersionsAndStringsIntoTheProgramFile) {
    auto record = read_version_record(VERSION_PROBE);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::pair(record->fixed.file_version_ms, record->fixed.file_version_ls), words(FILE_VERSION_TEXT));
    EXPECT_EQ(std::pair(record->fixed.product_version_ms, record->fixed.product_version_ls),
              words(PRODUCT_VERSION_TEXT));
    EXPECT_EQ(record->fixed.language, 0x0409);
    EXPECT_EQ(record->fixed.code_page, 1252);
    // The order is part of the check, as vectors compare element by element, and names with an
    // empty value must be present too.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"CompanyName", "The Ondivar developers"},
        {"FileDescription", "Ondivar"},
        {"FileVersion", FILE_VERSION_TEXT},
        {"InternalName", "Ondivar"},
        {"LegalCopyright", "Copyright the Ondivar developers"},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"ProductName", ""},
        {"ProductVersion", PRODUCT_VERSION_TEXT},
        {"Comments", ""},
    };
    EXPECT_EQ(record->strings, expected);
}

TEST(VersionRecord, ADamagedBlockDecodesToNothing) {
    const VersionString strings[] = {{"A", "b"}, {"Empty", ""}};
    const VersionBlock good = encode_version_record({1, 2, 3, 4, 5, 6}, strings);
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>&);
        bool decodes;
    } cases[] = {
        {"as encoded", [](std::vector<unsigned char>&) {}, true},
        {"magic", [](std::vector<unsigned char>& b) { b[0] ^= 1; }, false},
        {"one bit of the file version", [](std::vector<unsigned char>& b) { b[14] ^= 0x10; }, false},
        {"one bit of a string", [](std::vector<unsigned char>& b) { b[kVersionStringsOffset] ^= 2; }, false},
        {"a byte short", [](std::vector<unsigned char>& b) { b.pop_back(); }, false},
        {"a byte long", [](std::vector<unsigned char>& b) { b.push_back(0); }, false},
        {"strings without an end, checksum fixed",
         [](std::vector<unsigned char>& b) {
             // Without a single zero from here to the end no string is closed. The checksum is
             // then computed anew, so the decoder can't turn the block down for that and has to
             // notice the missing end itself.
             std::fill(b.begin() + kVersionStringsOffset, b.end(), 'x');
             VersionBlock block;
             std::copy(b.begin(), b.end(), block.begin());
             version_detail::put32(block, 32, version_detail::checksum(block));
             b.assign(block.begin(), block.end());
         },
         false},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes(good.begin(), good.end());
        c.damage(bytes);
        auto record = decode_version_record(bytes);
        EXPECT_EQ(record.has_value(), c.decodes) << c.name;
        // Meant for the undamaged block, which shows that the others fail through their damage and
        // that an empty value survives the round trip.
        if (record) {
            EXPECT_EQ(record->fixed.product_version_ls, 4u) << c.name;
            EXPECT_EQ(record->strings, (std::vector<std::pair<std::string, std::string>>{{"A", "b"}, {"Empty", ""}}));
        }
    }
}

TEST(VersionRecord, StringsThatDoNotFitAreRefusedWhenEncoding) {
    // The value alone is as long as the whole record, so it can't fit beside the header. An
    // encoder that cut it short instead of throwing would fail here.
    const std::string long_text(kVersionRecordSize, 'x');
    const VersionString too_long[] = {{"A", long_text}};
    EXPECT_THROW(encode_version_record({}, too_long), std::length_error);
    const VersionString unnamed[] = {{"", "b"}};
    EXPECT_THROW(encode_version_record({}, unnamed), std::length_error);
}

TEST(VersionRecord, FilesWithoutAWholeRecordGiveNothing) {
    TempDir dir;
    const std::string program = read_file(VERSION_PROBE);
    // The cuts below need a program longer than they are, and the patch at 0x28 needs the bytes to
    // be there.
    ASSERT_GT(program.size(), 4096u);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"only the ELF magic", program.substr(0, 4)},
        {"a 32-bit header's length", program.substr(0, 52)},
        {"the header alone", program.substr(0, 64)},
        {"first half", program.substr(0, program.size() / 2)},
        {"a byte short", program.substr(0, program.size() - 1)},
        {"text", "Windows Registry Editor Version 5.00\n"},
        {"the header with the section table offset pointing past the end",
         [&] {
             // Bytes 0x28 to 0x2F of a 64-bit ELF header hold the section table offset. Set to all
             // ones it is 2^64 - 1, where adding a table size wraps round to a small number, so a
             // bounds check can't rely on that sum.
             std::string s = program;
             for (int i = 0; i < 8; ++i) s[0x28 + i] = '\xff';
             return s;
         }()},
    };
    for (const auto& c : cases) {
        const auto path = dir.file("copy");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is read back. trunc drops what the case before left in it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(read_version_record(path)) << c.name;
    }
    EXPECT_FALSE(read_version_record(dir.file("missing"))) << "missing file";
    EXPECT_FALSE(read_version_record(dir.path())) << "a folder";
    // The test program itself is a whole ELF file, so here it is the missing record alone that
    // must give nothing.
    EXPECT_FALSE(read_version_record("/proc/self/exe")) << "a program built without a record";
}

}  // namespace
