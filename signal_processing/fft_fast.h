// BPF's fast kernel: the same transform and the same bits as the
// stage-by-stage algorithm, for the x87 and the inputs it can take.
#pragma once

#include <cstdint>

#include "signal_processing/signal.h"

namespace qv::sp {

// Transforms X[1 ... 2^order] as BPF does and returns true; returns false and
// leaves X alone where it cannot promise the stage-by-stage bits (not an x87,
// or values whose pairs of doubles would not be exact: see the kernel).
bool BPF_fast(SampleBuffer& X, int16_t direction, int16_t order, long double time_step);

}  // namespace qv::sp
