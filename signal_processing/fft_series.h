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
// as polynomials in y = x^2. The first omitted terms, x^20/20! and x^21/21!, are
// below 4e-21, a tenth of an ulp of the results. The small high-order terms
// go by pairs in y, y^2 and y^4 (Estrin's scheme), which cuts the chain of
// dependent operations a twiddle factor waits for from about 24 to about 14;
// together they are under 5e-5 of the result, so their few roundings stay far
// below its last bit. The last terms, which carry the result, go by Horner's
// rule. Coefficients from 1/7! on carry their
// whole weight in a double (x^7/7! < 4e-5, so 2^-53 of it is under 5e-21); the
// larger ones keep a double remainder too.
[[gnu::always_inline]] inline void cos_sin(long double x, long double& cosine, long double& sine) {
  constexpr Pair s3 = pair_of(inverse_factorial(3)), s5 = pair_of(inverse_factorial(5));
  constexpr Pair c4 = pair_of(inverse_factorial(4)), c6 = pair_of(inverse_factorial(6));
  auto f = [](int n) { return static_cast<double>(inverse_factorial(n)); };
  const long double y = x * x, y2 = y * y, y4 = y2 * y2;
  // sin: 1/7! - y/9! + ... + y^6/19!, then the 1/5! and 1/3! terms.
  const long double ts = (f(7) - f(9) * y) + y2 * (f(11) - f(13) * y) + y4 * ((f(15) - f(17) * y) + y2 * f(19));
  long double ps = (ts * y - s5.hi) - s5.lo;
  ps = (ps * y + s3.hi) + s3.lo;
  // cos: -1/8! + y/10! - ... + y^5/18!, then the 1/6!, 1/4! and 1/2 terms.
  const long double tc = (f(10) * y - f(8)) + y2 * (f(14) * y - f(12)) + y4 * (f(18) * y - f(16));
  long double pc = (tc * y + c6.hi) + c6.lo;
  pc = (pc * y - c4.hi) - c4.lo;
  pc = pc * y + 0.5;
  sine = x - x * y * ps;
  cosine = 1 - y * pc;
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
