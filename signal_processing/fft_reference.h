// BPF's algorithm in its plain form, stage by stage: the reference that the
// fast kernel must match bit for bit, and BPF's road where the kernel declines.
#pragma once

#include <array>
#include <cstdint>

#include "signal_processing/fft.h"
#include "signal_processing/signal.h"

namespace qv::sp {

// The weight table: entries 1 ... m hold N/2, N/4, ..., 1; entry m + 1 and the
// rest are 0 (the advance after the last value wraps to them).
using Weights = std::array<int16_t, 15>;
Weights weights_for(int16_t order);

// One step of the bit-reversed counter c, starting at weight a (1: the m-bit
// reversals of 0, 1, 2, ...; 2: the (m - 1)-bit reversals of group numbers).
int16_t reversed_advance(int16_t c, int a, const Weights& weight, int16_t order);

// The angle step theta = direction * 2 pi / N: the sign of the exponent is the direction.
long double angle_step(int16_t direction, int16_t order);

// The scale D of the final pass: time_step / N forward, 1 / time_step backward.
long double scale_factor(int16_t direction, int16_t order, long double time_step);

// The twiddle factor W = e^(j c theta) = cos(c theta) + j sin(c theta) of the
// group whose counter is c, theta = +-2 pi / 2^order and 0 <= c < 2^(order - 1).
void twiddle(int16_t c, int16_t order, long double theta, long double& cosine, long double& sine);

// BPF's transform (see fft.h), computed step by step in the plain form.
void BPF_stage_by_stage(SampleBuffer& X, int16_t direction, int16_t order, long double time_step);

}  // namespace qv::sp
