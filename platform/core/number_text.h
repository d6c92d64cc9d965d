// The text forms in which the programs write numbers, as Pascal's Str and
// Write write them, with the last digit rounded half up on the decimal string
// (printf would round a tie by its binary value: 0.25 with one decimal); and
// the round-trip form in which qvdat writes them, as printf does.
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
// x as printf's "%.21Lg" writes it: 21 significant digits, rounded half to
// even on the exact binary value, enough to read the same extended value
// back; trailing zeros dropped, the exponent form below 1e-4 and from 1e21
// on; "inf", "-nan" and the like as printf writes them.
std::string round_trip_text(long double x);
// The same appended to out, for tables of thousands of numbers.
void append_round_trip_text(std::string& out, long double x);
// The same through printf itself, which the fast digits above are held to.
std::string round_trip_text_by_printf(long double x);

// Whole numbers as Str writes them, right-aligned in width (0: no blanks).
std::string int_text(long long n, int width = 0);

}  // namespace qv::platform
