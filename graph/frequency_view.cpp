// The spectrum view of the graph window: the question, the upper-frequency
// menu, the spectrum panel with its lines, the measuring loop with both
// cursors and the end menu.
#include <cmath>
#include <string>

#include "graph/layout.h"
#include "graph/sample_restore.h"
#include "graph/window.h"
#include "platform/core/cp866.h"
#include "platform/core/number_text.h"

namespace qv::graph {

namespace {

constexpr const char* kQuestion = "АНАЛИЗИРОВАТЬ СПЕКТР СИГНАЛА ?";
constexpr const char* kAnswers = "    ДА  - Y  ; НЕТ  -  N ";
constexpr const char* kComputing = "ИДЕТ РАСЧЕТ СПЕКТРА";
constexpr const char* kMenuHead1 = "   выберите верхнюю частоту ";
constexpr const char* kMenuHead2 = "   анализатора  спектра /Fв/";
constexpr const char* kItems[6] = {"  5 [ кHz ]",  " 10 [ кHz ] ", " 25 [ кHz ] ",
                                   " 50 [ кHz ] ", "100 [ кHz ] ", "250 [ кHz ] "};
constexpr const char* kAgain = "изменить Fв ";
constexpr const char* kMenu = "меню ";
// Texts of the panel's notices (the port's own), at (kNoticeX, kNoticeY) and
// one row below.
constexpr int kNoticeX = 332, kNoticeY = 48;
constexpr const char* kNotReadBack = "Файл signal.dat не прочитан:";
constexpr const char* kSamplesKept = "отсчеты взяты с графика";
constexpr int kNoSpectrumY = 100;
constexpr const char* kTooLarge[2] = {"Значения сигнала слишком велики", "для анализа спектра"};
constexpr const char* kNotNumbers[2] = {"Среди отсчетов есть Inf или NaN:", "спектр не вычислить"};

void tone(Window& w, unsigned hz, unsigned ms) {
  w.sv.sound.SOUND(hz);
  w.sv.clock.DELAY(ms);
  w.sv.sound.NOSOUND();
}

// ---- the question ----

void question_texts(Window& w, int colour) {
  w.g.SETCOLOR(colour);
  w.text(w.GX(390), w.GY(100), kQuestion);
  w.text(w.GX(390), w.GY(120), kAnswers);
}

// True for Y. Each byte counts alone, so an extended key sounds twice. A
// close request answers as N does.
bool ask(Window& w) {
  question_texts(w, w.c.COLOR1.TX);
  for (;;) {
    if (!w.key_waiting()) return false;
    uint8_t ch = w.sv.keys.READKEY();
    if (ch == 'Y' || ch == 'y') break;
    if (ch == 'N' || ch == 'n') return false;
    tone(w, 600, 50);
  }
  question_texts(w, w.c.COLOR1.BK);
  w.g.SETCOLOR(w.c.COLOR1.TX);
  w.text(w.GX(400), w.GY(100), kComputing);
  return true;
}

void compute(Window& w) {
  // The transform works in the sample buffer of w.s, so X does not hold the signal again until
  // spectrum_pass restores it.
  w.spectrum = sp::compute_spectrum(w.s);
  w.g.SETCOLOR(w.c.COLOR1.BK);
  w.text(w.GX(400), w.GY(100), kComputing);
  w.g.SETCOLOR(w.c.COLOR1.TX);
}

// ---- SS_GRAF: the marker "=>" over count items 10 units apart ----

void marker(Window& w, int x, int y, int choice, int colour) {
  w.g.SETCOLOR(colour);
  w.g.OUTTEXTXY(w.GX(x), w.GY(10 * choice + y), "=>");
}

// A close request leaves it with done still false.
void SS_GRAF(Window& w, int x, int y, int count, int& choice, bool& done) {
  done = false;
  marker(w, x, y, choice, w.c.COLOR2.TX);
  while (!done) {
    uint8_t key = w.key();
    if (w.closed()) return;
    if (key == platform::kKeyDown || key == platform::kKeyUp) {
      marker(w, x, y, choice, w.c.COLOR1.BK);
      choice += key == platform::kKeyDown ? 1 : -1;
      if (choice > count) choice = count;
      if (choice < 1) choice = 1;
      marker(w, x, y, choice, w.c.COLOR2.TX);
    } else if (key == platform::kKeyEnter) {
      marker(w, x, y, choice, w.c.COLOR1.BK);
      w.g.SETCOLOR(w.c.COLOR2.TX);
      done = true;
    } else {
      tone(w, 555, 500);
    }
  }
}

// ---- the upper-frequency menu ----

void menu_texts(Window& w, int colour) {
  w.g.SETCOLOR(colour);
  w.text(w.GX(350), w.GY(40), kMenuHead1);
  w.text(w.GX(350), w.GY(50), kMenuHead2);
  for (int i = 0; i < 6; ++i) w.text(w.GX(400), w.GY(80 + 10 * i), kItems[i]);
}

UpperFrequency choose_upper_frequency(Window& w) {
  menu_texts(w, w.c.COLOR1.TX);
  int choice = 6;
  bool done = false;
  SS_GRAF(w, 340, 70, 6, choice, done);
  menu_texts(w, w.c.COLOR1.BK);
  return upper_frequency(choice, w.s.TA);
}

// ---- the spectrum panel ----

void draw_panel(Window& w) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR2.FR);
  g.RECTANGLE(w.GX(324), w.GY(1), w.GX(639), w.GY(349));
  g.SETFILLSTYLE(platform::SOLIDFILL, w.c.COLOR2.GR);
  // The fill spreads up to the frame colour, so the inner frame and header line, drawn in that
  // colour, must follow it or they would bound it.
  g.FLOODFILL(w.GX(637), 5, w.c.COLOR2.FR);
  g.RECTANGLE(w.GX(324) + 2, w.GY(1) + 2, w.GX(639) - 2, w.GY(349) - 2);
  g.LINE(w.GX(324), w.GY(30), w.GX(640), w.GY(30));
  g.SETCOLOR(w.c.COLOR4.TX);
  w.text(w.GX(430), w.GY(15), "QV - 5 ");
}

