// BPF's algorithm in its plain form: radix-2 butterflies in place on the
// input in natural order, from span N/2 down to 1, the groups' twiddle factors
// in bit-reversed order, then one pass that unscrambles and scales. Entry i of
// the 1-based numbering (1 ... N) is X[i - 1] here.
#include "signal_processing/fft_reference.h"

#include <cassert>

#include "signal_processing/fft_series.h"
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

long double angle_step(int16_t direction, int16_t order) { return direction * kTwoPi / (1 << order); }

// Forward: the sum times the time step approximates the integral over the
// window, divided by N; backward: divided by the step, so the pair cancels.
long double scale_factor(int16_t direction, int16_t order, long double time_step) {
  return direction > 0 ? 1.0L / time_step : time_step / (1 << order);
}

// cos(c theta) and sin(c theta) from the series at the angle's reflection into
// [0, pi/4]: cos(pi - x) = -cos x, cos(pi/2 - x) = sin x, sin(-x) = -sin x.
void twiddle(int16_t c, int16_t order, long double theta, long double& cosine, long double& sine) {
  assert(c >= 0 && 2 * c < (1 << order) && "a group's counter lies below N / 2");
  const series::Octant o = series::octant_of(c, order);
  long double a, b;
  series::cos_sin(o.r * (theta < 0 ? -theta : theta), a, b);
  cosine = o.swap ? b : a;
  sine = o.swap ? a : b;
  if (o.upper) cosine = -cosine;
  if (theta < 0) sine = -sine;
}

namespace {

// Stage after stage: the span half goes N/2, N/4, ..., 1 and the stage has
// limit / 2 groups of half butterflies each. Group number n (g = 2n + 1) turns
// by the angle c * theta, c the bit reversal of n, so that the outputs come in
// bit-reversed order. Each butterfly of entries a and b = a + half:
//   t := W * X[b];  X[b] := X[a] - t;  X[a] := X[a] + t.
void butterfly_stages(SampleBuffer& X, int16_t order, long double theta, const Weights& weight) {
  int half = 1 << order, limit = 2;
  for (int stage = 1; stage <= order; ++stage) {
    half /= 2;
    int16_t c = 0;
    for (int g = 1; g <= limit - 1; g += 2) {
      long double wr, wi;  // W = wr + j wi
      twiddle(c, order, theta, wr, wi);
      const int base = half * g;
      for (int q = 1; q <= half; ++q) {
        auto& b = X[base + q - 1];
        auto& a = X[base + q - half - 1];
        const long double tr = wr * b[0] - wi * b[1], ti = wr * b[1] + wi * b[0];
        b = {a[0] - tr, a[1] - ti};
        a = {a[0] + tr, a[1] + ti};
      }
      c = reversed_advance(c, 2, weight, order);
    }
    limit *= 2;
  }
}

// Entry i holds the bin whose index is the bit reversal j - 1 of i - 1: each
// pair is exchanged once (when i < j), and every entry is scaled by d once.
void unscramble(SampleBuffer& X, int16_t order, long double d, const Weights& weight) {
  int16_t c = 0;
  for (int i = 1; i <= (1 << order); ++i) {
    const int j = c + 1;
    auto& x = X[i - 1];
    if (j > i) {
      auto& y = X[j - 1];
      const auto copy = y;
      y = {x[0] * d, x[1] * d};
      x = {copy[0] * d, copy[1] * d};
    } else if (j == i) {
      x = {x[0] * d, x[1] * d};
    }
    c = reversed_advance(c, 1, weight, order);
  }
}

}  // namespace

void BPF_stage_by_stage(SampleBuffer& X, int16_t direction, int16_t order, long double time_step) {
  const Weights weight = weights_for(order);
  butterfly_stages(X, order, angle_step(direction, order), weight);
  unscramble(X, order, scale_factor(direction, order, time_step), weight);
}

}  // namespace qv::sp
