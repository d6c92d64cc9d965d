// The graph window run in process: the time plot, the question, the spectrum
// panel, both cursors and their readouts, the ways out and the failures, read
// back from the framebuffer at the logical positions of the layout.
#include "graph/graf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "graph/graf_test_bench.h"
#include "platform/core/cp866.h"
#include "platform/testing/text_pixels.h"

namespace qv::graph {
namespace {

using platform::Framebuffer;
using testing::Bench;
using testing::cosine;
using testing::samples;

constexpr long double kPi = std::numbers::pi_v<long double>;

// Colours of test_colours().
constexpr int kTrace = 3, kTimeText = 5, kPanelFrame = 7, kLine = 8, kSpectrumText = 10, kCursor = 12, kHeader = 13;

bool column_has(const Framebuffer& fb, int x, int y1, int y2, int colour) {
  for (int y = y1; y <= y2; ++y)
    if (fb.at(x, y) == colour) return true;
  return false;
}

bool column_is(const Framebuffer& fb, int x, int y1, int y2, int colour) {
  for (int y = y1; y <= y2; ++y)
    if (fb.at(x, y) != colour) return false;
  return true;
}

bool picture_has(const Framebuffer& fb, int colour) {
  for (uint8_t p : fb.pixels)
    if (p == colour) return true;
  return false;
}

bool same_column(const Framebuffer& a, const Framebuffer& b, int x) {
  for (int y = 0; y < a.height; ++y)
    if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

bool same_row(const Framebuffer& a, const Framebuffer& b, int y, int x1, int x2) {
  for (int x = x1; x <= x2; ++x)
    if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// Whether fb shows `text` (code page 866) in `colour` at (x, y): the same text
// drawn by a surface of its own, with the same mode and font, must set the
// same pixels of that colour in the text's box.
::testing::AssertionResult shows_text(const Bench& b, const Framebuffer& fb, int x, int y, const std::string& text,
                                      int colour) {
  Bench scratch;
  int16_t driver = platform::DETECT, mode = 0;
  scratch.graph.INITGRAPH(driver, mode, b.paths.PAT4);
  int font = scratch.graph.INSTALLUSERFONT(b.paths.PAT4 + "\\litt.chr");
  scratch.graph.SETTEXTSTYLE(font, platform::HORIZDIR, platform::USERCHARSIZE);
  const std::string difference = platform::testing::text_difference(fb, scratch.graph, x, y, text, colour);
  if (!difference.empty()) return ::testing::AssertionFailure() << difference;
  return ::testing::AssertionSuccess();
}

std::string cp(const char* utf8) { return platform::to_cp866(utf8); }

// Keys that pick menu item `item` when the marker starts at 6.
void pick(Bench& b, int item) {
  for (int i = item; i < 6; ++i) b.keys.ext(platform::kUp);
  b.keys.ch(13);
}

// Leaves the measuring loop and the end menu by "меню ".
void leave(Bench& b) { b.keys.ch(13).ch(13); }

// The spectrum panel of a signal, snapped in the measuring loop.
Framebuffer spectrum_of(Bench& b, int item) {
  Framebuffer shot;
  b.keys.text("Y");
  pick(b, item);
  b.shot(shot);
  leave(b);
  b.run();
  return shot;
}

// ---- the time plot ----

// The time panel draws in a viewport whose top-left corner is (GX(0), GY(5)).
int panel_row(const Bench& b, int y) { return b.GY(5) + b.GY(y); }

TEST(TimePlot, ScaleTakesTheLargerMagnitude) {
  struct Case {
    long double max, min;
    int row;  // of a constant 1: 175 - Round(1 / K)
  } cases[] = {{1, -2, 101}, {2, -1, 101}, {1, -1, 27}};
  for (const Case& c : cases) {
    Bench b;
    b.signal(std::vector<long double>(sp::kSamples, 1), 5, c.max, c.min);
    b.keys.text("N");
    b.run();
    const Framebuffer& fb = b.graph.framebuffer();
    for (int x : {b.GX(100), b.GX(200)}) {
      EXPECT_EQ(fb.at(x, panel_row(b, c.row)), kTrace) << "MAX " << double(c.max) << " MIN " << double(c.min);
      EXPECT_FALSE(column_has(fb, x, 0, panel_row(b, c.row) - 1, kTrace));
    }
  }
}

TEST(TimePlot, LabelsOfFiveMillisecondsAreRightAlignedInTwo) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(2, t); }), 5);
  b.keys.text("N");
  b.run();
  const char* labels[] = {" 1", " 2", " 3", " 4"};
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(shows_text(b, b.graph.framebuffer(), b.GX(50 + 64 * k), panel_row(b, 185), labels[k], kTimeText));
  EXPECT_TRUE(shows_text(b, b.graph.framebuffer(), b.GX(270), panel_row(b, 185), "[ ms ]", kTimeText));
}