void vertical(Window& w, int x, int y1, int y2) { w.g.LINE(w.GX(x), w.GY(y1), w.GX(x), w.GY(y2)); }

// Major ticks every 50 units (one label step), minor ones every 5.
void draw_axes(Window& w) {
  w.g.SETCOLOR(w.c.COLOR2.LL);
  w.g.LINE(w.GX(344), w.GY(179), w.GX(640), w.GY(179));
  w.g.LINE(w.GX(344), w.GY(265), w.GX(640), w.GY(265));
  for (int B = 0; B <= 5; ++B) {
    int major = 350 + 50 * B;
    vertical(w, major, 179, 184);
    for (int D = 1; D <= 9; ++D) vertical(w, major + 5 * D, 179, 182);
    vertical(w, major, 261, 269);
    for (int D = 1; D <= 9; ++D) vertical(w, major + 5 * D, 263, 267);
  }
}

// A bar of +-50 units for +-pi; code 210 is the font's pi.
void draw_phase_scale(Window& w) {
  auto& g = w.g;
  g.SETCOLOR(w.c.COLOR2.TX);
  vertical(w, 350, 215, 315);
  g.LINE(w.GX(349), w.GY(215), w.GX(351), w.GY(215));
  g.LINE(w.GX(349), w.GY(315), w.GX(351), w.GY(315));
  g.OUTTEXTXY(w.GX(340), w.GY(209), "\xD2");
  g.OUTTEXTXY(w.GX(330), w.GY(309), "_");
  g.OUTTEXTXY(w.GX(340), w.GY(309), "\xD2");
}

