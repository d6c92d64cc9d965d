// The canvas, the drawing steps and the end-of-line dialogue of Mouse_qv.
#include "editor/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/core/keyboard.h"
#include "platform/core/number_text.h"
#include "platform/core/pascal_real.h"

namespace qv::editor {

using platform::to_cp866;

namespace {

// Drawing in the logical 640 x 350 layout: every point goes through GX / GY.
struct Logical {
  platform::Graph& g;
  const platform::Scale& s;

  void line(int x1, int y1, int x2, int y2) { g.LINE(gx(x1), gy(y1), gx(x2), gy(y2)); }
  void rectangle(int x1, int y1, int x2, int y2) { g.RECTANGLE(gx(x1), gy(y1), gx(x2), gy(y2)); }
  void pixel(int x, int y, int c) { g.PUTPIXEL(gx(x), gy(y), c); }
  void line_to(int x, int y) { g.LINETO(gx(x), gy(y)); }
  void text(int x, int y, std::string_view cp866) { g.OUTTEXTXY(gx(x), gy(y), cp866); }
  int gx(int x) const { return s.GX(static_cast<int16_t>(x)); }
  int gy(int y) const { return s.GY(static_cast<int16_t>(y)); }
};

int16_t round_half_even(long double x) { return static_cast<int16_t>(platform::Round(x)); }

constexpr int kBlue = 1, kGreen = 2, kRed = 4, kYellow = 14, kBlack = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Graphics start and canvas

bool start_graphics(platform::Graph& graph, Editor& ed) {
  graph.DETECTGRAPH(ed.GRDR, ed.GRMOD);
  graph.INITGRAPH(ed.GRDR, ed.GRMOD, ed.config.PAT4);
  if (graph.GRAPHRESULT() != platform::grOk) return false;
  ed.scale.from_screen(graph.GETMAXX(), graph.GETMAXY());
  return true;
}

long double row_value(int y, long double um) { return static_cast<long double>(-(y - kZeroRow)) * um / 175; }

int16_t sample_row(long double x, long double um) {
  // With Um = 0 every sample is 0 and stands on the zero line.
  if (um == 0) return kZeroRow;
  long double y = platform::Round(175 - x * 175 / um);
  return static_cast<int16_t>(std::clamp<long double>(y, kTopRow, kBottomRow));
}


std::string axis_label(long double value) { return platform::fixed_text(platform::to_real48(value), 3, 2); }

void draw_canvas(platform::Graph& graph, const platform::Scale& scale, long double TA, bool first) {
  Logical d{graph, scale};
  graph.SETCOLOR(kGreen);
  d.rectangle(kLeftColumn, 0, kRightColumn, kBottomRow);
  // Dots every second column on the rows of the tenths of Um, and every second
  // row on the columns of the eighths of Ta. The scaled coordinates of the dots
  // are worked out once per column and row: scaling each of the 5600 dots
  // anew costs most of the canvas's time.
  std::array<int, 256> dot_x{};
  for (int J = 1; J <= 256; ++J) dot_x[J - 1] = d.gx(2 * J + kLeftColumn);
  for (int I = -9; I <= 9; ++I) {
    int y = d.gy(round_half_even(17.5L * I + 175));
    for (int x : dot_x) graph.PUTPIXEL(x, y, kBlue);
  }
  std::array<int, 175> dot_y{};
  for (int J = 1; J <= 175; ++J) dot_y[J - 1] = d.gy(2 * J);
  for (int I = 1; I <= 7; ++I) {
    int x = d.gx(64 * I + kLeftColumn);
    for (int y : dot_y) graph.PUTPIXEL(x, y, kBlue);
  }
  graph.SETCOLOR(kRed);
  d.line(kLeftColumn, kZeroRow, kRightColumn, kZeroRow);
  d.line(560, 178, kRightColumn, kZeroRow);
  d.line(560, 172, kRightColumn, kZeroRow);
  d.text(58, 180, "0");
  d.text(180, 180, axis_label(TA / 4));
  d.text(308, 180, axis_label(TA / 2));
  d.text(434, 180, axis_label(3 * TA / 4));
  d.text(520, 180, to_cp866(first ? "t [mс]" : "t [мс]"));
  for (int I = 1; I <= 7; ++I) d.line(64 * I + kLeftColumn, 170, 64 * I + kLeftColumn, 180);
}

namespace {

// Written in the right margin when the mouse was chosen and none answered.
void show_mouse_missing(platform::Graph& graph, const platform::Scale& scale) {
  Logical d{graph, scale};
  graph.SETCOLOR(kYellow);
  d.text(573, 20, to_cp866("Мыши нет"));
  d.text(573, 35, to_cp866("курсор -"));
  d.text(573, 50, to_cp866("стрелки"));
}

void set_sample(Editor& ed, int n, long double v) {
  if (n >= 1 && n <= sp::kSamples) ed.X[n - 1] = v;
}

long double sample(const Editor& ed, int n) { return n >= 1 && n <= sp::kSamples ? ed.X[n - 1] : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Drawing

void start_drawing(platform::Services& svc, Editor& ed) {
  if (ed.MOUSE_MODE) {
    if (svc.mouse.INITIALIZEMOUSE()) {
      // The pointer stays hidden: the pen is the cursor.
      svc.mouse.SHOWMOUSE();
      svc.mouse.HIDEMOUSE();
      svc.mouse.MOUSEGOTOXY(kStartCellX, kStartCellY);
    } else {
      // Without a mouse the pen could never leave the start in user-moved time.
      ed.MOUSE_MODE = false;
      ed.mouse_missing = true;
      show_mouse_missing(svc.graph, ed.scale);
    }
  }
  ed.X.fill(0);
  svc.graph.SETCOLOR(kYellow);
  ed.X1 = kLeftColumn;
  ed.Y1 = kZeroRow;
  ed.MOUSEX = kStartCellX;
  ed.MOUSEY = kStartCellY;
}

namespace {

// Steps 1 ... 3: where the pen goes next, from the mouse or from a key. False
// when the close button was pressed instead.
bool read_next_point(platform::Services& svc, Editor& ed) {
  if (ed.MOUSE_MODE) {
    uint8_t STATUS = 0;
    svc.mouse.MOUSEWHEREXY(ed.MOUSEX, ed.MOUSEY, STATUS);
    svc.clock.DELAY(180);
  }
  svc.clock.DELAY(20);
  // The mouse steps read no keys, but the close button must not wait for the
  // right end (a minute and a half in automatic time): each step looks.
  if (ed.MOUSE_MODE) {
    svc.keys.pump(0);
    if (svc.keys.take_close_request() != platform::CloseRequest::none) return false;
  }
  ed.X2 = std::clamp<int16_t>(static_cast<int16_t>(8 * ed.MOUSEX), kLeftColumn, kRightColumn);
  ed.Y2 = static_cast<int16_t>(13 * ed.MOUSEY - 4);
  if (ed.X2 < ed.X1) ed.X2 = ed.X1;  // never back in time
  if (!ed.TIME_B) ed.X2 = static_cast<int16_t>(ed.X1 + 1);
  if (!ed.MOUSE_MODE) {
    int I = platform::read_key_or_close(svc.keys).key;
    if (I == 0) return false;
    ed.X2 = ed.X1;
    ed.Y2 = ed.Y1;
    if (I == platform::kKeyUp) ed.Y2 = static_cast<int16_t>(ed.Y1 - 1);
    if (I == platform::kKeyRight) ed.X2 = static_cast<int16_t>(ed.X1 + 1);
    if (I == platform::kKeyDown) ed.Y2 = static_cast<int16_t>(ed.Y1 + 1);
    if (!ed.TIME_B) ed.X2 = static_cast<int16_t>(ed.X1 + 1);
  }
  return true;
}

}  // namespace

void draw_to_next_point(platform::Graph& graph, Editor& ed) {
  if (ed.Y2 > kBottomRow) ed.Y2 = kBottomRow;
  if (ed.Y2 <= 1) ed.Y2 = kTopRow;
  Logical d{graph, ed.scale};
  d.line(ed.X1, ed.Y1, ed.X2, ed.Y2);
  const int dx = ed.X2 - ed.X1;
  if (dx <= 1) {
    set_sample(ed, ed.X2 - 57, row_value(ed.Y2, ed.UM));
  } else {
    // The segment's height at column c = n + 58 is Y1 + (Y2 - Y1) / dx * (c - X1),
    // unrounded; each sample takes the value of that height.
    const long double slope = static_cast<long double>(ed.Y2 - ed.Y1) / dx;
    for (int n = ed.X1 - 57; n <= ed.X2 - 58; ++n) {
      long double height = slope * (n + 58 - ed.X1) + ed.Y1 - 175;
      set_sample(ed, n, -height * ed.UM / 175);
    }
  }
  ed.X1 = ed.X2;
  ed.Y1 = ed.Y2;
}

// ---------------------------------------------------------------------------
// End of line: undo and redraw

namespace {

void write_dialogue(platform::Graph& graph, const platform::Scale& scale) {
  Logical d{graph, scale};
  graph.SETCOLOR(kYellow);
  d.text(573, 100, "Esc - ");
  d.text(573, 115, to_cp866(" отмена "));
  d.text(573, 130, to_cp866("посл.1/8 "));
  d.text(573, 160, to_cp866("пробел-"));
  d.text(573, 175, to_cp866("пролже-"));
  d.text(573, 190, to_cp866("  ние"));
}

// Takes the pen back an eighth of Ta, to the row of the sample it lands on.
// An undo that would reach the left edge starts afresh there instead: the pen
// on the zero line at column 58 and every sample 0, as at the first start, so
// that no sample outside 1 ... 512 is read.
void undo_eighth(platform::Services& svc, Editor& ed) {
  Logical d{svc.graph, ed.scale};
  svc.graph.SETCOLOR(kBlack);
  d.text(ed.X2 - 6, 220, "^");
  if (ed.X2 - 64 > kLeftColumn) {
    ed.X2 = static_cast<int16_t>(ed.X2 - 64);
    ed.Y2 = sample_row(sample(ed, ed.X2 - 58), ed.UM);
  } else {
    ed.X2 = kLeftColumn;
    ed.Y2 = kZeroRow;
    ed.X.fill(0);
  }
  ed.X1 = ed.X2;
  ed.Y1 = ed.Y2;
  svc.graph.SETCOLOR(kRed);
  d.text(ed.X2 - 6, 220, "^");
  if (ed.MOUSE_MODE) {
    ed.MOUSEX = static_cast<uint8_t>(platform::Round(ed.X2 / 8.0L));
    ed.MOUSEY = static_cast<uint8_t>(platform::Round((ed.Y2 + 4) / 13.0L));
    svc.mouse.MOUSEGOTOXY(ed.MOUSEX, ed.MOUSEY);
  }
  svc.graph.SETCOLOR(kYellow);
}

// The canvas anew and the polyline of the samples up to the pen.
void redraw(platform::Services& svc, Editor& ed) {
  platform::Graph& graph = svc.graph;
  Logical d{graph, ed.scale};
  graph.CLEARDEVICE();
  draw_canvas(graph, ed.scale, ed.TA, false);
  if (ed.mouse_missing) show_mouse_missing(graph, ed.scale);
  // A blank in black leaves the surface's pen at the start of the line.
  graph.SETCOLOR(kBlack);
  d.text(kLeftColumn, kZeroRow, " ");
  graph.SETCOLOR(kYellow);
  for (int n = 1; n <= ed.X2 - 58; ++n) d.line_to(n + 58, sample_row(ed.X[n - 1], ed.UM));
}

}  // namespace

LineEnd end_of_line(platform::Services& svc, Editor& ed) {
  write_dialogue(svc.graph, ed.scale);
  for (;;) {
    int C = platform::read_key_or_close(svc.keys).key;  // 0: the close button, as the blank
    if (C == ' ' || C == 0) break;
    if (C == platform::kKeyEsc) undo_eighth(svc, ed);
  }
  if (ed.X2 >= kEndColumn) return LineEnd::finished;
  redraw(svc, ed);
  return LineEnd::undone;
}

void run_drawing(platform::Services& svc, Editor& ed) {
  draw_canvas(svc.graph, ed.scale, ed.TA, true);
  start_drawing(svc, ed);
  bool resume = false;  // after a redraw the next step starts from the pen itself
  for (;;) {
    // A display gone away ends the drawing where it stood.
    if (svc.graph.display_lost() || (!resume && !read_next_point(svc, ed))) {
      ed.closed_while_drawing = true;
      return;
    }
    resume = false;
    draw_to_next_point(svc.graph, ed);
    if (ed.X2 > kEndColumn) {
      if (end_of_line(svc, ed) == LineEnd::finished) return;
      resume = true;
    }
  }
}

}  // namespace qv::editor