// A recording's Ta (11.61 ms at 44.1 kHz, 512 s at 1 Hz) is no menu value:
// written with the menu's two decimals, its labels would run into each other
// and into the unit.
TEST(TimePlot, LabelsOfATaOfNoMenuValueStandApart) {
  struct Case {
    long double ta;
    const char* labels[4];
  } cases[] = {
      {512e3L / 44100, {"2.32", "4.64", "6.97", "9.29"}},
      {512000, {"102400", "204800", "307200", "409600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.ta));
    Bench b;
    b.signal(std::vector<long double>(sp::kSamples, 0), c.ta);
    b.keys.text("N");
    b.run();
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(shows_text(b, b.graph.framebuffer(), b.GX(50 + 64 * k), panel_row(b, 185), c.labels[k], kTimeText));
    }
    // A row and a half of the 8-pixel font lower.
    EXPECT_TRUE(shows_text(b, b.graph.framebuffer(), b.GX(270), panel_row(b, 185) + 12, "[ ms ]", kTimeText));
  }
}

TEST(TimePlot, ZeroAndBrokenSignalsGoThrough) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    const char* what;
    std::vector<long double> x;
    long double max, min;
  };
  std::vector<long double> with_nan = samples([](long double t) { return cosine(3, t); });
  with_nan[100] = nan;
  std::vector<long double> with_inf = samples([](long double t) { return cosine(3, t); });
  with_inf[7] = -inf;
  const Case cases[] = {
      {"zero", std::vector<long double>(sp::kSamples, 0), 0, 0},
      {"a NaN sample", with_nan, 1, -1},
      {"an infinite sample", with_inf, 1, -1},
      {"infinite bounds", samples([](long double t) { return cosine(3, t); }), inf, -inf},
      {"NaN bounds", samples([](long double t) { return cosine(3, t); }), nan, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.signal(c.x, 1, c.max, c.min);
    Framebuffer shot = spectrum_of(b, 1);
    EXPECT_FALSE(b.graph.initialized());
    if (std::string(c.what) == "zero") {
      EXPECT_FALSE(picture_has(shot, kLine)) << "a zero signal has no lines";
      // On the axis from column 4 on: the time cursor stands on column 3.
      for (int x = 4; x <= b.GX(317); ++x) EXPECT_EQ(shot.at(x, panel_row(b, 175)), kTrace) << "column " << x;
    }
  }
}

// ---- the question ----

TEST(Question, OtherKeysSoundAndOnlyYOrNAnswer) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(1, t); }), 1);
  b.keys.text("x").ext(platform::kUp).text("Q").text("n");
  b.run();
  // An extended key is two key codes, each refused on its own.
  EXPECT_EQ(b.sound.tones, (std::vector<unsigned>{600, 0, 600, 0, 600, 0, 600, 0}));
  EXPECT_GE(b.clock.now_ms(), 4u * 50);
  EXPECT_FALSE(b.graph.initialized());
  EXPECT_FALSE(b.backend.is_open);
  EXPECT_FALSE(picture_has(b.graph.framebuffer(), kPanelFrame)) << "no spectrum after N";
}

TEST(Question, TextsAndTheMenuThatFollowsY) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(1, t); }), 1);
  Framebuffer asked, menu;
  b.shot(asked);
  b.keys.text("y");
  b.shot(menu);
  b.keys.ch(13);
  leave(b);
  b.run();
  EXPECT_TRUE(shows_text(b, asked, b.GX(390), b.GY(100), cp("АНАЛИЗИРОВАТЬ СПЕКТР СИГНАЛА ?"), kTimeText));
  EXPECT_TRUE(shows_text(b, asked, b.GX(390), b.GY(120), cp("    ДА  - Y  ; НЕТ  -  N "), kTimeText));
  EXPECT_FALSE(column_has(menu, b.GX(390) + 1, b.GY(100), b.GY(128), kTimeText)) << "the question is erased";
  EXPECT_TRUE(shows_text(b, menu, b.GX(350), b.GY(40), cp("   выберите верхнюю частоту "), kTimeText));
  EXPECT_TRUE(shows_text(b, menu, b.GX(350), b.GY(50), cp("   анализатора  спектра /Fв/"), kTimeText));
  EXPECT_TRUE(shows_text(b, menu, b.GX(400), b.GY(80), cp("  5 [ кHz ]"), kTimeText));
  EXPECT_TRUE(shows_text(b, menu, b.GX(400), b.GY(130), cp("250 [ кHz ] "), kTimeText));
  EXPECT_TRUE(shows_text(b, menu, b.GX(340), b.GY(130), "=>", kSpectrumText));
}

