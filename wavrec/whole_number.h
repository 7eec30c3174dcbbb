#pragma once
// Whole numbers as the command line writes them: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$" or "0x".
#include <cstdint>
#include <optional>
#include <string_view>

namespace wavrec {

// The value, or nothing when the text is empty, holds any other character (also a
// trailing blank) or lies outside the signed range of `bits` (32 or 64).
std::optional<std::int64_t> parse_whole_number(std::string_view text, int bits);

}  // namespace wavrec
