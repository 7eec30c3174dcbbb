/*
 * Reads the text in one pass with a single index: blanks, sign, prefix, then digits to the very
 * end. The digits build an unsigned magnitude, and the sign is applied last.
 */
#include "wavrec/whole_number.h"

#include <limits>

namespace wavrec {

namespace {

int digit_value(char c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

}  // namespace

std::optional<std::int64_t> parse_whole_number(std::string_view text, int bits) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (text.substr(i, 2) == "0x") {
        base = 16;
        i += 2;
    }
    // Stops "", "-", "$" and "0x" alike, which would otherwise come out as 0.
    if (i == text.size()) return std::nullopt;

    // The magnitude may reach one more than the largest positive value, for the most
    // negative number of the width.
    const std::uint64_t largest = bits >= 64 ? std::uint64_t{1} << 63 : std::uint64_t{1} << (bits - 1);
    const std::uint64_t limit = negative ? largest : largest - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = digit_value(text[i], base);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, so the magnitude can't wrap. For "2147483648" in 32 bits, the
        // last digit gives (2147483647 - 8) / 10 = 214748363, less than the 214748364 read so far:
        // refused.
        if (magnitude > (limit - static_cast<std::uint64_t>(d)) / base) return std::nullopt;
        magnitude = magnitude * base + static_cast<std::uint64_t>(d);
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // This magnitude has no positive std::int64_t counterpart to negate.
    if (magnitude == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

}  // namespace wavrec
