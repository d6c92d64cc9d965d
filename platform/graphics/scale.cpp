// GX, GY and their factors KKX and KKY.
#include "platform/graphics/scale.h"

#include <cassert>
#include <cmath>

namespace qv::platform {

namespace {

// The original keeps these factors as 6-byte reals, whose significand has 40
// bits (39 stored and the hidden one): round the quotient to that precision so
// that the products land on the same side of every .5 as they did there.
long double to_real48(long double v) {
  if (v == 0.0L) return 0.0L;
  int e = 0;
  long double m = std::frexp(v, &e);  // v = m * 2^e, 0.5 <= |m| < 1
  return std::ldexp(std::nearbyint(std::ldexp(m, 40)), e - 40);
}

int16_t round_to_int16(long double v) {
  long double r = std::nearbyint(v);  // halves to even in the default rounding mode
  assert(r >= -32768.0L && r <= 32767.0L && "a scaled coordinate must fit in 16 bits");
  return static_cast<int16_t>(r);
}

}  // namespace

void Scale::from_screen(int max_x, int max_y) {
  KKX = to_real48(static_cast<long double>(max_x) / 640.0L);
  KKY = to_real48(static_cast<long double>(max_y) / 350.0L);
}

int16_t Scale::GX(int16_t x) const { return round_to_int16(x * KKX); }
int16_t Scale::GY(int16_t y) const { return round_to_int16(y * KKY); }

}  // namespace qv::platform
