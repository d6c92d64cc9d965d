// The colours of the graph window: one set of nine colour numbers per view.
// The workbench fills them from color.qv.
#pragma once

#include <cstdint>

namespace qv::graph {

// Nine colour numbers of one colour set of the graph window.
struct COLOR_WINDOW {
  int16_t BK = 0, GR = 0, FR = 0, G1 = 0, G2 = 0, G3 = 0, LL = 0, LP = 0, TX = 0;
};

struct GraphColors {
  COLOR_WINDOW COLOR1, COLOR2, COLOR3, COLOR4;
};

}  // namespace qv::graph
