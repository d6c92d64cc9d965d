// BPF: radix-2 butterflies in place on natural-order input, twiddles in
// bit-reversed group order, then one pass that unscrambles and scales.
#include "signal_processing/fft.h"

#include <cassert>
#include <cmath>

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

// cos and sin of the angle c * theta, which lies in (-pi, pi]. fsincos gives
// both to within about an ulp there (its reduction by a 66-bit pi matters only
// far outside that range) in a fifth of the time of glibc's cosl and sinl.
// A Taylor or Estrin polynomial in 80-bit arithmetic was tried and was no
// faster: x87 latency makes its chain as long as the microcoded fsincos.
[[gnu::always_inline]] inline void twiddle_of(int16_t c, long double theta, long double& cosine, long double& sine) {
  const long double angle = c * theta;
#if defined(__x86_64__) || defined(__i386__)
  __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(angle));
#else
  cosine = cosl(angle);
  sine = sinl(angle);
#endif
}

}  // namespace

void twiddle(int16_t c, [[maybe_unused]] int16_t order, long double theta, long double& cosine, long double& sine) {
  assert(c >= 0 && 2 * c < (1 << order) && "a group's counter lies below N / 2");
  twiddle_of(c, theta, cosine, sine);
}

namespace {

using Entry = std::array<long double, 2>;

// The butterfly of two entries a (first) and b (second) with the twiddle
// w = (wr, wi): t := w * X[b]; X[b] := X[a] - t; X[a] := X[a] + t.
inline void butterfly(Entry& a, Entry& b, long double wr, long double wi) {
  const long double tr = wr * b[0] - wi * b[1];
  const long double ti = wr * b[1] + wi * b[0];
  b[0] = a[0] - tr;
  b[1] = a[1] - ti;
  a[0] += tr;
  a[1] += ti;
}

// One stage of span h: group n pairs the entries 2nh + q and 2nh + q + h
// (0-based, q < h) under the twiddle angle c * theta, c the reversed group number.
void single_stage(SampleBuffer& X, int n, int h, long double theta, const Weights& weight, int16_t order) {
  int16_t c = 0;
  for (int base = 0; base < n; base += 2 * h) {
    long double wr, wi;
    twiddle_of(c, theta, wr, wi);
    for (int q = base; q < base + h; ++q) butterfly(X[q], X[q + h], wr, wi);
    c = reversed_advance(c, 2, weight, order);
  }
}

// The stages of span h and h / 2 at once: block n of 2h entries is group n
// of the first and groups 2n, 2n + 1 of the second, so each entry is loaded
// and stored once for both. The butterflies and their twiddles are the ones
// the two stages make one after the other, and x87 registers hold the same
// 80 bits as memory, so the results are the same to the last bit.
void double_stage(SampleBuffer& X, int n, int h, long double theta, const Weights& weight, int16_t order) {
  const int h2 = h / 2;
  int16_t c1 = 0, c2 = 0;
  for (int base = 0; base < n; base += 2 * h) {
    long double w1r, w1i, w2r, w2i, w3r, w3i;
    twiddle_of(c1, theta, w1r, w1i);
    c1 = reversed_advance(c1, 2, weight, order);
    twiddle_of(c2, theta, w2r, w2i);
    c2 = reversed_advance(c2, 2, weight, order);
    twiddle_of(c2, theta, w3r, w3i);
    c2 = reversed_advance(c2, 2, weight, order);
    for (int q = base; q < base + h2; ++q) {
      Entry x0 = X[q], x1 = X[q + h2], x2 = X[q + h], x3 = X[q + h + h2];
      butterfly(x0, x2, w1r, w1i);
      butterfly(x1, x3, w1r, w1i);
      butterfly(x0, x1, w2r, w2i);
      butterfly(x2, x3, w3r, w3i);
      X[q] = x0;
      X[q + h2] = x1;
      X[q + h] = x2;
      X[q + h + h2] = x3;
    }
  }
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

  // Stages of span N/2 down to 1; group n of a stage turns by the angle
  // (bit reversal of n) * theta, so the outputs come out bit-reversed.
  int stage = 1;
  for (int h = n / 2; stage <= order;) {
    if (stage < order) {
      double_stage(X, n, h, theta, weight, order);
      h /= 4;
      stage += 2;
    } else {
      single_stage(X, n, h, theta, weight, order);
      h /= 2;
      stage += 1;
    }
  }

  // Entry i holds the bin whose index is the bit reversal of i - 1.
  int16_t c = 0;
  for (int i = 1; i <= n; ++i) {
    const int j = c + 1;
    if (j > i) {
      const auto copy = X[j - 1];
      X[j - 1] = {X[i - 1][0] * d, X[i - 1][1] * d};
      X[i - 1] = {copy[0] * d, copy[1] * d};
    } else if (j == i) {
      X[i - 1] = {X[i - 1][0] * d, X[i - 1][1] * d};
    }
    c = reversed_advance(c, 1, weight, order);
  }
}

void BPF(Signal& s, int16_t direction, int16_t order, long double time_step) {
  BPF(s.X, direction, order, time_step);
}

}  // namespace qv::sp