void draw_frequency_labels(Window& w, const UpperFrequency& u) {
  w.g.SETCOLOR(w.c.COLOR2.TX);
  for (int B = 0; B <= 2; ++B) w.g.OUTTEXTXY(w.GX(345 + 100 * B), w.GY(189), frequency_label(B, u.step));
  w.text(w.GX(580), w.GY(199), "[ кHz ]");
}

// Volts per unit of line height, giving the largest amplitude GY(100) units: 100 on 350 rows, 137
// on 480. The lines and the cursor readout share it, so a reading matches the line drawn.
long double amplitude_scale(const Window& w) { return w.spectrum.Amax / w.GY(100); }

// Each line at least 2 units tall, with its phase beneath on the phase axis.
// A zero or non-finite scale (a zero signal, NaN samples) draws no line.
void draw_lines(Window& w, const UpperFrequency& u) {
  long double scale = amplitude_scale(w);
  if (!(scale > 0) || !std::isfinite(scale)) return;
  w.g.SETCOLOR(w.c.COLOR2.G1);
  for (int k = 1; k <= u.NL; ++k) {
    long double h = Round(w.spectrum.A[k - 1] / scale);
    // The negated test skips NaN too, and the upper limit keeps the cast to int in range. At a
    // scale of 0.01 an amplitude of 0.01 gives 1 and is dropped with its phase; 0.02 gives 2 and
    // is drawn.
    if (!(h > 1) || h > 350) continue;
    int c = line_column(k, u.xs);
    vertical(w, c, 179 - static_cast<int>(h), 179);
    // A phase of pi/2 gives 25 units, a line from 265 up to 240; negative phases go down. NaN
    // fails the comparison below.
    long double phi = Round(w.spectrum.PHI[k - 1] * 50 / sp::kPi);
    if (std::fabs(phi) <= 50) vertical(w, c, 265 - static_cast<int>(phi), 265);
  }
}

void draw_hints(Window& w) {
  w.g.SETCOLOR(w.c.COLOR2.TX);
  w.text(w.GX(330), w.GY(340), "для продолжения работы нажмите Enter");
  w.g.SETCOLOR(w.c.COLOR1.TX);
  w.g.OUTTEXTXY(w.GX(160), w.GY(330), platform::to_cp866("Используйте ") + "\x1B\x19\x18\x1A");
}

// A sample file moved away or cut while the window is open: the buffer keeps
// the samples plotted (the spectrum was computed on a copy, the cursor reads
// the plot), and the user learns that the file is not what the window shows.
// Under the panel's header and the cursor's first row, above the tallest line.
void say_samples_kept(Window& w) {
  w.g.SETCOLOR(w.c.COLOR2.TX);
  w.text(w.GX(kNoticeX), w.GY(kNoticeY), kNotReadBack);
  w.text(w.GX(kNoticeX), w.GY(kNoticeY + 12), kSamplesKept);
}

// A spectrum with amplitudes that are no finite numbers draws no line: they
// overflowed (values near the limit of the type, 1E4000), or the samples were
// no numbers to begin with. Said where the lines would stand.
void say_why_no_lines(Window& w) {
  bool spectrum = true;
  for (long double a : w.spectrum.A) spectrum = spectrum && std::isfinite(a);
  if (spectrum && std::isfinite(w.spectrum.Amax)) return;
  bool finite = true;
  for (long double x : w.plotted) finite = finite && std::isfinite(x);
  const char* const* texts = finite ? kTooLarge : kNotNumbers;
  w.g.SETCOLOR(w.c.COLOR2.TX);
  w.text(w.GX(kNoticeX), w.GY(kNoSpectrumY), texts[0]);
  w.text(w.GX(kNoticeX), w.GY(kNoSpectrumY + 12), texts[1]);
}

// ---- the measuring loop ----

struct SpectrumCursor {
  int S, top, bottom;
};

