// The text forms in which the programs write numbers, as Pascal's Str and
// Write write them, with the last digit rounded half up on the decimal string
// (printf would round a tie by its binary value: 0.25 with one decimal).
#pragma once

#include <string>

namespace qv::platform {

// x:width:decimals - fixed point, right-aligned in width blanks; a longer
// result is written whole.
std::string fixed_text(long double x, int width, int decimals);
// x:width - the exponent form " d.ddddddddddddddE+dddd": a blank or "-", one
// digit, the point, `digits` mantissa digits (14 at the full width of 23),
// "E", the exponent's sign and four digits; right-aligned in width.
std::string exponent_text(long double x, int width);
// The graph window's readout: sign place, d.dE+dddd (ten characters).
std::string readout_text(long double x);
// Whole numbers as Str writes them, right-aligned in width (0: no blanks).
std::string int_text(long long n, int width = 0);

}  // namespace qv::platform
