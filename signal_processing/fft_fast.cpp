// BPF's fast kernel for the x87: the reference's butterflies, twiddles and
// final pass, operation for operation and so bit for bit, with less work
// around them (two stages a pass, values between stages as exact pairs of
// doubles, one series evaluation for every group of the same octant angle).
#include "signal_processing/fft_fast.h"

#if defined(__x86_64__) || defined(__i386__)

#include <array>
#include <cassert>
#include <cstdint>

#include "signal_processing/fft_reference.h"
#include "signal_processing/fft_series.h"

namespace qv::sp {
namespace {

// ---- extended values as exact pairs of doubles ----

// An extended value v as two doubles, hi = v rounded and lo = hi - v (at most
// 11 bits, so exact; hi - lo gives v back, a negative zero included): the x87
// stores and loads doubles far more cheaply than its microcoded 80-bit form.
// The asm writes both words directly, where a compiler would move the pair
// as one 16-byte word that store forwarding cannot serve.
struct Split {
  double hi, lo;
};

[[gnu::always_inline]] inline void store_pair(long double v, double& hi, double& lo) {
  __asm__("fstl %0\n\tfsubrl %0\n\tfstpl %1" : "=m"(hi), "=m"(lo) : "t"(v) : "st");
}

[[gnu::always_inline]] inline long double load_pair(const double& hi, const double& lo) {
  long double v;
  __asm__("fldl %1\n\tfsubl %2" : "=t"(v) : "m"(hi), "m"(lo));
  return v;
}

// A twiddle part, read afresh for every product: volatile, so that the
// compiler neither keeps a joined value across the loop (it would spill it as
// 80 bits) nor merges the joins of one butterfly.
[[gnu::always_inline]] inline long double join(const Split& s) {
  long double v;
  __asm__ volatile("fldl %1\n\tfsubl %2" : "=t"(v) : "m"(s.hi), "m"(s.lo));
  return v;
}

// How a stage finds its values in the buffer. Extended: the 80 bits
// themselves (the input). Paired: the slot's 16 bytes hold the two doubles of
// a pair instead (between stages).
struct Extended {
  static long double get(const long double& slot) { return slot; }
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

// Whether pairs hold every value of the transform exactly: they do when each
// part is zero or normal with a binary exponent in [-300, 900], as nine stages
// at most double a value each (staying below 2^910) and keep every value a
// multiple of 2^-993, whose lo a double still holds. Any other input goes to
// the stage-by-stage algorithm.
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

// ---- twiddle factors ----

// The series at one reduced angle r * |theta|: its cosine a and sine b and
// their negations, as pairs. Every twiddle factor that reduces to r is two of
// these, exactly the values the reference's twiddle gives (its negations are
// exact too).
struct Series {
  Split part[4];  // a, -a, b, -b
};

[[gnu::always_inline]] inline void evaluate(int r, long double step, Series& s) {
  long double a, b;
  series::cos_sin(r * step, a, b);
  store_pair(a, s.part[0].hi, s.part[0].lo);
  store_pair(-a, s.part[1].hi, s.part[1].lo);
  store_pair(b, s.part[2].hi, s.part[2].lo);
  store_pair(-b, s.part[3].hi, s.part[3].lo);
}

// W = cos + j sin of the group with counter c, its series already evaluated.
struct Twiddle {
  const Split* cos;
  const Split* sin;
};

inline Twiddle twiddle_of(int c, const Series& s, int16_t order, bool negative_sine) {
  const series::Octant o = series::octant_of(c, order);
  return {&s.part[(o.swap ? 2 : 0) + o.upper], &s.part[(o.swap ? 0 : 2) + negative_sine]};
}

// The groups whose angles c * |theta| reduce to the same r: c = r, N/4 - r,
// N/4 + r and N/2 - r (the octant symmetries), those of them that are counters
// of the stage, whose counters are the multiples of its span u. At r = 0 and
// r = N/8 two of the four coincide and one is N/2 or another's double. near
// tells which of them have half counters that reduce to r / 2 (the others'
// reduce to N/8 - r / 2): what the next stage of a double pass needs.
struct Orbit {
  int count = 0;
  std::array<int, 4> c{};
  std::array<bool, 4> near{};
};

Orbit orbit_of(int r, int u, int16_t order) {
  const int quarter = (1 << order) / 4, eighth = (1 << order) / 8;
  Orbit o;
  auto add = [&o](int c, bool near) {
    o.c[o.count] = c;
    o.near[o.count] = near;
    ++o.count;
  };
  if (r == 0) {
    add(0, true);
    if (quarter > 0 && quarter % u == 0) add(quarter, false);
  } else if (r == eighth) {
    add(eighth, true);
    add(3 * eighth, true);
  } else {
    add(r, true);
    add(quarter - r, false);
    add(quarter + r, false);
    add(2 * quarter - r, true);
  }
  return o;
}

// How many reduced angles a stage of span u has: the multiples of u up to N/8.
int orbit_count(int u, int16_t order) {
  const int eighth = (1 << order) / 8;
  return u <= eighth ? eighth / u + 1 : 1;
}

// The low `bits` bits of v reversed.
inline int reversed(int v, int bits) {
  unsigned u = static_cast<unsigned>(v);
  u = ((u >> 1) & 0x5555u) | ((u & 0x5555u) << 1);
  u = ((u >> 2) & 0x3333u) | ((u & 0x3333u) << 2);
  u = ((u >> 4) & 0x0f0fu) | ((u & 0x0f0fu) << 4);
  u = ((u >> 8) & 0x00ffu) | ((u & 0x00ffu) << 8);
  return static_cast<int>(u >> (16 - bits));
}

// ---- butterflies ----

// t := W * b (complex product). Each product takes the twiddle part afresh,
// so no more than four registers are live beyond b.
[[gnu::always_inline]] inline void product(long double br, long double bi, const Twiddle& w, long double& tr,
                                           long double& ti) {
  tr = join(*w.cos) * br - join(*w.sin) * bi;
  ti = join(*w.cos) * bi + join(*w.sin) * br;
}

using Entry = std::array<long double, 2>;

// The butterflies of one group of span h at p: X[b] := X[a] - t, X[a] := X[a] + t.
template <class In>
void group_butterflies(Entry* p, int h, const Twiddle& w) {
  for (int q = 0; q < h; ++q) {
    Entry& a = p[q];
    Entry& b = p[q + h];
    long double tr, ti;
    product(In::get(b[0]), In::get(b[1]), w, tr, ti);
    const long double ar = In::get(a[0]), ai = In::get(a[1]);
    Paired::put(b[0], ar - tr);
    Paired::put(b[1], ai - ti);
    Paired::put(a[0], ar + tr);
    Paired::put(a[1], ai + ti);
  }
}

// A block of 2h entries through two stages, group n of span h (twiddle w1)
// and groups 2n, 2n + 1 of span h / 2 (w2, w3), each entry loaded and stored
// once for both; the x87 registers hold the same 80 bits as memory, so the
// results are those of the stages one after the other. One output goes back
// to its entry meanwhile, so that no more than eight values are live.
template <class In>
void block_butterflies(Entry* base, int h, const Twiddle& w1, const Twiddle& w2, const Twiddle& w3) {
  const int h2 = h / 2;
  Entry* __restrict p0 = base;
  Entry* __restrict p1 = base + h2;
  Entry* __restrict p2 = base + h;
  Entry* __restrict p3 = base + h + h2;
  for (int q = 0; q < h2; ++q) {
    long double tr, ti;
    // First stage, entries 0 and 2.
    product(In::get(p2[q][0]), In::get(p2[q][1]), w1, tr, ti);
    const long double x0r = In::get(p0[q][0]), x0i = In::get(p0[q][1]);
    Paired::put(p2[q][0], x0r - tr);
    Paired::put(p2[q][1], x0i - ti);
    const long double y0r = x0r + tr, y0i = x0i + ti;
    // First stage, entries 1 and 3.
    product(In::get(p3[q][0]), In::get(p3[q][1]), w1, tr, ti);
    const long double x1r = In::get(p1[q][0]), x1i = In::get(p1[q][1]);
    const long double y3r = x1r - tr, y3i = x1i - ti;
    const long double y1r = x1r + tr, y1i = x1i + ti;
    // Second stage, entries 0 and 1.
    product(y1r, y1i, w2, tr, ti);
    Paired::put(p1[q][0], y0r - tr);
    Paired::put(p1[q][1], y0i - ti);
    Paired::put(p0[q][0], y0r + tr);
    Paired::put(p0[q][1], y0i + ti);
    // Second stage, entries 2 and 3.
    product(y3r, y3i, w3, tr, ti);
    const long double y2r = Paired::get(p2[q][0]), y2i = Paired::get(p2[q][1]);
    Paired::put(p3[q][0], y2r - tr);
    Paired::put(p3[q][1], y2i - ti);
    Paired::put(p2[q][0], y2r + tr);
    Paired::put(p2[q][1], y2i + ti);
  }
}

// ---- stages ----

struct Angles {
  int16_t order;
  long double step;    // |theta|
  bool negative_sine;  // theta < 0: forward
};

// The stage of span h, its groups by reduced angle. The series of the next
// angle is evaluated before the butterflies of this one, so that its long
// chain runs alongside them rather than after them.
template <class In>
void single_stage(SampleBuffer& X, int h, const Angles& g) {
  const int count = orbit_count(h, g.order);
  Series s[2];
  evaluate(0, g.step, s[0]);
  for (int k = 0; k < count; ++k) {
    const Series& now = s[k % 2];
    if (k + 1 < count) evaluate((k + 1) * h, g.step, s[(k + 1) % 2]);
    const Orbit o = orbit_of(k * h, h, g.order);
    for (int i = 0; i < o.count; ++i)
      group_butterflies<In>(&X[2 * h * reversed(o.c[i], g.order - 1)], h, twiddle_of(o.c[i], now, g.order, g.negative_sine));
  }
}

// The stages of span h and h / 2 in one pass, block by block, the blocks by
// the reduced angle of their first-stage group. A block's second-stage groups
// have the counters c / 2 and c / 2 + N/4, which share their reduced angle:
// r / 2 or N/8 - r / 2, as the orbit tells.
template <class In>
void double_stage(SampleBuffer& X, int h, const Angles& g) {
  const int count = orbit_count(h, g.order), eighth = (1 << g.order) / 8, quarter = (1 << g.order) / 4;
  struct Three {
    Series first, near, far;
  } s[2];
  auto evaluate_three = [&g, eighth](int r, Three& t) {
    evaluate(r, g.step, t.first);
    evaluate(r / 2, g.step, t.near);
    evaluate(eighth - r / 2, g.step, t.far);
  };
  evaluate_three(0, s[0]);
  for (int k = 0; k < count; ++k) {
    const Three& now = s[k % 2];
    if (k + 1 < count) evaluate_three((k + 1) * h, s[(k + 1) % 2]);
    const Orbit o = orbit_of(k * h, h, g.order);
    for (int i = 0; i < o.count; ++i) {
      const int c = o.c[i];
      const Series& second = o.near[i] ? now.near : now.far;
      block_butterflies<In>(&X[2 * h * reversed(c, g.order - 1)], h, twiddle_of(c, now.first, g.order, g.negative_sine),
                            twiddle_of(c / 2, second, g.order, g.negative_sine),
                            twiddle_of(c / 2 + quarter, second, g.order, g.negative_sine));
    }
  }
}

// The butterfly stages of span N/2 down to 1, two at a time. An odd order
// leaves one stage alone: the first, which is one group of N/2 butterflies,
// rather than the last, whose N/2 groups of one butterfly each cost more in
// their turning than in their arithmetic. The first pass reads the extended
// input; the values leave every pass as pairs.
void stages(SampleBuffer& X, const Angles& g) {
  int h = (1 << g.order) / 2;
  bool first = true;
  if (g.order % 2 == 1) {
    single_stage<Extended>(X, h, g);
    h /= 2;
    first = false;
  }
  for (; h >= 2; h /= 4, first = false) (first ? double_stage<Extended> : double_stage<Paired>)(X, h, g);
}

// The final pass: each bin to the index of its bit reversal, scaled by d and
// written back extended. With i's bits split as A (high), b (the middle bit
// of an odd order) and C (low), rev(i) is rev(C) b rev(A): the loops visit
// the pairs with A < rev(C) and the fixed points A = rev(C) without testing
// each index, a branch no predictor follows.
void unscramble(SampleBuffer& X, int16_t order, long double d) {
  const int side = order / 2, middle = order % 2;
  for (int low = 0; low < (1 << side); ++low) {
    const int top = reversed(low, side);
    for (int b = 0; b <= middle; ++b) {
      for (int high = 0; high < top; ++high) {
        Entry& x = X[(high << (side + middle)) | (b << side) | low];
        Entry& y = X[(top << (side + middle)) | (b << side) | reversed(high, side)];
        const long double yr = Paired::get(y[0]), yi = Paired::get(y[1]);
        const long double xr = Paired::get(x[0]), xi = Paired::get(x[1]);
        y = {xr * d, xi * d};
        x = {yr * d, yi * d};
      }
      Entry& x = X[(top << (side + middle)) | (b << side) | low];
      const long double xr = Paired::get(x[0]), xi = Paired::get(x[1]);
      x = {xr * d, xi * d};
    }
  }
}

}  // namespace

bool BPF_fast(SampleBuffer& X, int16_t direction, int16_t order, long double time_step) {
  if (!pairs_are_exact(X, 1 << order)) return false;
  const long double theta = angle_step(direction, order);
  stages(X, {order, theta < 0 ? -theta : theta, theta < 0});
  unscramble(X, order, scale_factor(direction, order, time_step));
  return true;
}

}  // namespace qv::sp

#else

namespace qv::sp {

// Elsewhere long double need not be the x87's format: the stage-by-stage
// algorithm does the work.
bool BPF_fast(SampleBuffer&, int16_t, int16_t, long double) { return false; }

}  // namespace qv::sp

#endif