// ---- the spectrum panel ----

TEST(SpectrumPanel, LinesAndLabelsByAnalysisTimeAndItem) {
  // Cosines of amplitude 1 at 0 ... n - 1 cycles over TA: line k + 1 at k / TA kHz.
  auto comb = [](int n) {
    return samples([n](long double t) {
      long double x = 0;
      for (int k = 0; k < n; ++k) x += cosine(k, t);
      return x;
    });
  };
  struct Case {
    long double ta;
    int item;
    int components;
    std::vector<int> lines;  // logical columns with a line
    int first_empty;         // the next column, beyond the last line
    const char* labels[3];
  };
  std::vector<int> every;
  for (int c = 350; c <= 604; ++c) every.push_back(c);
  const Case cases[] = {
      {1, 1, 6, {350, 400, 450, 500, 550}, 600, {"0", "2", "4"}},
      {20, 6, 256, every, 605, {"0", "5", "10"}},
      {2, 6, 256, every, 605, {"0", "50", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "TA " << double(c.ta) << " item " << c.item);
    Bench b;
    b.signal(comb(c.components), c.ta);
    Framebuffer fb = spectrum_of(b, c.item);
    for (int col : c.lines) {
      int x = b.GX(col);
      // Every line has the full height: the constant line is halved to amplitude 1 too.
      ASSERT_TRUE(column_is(fb, x, b.GY(79), b.GY(179) - 1, kLine)) << "line at " << col;
      ASSERT_NE(fb.at(x, b.GY(78)), kLine) << "line at " << col;
    }
    EXPECT_FALSE(column_has(fb, b.GX(c.first_empty), b.GY(79), b.GY(178), kLine));
    if (c.lines.size() == 5) {
      EXPECT_FALSE(column_has(fb, b.GX(375), b.GY(79), b.GY(178), kLine));
    }
    for (int B = 0; B <= 2; ++B) {
      EXPECT_TRUE(shows_text(b, fb, b.GX(345 + 100 * B), b.GY(189), c.labels[B], kSpectrumText)) << "label " << B;
    }
  }
}

TEST(SpectrumPanel, PureCosineGivesOneFullLineWithItsPhase) {
  for (bool ega : {true, false}) {
    SCOPED_TRACE(ega ? "640 x 350" : "640 x 480");
    Bench b(ega);
    // cos(2 pi 3 t + pi/2): 3 kHz at TA = 1 ms, phase +pi/2, drawn 25 units above the phase axis.
    b.signal(samples([](long double t) { return cosine(3, t, kPi / 2); }), 1);
    Framebuffer fb = spectrum_of(b, 1);
    int x = b.GX(500);
    int top = 179 - b.GY(100);
    EXPECT_TRUE(column_is(fb, x, b.GY(top), b.GY(179) - 1, kLine));
    EXPECT_NE(fb.at(x, b.GY(top) - 1), kLine);
    EXPECT_TRUE(column_is(fb, x, b.GY(240), b.GY(265), kLine));
    EXPECT_NE(fb.at(x, b.GY(240) - 1), kLine);
    for (int col : {350, 400, 450, 550}) EXPECT_FALSE(column_has(fb, b.GX(col), 0, fb.height - 1, kLine)) << col;
  }
}

TEST(SpectrumPanel, LinesBelowTwoUnitsAreLeftOutWithTheirPhase) {
  Bench b;
  // Heights 100, 1 and 2 units: 1 kHz rounds to 1 unit and goes, phase and all.
  b.signal(samples([](long double t) {
             return cosine(3, t) + 0.01L * cosine(1, t, kPi / 2) + 0.02L * cosine(2, t, kPi / 2);
           }),
           1);
  Framebuffer fb = spectrum_of(b, 1);
  EXPECT_FALSE(column_has(fb, b.GX(400), 0, fb.height - 1, kLine));
  EXPECT_TRUE(column_is(fb, b.GX(450), b.GY(177), b.GY(179) - 1, kLine));
  EXPECT_NE(fb.at(b.GX(450), b.GY(176)), kLine);
  EXPECT_TRUE(column_is(fb, b.GX(450), b.GY(240), b.GY(265), kLine));
}

// A spectrum that has no finite largest line draws none, and the panel says
// why where the lines would stand: values too large for the amplitudes (the
// squares overflow near the limit of the type), or samples that are no numbers.
TEST(SpectrumPanel, NoLinesOfAnOverflowedSpectrumAndWhy) {
  const long double big = 1e4000L;
  struct Case {
    const char* what;
    std::vector<long double> x;
    const char* first;  // nullptr: no word
    const char* second;
  } cases[] = {
      {"1E4000 cos", samples([&](long double t) { return big * cosine(3, t); }), "Значения сигнала слишком велики",
       "для анализа спектра"},
      {"a NaN sample", [] {
         auto x = samples([](long double t) { return cosine(3, t); });
         x[7] = std::numeric_limits<long double>::quiet_NaN();
         return x;
       }(),
       "Среди отсчетов есть Inf или NaN:", "спектр не вычислить"},
      {"1E40 cos", samples([](long double t) { return 1e40L * cosine(3, t); }), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.signal(c.x, 1, c.first ? big : 1e40L, c.first ? -big : -1e40L);
    Framebuffer fb = spectrum_of(b, 1);
    const int x = b.GX(332);
    for (int row : {100, 112}) {
      const char* text = row == 100 ? c.first : c.second;
      if (text) {
        EXPECT_TRUE(shows_text(b, fb, x, b.GY(row), cp(text), kSpectrumText));
      }
    }
    EXPECT_EQ(column_has(fb, b.GX(500), b.GY(79), b.GY(178), kLine), c.first == nullptr) << "the 3 kHz line";
    if (!c.first) {
      EXPECT_FALSE(column_has(fb, x + 2, b.GY(100), b.GY(122), kSpectrumText)) << "no word";
    }
  }
}

TEST(SpectrumPanel, FrameHeaderScalesAndHints) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(3, t); }), 1);
  Framebuffer fb = spectrum_of(b, 1);
  EXPECT_EQ(fb.at(b.GX(324), b.GY(100)), kPanelFrame);
  EXPECT_EQ(fb.at(b.GX(639), b.GY(100)), kPanelFrame);
  EXPECT_EQ(fb.at(b.GX(500), b.GY(30)), kPanelFrame);
  EXPECT_EQ(fb.at(b.GX(520), b.GY(100)), 6) << "panel fill";
  EXPECT_TRUE(shows_text(b, fb, b.GX(430), b.GY(15), "QV - 5 ", kHeader));
  EXPECT_TRUE(shows_text(b, fb, b.GX(340), b.GY(209), "\xD2", kSpectrumText));
  EXPECT_TRUE(shows_text(b, fb, b.GX(330), b.GY(309), "_", kSpectrumText));
  EXPECT_TRUE(shows_text(b, fb, b.GX(580), b.GY(199), cp("[ кHz ]"), kSpectrumText));
  EXPECT_TRUE(shows_text(b, fb, b.GX(330), b.GY(340), cp("для продолжения работы нажмите Enter"), kSpectrumText));
  EXPECT_TRUE(shows_text(b, fb, b.GX(160), b.GY(330), cp("Используйте ") + "\x1B\x19\x18\x1A", kTimeText));
  // Major ticks reach 184 and 269, minor ones 182 and 267.
  EXPECT_EQ(fb.at(b.GX(450), b.GY(184)), 9);
  EXPECT_NE(fb.at(b.GX(455), b.GY(184)), 9);
  EXPECT_EQ(fb.at(b.GX(455), b.GY(182)), 9);
  EXPECT_EQ(fb.at(b.GX(600), b.GY(269)), 9);
  EXPECT_EQ(fb.at(b.GX(635), b.GY(267)), 9);
  EXPECT_TRUE(column_is(fb, b.GX(350), b.GY(215), b.GY(315), kSpectrumText)) << "phase bar";
}

