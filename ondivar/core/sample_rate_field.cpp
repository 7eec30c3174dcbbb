#include "ondivar/core/sample_rate_field.h"

#include "audio/types.h"

namespace ondivar {

std::uint32_t SampleRateFromField(std::string_view text, std::string_view decimal_separator) {
    if (!decimal_separator.empty()) text = text.substr(0, text.find(decimal_separator));
    // Counting modulo 2^16 gives the low 16 bits of a number of any length; the whole
    // number is counted too as long as it can still be a rate.
    std::uint32_t low = 0, whole = 0;
    bool beyond = false, minus = false, open = false, close = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            low = (low * 10 + std::uint32_t(c - '0')) & 0xffff;
            whole = beyond ? whole : whole * 10 + std::uint32_t(c - '0');
            beyond = beyond || whole > audio::kMaxSampleRate;
        }
        minus |= c == '-';
        open |= c == '(';
        close |= c == ')';
    }
    if (minus || (open && close)) return (0x10000 - low) & 0xffff;
    return beyond ? low : whole;
}

}  // namespace ondivar
