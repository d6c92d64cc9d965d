// BPF, the main program's in-place radix-2 fast Fourier transform of the
// sample buffer, with its scaling by the time step.
#pragma once

#include <array>
#include <cstdint>

#include "signal_processing/signal.h"

namespace qv::sp {

// The largest order the buffer allows: 2^9 = 512 entries.
inline constexpr int16_t kMaxOrder = 9;

// The weight table: entries 1 ... m hold N/2, N/4, ..., 1; entry m + 1 and the
// rest are 0 (the advance after the last value wraps to them).
using Weights = std::array<int16_t, 15>;
Weights weights_for(int16_t order);

// One step of the bit-reversed counter c, starting at weight a (1: the m-bit
// reversals of 0, 1, 2, ...; 2: the (m - 1)-bit reversals of group numbers).
int16_t reversed_advance(int16_t c, int a, const Weights& weight, int16_t order);

// Transforms X[1 ... 2^order] in place (entry k + 1 = X[k]):
//   direction -1: X[k] := (time_step / N) * sum_n x[n] * e^(-j 2 pi n k / N)
//   direction +1: X[n] := (1 / time_step) * sum_k x[k] * e^(+j 2 pi n k / N)
// so a forward and a backward transform with the same step give the input back.
void BPF(SampleBuffer& X, int16_t direction, int16_t order, long double time_step);
void BPF(Signal& s, int16_t direction, int16_t order, long double time_step);

// The cosine and sine of the angle c * theta of a group, theta = +-2 pi / 2^order
// and 0 <= c < 2^(order - 1).
void twiddle(int16_t c, int16_t order, long double theta, long double& cosine, long double& sine);

}  // namespace qv::sp
