// Round and the 6-byte real, and the DOS path rule, which every program shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/dos_path.h"
#include "platform/core/pascal_real.h"

namespace qv::platform {
namespace {

TEST(Round, HalvesGoToTheEvenNeighbourOthersToTheNearest) {
  struct Case {
    long double x, want;
  };
  // The two values just beside 2.5 are no ties, so they part to 2 and 3.
  for (const Case& c : {Case{0.5L, 0}, Case{1.5L, 2}, Case{2.5L, 2}, Case{-0.5L, 0}, Case{-2.5L, -2},
                        Case{-3.5L, -4}, Case{2.4999999999L, 2}, Case{2.5000000001L, 3}, Case{-7.49L, -7}}) {
    EXPECT_EQ(Round(c.x), c.want) << static_cast<double>(c.x);
  }
  // Zero and negative zero compare equal, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(Round(-0.25L))) << "a negative value rounds to a negative zero";
}

TEST(Real48, KeepsFortySignificantBitsRoundedHalvesToEven) {
  const long double one = 1;
  // From 1 up to 2, the last of 40 significant bits is worth 2^-39.
  EXPECT_EQ(to_real48(one + std::ldexp(one, -39)), one + std::ldexp(one, -39)) << "the last bit kept";
  EXPECT_EQ(to_real48(one + std::ldexp(one, -41)), one) << "below half the last bit";
  // Scaled to 40 bits this is 2^39 + 0.5, and the even neighbour 2^39 gives 1 again.
  EXPECT_EQ(to_real48(one + std::ldexp(one, -40)), one) << "a half to the even neighbour";
  // Here the scaled value is 2^39 + 1.5, which goes to 2^39 + 2, that is 1 + 2^-38.
  EXPECT_EQ(to_real48(one + std::ldexp(3.0L, -40)), one + std::ldexp(one, -38)) << "a half up to the even one";
  EXPECT_EQ(to_real48(-(one + std::ldexp(3.0L, -40))), -(one + std::ldexp(one, -38))) << "the sign kept";
  EXPECT_EQ(to_real48(640.0L / 640), 1) << "an exact quotient unchanged";
  // 640 has the factor 5, which 639 lacks, so the quotient has no finite binary expansion and must
  // lose bits.
  EXPECT_NE(to_real48(639.0L / 640), 639.0L / 640) << "a long quotient shortened";
}

TEST(Real48, ZeroInfinitiesAndNaNPassAsTheyAre) {
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(to_real48(inf), inf);
  EXPECT_EQ(to_real48(-inf), -inf);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(to_real48(std::numeric_limits<long double>::quiet_NaN())));
  EXPECT_TRUE(std::signbit(to_real48(-0.0L)));
}

TEST(LinuxPath, EveryBackslashBecomesASlashAndNothingElseChanges) {
  struct Case {
    const char* dos;
    const char* linux;
  };
  // A doubled backslash gives two slashes: separators are replaced one for one, not merged.
  for (const Case& c : {Case{"C:\\QV\\work\\signal.pas", "C:/QV/work/signal.pas"},
                        Case{"/home/u/qv\\work\\signal.dat", "/home/u/qv/work/signal.dat"},
                        Case{"work\\\\x", "work//x"}, Case{"\\", "/"}, Case{"", ""},
                        Case{"a b\\c d", "a b/c d"}, Case{"no separators", "no separators"}}) {
    EXPECT_EQ(linux_path(c.dos), c.linux) << c.dos;
  }
  // The length 4 is given because a string built from the bare literal would end at the NUL.
  EXPECT_EQ(linux_path(std::string("a\0\\b", 4)), std::string("a\0/b", 4)) << "a NUL does not end the path";
}

}  // namespace
}  // namespace qv::platform
