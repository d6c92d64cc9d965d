// BPF, the main program's in-place radix-2 fast Fourier transform of the
// sample buffer, with its scaling by the time step.
#pragma once

#include <cstdint>

#include "signal_processing/signal.h"

namespace qv::sp {

// The largest order the buffer allows: 2^9 = 512 entries.
inline constexpr int16_t kMaxOrder = 9;

// Transforms X[1 ... 2^order] in place (entry k + 1 = X[k]):
//   direction -1: X[k] := (time_step / N) * sum_n x[n] * e^(-j 2 pi n k / N)
//   direction +1: X[n] := (1 / time_step) * sum_k x[k] * e^(+j 2 pi n k / N)
// so a forward and a backward transform with the same step give the input back.
// The algorithm is the stage-by-stage one of fft_reference.h; a fast kernel
// (fft_fast.h) computes the same bits where it can.
void BPF(SampleBuffer& X, int16_t direction, int16_t order, long double time_step);
void BPF(Signal& s, int16_t direction, int16_t order, long double time_step);

}  // namespace qv::sp
