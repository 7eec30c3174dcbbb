#include "ondivar/core/sample_rate_field.h"

namespace ondivar {

std::uint16_t SampleRateFromField(std::string_view text, std::string_view decimal_separator) {
    if (!decimal_separator.empty()) text = text.substr(0, text.find(decimal_separator));
    // Counting modulo 2^16 gives the low 16 bits of a number of any length.
    std::uint32_t value = 0;
    bool minus = false, open = false, close = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') value = (value * 10 + std::uint32_t(c - '0')) & 0xffff;
        minus |= c == '-';
        open |= c == '(';
        close |= c == ')';
    }
    if (minus || (open && close)) value = (0x10000 - value) & 0xffff;
    return static_cast<std::uint16_t>(value);
}

}  // namespace ondivar