TEST(SpectrumPanel, AnalysingTwiceGivesTheSameSpectrum) {
  Bench b;
  b.signal(samples([](long double t) { return 0.3L + cosine(5, t) + 0.5L * cosine(40, t, 1); }), 10);
  Framebuffer first = spectrum_of(b, 4);
  Framebuffer second = spectrum_of(b, 4);
  EXPECT_TRUE(first.pixels == second.pixels);
  EXPECT_TRUE(picture_has(first, kLine));
  // The buffer holds the file's samples again.
  sp::Signal file;
  sp::load_sample_file(b.sample_file(), file);
  EXPECT_TRUE(b.s.X == file.X);
}

TEST(SpectrumPanel, ChangingTheUpperFrequencyRedrawsAtTheSameRows) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(3, t); }), 1);
  Framebuffer wide, narrow;
  b.keys.text("Y");
  pick(b, 6);
  b.shot(wide);
  b.keys.ext(platform::kRight).ext(platform::kRight).ch(13);  // leave the measuring loop
  b.keys.ext(platform::kUp).ch(13);                           // "изменить Fв "
  pick(b, 1);
  b.shot(narrow);
  leave(b);
  b.run();
  // At 250 kHz the 3 kHz line stands at column 353, at 5 kHz at 500.
  EXPECT_TRUE(column_has(wide, b.GX(353), b.GY(79), b.GY(178), kLine));
  EXPECT_FALSE(column_has(narrow, b.GX(353), b.GY(79), b.GY(178), kLine));
  EXPECT_TRUE(column_is(narrow, b.GX(500), b.GY(79), b.GY(178), kLine));
  // The time cursor kept its column and its line.
  EXPECT_TRUE(column_is(narrow, 5, b.GY(30), b.GY(320), kCursor));
  EXPECT_TRUE(column_is(narrow, b.GX(340), 40, 40, kCursor)) << "the spectrum cursor starts again at 40";
}

