// GRAF: the graph window's entry, graphics start and closing.
#include "graph/graf.h"

#include <string>

#include "graph/layout.h"
#include "graph/window.h"
#include "platform/core/cp866.h"
#include "platform/graphics/graphics_unavailable.h"

namespace qv::graph {

void Window::text(int x, int y, const char* utf8) { g.OUTTEXTXY(x, y, platform::to_cp866(utf8)); }

uint8_t Window::key() {
  platform::KeyOrClose k = platform::read_key_or_close(sv.keys);
  if (k.close != platform::CloseRequest::none) closing = k.close;
  return k.key;
}

bool Window::key_waiting() {
  if (sv.keys.wait_for_key_or_close()) return true;
  closing = sv.keys.take_close_request();
  return false;
}

namespace {

void close_window(Window& w) {
  w.g.CLOSEGRAPH();
  w.g.RESTORECRTMODE();
  w.PL.reset();
  w.PR.reset();
}

// Driver detected anew each time; true when the surface runs. Without one
// (no display, or one that does not answer) the user is told why on the text
// screen and GRAF returns: ending the program would cost the model.
bool start_graphics(Window& w) {
  int16_t GRDR = platform::DETECT;
  int16_t GRMOD = 0;
  w.g.INITGRAPH(GRDR, GRMOD, w.paths.PAT4);
  if (w.g.GRAPHRESULT() == platform::grOk) return true;
  platform::say_graphics_unavailable(w.sv.crt, w.sv.keys, w.g.failure_reason());
  return false;
}

// A display that went away while the window was open ends the road as a
// missing one does: the line on the text screen and a key, the model kept.
// Keys typed into the window as it went are not that key.
void say_if_display_lost(Window& w) {
  if (!w.g.display_lost()) return;
  w.sv.keys.flush();
  platform::say_graphics_unavailable(w.sv.crt, w.sv.keys, w.g.failure_reason());
}

// The stroked font, unchecked: without it texts come in the default font.
void select_font(Window& w) {
  int font = w.g.INSTALLUSERFONT(w.paths.PAT4 + "\\litt.chr");
  w.g.SETTEXTSTYLE(font, platform::HORIZDIR, platform::USERCHARSIZE);
}

}  // namespace

void GRAF(platform::Services& services, sp::Signal& s, const GraphColors& colors, const GraphPaths& paths) {
  Window w(services, s, colors, paths);
  if (!start_graphics(w)) return;
  select_font(w);
  w.g.SETBKCOLOR(colors.COLOR1.BK);
  w.g.SETCOLOR(colors.COLOR1.FR);
  w.scale.from_screen(w.g.GETMAXX(), w.g.GETMAXY());
  w.K = time_scale(s.MIN, s.MAX);
  w.W = w.GX(314);
  draw_time_panel(w);
  spectrum_view(w);
  close_window(w);
  say_if_display_lost(w);
}

}  // namespace qv::graph
