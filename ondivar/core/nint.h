#pragma once
// nint: to the nearest integer, halves to the even neighbour, which is what every
// rounding of the level control, the bars and the meters uses.
#include <cmath>

namespace ondivar {

inline long nint(double x) { return std::lrint(x); }  // the default rounding mode rounds halves to even

}  // namespace ondivar