void spectrum_cursor_line(Window& w, const SpectrumCursor& sc, bool allocate, bool show) {
  LIN_QV(w.g, w.c.COLOR3, w.GX(340), sc.S, w.GX(630), sc.S, allocate, show, w.PR);
}

void write_spectrum_readout(Window& w, const SpectrumCursor& sc) {
  w.g.SETCOLOR(w.c.COLOR1.GR);
  // Sixteen full blocks wipe the old readout, as text sets only its own pixels; A= 1.4E+0000[V]
  // takes 15.
  w.g.OUTTEXTXY(350, w.GY(330), std::string(16, '\xDB'));
  w.g.SETCOLOR(w.c.COLOR2.TX);
  int L = logical_cursor_row(sc.S, w.scale, w.g.GETMAXY());
  w.g.OUTTEXTXY(350, w.GY(330), spectrum_readout(L, amplitude_scale(w)));
}

void step_spectrum_cursor(Window& w, SpectrumCursor& sc, int delta) {
  // Hidden at the old row before S changes, because the save block belongs there; without allocate
  // the block is kept for the next show.
  spectrum_cursor_line(w, sc, false, false);
  sc.S += delta;
  if (sc.S > sc.bottom) sc.S = sc.bottom;
  if (sc.S < sc.top) sc.S = sc.top;
  spectrum_cursor_line(w, sc, false, true);
  write_spectrum_readout(w, sc);
}

void measure(Window& w) {
  int max_y = w.g.GETMAXY();
  SpectrumCursor sc{spectrum_cursor_row(40, w.scale, max_y), spectrum_cursor_row(40, w.scale, max_y),
                    spectrum_cursor_row(340, w.scale, max_y)};
  show_time_cursor(w);
  spectrum_cursor_line(w, sc, true, true);
  for (;;) {
    uint8_t ch = w.key();
    if (ch == platform::kKeyEnter || w.closed()) break;
    if (ch == platform::kKeyRight) step_time_cursor(w, +1);
    if (ch == platform::kKeyLeft) step_time_cursor(w, -1);
    if (ch == platform::kKeyDown) step_spectrum_cursor(w, sc, +1);
    if (ch == platform::kKeyUp) step_spectrum_cursor(w, sc, -1);
  }
}

// The right part cleared, the menu "изменить Fв " / "меню " in a viewport of
// its own; returns whether another pass is wanted.
bool end_menu(Window& w) {
  auto& g = w.g;
  g.SETVIEWPORT(w.GX(324), 0, g.GETMAXX(), g.GETMAXY(), platform::CLIPOFF);
  g.CLEARVIEWPORT();
  w.PR.reset();
  g.SETCOLOR(w.c.COLOR1.TX);
  w.text(w.GX(40), w.GY(110), kAgain);
  w.text(w.GX(40), w.GY(120), kMenu);
  int choice = 2;
  bool done = false;
  SS_GRAF(w, 15, 100, 2, choice, done);
  g.CLEARVIEWPORT();
  g.SETVIEWPORT(0, 0, g.GETMAXX(), g.GETMAXY(), platform::CLIPOFF);
  return choice == 1;
}

// Each state left by a close request leaves the window.
void spectrum_pass(Window& w) {
  UpperFrequency u = choose_upper_frequency(w);
  if (w.closed()) return;
  draw_panel(w);
  draw_axes(w);
  draw_phase_scale(w);
  draw_frequency_labels(w, u);
  draw_lines(w, u);
  say_why_no_lines(w);
  draw_hints(w);
  if (restore_samples(sample_file_path(w.paths.PAT5), w.s) != 0) say_samples_kept(w);
  measure(w);
  if (w.closed()) return;
  w.repeat = end_menu(w);
}

}  // namespace

void spectrum_view(Window& w) {
  if (!ask(w)) return;
  compute(w);
  while (w.repeat && !w.closed()) spectrum_pass(w);
}

}  // namespace qv::graph