// ---- the menus ----

TEST(Menus, OtherKeysSoundAndTheListDoesNotWrap) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(3, t); }), 1);
  Framebuffer fb;
  b.keys.text("Y").ext(platform::kDown).text("x");
  for (int i = 0; i < 7; ++i) b.keys.ext(platform::kUp);
  b.keys.ch(13);
  b.shot(fb);
  leave(b);
  b.run();
  EXPECT_EQ(b.sound.tones, (std::vector<unsigned>{555, 0}));
  EXPECT_EQ(b.clock.now_ms(), 500u);
  EXPECT_TRUE(column_is(fb, b.GX(500), b.GY(79), b.GY(178), kLine)) << "the top item, 5 kHz, was chosen";
}

// ---- the cursors ----

TEST(Cursors, HidingAndShowingLeavesThePixelsBeneath) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(1, t); }), 1);
  Framebuffer a, moved, back;
  b.keys.text("Y").ch(13);
  b.shot(a);
  b.keys.ext(platform::kRight).ext(platform::kDown);
  b.shot(moved);
  b.keys.ext(platform::kLeft).ext(platform::kUp);
  b.shot(back);
  leave(b);
  b.run();
  EXPECT_TRUE(column_is(a, 3, b.GY(30), b.GY(320), kCursor));
  EXPECT_TRUE(column_is(moved, 4, b.GY(30), b.GY(320), kCursor));
  EXPECT_FALSE(column_has(moved, 3, b.GY(30), b.GY(320), kCursor));
  EXPECT_FALSE(column_has(moved, 3, b.GY(30), b.GY(320), 11)) << "the hiding colour stays under the put back pixels";
  EXPECT_TRUE(same_column(a, back, 3));
  EXPECT_TRUE(same_column(a, back, 4));
  EXPECT_TRUE(same_row(a, back, 40, b.GX(340), b.GX(630)));
  EXPECT_TRUE(same_row(a, back, 41, b.GX(340), b.GX(630)));
  // Only the cursor's own span is touched (the time cursor aside).
  EXPECT_TRUE(same_row(a, moved, 40, 10, b.GX(340) - 1));
  EXPECT_TRUE(same_row(a, moved, 40, b.GX(630) + 1, a.width - 1));
}

