// The Unit transforms, the carrier choice and the amplitude/phase spectrum.
#include "signal_processing/transforms.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "signal_processing/fft.h"

namespace qv::sp {

namespace {

// The sample interval TA / 512 in ms.
long double step_of(long double TA) { return TA / kSamples; }

// The carrier's phase at sample I (1-based): ((2 pi FN) I) DT radians.
long double carrier_phase(long double FN, int I, long double DT) { return ((kTwoPi * FN) * I) * DT; }

void bounds_clearing_imaginary(Signal& s) {
  s.MAX = s.X[0][0];
  s.MIN = s.X[0][0];
  for (auto& entry : s.X) {
    if (entry[0] > s.MAX) s.MAX = entry[0];
    if (entry[0] < s.MIN) s.MIN = entry[0];
    entry[1] = 0;
  }
}

}  // namespace

void set_bounds(Signal& s) {
  s.MAX = s.X[0][0];
  s.MIN = s.X[0][0];
  for (const auto& entry : s.X) {
    if (entry[0] > s.MAX) s.MAX = entry[0];
    if (entry[0] < s.MIN) s.MIN = entry[0];
  }
}

void INTEGR(Signal& s) {
  for (int k = 1; k < kSamples; ++k) s.X[k][0] = s.X[k - 1][0] + s.X[k][0];
  s.X[0][0] = 0;  // so X[2] still holds y_1 + y_2: the sum starts at the first sample
  bounds_clearing_imaginary(s);
}

// Multiplying bin k by -j sign(k) turns cos into sin: the spectrum of cos(w t)
// is (d(k - w) + d(k + w)) / 2, and -j/2 at +w with +j/2 at -w is that of sin(w t).
void HILBERT(Signal& s) {
  s.T = step_of(s.TA);
  BPF(s, -1, kMaxOrder, s.T);
  for (int k = 2; k <= 256; ++k) {
    auto& x = s.X[k - 1];
    x = {x[1], -x[0]};
  }
  for (int k = 258; k <= kSamples; ++k) {
    auto& x = s.X[k - 1];
    x = {-x[1], x[0]};
  }
  BPF(s, +1, kMaxOrder, s.T);
  bounds_clearing_imaginary(s);  // the backward transform leaves rounding noise there
}

// cos(phi_I + S_I / (2 pi)): the running sum S, in radians over 2 pi, is the
// phase deviation.
void FM(Signal& s, long double FN) {
  INTEGR(s);
  const long double DT = step_of(s.TA);
  for (int I = 1; I <= kSamples; ++I) {
    auto& x = s.X[I - 1];
    x[0] = cosl(carrier_phase(FN, I, DT) + x[0] / kTwoPi);
  }
  set_bounds(s);
}

// y cos(phi) + J h sin(phi), h the Hilbert transform of y: for y = cos(w t)
// that is cos(phi - J w t), the lower sideband for J = +1, the upper for -1.
int SSB(Signal& s, long double FN, int16_t J, const std::string& sample_file_path) {
  assert((J == 1 || J == -1) && "the sideband sign J is +1 or -1");
  HILBERT(s);
  const long double DT = step_of(s.TA);
  for (int I = 1; I <= kSamples; ++I) s.X[I - 1][0] = sinl(carrier_phase(FN, I, DT)) * s.X[I - 1][0];

  // The untransformed samples come back from the file into the imaginary
  // parts (zero from HILBERT), so an unreadable record drops the cosine term.
  Signal file;
  file.TA = s.TA;
  file.MAX = s.MAX;
  file.MIN = s.MIN;
  for (int I = 0; I < kSamples; ++I) file.X[I][0] = s.X[I][1];
  const int records = load_sample_file(sample_file_path, file);
  s.TA = file.TA;
  for (int I = 1; I <= kSamples; ++I) {
    auto& x = s.X[I - 1];
    x[1] = file.X[I - 1][0];
    x[0] = cosl(carrier_phase(FN, I, DT)) * x[1] + J * x[0];
    x[1] = 0;
  }
  s.MAX = file.MAX;
  s.MIN = file.MIN;
  set_bounds(s);
  return records;
}

long double carrier_for(int item, long double TA) {
  assert(item >= 1 && item <= 3 && "the Fc submenu has the items 1 ... 3");
  static constexpr long double kCycles[] = {12, 24, 50};
  return kCycles[(item < 1 || item > 3) ? 0 : item - 1] / TA;
}

long double ARCTAN2(long double re, long double im) {
  if (fabsl(re) < 1E-10L) return im >= 0 ? kPi / 2 : -kPi / 2;
  long double r = atanl(im / re);
  if (re >= 0) return r;
  r += kPi;
  if (r > kPi) r -= kTwoPi;
  return r;
}

Spectrum compute_spectrum(Signal copy, int lines) {
  assert(lines >= 0 && lines <= kSamples && "a spectrum has lines 0 ... 511");
  BPF(copy, -1, kMaxOrder, copy.TA / kSamples);
  // BPF leaves step / N times the sum; 1024 / TA more makes it 2 / N times the
  // sum, the amplitude of a cosine. The constant and the half-rate line have
  // no mirror image, so they count once: half of that.
  const long double scale = 1024 / copy.TA;
  for (auto& x : copy.X) x = {x[0] * scale, x[1] * scale};
  for (int k : {1, 257}) copy.X[k - 1] = {copy.X[k - 1][0] / 2, copy.X[k - 1][1] / 2};

  Spectrum spectrum;
  for (int k = 0; k < lines; ++k) {
    const auto& x = copy.X[k];
    spectrum.A[k] = sqrtl(x[0] * x[0] + x[1] * x[1]);
    if (spectrum.A[k] > spectrum.Amax) spectrum.Amax = spectrum.A[k];
    spectrum.PHI[k] = ARCTAN2(x[0], x[1]);
  }
  return spectrum;
}

}  // namespace qv::sp
