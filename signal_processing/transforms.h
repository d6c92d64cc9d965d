// The Unit transforms of the main program (INTEGR, HILBERT, FM, SSB), the
// carrier choice, and the amplitude and phase spectrum of the graph window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "signal_processing/signal.h"

namespace qv::sp {

// The extended values nearest to pi and 2 pi (64-bit significands).
inline constexpr long double kPi = 0xc.90fdaa22168c235p-2L;
inline constexpr long double kTwoPi = 0xc.90fdaa22168c235p-1L;

// Sets MAX and MIN to the largest and smallest real part, seeded with X[1].
void set_bounds(Signal& s);

// The running sum: X[1] := 0, X[k] := y_1 + ... + y_k for k = 2 ... 512 (not
// scaled by the step); imaginary parts cleared; new bounds.
void INTEGR(Signal& s);

// The Hilbert transform through the spectrum: positive frequencies times -j,
// negative ones times +j, the constant and the half-rate line kept. Sets T.
void HILBERT(Signal& s);

// Frequency modulation of the carrier FN (kHz) by the running sum.
void FM(Signal& s, long double FN);

// Single-sideband modulation, J = +1 ("Ssb+", difference frequency) or -1
// ("Ssb-", sum frequency); the untransformed samples are read again from the
// sample file. Returns how many records of the file were read (0 ... 515).
int SSB(Signal& s, long double FN, int16_t J, const std::string& sample_file_path);

// The carrier of the Fc items 1, 2, 3: 12, 24 or 50 cycles over TA ms, in kHz.
long double carrier_for(int item, long double TA);

// The phase of re + j im in (-pi, pi]; re near 0 counts as 0 (then +-pi/2).
long double ARCTAN2(long double re, long double im);

// The spectrum view's lines: A[k] and PHI[k] of line k + 1 (frequency k / TA).
struct Spectrum {
  std::array<long double, kSamples> A{};
  std::array<long double, kSamples> PHI{};
  long double Amax = 0;
};

// Amplitude and phase of every line of the signal's real parts, each the
// amplitude of a cosine at that frequency; Amax the largest over all 512.
// With fewer lines, only lines 0 ... lines - 1 (the rest stay 0, and Amax is
// the largest of those): the lines up to half the rate, for a table of them.
Spectrum compute_spectrum(Signal copy, int lines = kSamples);

}  // namespace qv::sp