TEST(Cursors, TimeCursorStopsAtBothEndsSilently) {
  Bench b;
  std::vector<long double> x(sp::kSamples, 1);
  x[511] = 7;
  b.signal(x, 1);
  Framebuffer left, right;
  b.keys.text("Y").ch(13).ext(platform::kLeft);
  b.shot(left);
  for (int i = 0; i < 330; ++i) b.keys.ext(platform::kRight);
  b.shot(right);
  leave(b);
  b.run();
  EXPECT_TRUE(b.sound.tones.empty());
  EXPECT_TRUE(column_is(left, 3, b.GY(30), b.GY(320), kCursor));
  EXPECT_FALSE(column_has(left, 2, b.GY(30), b.GY(320), kCursor));
  int end = b.GX(317);
  EXPECT_TRUE(column_is(right, end, b.GY(30), b.GY(320), kCursor));
  EXPECT_FALSE(column_has(right, end + 1, b.GY(30), b.GY(320), kCursor));
  // At the right end the cursor reads the last sample, at the time TA.
  EXPECT_TRUE(shows_text(b, right, 20, b.GY(20), "U= 7.0E+0000[V]", kSpectrumText));
  EXPECT_TRUE(shows_text(b, right, 20, b.GY(330), "t= 1.0E+0000[mS]", kSpectrumText));
}

// The readouts pair a value with its own instant: the sample's time, which
// at column 4 (sample 2 at Ta / 512 = 1.95 us) is not the pixel's 1 / 314 ms.
TEST(Cursors, ValueReadoutReadsThePlottedSampleAtItsTime) {
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;  // scan codes
    const char* text;
    const char* time;
  } cases[] = {
      {"p = 4 reads sample 2", {platform::kRight}, "U= 3.0E+0000[V]", "t= 2.0E-0003[mS]"},
      {"p = 3 reads sample 1", {platform::kRight, platform::kLeft}, "U= 9.0E+0000[V]", "t= 0.0E+0000[mS]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    std::vector<long double> x(sp::kSamples, 1);
    x[0] = 9;
    x[1] = 3;
    b.signal(x, 1);
    Framebuffer fb;
    b.keys.text("Y").ch(13);
    for (uint8_t k : c.keys) b.keys.ext(k);
    b.shot(fb);
    leave(b);
    b.run();
    EXPECT_TRUE(shows_text(b, fb, 20, b.GY(20), c.text, kSpectrumText));
    EXPECT_TRUE(shows_text(b, fb, 20, b.GY(330), c.time, kSpectrumText));
  }
}

TEST(Cursors, AfterATransformTheReadoutFollowsTheTrace) {
  Bench b;
  b.signal(std::vector<long double>(sp::kSamples, 1), 1);
  b.s.X[1][0] = 5;  // as a transform would leave the buffer; the file keeps 1
  b.s.MAX = 5;
  Framebuffer fb;
  b.keys.text("Y").ch(13).ext(platform::kRight);
  b.shot(fb);
  leave(b);
  b.run();
  EXPECT_TRUE(shows_text(b, fb, 20, b.GY(20), "U= 5.0E+0000[V]", kSpectrumText));
  EXPECT_EQ(b.s.X[1][0], 1) << "the buffer holds the file's samples again";
}

TEST(Cursors, SpectrumReadoutOfAFullLine) {
  for (bool ega : {true, false}) {
    SCOPED_TRACE(ega ? "640 x 350" : "640 x 480");
    Bench b(ega);
    b.signal(samples([](long double t) { return cosine(3, t); }), 1);
    Framebuffer top, at_line, past_axis;
    b.keys.text("Y");
    pick(b, 1);
    // The cursor starts on the screen row of logical row 40. The full line is
    // GY(100) units tall (100 on 350 rows, 137 on 480), and on the row of its
    // top the readout is the line's amplitude.
    int start = ega ? 40 : 55, line_top = ega ? 79 : b.GY(179 - b.GY(100));
    b.keys.ext(platform::kUp);
    b.shot(top);
    for (int r = start; r < line_top; ++r) b.keys.ext(platform::kDown);
    b.shot(at_line);
    for (int i = 0; i < 500; ++i) b.keys.ext(platform::kDown);
    b.shot(past_axis);
    leave(b);
    b.run();
    EXPECT_TRUE(shows_text(b, top, 350, b.GY(330), ega ? "A= 1.4E+0000[V]" : "A= 1.0E+0000[V]", kSpectrumText));
    EXPECT_TRUE(shows_text(b, at_line, 350, b.GY(330), "A= 1.0E+0000[V]", kSpectrumText));
    EXPECT_TRUE(column_is(at_line, b.GX(340), line_top, line_top, kCursor));
    EXPECT_TRUE(shows_text(b, past_axis, 350, b.GY(330), "***********", kSpectrumText));
    int bottom = ega ? 340 : b.GY(340);
    EXPECT_TRUE(column_is(past_axis, b.GX(340), bottom, bottom, kCursor));
    EXPECT_FALSE(column_has(past_axis, b.GX(340), bottom + 1, bottom + 1, kCursor));
  }
}

