/*
 * Rounds a long double to an integer or to 40 significant bits; both use nearbyintl, which follows
 * the current rounding mode.
 */
#include "platform/core/pascal_real.h"

#include <cmath>

namespace qv::platform {

long double Round(long double x) { return std::nearbyintl(x); }

long double to_real48(long double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  int e = 0;
  long double m = std::frexp(v, &e);  // v = m * 2^e, 0.5 <= |m| < 1
  return std::ldexp(std::nearbyintl(std::ldexp(m, 40)), e - 40);
}

}  // namespace qv::platform
