// BPF: radix-2 butterflies in place on natural-order input, twiddles in
// bit-reversed group order, then one pass that unscrambles and scales.
#include "signal_processing/fft.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "signal_processing/transforms.h"

namespace qv::sp {

Weights weights_for(int16_t order) {
  assert(order >= 1 && order <= kMaxOrder && "BPF's order must give 2 ... 512 points");
  Weights weight{};
  weight[1] = static_cast<int16_t>(1 << (order - 1));
  for (int k = 2; k <= order; ++k) weight[k] = static_cast<int16_t>(weight[k - 1] / 2);
  return weight;
}

// The weights are the bits of c read from the low end of the index: weight[1]
// is its lowest bit. Adding one to the reversed index clears the set bits from
// the low end (c > w: bit w set and lower bits too) and sets the first clear one.
int16_t reversed_advance(int16_t c, int a, const Weights& weight, int16_t order) {
  int v = a;
  while (v < order && c > weight[v]) {
    c = static_cast<int16_t>(c - weight[v]);
    ++v;
  }
  if (c == weight[v]) return weight[v + 1];
  return static_cast<int16_t>(c + weight[v]);
}

namespace {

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

// cos and sin of x in [0, pi/4] from their Taylor series: the first omitted
// terms, x^21 / 21! and x^20 / 20!, are below 4e-21, a tenth of an ulp of
// the results. Coefficients from 1/7! on carry their whole weight in a double
// (x^7 / 7! < 4e-5, so 2^-53 of it is under 5e-21); the larger ones keep a
// double remainder too.
[[gnu::always_inline]] inline void taylor(long double x, long double& cosine, long double& sine) {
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

// cos and sin of the angle c * theta, theta = +-2 pi / N, 0 <= c < N/2. The
// counter gives the octant exactly, so the series only ever sees a reduced
// angle r * |theta| in [0, pi/4] (r an integer, one rounding), and the
// octant's symmetries are exact. This is faster than the microcoded fsincos
// (its uops also overlap the butterflies) and at least as accurate.
[[gnu::always_inline]] inline void twiddle_of(int16_t c, int16_t order, long double theta, long double& cosine,
                                              long double& sine) {
  const int quarter = (1 << order) / 4, eighth = (1 << order) / 8;
  const long double step = theta < 0 ? -theta : theta;
  // Selects rather than branches: the counter runs in bit-reversed order,
  // which no branch predictor follows.
  const bool upper = c > quarter;
  const int r = upper ? 2 * quarter - c : c;
  const bool swap = r > eighth;
  long double a, b;
  taylor((swap ? quarter - r : r) * step, a, b);
  long double co = swap ? b : a;
  const long double si = swap ? a : b;
  if (upper) co = -co;
  cosine = co;
  sine = theta < 0 ? -si : si;
}

}  // namespace

void twiddle(int16_t c, int16_t order, long double theta, long double& cosine, long double& sine) {
  assert(c >= 0 && 2 * c < (1 << order) && "a group's counter lies below N / 2");
  twiddle_of(c, order, theta, cosine, sine);
}

namespace {

// An extended value held as two doubles: hi its top 53 bits rounded, lo =
// hi - v, which has at most 11 bits and so is exact as a double, and hi - lo
// gives back v to the last bit (lo as hi - v rather than v - hi so that a
// negative zero, hi = -0 and lo = +0, comes back as -0 - +0 = -0, where
// -0 + +0 would be +0). The x87 (64-bit precision control, the Linux default)
// writes it with a double store, a subtract and a second double store, and
// reads it with a double load and a subtract, both far cheaper than its
// microcoded 80-bit store and load. Both go straight to their two memory
// words: a compiler left to itself assembles the pair on the stack and moves
// it as one 16-byte word, which no store forwarding can serve.
[[gnu::always_inline]] inline void store_pair(long double v, double& hi, double& lo) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__("fstl %0\n\tfsubrl %0\n\tfstpl %1" : "=m"(hi), "=m"(lo) : "t"(v) : "st");
#else
  hi = static_cast<double>(v);
  lo = static_cast<double>(hi - v);
#endif
}

[[gnu::always_inline]] inline long double load_pair(const double& hi, const double& lo) {
#if defined(__x86_64__) || defined(__i386__)
  long double v;
  __asm__("fldl %1\n\tfsubl %2" : "=t"(v) : "m"(hi), "m"(lo));
  return v;
#else
  return static_cast<long double>(hi) - lo;
#endif
}

// A twiddle component as such a pair: the stages need it more often than
// the eight registers can keep it.
struct Split {
  double hi, lo;
};

// Volatile, so that the compiler neither keeps a joined value across the
// loop (it would spill it as 80 bits) nor merges the joins of one butterfly.
[[gnu::always_inline]] inline long double join(const Split& s) {
#if defined(__x86_64__) || defined(__i386__)
  long double v;
  __asm__ volatile("fldl %1\n\tfsubl %2" : "=t"(v) : "m"(s.hi), "m"(s.lo));
  return v;
#else
  return load_pair(s.hi, s.lo);
#endif
}

// part[0] the cosine, part[1] the sine.
struct Twiddle {
  Split part[2];
};

// twiddle_of without a branch on the counter, which runs in bit-reversed
// order where no predictor follows it: the series' two results go to the
// part the octant picks by address, and each takes its sign as a product
// with +-1, which is exact (and gives -0 from +0 as a negation does).
inline Twiddle twiddle_at(int16_t c, int16_t order, long double theta) {
  static constexpr float kSign[2] = {1, -1};
  const int quarter = (1 << order) / 4, eighth = (1 << order) / 8;
  const long double step = theta < 0 ? -theta : theta;
  // 0 or 1, hidden from the optimiser so that it stays arithmetic: a
  // compiler that knows the range turns the choices below into branches.
  int upper = c > quarter;
  __asm__("" : "+r"(upper));
  const int r = c + upper * (2 * quarter - 2 * c);
  int swap = r > eighth;
  __asm__("" : "+r"(swap));
  const int negative_sine = theta < 0;
  long double a, b;
  taylor((r + swap * (quarter - 2 * r)) * step, a, b);
  Twiddle w;
  Split& of_a = w.part[swap];
  Split& of_b = w.part[1 - swap];
  store_pair(a * kSign[upper + swap * (negative_sine - upper)], of_a.hi, of_a.lo);
  store_pair(b * kSign[negative_sine + swap * (upper - negative_sine)], of_b.hi, of_b.lo);
  return w;
}

// The butterfly of two entries a (first) and b (second) with the twiddle
// w: t := w * X[b]; X[b] := X[a] - t; X[a] := X[a] + t. Each product takes the
// twiddle part afresh, so no more than four registers are live beyond b.
[[gnu::always_inline]] inline void product(long double br, long double bi, const Twiddle& w, long double& tr, long double& ti) {
  tr = join(w.part[0]) * br - join(w.part[1]) * bi;
  ti = join(w.part[0]) * bi + join(w.part[1]) * br;
}

// How a stage finds its values in the buffer between stages. Extended: the
// 80 bits themselves. Paired: the slot's 16 bytes hold the two doubles of a
// pair instead.
struct Extended {
  static long double get(const long double& slot) { return slot; }
  static void put(long double& slot, long double v) { slot = v; }
};

struct Paired {
  using Alias [[gnu::may_alias]] = double;
  static long double get(const long double& slot) {
    const Alias* d = reinterpret_cast<const Alias*>(&slot);
    return load_pair(d[0], d[1]);
  }
  static void put(long double& slot, long double v) {
    Alias* d = reinterpret_cast<Alias*>(&slot);
    store_pair(v, d[0], d[1]);
  }
};

using Entry = std::array<long double, 2>;

// One stage of span h: group n pairs the entries 2nh + q and 2nh + q + h
// (0-based, q < h) under the twiddle angle c * theta, c the reversed group number.
template <class In, class Out>
void single_stage(SampleBuffer& X, int n, int h, long double theta, const Weights& weight, int16_t order) {
  // Each group's twiddle is evaluated before the butterflies of the group
  // ahead of it, so that the series' long chain runs alongside them instead
  // of after them (the last stage has a single butterfly per group).
  int16_t c = 0;
  Twiddle next = twiddle_at(c, order, theta);
  for (int base = 0; base < n; base += 2 * h) {
    const Twiddle w = next;
    c = reversed_advance(c, 2, weight, order);
    if (base + 2 * h < n) next = twiddle_at(c, order, theta);
    for (int q = base; q < base + h; ++q) {
      Entry& a = X[q];
      Entry& b = X[q + h];
      long double tr, ti;
      product(In::get(b[0]), In::get(b[1]), w, tr, ti);
      const long double ar = In::get(a[0]), ai = In::get(a[1]);
      Out::put(b[0], ar - tr);
      Out::put(b[1], ai - ti);
      Out::put(a[0], ar + tr);
      Out::put(a[1], ai + ti);
    }
  }
}

// The stages of span h and h / 2 at once: block n of 2h entries is group n
// of the first and groups 2n, 2n + 1 of the second, so each entry is loaded
// and stored once for both. The butterflies and their twiddles are the ones
// the two stages make one after the other, and x87 registers hold the same
// 80 bits as memory, so the results are the same to the last bit. The order
// keeps at most eight values live: the first stage's second output of the
// first pair goes back to its entry until the last butterfly needs it.
template <class In, class Out>
void double_stage(SampleBuffer& X, int n, int h, long double theta, const Weights& weight, int16_t order) {
  const int h2 = h / 2;
  int16_t c1 = 0, c2 = 0;
  for (int base = 0; base < n; base += 2 * h) {
    const Twiddle w1 = twiddle_at(c1, order, theta);
    c1 = reversed_advance(c1, 2, weight, order);
    const Twiddle w2 = twiddle_at(c2, order, theta);
    c2 = reversed_advance(c2, 2, weight, order);
    const Twiddle w3 = twiddle_at(c2, order, theta);
    c2 = reversed_advance(c2, 2, weight, order);
    Entry* __restrict p0 = &X[base];
    Entry* __restrict p1 = &X[base + h2];
    Entry* __restrict p2 = &X[base + h];
    Entry* __restrict p3 = &X[base + h + h2];
    for (int q = 0; q < h2; ++q) {
      long double tr, ti;
      // First stage, entries 0 and 2.
      product(In::get(p2[q][0]), In::get(p2[q][1]), w1, tr, ti);
      const long double x0r = In::get(p0[q][0]), x0i = In::get(p0[q][1]);
      Out::put(p2[q][0], x0r - tr);
      Out::put(p2[q][1], x0i - ti);
      const long double y0r = x0r + tr, y0i = x0i + ti;
      // First stage, entries 1 and 3.
      product(In::get(p3[q][0]), In::get(p3[q][1]), w1, tr, ti);
      const long double x1r = In::get(p1[q][0]), x1i = In::get(p1[q][1]);
      const long double y3r = x1r - tr, y3i = x1i - ti;
      const long double y1r = x1r + tr, y1i = x1i + ti;
      // Second stage, entries 0 and 1.
      product(y1r, y1i, w2, tr, ti);
      Out::put(p1[q][0], y0r - tr);
      Out::put(p1[q][1], y0i - ti);
      Out::put(p0[q][0], y0r + tr);
      Out::put(p0[q][1], y0i + ti);
      // Second stage, entries 2 and 3.
      product(y3r, y3i, w3, tr, ti);
      const long double y2r = Out::get(p2[q][0]), y2i = Out::get(p2[q][1]);
      Out::put(p3[q][0], y2r - tr);
      Out::put(p3[q][1], y2i - ti);
      Out::put(p2[q][0], y2r + tr);
      Out::put(p2[q][1], y2i + ti);
    }
  }
}

// The butterfly stages of span N/2 down to 1, two at a time while two are
// left; group n of a stage turns by the angle (bit reversal of n) * theta.
// The first stage reads the extended input; between stages and to the final
// pass the values travel as Mid.
template <class Mid>
void stages(SampleBuffer& X, int16_t order, long double theta, const Weights& weight) {
  const int n = 1 << order;
  int stage = 1;
  for (int h = n / 2; stage <= order;) {
    const bool first = stage == 1;
    if (stage < order) {
      (first ? double_stage<Extended, Mid> : double_stage<Mid, Mid>)(X, n, h, theta, weight, order);
      h /= 4;
      stage += 2;
    } else {
      (first ? single_stage<Extended, Mid> : single_stage<Mid, Mid>)(X, n, h, theta, weight, order);
      h /= 2;
      stage += 1;
    }
  }
}

// Entry i holds the bin whose index is the bit reversal of i - 1; the pass
// reads each entry as In, scales it and writes it back extended.
template <class In>
void unscramble(SampleBuffer& X, int16_t order, long double d, const Weights& weight) {
  const int n = 1 << order;
  int16_t c = 0;
  for (int i = 1; i <= n; ++i) {
    const int j = c + 1;
    if (j > i) {
      Entry& x = X[i - 1];
      Entry& y = X[j - 1];
      const long double yr = In::get(y[0]), yi = In::get(y[1]);
      const long double xr = In::get(x[0]), xi = In::get(x[1]);
      y = {xr * d, xi * d};
      x = {yr * d, yi * d};
    } else if (j == i) {
      Entry& x = X[i - 1];
      const long double xr = In::get(x[0]), xi = In::get(x[1]);
      x = {xr * d, xi * d};
    }
    c = reversed_advance(c, 1, weight, order);
  }
}

// The pairs of doubles hold every value of the transform exactly if the input
// is finite, its nonzero parts normal with binary exponents in [-300, 900].
// Growth: a butterfly output is at most twice the larger input (|w| <= 1 up
// to rounding), so nine stages stay below 2^910, well inside a double's
// range for hi. Smallness: every input is a multiple of 2^-363 (64-bit
// significand, exponent >= -300), a nonzero twiddle part is at least
// sin(2 pi / 512) > 2^-7 and so a multiple of 2^-70, and rounding a multiple
// of q keeps it one; so after nine stages each value is a multiple of
// 2^-993 and, if nonzero, at least that. Then lo, a multiple of the value's
// last bit with at most 11 bits, is a multiple of 2^-1056 below 2^-982 when
// the value is at its smallest -- a double holds it exactly, even where it is
// subnormal -- and hi is a normal double. Anything else (zero aside: zeros
// are exact) takes the extended path; the results are the same bits.
bool pairs_are_exact(const SampleBuffer& X, int n) {
  bool ok = true;
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < 2; ++p) {
      std::uint64_t mantissa;
      std::uint16_t top;
      __builtin_memcpy(&mantissa, &X[i][p], 8);
      __builtin_memcpy(&top, reinterpret_cast<const char*>(&X[i][p]) + 8, 2);
      const int e = (top & 0x7fff) - 16383;
      const bool zero = (top & 0x7fff) == 0 && mantissa == 0;
      const bool normal = (mantissa >> 63) != 0 && e >= -300 && e <= 900;
      ok &= zero || normal;
    }
  return ok;
}

}  // namespace

void BPF(SampleBuffer& X, int16_t direction, int16_t order, long double time_step) {
  assert((direction == -1 || direction == 1) && "BPF's direction is -1 (forward) or +1 (backward)");
  const Weights weight = weights_for(order);
  const int n = 1 << order;
  // The exponent's sign is the direction: e^(direction * j 2 pi n k / N).
  const long double theta = direction * kTwoPi / n;
  // Forward: the sum times the time step approximates the integral over the
  // window, divided by N; backward: divided by the step, so the pair cancels.
  const long double d = direction > 0 ? 1.0L / time_step : time_step / n;

  if (pairs_are_exact(X, n)) {
    stages<Paired>(X, order, theta, weight);
    unscramble<Paired>(X, order, d, weight);
  } else {
    stages<Extended>(X, order, theta, weight);
    unscramble<Extended>(X, order, d, weight);
  }
}

void BPF(Signal& s, int16_t direction, int16_t order, long double time_step) {
  BPF(s.X, direction, order, time_step);
}

}  // namespace qv::sp