// On 480 rows the cursor standing on a drawn row reads that row: the top pixel
// of a phase line of pi reads pi, and the amplitude axis reads no amplitude.
TEST(Cursors, OnATallerScreenTheSpectrumReadoutReadsTheRowDrawnThere) {
  Bench b(false);
  // 3 kHz at TA = 1 ms with a phase just under pi (pi itself may come out as
  // -pi): its phase line rises Round(50 phi / pi) = 50 units to row 215.
  b.signal(samples([](long double t) { return cosine(3, t, 3.13L); }), 1);
  Framebuffer before, on_pi, on_axis;
  b.keys.text("Y");
  pick(b, 1);
  b.shot(before);
  const int start = b.GY(40), pi_top = b.GY(215), axis = b.GY(179);
  for (int r = start; r < axis; ++r) b.keys.ext(platform::kDown);
  b.shot(on_axis);
  for (int r = axis; r < pi_top; ++r) b.keys.ext(platform::kDown);
  b.shot(on_pi);
  leave(b);
  b.run();
  const int x = b.GX(500);
  ASSERT_EQ(before.at(x, pi_top), kLine);
  ASSERT_NE(before.at(x, pi_top - 1), kLine);
  EXPECT_TRUE(column_is(on_pi, b.GX(340), pi_top, pi_top, kCursor));
  EXPECT_TRUE(shows_text(b, on_pi, 350, b.GY(330), "Phi= 3.1E+0000", kSpectrumText));
  EXPECT_TRUE(column_is(on_axis, b.GX(340), axis, axis, kCursor));
  EXPECT_TRUE(shows_text(b, on_axis, 350, b.GY(330), "***********", kSpectrumText));
}

// ---- the ways out ----

// The close button and a display gone away reach every state as a close
// request, read where the state reads its keys: the window closes at once,
// leaving the keys typed after it unread; a lost display is said on the text
// screen, and a key typed after the line stood lets the user read it.
TEST(CloseRequests, LeaveEveryStateOfTheWindow) {
  struct Case {
    const char* state;
    std::vector<uint8_t> keys_before;  // then the request comes
  } cases[] = {
      {"question", {}},
      {"question, after a key it does not take", {'x'}},
      {"upper-frequency menu", {'Y', 0, platform::kUp}},
      {"measuring loop", {'Y', 13, 0, platform::kRight, 0, platform::kDown}},
      {"end menu on \"изменить Fв \"", {'Y', 13, 13, 0, platform::kUp}},
  };
  for (platform::CloseRequest why : {platform::CloseRequest::close_requested, platform::CloseRequest::display_lost}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      SCOPED_TRACE(why == platform::CloseRequest::display_lost ? "display lost" : "close requested");
      Bench b;
      b.signal(samples([](long double t) { return cosine(3, t); }), 1);
      for (size_t i = 0; i < c.keys_before.size(); ++i) {
        if (c.keys_before[i] == 0) b.keys.ext(c.keys_before[++i]);
        else b.keys.ch(c.keys_before[i]);
      }
      b.close_here(why);
      std::string bottom;
      if (why == platform::CloseRequest::display_lost) {
        // Typed into the window as it went, waiting and still in the input: not
        // the key that lets the line be read.
        b.keys.ch('z').ch('z');
        b.keys.then([&] { bottom = b.screen.row_utf8(25); }).ch(' ');
      }
      b.keys.ch('q');
      b.run();
      EXPECT_FALSE(b.graph.initialized());
      EXPECT_EQ(platform::GETKEY(b.keyboard), 'q') << "a key after the request is left for the main menu";
      EXPECT_EQ(b.keyboard.take_close_request(), platform::CloseRequest::none) << "the request was taken";
      if (why == platform::CloseRequest::display_lost) {
        EXPECT_NE(bottom.find("графический дисплей потерян - нажмите клавишу"), std::string::npos) << bottom;
      }
    }
  }
}

