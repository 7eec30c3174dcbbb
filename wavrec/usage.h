#pragma once
// The usage text, printed when the command line is not accepted.
#include <string>
#include <string_view>

namespace wavrec {

// program: argument 0 as the system gave it; version: the program's version number.
// Every line ends with "\n".
std::string usage_text(std::string_view program, std::string_view version);

}  // namespace wavrec
