// The graph window of the main program: the time plot, the spectrum view and
// their measuring cursors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"
#include "signal_processing/signal.h"

namespace qv::graph {

// Nine colour numbers of one colour set of the graph window.
struct COLOR_WINDOW {
  int16_t BK = 0, GR = 0, FR = 0, G1 = 0, G2 = 0, G3 = 0, LL = 0, LP = 0, TX = 0;
};

struct GraphColors {
  COLOR_WINDOW COLOR1, COLOR2, COLOR3, COLOR4;
};

// Where the window finds its font and the sample file it restores.
struct GraphPaths {
  std::string PAT4;  // graphics directory (litt.chr)
  std::string PAT5;  // work directory (signal.dat)
};

// Plots the signal in s, offers its spectrum, runs the cursors; closes the
// graphics and restores the text mode on every way out. A graphics start that
// fails ends the program with exit code 1.
void GRAF(platform::Services& services, sp::Signal& s, const GraphColors& colors, const GraphPaths& paths);

}  // namespace qv::graph
