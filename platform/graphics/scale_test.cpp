// GX and GY: the documented points of the 640 x 350 layout, the precision of
// the factors, and the mapping of the 480-row mode.
#include "platform/graphics/scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::platform {
namespace {

TEST(Scale, PointsOfTheEgaLayout) {
  Scale s;
  s.from_screen(639, 349);
  // GX(314) and GX(317) keep their value, GX(321) loses one; GY(179) loses one.
  EXPECT_EQ(s.GX(314), 314);
  EXPECT_EQ(s.GX(317), 317);
  EXPECT_EQ(s.GX(321), 320);
  EXPECT_EQ(s.GY(100), 100);
  EXPECT_EQ(s.GY(179), 178);
  EXPECT_EQ(s.GX(0), 0);
  EXPECT_EQ(s.GX(640), 639);
  EXPECT_EQ(s.GY(350), 349);
}

TEST(Scale, FactorsHoldFortyBitSignificands) {
  Scale s;
  for (auto [mx, my] : {std::pair{639, 349}, std::pair{639, 479}}) {
    s.from_screen(mx, my);
    for (long double k : {s.KKX, s.KKY}) {
      int e = 0;
      long double m = std::ldexp(std::frexp(k, &e), 40);
      EXPECT_EQ(m, std::nearbyint(m)) << "factor " << static_cast<double>(k) << " has more than 40 bits";
    }
    EXPECT_NEAR(static_cast<double>(s.KKX), mx / 640.0, 1e-11);
    EXPECT_NEAR(static_cast<double>(s.KKY), my / 350.0, 1e-11);
  }
}

// On 480 rows every logical row lands on the nearest device row (no tie can
// occur there: 479·y/350 is never an odd multiple of one half), in order.
TEST(Scale, VgaRowsFollowTheExactQuotient) {
  Scale s;
  s.from_screen(639, 479);
  int16_t last = -1;
  for (int16_t y = 0; y <= 350; ++y) {
    int16_t d = s.GY(y);
    EXPECT_LE(std::fabs(d - 479.0 * y / 350.0), 0.5) << "row " << y;
    EXPECT_GE(d, last);
    last = d;
  }
}

TEST(Scale, NegativeCoordinatesRoundLikePositiveOnes) {
  Scale s;
  s.from_screen(639, 349);
  for (int16_t x : {int16_t{1}, int16_t{100}, int16_t{321}, int16_t{640}}) EXPECT_EQ(s.GX(static_cast<int16_t>(-x)), -s.GX(x)) << x;
}

}  // namespace
}  // namespace qv::platform
