// The graph window of the main program: the time plot, the spectrum view and
// their measuring cursors.
#pragma once

#include <string>

#include "graph/color_window.h"
#include "platform/services.h"
#include "signal_processing/signal.h"

namespace qv::graph {

// Where the window finds its font and the sample file it restores.
struct GraphPaths {
  std::string PAT4;  // graphics directory (litt.chr)
  std::string PAT5;  // work directory (signal.dat)
};

// Plots the signal in s, offers its spectrum and runs the cursors; on every
// way out, a close request of the surface among them, it closes the graphics
// and restores the text mode. A graphics start that fails is said on the
// text screen, s untouched. After a spectrum X holds signal.dat's samples
// again for the cursor, or keeps the plotted ones where the file cannot be
// read back (said in the spectrum panel).
void GRAF(platform::Services& services, sp::Signal& s, const GraphColors& colors, const GraphPaths& paths);

}  // namespace qv::graph
