// The rounding of the programs' reals: Round as the x87 does it in its default
// mode, and the 6-byte real that some factors pass through.
#pragma once

namespace qv::platform {

// Round: to the nearest integer, an exact half to the even neighbour.
long double Round(long double x);

// The value as a 48-bit real keeps it: 40 significant bits (39 stored and the
// hidden one), rounded halves to even; zero, infinities and NaN pass as they are.
long double to_real48(long double v);

}  // namespace qv::platform
