// The Unit items (the transforms of the loaded signal) and the Fc items'
// carrier, as the main menu's codes call them.
#pragma once

#include <cstdint>

namespace qv::workbench {

struct State;

// Codes 23 to 27: INTEGR, HILBERT, Fm, Ssb+ or Ssb- on the buffer in memory.
void UNIT(State& st, int32_t code);
// Codes 29 to 31: 12, 24 or 50 cycles over ta ms, in kHz.
long double carrier_for_code(int32_t code, long double ta);

}  // namespace qv::workbench
