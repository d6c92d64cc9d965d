// The number forms: ties rounded half up on the decimal digits, the field
// widths, the carry into a new digit, values no form can show; and the
// round-trip form held to printf's own digits over millions of values.
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// ---- the round-trip form ----

// An extended value of the given bits, unnormals and pseudo-NaNs included.
long double extended(uint64_t significand, unsigned sign_exponent) {
  long double x = 0;
  unsigned char bytes[10];
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(sign_exponent);
  bytes[9] = static_cast<unsigned char>(sign_exponent >> 8);
  std::memcpy(&x, bytes, sizeof bytes);
  return x;
}

// The values whose round-trip text differs from printf's (at most a few shown).
class PrintfHeld {
 public:
  void check(long double x) {
    ++checked_;
    const std::string fast = round_trip_text(x), slow = round_trip_text_by_printf(x);
    std::string appended = "x";
    append_round_trip_text(appended, x);
    if (fast == slow && appended == "x" + slow) return;
    if (++differ_ <= 5) {
      unsigned char b[10];
      std::memcpy(b, &x, sizeof b);
      char bits[32];
      std::snprintf(bits, sizeof bits, "%02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x", b[9], b[8], b[7], b[6], b[5], b[4],
                    b[3], b[2], b[1], b[0]);
      ADD_FAILURE() << bits << ": " << fast << " where printf writes " << slow;
    }
  }
  ~PrintfHeld() { EXPECT_EQ(differ_, 0) << "of " << checked_ << " values"; }

 private:
  long checked_ = 0, differ_ = 0;
};

TEST(RoundTripText, TheEdgesOfEachLayoutAndValuesNoDigitsShow) {
  const long double big = std::numeric_limits<long double>::max(), tiny = std::numeric_limits<long double>::min();
  struct Case {
    long double x;
    const char* text;
  };
  const Case cases[] = {
      {0.0L, "0"},
      {-0.0L, "-0"},
      {1.0L, "1"},
      {-2.5L, "-2.5"},
      {0.1L, "0.100000000000000000001"},
      {1e20L, "100000000000000000000"},
      {1e21L, "1e+21"},  // from 21 digits before the point on, the exponent form
      {1e-4L, "0.000100000000000000000001"},
      {0x1p-14L, "6.103515625e-05"},  // below 1e-4
      {0x1p-31L, "4.65661287307739257812e-10"},  // ...578125 exactly: a tie, to even
      {12800000000000003.0L / 128, "100000000000000.023438"},  // ...0234375: a tie, to even upward
      {big, "1.18973149535723176502e+4932"},
      {tiny, "3.36210314311209350626e-4932"},
      {std::numeric_limits<long double>::denorm_min(), "3.64519953188247460253e-4951"},
      {std::numeric_limits<long double>::infinity(), "inf"},
      {-std::numeric_limits<long double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip_text(c.x), c.text);
  PrintfHeld held;
  for (long double x : {kNan, -kNan, extended(1, 0x3FFF), extended(uint64_t{1} << 62, 0x7FFF),
                        extended(uint64_t{1} << 63, 0), extended(~uint64_t{0}, 0x8000), extended(0, 0x4000)}) {
    held.check(x);  // NaNs, an unnormal, a pseudo-NaN, pseudo-denormals
  }
}

// Every exact tie in 21 digits: x = j * 2^-m with j odd has the digits of
// j * 5^m, which end in 5; with 22 of them the 21st is a tie. They lie from
// about 1e-10 to 1e18.
TEST(RoundTripText, ExactTiesRoundToEvenAsPrintfDoes) {
  __extension__ typedef unsigned __int128 u128;
  const u128 ten21 = static_cast<u128>(10000000000ull) * 100000000000ull, ten22 = ten21 * 10;
  std::mt19937_64 random(21);
  PrintfHeld held;
  u128 five = 1;
  for (int m = 1; m <= 40; ++m) {
    five *= 5;
    if (five > ten22) break;
    const u128 first = (ten21 + five - 1) / five, last = (ten22 - 1) / five;
    for (int n = 0; n < 4000; ++n) {
      u128 j = n == 0 ? first : n == 1 ? last : first + random() % (last - first + 1);
      j |= 1;
      if (j > last || j >> 64 != 0) continue;
      const long double x = std::ldexp(static_cast<long double>(static_cast<uint64_t>(j)), -m);
      held.check(x);
      held.check(-x);
    }
  }
}

// The values nearest to a decimal tie and to a carry into a new digit, far
// out where the powers of ten are rounded: printf decides those the fast road
// cannot, and the text is the same either way.
TEST(RoundTripText, ValuesNearTiesAndCarriesAtEveryMagnitude) {
  std::mt19937_64 random(5);
  PrintfHeld held;
  for (int exp10 = -4960; exp10 <= 4935; exp10 += 3) {
    for (int n = 0; n < 4; ++n) {
      // 21 random digits and a 5 after them, or 21 nines and a 5.
      std::string digits;
      for (int d = 0; d < 21; ++d) digits += n == 0 ? '9' : static_cast<char>('0' + random() % 10);
      if (digits[0] == '0') digits[0] = '1';
      const std::string text = digits.substr(0, 1) + "." + digits.substr(1) + "5e" + std::to_string(exp10);
      const long double x = std::strtold(text.c_str(), nullptr);
      long double up = x, down = x;
      for (int step = 0; step < 3; ++step) {
        held.check(up);
        held.check(down);
        up = std::nextafter(up, std::numeric_limits<long double>::infinity());
        down = std::nextafter(down, 0.0L);
      }
    }
  }
}

TEST(RoundTripText, RandomBitsOfEveryExponentAndTheUsualRange) {
  std::mt19937_64 random(64);
  PrintfHeld held;
  for (int n = 0; n < 400000; ++n) {
    const uint64_t significand = random() | uint64_t{1} << 63;
    // Samples, spectra and times: around 1e-20 ... 1e20.
    held.check(extended(significand, static_cast<unsigned>(16383 - 70 + random() % 140) | (n & 1) << 15));
    if (n % 8 != 0) continue;
    held.check(extended(significand, static_cast<unsigned>(random() % 0x10000)));
    // The powers of two and their neighbours, where a digit string is shortest.
    held.check(extended(uint64_t{1} << 63 | (random() % 3), static_cast<unsigned>(random() % 0x7FFF)));
  }
}

}  // namespace
}  // namespace qv::platform
