// The graph window of the main program: the time plot, the spectrum view and
// their measuring cursors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/services.h"
#include "signal_processing/signal.h"
#include "graph/color_window.h"

namespace qv::graph {

// Where the window finds its font and the sample file it restores.
struct GraphPaths {
  std::string PAT4;  // graphics directory (litt.chr)
  std::string PAT5;  // work directory (signal.dat)
  // Sets the PC key bytes that the window's close button types (the SDL
  // window's set_close_keys): each state of the window sets the keys that
  // leave it by its own ways. Empty: the window has no close button.
  std::function<void(std::string_view)> set_close_keys;
};

// Plots the signal in s, offers its spectrum, runs the cursors; closes the
// graphics and restores the text mode on every way out. A graphics start that
// fails says why on the text screen, waits for a key and returns with s
// untouched; signal.dat
// that cannot be read back after the transform ends it with the run-time
// error stop through services.leave ("Runtime error 2", "Runtime error 100",
// exit code the same).
// After a spectrum X holds the samples of signal.dat again: the transform
// worked in the buffer, and the samples were read back for the cursor.
void GRAF(platform::Services& services, sp::Signal& s, const GraphColors& colors, const GraphPaths& paths);

}  // namespace qv::graph
