// The record settings dialog's sample-rate field: any text gives a rate, by its digits
// before the decimal separator, its sign, and beyond the highest rate the low 16 bits.
#include <gtest/gtest.h>

#include "ondivar/core/sample_rate_field.h"

namespace {

// Up to 192000 the digits are the rate itself, so 70000 stays 70000 though it needs more than 16
// bits. Beyond that the low 16 bits remain: 200000 - 3 * 65536 = 3392. A minus sign or a pair of
// parentheses makes the number negative, and its low 16 bits count: -5 gives 65536 - 5 = 65531.
TEST(SampleRateField, ReadsDigitsSignAndBeyondTheHighestRateTheLow16Bits) {
    struct Case {
        const char* name;
        const char* text;
        // A string, not a char, because a separator can take several bytes, as in the last row.
        // That row's text is split before "5" since a hex escape would take the 5 as another
        // digit.
        const char* separator;
        std::uint32_t rate;
    } cases[] = {
        {"plain rate", "22050", ".", 22050},
        {"above 16 bits", "70000", ".", 70000},
        {"exactly 2^16", "65536", ".", 65536},
        {"the highest rate", "192000", ".", 192000},
        {"beyond the highest rate keeps the low 16 bits", "200000", ".", 3392},
        {"2^18 keeps its low 16 bits, 0", "262144", ".", 0},
        {"empty field", "", ".", 0},
        {"no digit", "abc", ".", 0},
        {"fraction ignored", "44100.9", ".", 44100},
        {"digits after the separator ignored", "8000.123", ".", 8000},
        {"only the first separator counts", "11.025.5", ".", 11},
        {"comma as the separator", "48000,5", ",", 48000},
        {"comma when it is not the separator", "8,000", ".", 8000},
        {"letters and blanks between digits", " 2a2b0 5 0 ", ".", 22050},
        {"minus sign", "-1", ".", 65535},
        {"minus sign anywhere before the separator", "5-", ".", 65531},
        {"minus after the separator ignored", "5.-", ".", 5},
        {"both parentheses", "(5)", ".", 65531},
        {"one parenthesis only", "(5", ".", 5},
        {"negative zero", "-0", ".", 0},
        {"very long number", "123456789012345678901234567890", ".", 2770},
        {"multi-byte separator", "44100\xd9\xab" "5", "\xd9\xab", 44100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ondivar::SampleRateFromField(c.text, c.separator), c.rate) << c.name;
}

}  // namespace
