// BPF: the fast kernel where it gives the stage-by-stage bits, else the
// stage-by-stage algorithm itself.
#include "signal_processing/fft.h"

#include <cassert>

#include "signal_processing/fft_fast.h"
#include "signal_processing/fft_reference.h"

namespace qv::sp {

void BPF(SampleBuffer& X, int16_t direction, int16_t order, long double time_step) {
  assert((direction == -1 || direction == 1) && "BPF's direction is -1 (forward) or +1 (backward)");
  assert(order >= 1 && order <= kMaxOrder && "BPF's order must give 2 ... 512 points");
  if (!BPF_fast(X, direction, order, time_step)) BPF_stage_by_stage(X, direction, order, time_step);
}

void BPF(Signal& s, int16_t direction, int16_t order, long double time_step) {
  BPF(s.X, direction, order, time_step);
}

}  // namespace qv::sp
