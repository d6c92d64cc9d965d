// The state of one call of GRAF, shared by the time plot and the spectrum
// view, and the steps that each of them offers the other.
#pragma once

#include <array>

#include "graph/cursor_line.h"
#include "graph/graf.h"
#include "platform/graphics/scale.h"
#include "signal_processing/transforms.h"

namespace qv::graph {

struct Window {
  Window(platform::Services& services, sp::Signal& signal, const GraphColors& colours, const GraphPaths& where)
      : sv(services), g(services.graph), s(signal), c(colours), paths(where) {}

  platform::Services& sv;
  platform::Graph& g;
  sp::Signal& s;
  const GraphColors& c;
  const GraphPaths& paths;

  platform::Scale scale;
  long double K = 0;   // volts per logical unit of the time plot
  int W = 0;           // width of the trace in pixels, GX(314)
  int p = 3;           // time cursor column (pixels)
  bool first_draw = true;
  bool repeat = true;
  // Set once the surface asks to close (its close button, its display gone):
  // every state then leaves at once, and GRAF closes the window.
  platform::CloseRequest closing = platform::CloseRequest::none;
  CursorBlock PL;        // pixels under the time cursor
  CursorBlock PR;        // pixels under the spectrum cursor
  // The real parts as plotted: the cursor reads what is drawn, also after a
  // transform, when signal.dat holds another signal than the trace.
  std::array<long double, sp::kSamples> plotted{};
  sp::Spectrum spectrum;  // amplitude and phase of the 512 lines, once per call

  int16_t GX(int x) const { return scale.GX(static_cast<int16_t>(x)); }
  int16_t GY(int y) const { return scale.GY(static_cast<int16_t>(y)); }
  void text(int x, int y, const char* utf8);
  bool closed() const { return closing != platform::CloseRequest::none; }
  // GETKEY, or 0 once the surface asks to close.
  uint8_t key();
  // Waits for a key byte; false once the surface asks to close.
  bool key_waiting();
};

// ---- time plot (time_plot.cpp) ----
void draw_time_panel(Window& w);
void show_time_cursor(Window& w);
void step_time_cursor(Window& w, int delta);

// ---- spectrum view (frequency_view.cpp) ----
// The question, and on Y the computation and the passes; returns when the
// window is to close.
void spectrum_view(Window& w);

}  // namespace qv::graph
