#pragma once
// How the record settings dialog reads its sample-rate field, which takes any text:
// the whole number formed by the digits before the first decimal separator (anything
// after it is ignored, other characters are skipped), negative when that part holds a
// minus sign or both parentheses, 0 without a digit. A number from 0 to kMaxSampleRate
// is the rate; of any other only the low 16 bits are used, as of every number once, so
// that 200000 gives 3392 and -1 gives 65535. Nothing is refused.
#include <cstdint>
#include <string_view>

namespace ondivar {

std::uint32_t SampleRateFromField(std::string_view text, std::string_view decimal_separator);

}  // namespace ondivar
