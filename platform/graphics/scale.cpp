// GX, GY and their factors KKX and KKY.
#include "platform/graphics/scale.h"

#include <cassert>
#include <cmath>

#include "platform/core/pascal_real.h"

namespace qv::platform {

namespace {

int16_t round_to_int16(long double v) {
  long double r = Round(v);
  assert(r >= -32768.0L && r <= 32767.0L && "a scaled coordinate must fit in 16 bits");
  return static_cast<int16_t>(r);
}

}  // namespace

// The original keeps these factors as 6-byte reals: the quotients rounded to
// that precision make the products land on the same side of every .5 as they
// did there.
void Scale::from_screen(int max_x, int max_y) {
  KKX = to_real48(static_cast<long double>(max_x) / 640.0L);
  KKY = to_real48(static_cast<long double>(max_y) / 350.0L);
}

int16_t Scale::GX(int16_t x) const { return round_to_int16(x * KKX); }
int16_t Scale::GY(int16_t y) const { return round_to_int16(y * KKY); }

}  // namespace qv::platform
