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

// Plots the signal in s, offers its spectrum, runs the cursors; closes the
// graphics and restores the text mode on every way out, a close request of
// the surface (read wherever the window reads keys) among them. A graphics start that
// fails says why on the text screen, waits for a key and returns with s
// untouched. After a spectrum X holds the samples of signal.dat again, read
// back for the cursor; a file that cannot be read back then (moved away or
// cut while the window is open) is said in the spectrum panel, and X keeps
// the samples plotted.
void GRAF(platform::Services& services, sp::Signal& s, const GraphColors& colors, const GraphPaths& paths);

}  // namespace qv::graph
