// What the terminal costs: bytes sent for a highlight move in the main menu and
// for a full redraw of the busy main screen, on the capability sets of the
// terminals students have (from this machine's terminfo), and the CPU time of a frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/testing/fakes.h"
#include "platform/text/menu.h"
#include "platform/text/terminal.h"

namespace qv::platform {
namespace {

constexpr size_t kHighlightBudget = 150;
constexpr size_t kFullFrameBudget = 8 * 1024;

// The main screen much as the workbench shows it: header row, framed model
// source, status lines, the menu with its shadow and help row.
void draw_busy_screen(Crt& crt) {
  crt.TEXTMODE(3);
  crt.TEXTBACKGROUND(2);
  crt.CLRSCR();
  crt.TEXTCOLOR(4);
  crt.GOTOXY(20, 1);
  crt.write(to_cp866(" Ферулан  учебная лаборатория анализа сигналов"));
  crt.TEXTBACKGROUND(1);
  crt.FRAMEWINDOW(2, 2, 60, 21, 4, 14, " function  signal.inc ");
  crt.TEXTCOLOR(14);
  crt.WINDOW(3, 3, 59, 20);
  crt.CLRSCR();
  for (int i = 0; i < 18; ++i)
    crt.write("  y := " + std::to_string(i) + ".5*sin(2*pi*t*" + std::to_string(i + 1) + ") + cos(t/3);\r\n");
  crt.TEXTBACKGROUND(7);
  crt.WINDOW(2, 22, 60, 24);
  crt.CLRSCR();
  crt.TEXTCOLOR(0);
  crt.writeln(to_cp866("--------- время анализа ----------*-----Параметры Unit----"));
  crt.TEXTCOLOR(4);
  crt.writeln("           Ta =  1.00 [ms]");
  crt.write("                                     Fc =  6.000 [kHz]");
  crt.TEXTBACKGROUND(0);
  crt.WINDOW(61, 2, 80, 24);
  crt.CLRSCR();
}

MenuHandle main_menu() {
  MenuHandle m = NEWMENU();
  SUBMENU(*m, 65, 6, 25, VERTICAL, kDoubleFrame, kMenuColors, "");
  const char* items[] = {"Help", "Edit", "Ta", "Load", "Unit", "Graph", "Fc", "Quit"};
  for (int i = 0; i < 8; ++i) MENUITEM(*m, items[i], i + 1, 1, i + 1, to_cp866("Справка по программе ."));
  return m;
}

// A terminal type in a charset, with or without direct colour.
struct CapabilitySet {
  const char* term;
  const char* codeset;
  bool direct;
};
const std::vector<CapabilitySet> kSets = {
    {"xterm-256color", "UTF-8", true}, {"xterm-256color", "UTF-8", false}, {"xterm", "UTF-8", false},
    {"screen", "UTF-8", false},         {"tmux-256color", "UTF-8", false},  {"linux", "UTF-8", false},
    {"vt100", "UTF-8", false},          {"xterm", "KOI8-R", false},         {"xterm", "CP1251", false},
    {"screen", "CP1251", false},        {"linux", "IBM866", false},
};

std::string set_name(const CapabilitySet& s) {
  return std::string(s.term) + "/" + s.codeset + (s.direct ? "/direct" : "");
}

TerminalCaps caps_of(const CapabilitySet& s) {
  std::string why;
  auto caps = terminfo_caps(std::string(s.term), TerminalCharset::from_codeset(s.codeset), s.direct, why);
  return caps ? *caps : TerminalCaps::ansi(ColourDepth::kSixteen);
}

// Renders the menu before and after one Down key; returns the bytes of the move.
size_t highlight_move_bytes(const TerminalCaps& caps, std::string* full_frame) {
  TextScreen screen;
  Crt crt(screen);
  draw_busy_screen(crt);
  MenuHandle m = main_menu();
  TerminalRenderer r(caps);
  testing::ScriptedKeys script;
  Keyboard keys;
  keys.attach(&script);
  size_t moved = 0;
  script.then([&] { *full_frame = r.render(screen, 1, 1, false); })
      .ext(kDown)
      .then([&] { moved = r.render(screen, 1, 1, false).size(); })
      .ch(27);
  uint8_t ending = 0;
  MENUCHOICE(*m, crt, keys, ending);
  return moved;
}

void BM_BytesOfHighlightMove(benchmark::State& state, const CapabilitySet& set) {
  const TerminalCaps caps = caps_of(set);
  std::string full;
  size_t moved = 0;
  for (auto _ : state) moved = highlight_move_bytes(caps, &full);
  state.counters["bytes"] = static_cast<double>(moved);
  if (moved > kHighlightBudget) state.SkipWithError("a highlight move sends more than 150 bytes");
}

void BM_BytesOfFullRedraw(benchmark::State& state, const CapabilitySet& set) {
  const TerminalCaps caps = caps_of(set);
  std::string full;
  for (auto _ : state) highlight_move_bytes(caps, &full);
  state.counters["bytes"] = static_cast<double>(full.size());
  if (full.size() > kFullFrameBudget) state.SkipWithError("a full redraw of the busy screen sends more than 8 KB");
}

const bool kRegistered = [] {
  for (const CapabilitySet& set : kSets) {
    benchmark::RegisterBenchmark(("BM_BytesOfHighlightMove/" + set_name(set)).c_str(), BM_BytesOfHighlightMove, set);
    benchmark::RegisterBenchmark(("BM_BytesOfFullRedraw/" + set_name(set)).c_str(), BM_BytesOfFullRedraw, set);
  }
  return true;
}();

// CPU time of a frame: a full redraw, a frame with one highlight move, and an
// unchanged frame (what every key poll costs).
void BM_RenderFrame(benchmark::State& state) {
  TextScreen a;
  Crt crt(a);
  draw_busy_screen(crt);
  TextScreen b = a;
  for (int c = 66; c <= 70; ++c) b.at(c, 8).attr = kMenuColors.select;
  TerminalRenderer r(true);
  r.render(a, 1, 1, false);
  const int kind = static_cast<int>(state.range(0));
  bool flip = false;
  size_t sent = 0;
  for (auto _ : state) {
    if (kind == 0) r.invalidate();
    const TextScreen& s = kind == 1 && (flip = !flip) ? b : a;
    std::string bytes = r.render(s, 1, 1, false);
    sent += bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("full_move_unchanged");

}  // namespace
}  // namespace qv::platform

BENCHMARK_MAIN();
