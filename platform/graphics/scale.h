// The logical 640 x 350 layout of both graphics programs, scaled to the
// device's pixels: GX and GY with the factors KKX and KKY.
#pragma once

#include <cstdint>

namespace qv::platform {

struct Scale {
  // 48-bit reals in the original: held here rounded to a 40-bit significand.
  long double KKX = 639.0L / 640.0L;
  long double KKY = 349.0L / 350.0L;

  // KKX = largest column / 640, KKY = largest row / 350.
  void from_screen(int max_x, int max_y);
  // Round(x * KKX), halves to even.
  int16_t GX(int16_t x) const;
  int16_t GY(int16_t y) const;
};

}  // namespace qv::platform
