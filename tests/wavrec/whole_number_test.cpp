/*
 * Runs one table of texts through parse_whole_number and compares each result with the value or
 * the refusal its row expects. A single loop handles the whole table, so a new case needs only a
 * new row. Accepted texts come first and refused ones after them, and the limits of 32 and 64 bits
 * appear in both groups.
 */
#include "wavrec/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// An empty `expected` means the text must be refused, which keeps a refusal apart from a valid 0.
struct Case {
    const char* name;
    const char* text;
    int bits;
    std::optional<std::int64_t> expected;
};

constexpr std::int64_t int64_min = INT64_MIN;

// Neighbouring values pin the limits: 2147483647 is read in 32 bits and 2147483648 is refused, yet
// -2147483648 is read, as the negative side reaches one further.
const Case cases[] = {
    {"plain decimal", "44100", 32, 44100},
    {"zero", "0", 32, 0},
    {"leading zeros", "007", 32, 7},
    {"leading blanks", "   12", 32, 12},
    {"plus sign", "+12", 32, 12},
    {"minus sign", "-12", 32, -12},
    {"blanks then sign", "  -5", 32, -5},
    {"dollar hex", "$1F", 32, 31},
    {"dollar hex lower case digits", "$ff", 32, 255},
    {"0x hex", "0x10", 32, 16},
    {"0x hex upper case digits", "0xABCD", 32, 0xABCD},
    {"signed hex", "-$10", 32, -16},
    {"signed 0x hex", "+0x10", 32, 16},
    {"blanks before hex", " $A", 32, 10},
    {"largest 32-bit", "2147483647", 32, 2147483647},
    {"smallest 32-bit", "-2147483648", 32, -2147483648LL},
    {"largest 32-bit in hex", "$7FFFFFFF", 32, 0x7FFFFFFF},
    {"smallest 32-bit in hex", "-$80000000", 32, -2147483648LL},
    {"beyond 32 bits is fine for 64", "4294967296", 64, 4294967296LL},
    {"largest 64-bit", "9223372036854775807", 64, INT64_MAX},
    {"smallest 64-bit", "-9223372036854775808", 64, int64_min},
    {"largest 64-bit in hex", "$7FFFFFFFFFFFFFFF", 64, INT64_MAX},
    {"empty", "", 32, std::nullopt},
    {"only blanks", "   ", 32, std::nullopt},
    {"only a sign", "-", 32, std::nullopt},
    {"only a dollar", "$", 32, std::nullopt},
    {"only 0x", "0x", 32, std::nullopt},
    {"trailing blank", "12 ", 32, std::nullopt},
    {"letters in decimal", "12a", 32, std::nullopt},
    {"hex digits without prefix", "FF", 32, std::nullopt},
    {"hex digit beyond F", "$1G", 32, std::nullopt},
    {"two signs", "--1", 32, std::nullopt},
    {"sign after blanks and before them", "- 1", 32, std::nullopt},
    {"decimal point", "1.5", 32, std::nullopt},
    {"upper case X is not a prefix", "0X10", 32, std::nullopt},
    {"tab is not a blank", "\t1", 32, std::nullopt},
    {"32-bit overflow", "2147483648", 32, std::nullopt},
    {"32-bit negative overflow", "-2147483649", 32, std::nullopt},
    {"32-bit overflow in hex", "$80000000", 32, std::nullopt},
    {"64-bit overflow", "9223372036854775808", 64, std::nullopt},
    {"64-bit negative overflow", "-9223372036854775809", 64, std::nullopt},
    {"64-bit overflow in hex", "$10000000000000000", 64, std::nullopt},
    {"huge decimal", "99999999999999999999999", 64, std::nullopt},
};

TEST(WholeNumber, ReadsDecimalAndHexWithSignAndBlanksAndRefusesEverythingElse) {
    for (const Case& c : cases) {
        // EXPECT_EQ goes on after a mismatch, so one run reports every failing row, and the name
        // tells them apart.
        EXPECT_EQ(wavrec::parse_whole_number(c.text, c.bits), c.expected) << c.name;
    }
}

}  // namespace
