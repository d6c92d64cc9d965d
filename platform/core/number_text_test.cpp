// The number forms: ties rounded half up on the decimal digits, the field
// widths, the carry into a new digit, values no form can show.
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::platform {
namespace {

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();

TEST(FixedText, RoundsHalfUpOnTheExactDigits) {
  struct Case {
    long double x;
    int width, decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.25L, 0, 1, "0.3"},     // an exact tie: printf would give 0.2
      {0.15L, 0, 1, "0.2"},     // the extended 0.15 is 0.15000000000000000000054...
      {0.15, 0, 1, "0.1"},      // the double 0.15 is 0.14999999999999999445...
      {2.5L, 0, 0, "3"},        // a tie on the units, where Round would give 2
      {-2.5L, 0, 0, "-3"},      //
      {0.125L, 5, 2, " 0.13"},  //
      {-0.375L, 7, 2, "  -0.38"},
      {9.96L, 0, 1, "10.0"},  // the carry makes a new digit
      {999.9999L, 0, 2, "1000.00"},
      {-0.04L, 0, 1, "0.0"},  // no minus on a zero
      {0.0L, 4, 2, "0.00"},
      {1e20L, 0, 0, "100000000000000000000"},
      {0x1p-30L, 0, 12, "0.000000000931"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fixed_text(c.x, c.width, c.decimals), c.text) << c.width << ":" << c.decimals;
}

TEST(FixedText, FieldsOfTheScreensAndLabels) {
  EXPECT_EQ(fixed_text(10, 4, 2), "10.00");  // Ta: a longer result is written whole
  EXPECT_EQ(fixed_text(1, 4, 2), "1.00");
  EXPECT_EQ(fixed_text(6, 5, 3), "6.000");  // Fc
  EXPECT_EQ(fixed_text(12.0L / 20, 5, 3), "0.600");
  EXPECT_EQ(fixed_text(20.0L * 3 / 5, 2, 0), "12");
  EXPECT_EQ(fixed_text(5.0L * 1 / 5, 2, 0), " 1");
  EXPECT_EQ(fixed_text(1.0L * 1 / 5, 2, 1), "0.2");
  EXPECT_EQ(fixed_text(0.6L, 4, 2), "0.60");
  EXPECT_EQ(fixed_text(0.75L, 8, 2), "    0.75");
}

TEST(ExponentText, MantissaDigitsFollowTheWidth) {
  struct Case {
    long double x;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {5, 23, " 5.00000000000000E+0000"},
      {0.25L, 23, " 2.50000000000000E-0001"},
      {-1e10L, 23, "-1.00000000000000E+0010"},
      {0x1p-22L, 23, " 2.38418579101563E-0007"},  // 2.384185791015625, a tie at the 15th digit
      {0x1p-20L, 23, " 9.53674316406250E-0007"},
      {1.5L, 12, " 1.500E+0000"},
      {1.5L, 4, " 1.5E+0000"},  // never fewer than one digit after the point
  };
  for (const Case& c : cases) EXPECT_EQ(exponent_text(c.x, c.width), c.text) << c.width;
}

TEST(ReadoutText, TwoSignificantDigitsHalfUp) {
  struct Case {
    long double x;
    const char* text;
  };
  const Case cases[] = {
      {0.125L, " 1.3E-0001"},   // a tie: printf would give 1.2
      {-1.25L, "-1.3E+0000"},   //
      {0.375L, " 3.8E-0001"},   //
      {9.96L, " 1.0E+0001"},    // the carry moves the exponent
      {9.94L, " 9.9E+0000"},    //
      {0.0L, " 0.0E+0000"},     //
      {-0.0L, " 0.0E+0000"},    //
      {1e-300L, " 1.0E-0300"},  //
      {std::numeric_limits<long double>::denorm_min(), " 3.6E-4951"},
      {std::numeric_limits<long double>::max(), " 1.2E+4932"},
      {-std::numeric_limits<long double>::max(), "-1.2E+4932"},
      {1.2e-3L, " 1.2E-0003"},
  };
  for (const Case& c : cases) EXPECT_EQ(readout_text(c.x), c.text);
}

TEST(NumberText, NonFiniteValuesFillTheField) {
  EXPECT_EQ(readout_text(kNan), "       Nan");
  EXPECT_EQ(readout_text(-kInf), "      -Inf");
  EXPECT_EQ(exponent_text(kInf, 23).size(), 23u);
  EXPECT_EQ(exponent_text(kInf, 23).substr(18), " +Inf");
  EXPECT_EQ(fixed_text(kInf, 4, 2), "+Inf");
  EXPECT_EQ(fixed_text(kNan, 5, 3), "  Nan");
  EXPECT_EQ(fixed_text(-kInf, 0, 1), "-Inf");
}

TEST(IntText, RightAlignedOrWhole) {
  EXPECT_EQ(int_text(5), "5");
  EXPECT_EQ(int_text(-12, 5), "  -12");
  EXPECT_EQ(int_text(123456, 3), "123456");
  EXPECT_EQ(int_text(0, 2), " 0");
}

}  // namespace
}  // namespace qv::platform
