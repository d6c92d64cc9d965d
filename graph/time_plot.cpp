// The time panel of the graph window: frame, axis, trace, time labels, and
// the time cursor with its two readouts.
#include <string>

#include "graph/layout.h"
#include "graph/window.h"
#include "platform/core/cp866.h"
#include "platform/core/number_text.h"

namespace qv::graph {

namespace {

void draw_frame(Window& w) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR1.FR);
  g.RECTANGLE(w.GX(0), w.GY(5), w.GX(321), w.GY(345));
  g.SETVIEWPORT(w.GX(0), w.GY(5), w.GX(321), w.GY(345), platform::CLIPON);
  g.SETFILLSTYLE(platform::SOLIDFILL, w.c.COLOR1.GR);
  g.FLOODFILL(2, w.GY(2), w.c.COLOR1.FR);
  g.RECTANGLE(2, 2, w.GX(321) - 2, w.GY(340) - 2);
}

// The axis with nine ticks dividing the 314 units of time into ten parts.
void draw_axis(Window& w) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR1.LL);
  g.LINE(1, w.GY(175), w.GX(320), w.GY(175));
  for (int i = 1; i <= 9; ++i) {
    int c = w.GX(static_cast<int>(Round(31.4L * i))) + 3;
    g.LINE(c, w.GY(172), c, w.GY(178));
  }
}

// A polyline through the 512 samples; a sample without a finite row breaks it.
void draw_trace(Window& w) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR1.G1);
  int16_t px = trace_column(1, w.W);
  std::optional<int16_t> py = trace_row(w.plotted[0], w.K);
  for (int i = 2; i <= sp::kSamples; ++i) {
    int16_t x = trace_column(i, w.W);
    std::optional<int16_t> y = trace_row(w.plotted[i - 1], w.K);
    if (py && y) g.LINE(w.GX(px), w.GY(*py), w.GX(x), w.GY(*y));
    px = x;
    py = y;
  }
}

void draw_time_labels(Window& w) {
  w.g.SETCOLOR(w.c.COLOR1.TX);
  static constexpr int kColumns[4] = {50, 114, 178, 242};
  std::string labels[4];
  for (int k = 1; k <= 4; ++k) labels[k - 1] = time_label(w.s.TA, k);
  // The labels of a menu Ta end before the unit; a longer last one (a Ta of
  // no menu value) would run into it, and the unit goes a row lower.
  constexpr int kGap = 4;  // pixels
  const std::string unit = "[ ms ]";
  int unit_row = w.GY(185);
  if (w.GX(kColumns[3]) + w.g.TEXTWIDTH(labels[3]) + kGap > w.GX(270)) {
    unit_row += w.g.TEXTHEIGHT(unit) * 3 / 2;
  }
  w.text(w.GX(270), unit_row, unit.c_str());
  for (int k = 0; k < 4; ++k) w.g.OUTTEXTXY(w.GX(kColumns[k]), w.GY(185), labels[k]);
}

// A box of blocks in the panel's fill colour wipes the old readout.
void readout(Window& w, int y, const std::string& text) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR1.GR);
  g.OUTTEXTXY(20, y, std::string(13, '\xDB'));
  g.SETCOLOR(w.c.COLOR2.TX);
  g.OUTTEXTXY(20, y, text);
}

void time_readouts(Window& w) {
  long double t = cursor_time(w.p, w.W, w.s.TA);
  readout(w, w.GY(330), "t=" + platform::readout_text(t) + "[mS]");
  long double u = w.plotted[cursor_sample(w.p, w.W) - 1];
  readout(w, w.GY(20), "U=" + platform::readout_text(u) + "[V]");
}

void time_cursor_line(Window& w, bool allocate, bool show) {
  LIN_QV(w.g, w.c.COLOR3, w.p, w.GY(30), w.p, w.GY(320), allocate, show, w.PL);
}

}  // namespace

void draw_time_panel(Window& w) {
  for (int i = 0; i < sp::kSamples; ++i) w.plotted[i] = w.s.X[i][0];
  draw_frame(w);
  draw_axis(w);
  draw_trace(w);
  draw_time_labels(w);
  w.g.SETVIEWPORT(0, 0, w.g.GETMAXX(), w.g.GETMAXY(), platform::CLIPOFF);
}

void show_time_cursor(Window& w) {
  if (!w.first_draw) return;
  time_cursor_line(w, true, true);
  w.first_draw = false;
}

void step_time_cursor(Window& w, int delta) {
  time_cursor_line(w, false, false);
  w.p += delta;
  if (w.p > w.GX(317)) w.p = w.GX(317);
  if (w.p < 3) w.p = 3;
  time_cursor_line(w, false, true);
  time_readouts(w);
}

}  // namespace qv::graph
