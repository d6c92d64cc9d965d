// The cosine and sine series of BPF's twiddle factors and the octant rule that
// brings a group's angle into the series' range: one copy, shared by the
// stage-by-stage algorithm and the fast kernel, so that both get the same bits.
#pragma once

#include <cstdint>

namespace qv::sp::series {

constexpr long double inverse_factorial(int n) {
  long double f = 1;
  for (int k = 2; k <= n; ++k) f *= k;
  return 1.0L / f;
}

// A constant as a double and the double of its remainder, so that it is
// added with two cheap double operands instead of one slow 80-bit load.
struct Pair {
  double hi, lo;
};
constexpr Pair pair_of(long double v) {
  const double hi = static_cast<double>(v);
  return {hi, static_cast<double>(v - hi)};
}

// cos x and sin x for x in [0, pi/4] from their Taylor series
//   cos x = 1 - x^2/2! + x^4/4! - ... + x^18/18!,  sin x = x - x^3/3! + ... + x^19/19!,
// by Horner's rule in x^2. The first omitted terms, x^20/20! and x^21/21!, are
// below 4e-21, a tenth of an ulp of the results. Coefficients from 1/7! on
// carry their whole weight in a double (x^7/7! < 4e-5, so 2^-53 of it is under
// 5e-21); the larger ones keep a double remainder too.
[[gnu::always_inline]] inline void cos_sin(long double x, long double& cosine, long double& sine) {
  constexpr Pair s3 = pair_of(inverse_factorial(3)), s5 = pair_of(inverse_factorial(5));
  constexpr Pair c4 = pair_of(inverse_factorial(4)), c6 = pair_of(inverse_factorial(6));
  const long double x2 = x * x;
  long double ps = static_cast<double>(inverse_factorial(19));
  ps = ps * x2 - static_cast<double>(inverse_factorial(17));
  ps = ps * x2 + static_cast<double>(inverse_factorial(15));
  ps = ps * x2 - static_cast<double>(inverse_factorial(13));
  ps = ps * x2 + static_cast<double>(inverse_factorial(11));
  ps = ps * x2 - static_cast<double>(inverse_factorial(9));
  ps = ps * x2 + static_cast<double>(inverse_factorial(7));
  ps = (ps * x2 - s5.hi) - s5.lo;
  ps = (ps * x2 + s3.hi) + s3.lo;
  long double pc = static_cast<double>(inverse_factorial(18));
  pc = pc * x2 - static_cast<double>(inverse_factorial(16));
  pc = pc * x2 + static_cast<double>(inverse_factorial(14));
  pc = pc * x2 - static_cast<double>(inverse_factorial(12));
  pc = pc * x2 + static_cast<double>(inverse_factorial(10));
  pc = pc * x2 - static_cast<double>(inverse_factorial(8));
  pc = (pc * x2 + c6.hi) + c6.lo;
  pc = (pc * x2 - c4.hi) - c4.lo;
  pc = pc * x2 + 0.5;
  sine = x - x * x2 * ps;
  cosine = 1 - x2 * pc;
}

// Where the angle c * 2 pi / N of a group's counter c (0 <= c < N/2) lies
// against the series' range [0, pi/4]. Above a quarter turn it is reflected,
// pi - x, which negates the cosine; above an eighth it is taken from the
// quarter, pi/2 - x, which swaps cosine and sine. The counter gives the octant
// exactly, so the series sees the angle r * 2 pi / N with an integer r.
struct Octant {
  int r;       // 0 <= r <= N/8
  bool upper;  // c > N/4: the cosine changes sign
  bool swap;   // the series' cosine is the sine and the other way round
};

inline Octant octant_of(int c, int16_t order) {
  const int quarter = (1 << order) / 4, eighth = (1 << order) / 8;
  const bool upper = c > quarter;
  const int reflected = upper ? 2 * quarter - c : c;
  const bool swap = reflected > eighth;
  return {swap ? quarter - reflected : reflected, upper, swap};
}

}  // namespace qv::sp::series