// Without a surface the window says why on the text screen and waits for the
// key that lets the user read it; the signal and the program stay as they were.
TEST(Failures, GraphicsThatDoNotStartAreSaidAndGrafReturns) {
  Bench b;
  b.signal(samples([](long double t) { return cosine(3, t); }), 2);
  const sp::Signal before = b.s;
  b.backend.fail_with = "нет графического дисплея (DISPLAY)";
  std::string line;
  uint8_t attr = 0;
  b.keys.then([&] {
    line = b.screen.row_utf8(25);
    attr = b.screen.at(2, 25).attr;
  });
  b.keys.ch('x');
  b.run();  // a window that went on would wait for more keys: the script would throw
  EXPECT_EQ(line, " нет графического дисплея (DISPLAY) - нажмите клавишу") << "shown while the key was awaited";
  EXPECT_EQ(attr, 0x4F) << "white on red";
  EXPECT_TRUE(b.keys.empty());
  EXPECT_EQ(b.leave.calls, 0) << "nothing was drawn without a surface";
  EXPECT_FALSE(b.graph.initialized());
  EXPECT_EQ(b.backend.opened, 0);
  EXPECT_TRUE(b.s.X == before.X);
  EXPECT_EQ(b.s.TA, before.TA);
  EXPECT_EQ(b.s.MIN, before.MIN);
  EXPECT_EQ(b.s.MAX, before.MAX);
}

// signal.dat moved away or cut while the window is open: the window says so
// in the spectrum panel and goes on with the samples it plotted, which the
// buffer keeps (here they differ from the file's, as after a transform).
TEST(Failures, ASampleFileThatCannotBeReadBackIsSaidAndThePlotKept) {
  struct Case {
    const char* what;
    int records;  // written to signal.dat after the load; -1: no file
    bool read_back;
  } cases[] = {{"missing", -1, false}, {"512 records", 512, false}, {"no sample at all", 1, false},
               {"513 records", 513, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.signal(samples([](long double t) { return cosine(2, t); }), 1);
    const sp::SampleBuffer in_file = b.s.X;
    b.s.X[1][0] = 0.5L;  // plotted, and read by the cursor at column 4
    const sp::SampleBuffer plotted = b.s.X;
    std::filesystem::path file = b.sample_file();
    if (c.records < 0) {
      std::filesystem::remove(file);
    } else {
      std::filesystem::resize_file(file, static_cast<uintmax_t>(c.records) * 10);
    }
    Framebuffer fb;
    b.keys.text("Y").ch(13).ext(platform::kRight);
    b.shot(fb);
    leave(b);
    b.run();  // the script's keys all taken: the window went on to its end
    EXPECT_TRUE(b.keys.empty());
    EXPECT_FALSE(b.graph.initialized());
    EXPECT_EQ(b.leave.calls, 0);
    const int x = b.GX(332);
    const bool said = shows_text(b, fb, x, b.GY(48), cp("Файл signal.dat не прочитан:"), kSpectrumText) &&
                      shows_text(b, fb, x, b.GY(60), cp("отсчеты взяты с графика"), kSpectrumText);
    EXPECT_EQ(said, !c.read_back);
    EXPECT_TRUE(shows_text(b, fb, 20, b.GY(20), "U= 5.0E-0001[V]", kSpectrumText)) << "the cursor reads the plot";
    EXPECT_TRUE(b.s.X == (c.read_back ? in_file : plotted));
  }
}

// The panel's notices fit between its border and the first line's column.
TEST(Failures, NoticesFitInTheSpectrumPanel) {
  for (bool ega : {true, false}) {
    Bench b(ega);
    int16_t driver = platform::DETECT, mode = 0;
    b.graph.INITGRAPH(driver, mode, b.paths.PAT4);
    b.graph.SETTEXTSTYLE(b.graph.INSTALLUSERFONT(b.paths.PAT4 + "\\litt.chr"), platform::HORIZDIR,
                         platform::USERCHARSIZE);
    for (const char* text : {"Файл signal.dat не прочитан:", "отсчеты взяты с графика",
                             "Значения сигнала слишком велики", "для анализа спектра",
                             "Среди отсчетов есть Inf или NaN:", "спектр не вычислить"})
      EXPECT_LE(b.GX(332) + b.graph.TEXTWIDTH(cp(text)), b.GX(639) - 2) << text;
  }
}

}  // namespace
}  // namespace qv::graph
