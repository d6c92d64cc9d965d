// The Unit and Fc codes onto the signal module's transforms.
#include "workbench/unit.h"

#include "signal_processing/transforms.h"
#include "workbench/qv5.h"

namespace qv::workbench {

// Dispatches a menu code to a transform working directly on the state's signal, where an unlisted
// code does nothing, and maps carrier codes to frequencies.
void UNIT(State& st, int32_t code) {
  sp::Signal& s = st.signal;
  switch (code) {
    case kIntegr: sp::INTEGR(s); break;
    case kHilbert: sp::HILBERT(s); break;
    case kFm: sp::FM(s, st.FN); break;
    // Both sideband cases differ only in the sign passed, 1 or -1.
    case kSsbPlus: sp::SSB(s, st.FN, 1, st.cfg.PAT5 + "\\signal.dat"); break;
    case kSsbMinus: sp::SSB(s, st.FN, -1, st.cfg.PAT5 + "\\signal.dat"); break;
    default: break;
  }
}

// The code becomes a 1-based choice without a range check: kFc12 gives 1, kFc12 + 2 gives 3.
long double carrier_for_code(int32_t code, long double ta) { return sp::carrier_for(code - kFc12 + 1, ta); }

}  // namespace qv::workbench
