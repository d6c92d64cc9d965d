// A closeness check in long double: gtest's EXPECT_NEAR works in double and
// would hide every difference below double's resolution.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace qv::sp {

inline ::testing::AssertionResult Near(long double got, long double want, long double tolerance) {
  if (fabsl(got - want) <= tolerance) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "%.21Lg differs from %.21Lg by %.3Le (allowed %.3Le)", got, want,
                fabsl(got - want), tolerance);
  return ::testing::AssertionFailure() << text;
}

}  // namespace qv::sp
