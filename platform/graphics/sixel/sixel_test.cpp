// Sixel pictures against a small terminal of the test's own that decodes
// them: the picture comes out pixel for pixel as the shared rule scales it,
// changed cells bring the old picture to the new one, and the terminal
// surface asks, falls back, reads the mouse and F12 as a terminal has them.
#include "platform/graphics/sixel/sixel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/core/vga_palette.h"
#include "platform/graphics/png/png_writer.h"
#include "platform/testing/resample_reference.h"
#include "platform/graphics/sixel/sixel_backend.h"

namespace qv::platform {
namespace {

// ---------------------------------------------------------------- a terminal that decodes sixel

// Pixels of a text area, 255 where nothing was drawn; understands cursor
// positioning (CUP) and sixel images with transparent unset bits, the way a
// VT340 places an image at the cursor's cell. A screen that `replaces` holds
// one picture for each cell, as mlterm and xterm.js do: an image takes the
// place of what the cells it covers showed, transparent where it draws nothing.
struct SixelScreen {
  int cols, rows, cell_w, cell_h;
  bool replaces = false;
  std::vector<uint8_t> px;
  int row = 1, col = 1;
  int images = 0;

  SixelScreen(int c, int r, int cw, int ch, bool replacing = false)
      : cols(c), rows(r), cell_w(cw), cell_h(ch), replaces(replacing), px(static_cast<size_t>(c * cw) * (r * ch), 255) {}
  int width() const { return cols * cell_w; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width() + x]; }

  static int number(std::string_view s, size_t& i) {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  }

  // Feeds terminal bytes; fails the test on anything it does not expect.
  // Of the control sequences, cursor positions (CUP) and clearing the screen
  // act; modes and attributes are passed over.
  void feed(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      ASSERT_EQ(s[i], '\x1b') << "only sequences are expected, at " << i;
      ASSERT_LT(i + 1, s.size());
      if (s[i + 1] == '[') {
        i += 2;
        const bool private_mode = s[i] == '?';
        if (private_mode) ++i;
        std::vector<int> n{number(s, i)};
        while (s[i] == ';') n.push_back(number(s, ++i));
        const char final = s[i++];
        if (final == 'H' && !private_mode) {
          ASSERT_EQ(n.size(), 2u);
          row = n[0], col = n[1];
        } else if (final == 'J' && !private_mode) {
          EXPECT_EQ(n[0], 2);
          std::fill(px.begin(), px.end(), 255);
        } else {
          EXPECT_TRUE(final == 'm' || final == 'h' || final == 'l') << "unexpected CSI final " << final;
        }
      } else {
        ASSERT_EQ(s[i + 1], 'P');
        i = image(s, i + 2);
      }
    }
  }

  size_t image(std::string_view s, size_t i) {
    ++images;
    while (s[i] != 'q') ++i;
    ++i;
    const int x0 = (col - 1) * cell_w, y0 = (row - 1) * cell_h;
    int x = 0, y = 0, colour = 0;
    bool defined[16] = {};
    bool drawn = false;
    while (!(s[i] == '\x1b' && s[i + 1] == '\\')) {
      const char c = s[i];
      if (c == '"') {  // raster attributes: pixel aspect, then the size
        int p[4];
        for (int& v : p) {
          ++i;
          v = number(s, i);
        }
        if (replaces) clear_cells(x0, y0, p[2], p[3]);
      } else if (c == '#') {
        ++i;
        colour = number(s, i);
        if (s[i] == ';') {  // a definition: ;2;r;g;b in percent
          EXPECT_FALSE(drawn) << "xterm takes definitions only before the first sixel";
          int p[4];
          for (int& v : p) {
            ++i;
            v = number(s, i);
          }
          EXPECT_EQ(p[0], 2);
          const uint32_t rgb = kVgaPalette[static_cast<size_t>(colour)];
          EXPECT_NEAR(p[1] * 255 / 100.0, rgb >> 16, 1.5);
          EXPECT_NEAR(p[2] * 255 / 100.0, (rgb >> 8) & 255, 1.5);
          EXPECT_NEAR(p[3] * 255 / 100.0, rgb & 255, 1.5);
          defined[colour] = true;
        }
        EXPECT_TRUE(defined[colour]) << "register " << colour << " used before it was set";
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        y += 6;
        ++i;
      } else {
        int n = 1;
        if (c == '!') {
          ++i;
          n = number(s, i);
        }
        const int bits = s[i++] - 63;
        drawn = true;
        EXPECT_TRUE(bits >= 0 && bits < 64);
        for (int k = 0; k < n; ++k, ++x) {
          for (int j = 0; j < 6; ++j) {
            if (!(bits >> j & 1)) continue;
            const int tx = x0 + x, ty = y0 + y + j;
            EXPECT_TRUE(tx < width() && ty < rows * cell_h) << "an image runs off the screen";
            if (tx < width() && ty < rows * cell_h) px[static_cast<size_t>(ty) * width() + tx] = static_cast<uint8_t>(colour);
          }
        }
      }
    }
    return i + 2;
  }

  // The cells that an image of w x h pixels at (x0, y0) covers, emptied.
  void clear_cells(int x0, int y0, int w, int h) {
    const int x1 = std::min((x0 + w + cell_w - 1) / cell_w * cell_w, width());
    const int y1 = std::min((y0 + h + cell_h - 1) / cell_h * cell_h, rows * cell_h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[static_cast<size_t>(y) * width() + x] = 255;
  }
};

Framebuffer random_picture(int w, int h, unsigned seed) {
  Framebuffer fb{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  std::mt19937 rng(seed);
  // Runs of a colour, as plots have them, and single pixels between.
  for (size_t i = 0; i < fb.pixels.size();) {
    const uint8_t c = static_cast<uint8_t>(rng() % 16);
    const size_t n = rng() % 3 == 0 ? 1 : rng() % 40;
    for (size_t k = 0; k < n && i < fb.pixels.size(); ++k) fb.pixels[i++] = c;
  }
  return fb;
}

// What the screen must show: every terminal pixel of the picture the
// brightest picture pixel it covers (at 1:1 and enlarged, the one under its
// centre), nothing outside it; with whole cells, black in the picture's last
// cells beyond its edge.
int count_wrong(const SixelScreen& screen, const Framebuffer& fb, const SixelGeometry& g,
                SixelCells cells = SixelCells::kChangedPixels, bool report = true) {
  const int ox = (g.col0 - 1) * g.cell_w, oy = (g.row0 - 1) * g.cell_h;
  const int cells_w = (g.width + g.cell_w - 1) / g.cell_w * g.cell_w;
  const int cells_h = (g.height + g.cell_h - 1) / g.cell_h * g.cell_h;
  const ShownReference shown(fb, g.width, g.height);
  int wrong = 0;
  for (int y = 0; y < screen.rows * screen.cell_h; ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      int want = 255;
      if (x >= ox && x < ox + g.width && y >= oy && y < oy + g.height) want = shown.at(x - ox, y - oy);
      else if (cells == SixelCells::kWholeCells && x >= ox && x < ox + cells_w && y >= oy && y < oy + cells_h) want = 0;
      if (screen.at(x, y) != want && ++wrong <= 5 && report) {
        ADD_FAILURE() << "terminal pixel (" << x << ", " << y << ") shows " << int{screen.at(x, y)} << ", not " << want;
      }
    }
  }
  return wrong;
}

void expect_shows(const SixelScreen& screen, const Framebuffer& fb, const SixelGeometry& g,
                  SixelCells cells = SixelCells::kChangedPixels) {
  EXPECT_EQ(count_wrong(screen, fb, g, cells), 0);
}

// ---------------------------------------------------------------- the picture

TEST(SixelPicture, FitsTheTextAreaAt4To3OnWholeCellsAboveTheLastRow) {
  struct Case {
    int cols, rows, cw, ch;
  };
  for (Case c : {Case{80, 25, 10, 20}, Case{80, 25, 8, 16}, Case{80, 25, 6, 13}, Case{132, 43, 7, 14},
                 Case{200, 25, 9, 18}, Case{80, 60, 10, 20}}) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " cells of " << c.cw << "x" << c.ch);
    const SixelGeometry g = fit_picture(c.cols, c.rows, c.cw, c.ch);
    EXPECT_EQ(g.width, g.height * 4 / 3);
    const int used_cols = (g.width + c.cw - 1) / c.cw, used_rows = (g.height + c.ch - 1) / c.ch;
    EXPECT_LE(g.col0 - 1 + used_cols, c.cols);
    EXPECT_LE(g.row0 - 1 + used_rows, c.rows - 1) << "the picture must leave the last row free";
    // As large as fits: one cell more either way would not fit.
    EXPECT_TRUE(g.height + c.ch > (c.rows - 1) * c.ch || g.width + c.cw > c.cols * c.cw);
    EXPECT_LE(std::abs((g.col0 - 1) - (c.cols - (g.col0 - 1 + used_cols))), 1) << "centred across";
  }
  EXPECT_EQ(fit_picture(80, 25, 10, 20), (SixelGeometry{10, 20, 9, 1, 640, 480}));
}

TEST(SixelPicture, DecodesToTheSamePixelsAtEverySize) {
  struct Case {
    int fb_h, cols, rows, cw, ch;
  };
  for (Case c : {Case{480, 80, 25, 10, 20}, Case{480, 80, 25, 6, 13}, Case{350, 80, 25, 9, 15},
                 Case{480, 132, 43, 10, 20}, Case{350, 100, 30, 7, 14}}) {
    SCOPED_TRACE(testing::Message() << "640x" << c.fb_h << " on " << c.cols << "x" << c.rows << " cells of " << c.cw
                                    << "x" << c.ch);
    const Framebuffer fb = random_picture(640, c.fb_h, static_cast<unsigned>(c.cw * 100 + c.ch));
    const SixelGeometry g = fit_picture(c.cols, c.rows, c.cw, c.ch);
    SixelScreen screen(c.cols, c.rows, c.cw, c.ch);
    screen.feed(sixel_update(nullptr, fb, g));
    expect_shows(screen, fb, g);
  }
}

// A terminal with small cells shrinks the picture: the one-pixel lines of a
// plot (an axis, a trace, a cursor) must stay unbroken, where nearest
// neighbour would drop every other one of them.
TEST(SixelPicture, ShrunkPictureKeepsOnePixelLines) {
  for (int cw : {6, 7, 9}) {
    SCOPED_TRACE(testing::Message() << "cells of " << cw << "x13");
    // Blue, with yellow columns and white rows (the columns cross over them).
    Framebuffer fb{640, 480, std::vector<uint8_t>(640u * 480u, 1)};
    for (int k = 0; k < 40; ++k) {
      for (int y = 0; y < 480; ++y) fb.pixels[static_cast<size_t>(y) * 640 + 10 + 15 * k] = 14;  // columns
      for (int x = 0; x < 640; ++x) fb.pixels[static_cast<size_t>(11 + 11 * k) * 640 + x] = 15;  // rows
    }
    const SixelGeometry g = fit_picture(80, 25, cw, 13);
    ASSERT_LT(g.width, 640);
    SixelScreen screen(80, 25, cw, 13);
    screen.feed(sixel_update(nullptr, fb, g));
    const int ox = (g.col0 - 1) * cw, oy = (g.row0 - 1) * 13;
    int lost_columns = 0, lost_rows = 0;
    for (int k = 0; k < 40; ++k) {
      const int tx = ox + static_cast<int>((10 + 15 * k + 0.5) * g.width / 640);
      const int ty = oy + static_cast<int>((11 + 11 * k + 0.5) * g.height / 480);
      bool column_whole = true, row_whole = true;
      for (int y = oy; y < oy + g.height; ++y) column_whole &= screen.at(tx, y) != 1;
      for (int x = ox; x < ox + g.width; ++x) row_whole &= screen.at(x, ty) != 1;
      lost_columns += !column_whole;
      lost_rows += !row_whole;
    }
    EXPECT_EQ(lost_columns, 0) << "vertical lines broken or gone";
    EXPECT_EQ(lost_rows, 0) << "horizontal lines broken or gone";
    expect_shows(screen, fb, g);
  }
}

// Over the picture the terminal shows, an update draws only the pixels that
// differ and leaves the rest of its cells transparent; for a terminal that
// replaces a cell's picture it sends each changed cell whole and opaque.
// Shrunk and enlarged pictures alike must come out as the new picture, on
// cells the terminal already holds, and the cells of either form are the
// same few.
TEST(SixelPicture, ChangedCellsBringTheOldPictureToTheNewOne) {
  struct Road {
    const char* what;
    SixelCells cells;
    bool replacing;
  };
  struct Size {
    int cw, ch;
  };
  const Road roads[] = {{"changed pixels over a compositing terminal", SixelCells::kChangedPixels, false},
                        {"whole cells in a replacing terminal", SixelCells::kWholeCells, true},
                        {"whole cells over a compositing terminal", SixelCells::kWholeCells, false}};
  for (const Road& road : roads) {
    // 10 x 22 as mlterm's, 10 x 19 as xterm.js's: cells whose height is no
    // multiple of a sixel band.
    for (Size cell : {Size{9, 15}, Size{16, 32}, Size{10, 20}, Size{10, 22}, Size{10, 19}}) {
      SCOPED_TRACE(testing::Message() << road.what << ", cells of " << cell.cw << "x" << cell.ch);
      const SixelGeometry g = fit_picture(80, 25, cell.cw, cell.ch);
      const Framebuffer before = random_picture(640, 480, 7);
      SixelScreen screen(80, 25, cell.cw, cell.ch, road.replacing);
      const std::string full = sixel_update(nullptr, before, g, road.cells);
      screen.feed(full);
      expect_shows(screen, before, g, road.cells);

      struct Change {
        const char* what;
        void (*apply)(Framebuffer&);
      };
      const Change changes[] = {
          {"a cursor line moves one pixel",
           [](Framebuffer& f) {
             for (int y = 20; y < 460; ++y) f.pixels[static_cast<size_t>(y) * 640 + 300] = 14, f.pixels[static_cast<size_t>(y) * 640 + 301] = 0;
           }},
          {"one pixel in a corner", [](Framebuffer& f) { f.pixels.back() = static_cast<uint8_t>(f.pixels.back() ^ 5); }},
          {"a value written in two places",
           [](Framebuffer& f) {
             for (int x = 10; x < 90; ++x) f.pixels[static_cast<size_t>(5) * 640 + x] = 12;
             for (int x = 500; x < 600; ++x) f.pixels[static_cast<size_t>(470) * 640 + x] = 3;
           }},
          {"every other pixel of a block flips",
           [](Framebuffer& f) {
             for (int y = 100; y < 140; ++y)
               for (int x = 200 + y % 2; x < 260; x += 2) f.pixels[static_cast<size_t>(y) * 640 + x] ^= 9;
           }},
      };
      Framebuffer shown = before;
      for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Framebuffer next = shown;
        c.apply(next);
        const std::string update = sixel_update(&shown, next, g, road.cells);
        EXPECT_LT(update.size(), full.size() / 10) << "a small change sends a small part";
        screen.feed(update);
        expect_shows(screen, next, g, road.cells);
        shown = next;
      }
      EXPECT_EQ(sixel_update(&shown, shown, g, road.cells), "") << "nothing changed, nothing sent";
    }
  }
}

// The fault that whole cells mend: changed pixels alone, in a terminal that
// replaces a cell's picture, blank the rest of every cell they touch.
TEST(SixelPicture, ChangedPixelsAloneBlankAReplacingTerminalsCells) {
  const SixelGeometry g = fit_picture(80, 25, 10, 22);
  Framebuffer before = random_picture(640, 480, 11), after = before;
  for (int y = 20; y < 460; ++y) after.pixels[static_cast<size_t>(y) * 640 + 300] ^= 6;
  SixelScreen screen(80, 25, 10, 22, true);
  screen.feed(sixel_update(nullptr, before, g));
  screen.feed(sixel_update(&before, after, g, SixelCells::kChangedPixels));
  EXPECT_GT(count_wrong(screen, after, g, SixelCells::kChangedPixels, false), 1000);
}

// ---------------------------------------------------------------- the terminal's reports

TEST(SixelReports, AreReadOnlyInTheirOwnForms) {
  EXPECT_TRUE(reports_sixel("\x1b[?63;1;2;4;6;9;15;16;22;28c"));  // xterm as a VT340
  EXPECT_TRUE(reports_sixel("\x1b[?64;4c"));
  EXPECT_FALSE(reports_sixel("\x1b[?64;1;2;6;9;15;18;21;22c"));  // xterm as a VT420
  EXPECT_FALSE(reports_sixel("\x1b[?4c")) << "the first number is the class, not a feature";
  EXPECT_FALSE(reports_sixel("\x1b[?62;44c"));
  EXPECT_FALSE(reports_sixel("\x1b[>41;379;0c")) << "secondary attributes are no feature list";

  EXPECT_EQ(terminal_version("\x1bP>|XTerm(379)\x1b\\"), "XTerm(379)");
  EXPECT_EQ(terminal_version("\x1bP>|tmux 3.3a\x1b\\"), "tmux 3.3a");
  EXPECT_EQ(terminal_version("\x1bP1$r0m\x1b\\"), "") << "another control string";
  EXPECT_EQ(terminal_version("\x1bP>|XTerm(379)"), "") << "cut short";

  int kind = 0, h = 0, w = 0;
  EXPECT_TRUE(parse_size_report("\x1b[6;20;10t", kind, h, w));
  EXPECT_EQ(kind, 6);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(w, 10);
  EXPECT_TRUE(parse_size_report("\x1b[4;500;802t", kind, h, w));
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(w, 802);
  EXPECT_FALSE(parse_size_report("\x1b[8;25;80t", kind, h, w)) << "the size in cells is no pixel size";
  EXPECT_FALSE(parse_size_report("\x1b[6;20t", kind, h, w));
  EXPECT_FALSE(parse_size_report("\x1b[6;;10t", kind, h, w));

  MouseReport m;
  ASSERT_TRUE(parse_sgr_mouse("\x1b[<0;120;45M", m));
  EXPECT_EQ(m.button, 0);
  EXPECT_EQ(m.x, 120);
  EXPECT_EQ(m.y, 45);
  EXPECT_FALSE(m.release);
  ASSERT_TRUE(parse_sgr_mouse("\x1b[<32;121;46m", m));
  EXPECT_TRUE(m.release);
  EXPECT_FALSE(parse_sgr_mouse("\x1b[<0;120M", m));
  EXPECT_FALSE(parse_sgr_mouse("\x1b[0;120;45M", m));

  EXPECT_EQ(parse_mode_report("\x1b[?1016;2$y", 1016), 2);
  EXPECT_EQ(parse_mode_report("\x1b[?1016;0$y", 1016), 0);
  EXPECT_EQ(parse_mode_report("\x1b[?1006;1$y", 1016), -1);
}

// ---------------------------------------------------------------- the terminal as the surface

// A terminal of the test's own: answers questions from a script and keeps
// what it was sent.
struct ScriptedTerminal : TerminalPort {
  std::vector<std::string> answers;  // handed to the handler when asked
  std::function<void(std::string_view)> handler;
  std::string sent, asked;
  bool text_shown = true;
  int show_text_calls = 0;
  int cols = 80, rows = 25, px_w = 0, px_h = 0;

  void send(std::string_view b) override { sent += b; }
  bool exchange(std::string_view request, const std::function<bool()>& answered, int) override {
    asked += request;
    for (const std::string& a : answers)
      if (handler) handler(a);
    return answered();
  }
  void set_report_handler(std::function<void(std::string_view)> h) override { handler = std::move(h); }
  std::string in_charset(std::string_view cp866) const override { return cp866_to_utf8(cp866); }
  void show_text(bool shown) override {
    text_shown = shown;
    ++show_text_calls;
  }
  void size(int& c, int& r, int& w, int& h) override { c = cols, r = rows, w = px_w, h = px_h; }
  void set_modes(std::string_view on, std::string_view off) override {
    sent += modes_off;
    sent += on;
    modes_off = off;
  }
  unsigned losses() const override { return lost; }
  bool fits() const override { return cols >= 80 && rows >= 25; }
  std::string modes_off;
  unsigned lost = 0;
  void report(std::string_view seq) {
    if (handler) handler(seq);
  }
};

const std::string kVt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";

TEST(SixelSurface, OpensOnlyWhereTheTerminalSaysItDrawsSixel) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool ask, opens;
    std::string multiplexer = {};  // as the environment names it
    const char* why = "";          // the reason, where it is one of these
  };
  const char* const kTmux = "нет графического дисплея, а tmux не пропускает картинки";
  const Case cases[] = {
      {"a VT340", {"\x1b[6;20;10t", kVt340}, true, true},
      {"a VT420 draws no sixel", {"\x1b[6;20;10t", "\x1b[?64;1;2;6;9;15;18;21;22c"}, true, false, {},
       "терминал не показывает sixel-графику, а графического дисплея нет"},
      {"no answer", {}, true, false, {}, "терминал не ответил на запрос графики, а графического дисплея нет"},
      {"forced, no answer", {}, false, true},
      {"forced, no sixel said", {"\x1b[?64;1;2c"}, false, true},
      {"tmux, which answers for itself", {"\x1bP>|tmux 3.3a\x1b\\", "\x1b[?1;2c"}, true, false, {}, kTmux},
      {"in tmux, as its variables say", {"\x1b[?1;2c"}, true, false, "tmux", kTmux},
      {"in screen", {"\x1b[?1;2c"}, true, false, "screen",
       "нет графического дисплея, а screen не пропускает картинки"},
      {"a multiplexer that passes sixel", {kVt340}, true, true, "tmux"},
  };
  // Where a display is named the window's reason says what is wrong with it.
  {
    ScriptedTerminal t;
    t.answers = {"\x1b[?1;2c"};
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{true, {}, "tmux", true});
    std::string why;
    EXPECT_FALSE(s.open(640, 480, why));
    EXPECT_FALSE(s.reason_says_more());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = c.answers;
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{c.ask, {}, c.multiplexer});
    std::string why;
    EXPECT_EQ(s.open(640, 480, why), c.opens);
    EXPECT_EQ(t.text_shown, !c.opens) << "the picture covers the text screen exactly while it is open";
    if (!c.opens) {
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(s.reason_says_more(), c.why == kTmux || !c.multiplexer.empty()) << "a multiplexer says why";
      EXPECT_EQ(t.sent.find("\x1b[?1000h"), std::string::npos) << "a terminal without pictures gets no mouse";
      continue;
    }
    EXPECT_NE(t.sent.find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
    EXPECT_EQ(t.modes_off, "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l") << "every way out ends the reports";
    t.sent.clear();
    s.close();
    EXPECT_TRUE(t.text_shown);
    EXPECT_NE(t.sent.find("\x1b[?1000l"), std::string::npos) << "the mouse reports end with the picture";
    EXPECT_EQ(t.modes_off, "");
  }
}

TEST(SixelSurface, CellSizeFromTheBestReportAtHand) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int px_w, px_h;  // the window size's pixels, as the system has them (0: not known)
    int cell_w, cell_h;
  };
  // Each on a terminal of 80 x 25 cells.
  const Case cases[] = {
      {"the cell's own report", {"\x1b[4;500;800t", "\x1b[6;18;9t", kVt340}, 640, 400, 9, 18},
      {"the text area's report", {"\x1b[4;500;800t", kVt340}, 640, 400, 10, 20},
      {"the pixels of the window size", {kVt340}, 640, 400, 8, 16},
      {"nothing known: the PC's text cell", {kVt340}, 0, 0, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = c.answers;
    t.px_w = c.px_w;
    t.px_h = c.px_h;
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{});
    std::string why;
    ASSERT_TRUE(s.open(640, 480, why));
    EXPECT_EQ(s.geometry().cell_w, c.cell_w);
    EXPECT_EQ(s.geometry().cell_h, c.cell_h);
  }
}

// Changed pixels only where the terminal names itself xterm, which draws an
// image over the one beneath; whole cells for every other, and as the
// setting says.
TEST(SixelSurface, DrawingReachesTheTerminalAndOnlyChangesFollow) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::optional<SixelCells> setting;
    SixelCells cells;
  };
  const std::string xterm = "\x1bP>|XTerm(379)\x1b\\";
  const Case cases[] = {
      {"xterm", {"\x1b[6;15;9t", xterm, kVt340}, {}, SixelCells::kChangedPixels},
      {"mlterm, which gives no name", {"\x1b[4;528;800t", "\x1b[6;15;9t", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}, {},
       SixelCells::kWholeCells},
      {"xterm.js", {"\x1b[6;15;9t", "\x1b[?62;4;9;22c"}, {}, SixelCells::kWholeCells},
      {"another that names itself", {"\x1b[6;15;9t", "\x1bP>|WezTerm 20230712\x1b\\", kVt340}, {},
       SixelCells::kWholeCells},
      {"xterm, whole cells by the setting", {"\x1b[6;15;9t", xterm, kVt340}, SixelCells::kWholeCells,
       SixelCells::kWholeCells},
      {"changed pixels by the setting", {"\x1b[6;15;9t", kVt340}, SixelCells::kChangedPixels,
       SixelCells::kChangedPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = c.answers;
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{true, c.setting, {}});
    std::string why;
    ASSERT_TRUE(s.open(640, 480, why));
    EXPECT_EQ(s.cells(), c.cells);
    Framebuffer fb = random_picture(640, 480, 3);
    s.changed(fb);
    SixelScreen screen(80, 25, 9, 15, c.cells == SixelCells::kWholeCells);
    screen.feed(t.sent);
    t.sent.clear();
    keys.pump(50);  // a wait presents what changed
    screen.feed(t.sent);
    expect_shows(screen, fb, s.geometry(), c.cells);
    const size_t full = t.sent.size();

    fb.pixels[static_cast<size_t>(240) * 640 + 320] ^= 9;
    s.changed(fb);
    t.sent.clear();
    s.present_now();
    EXPECT_LT(t.sent.size(), full / 50);
    screen.feed(t.sent);
    expect_shows(screen, fb, s.geometry(), c.cells);
  }
}

// A size, a stop and the going on: the terminal may show nothing of the
// picture then. It goes again whole, fitted to the size there is now; while
// the terminal is too small for the text screen, nothing goes (the terminal
// shows its notice), and once it is big enough the picture is back.
TEST(SixelSurface, APictureTheTerminalLostIsSentAgainWholeAtItsNewSize) {
  ScriptedTerminal t;
  t.answers = {"\x1b[6;20;10t", kVt340};
  Keyboard keys;
  SixelBackend s(t, keys, ".", SixelSettings{});
  std::string why;
  ASSERT_TRUE(s.open(640, 480, why));
  const Framebuffer fb = random_picture(640, 480, 4);
  s.changed(fb);
  s.present_now();
  t.sent.clear();
  keys.pump(50);
  EXPECT_EQ(t.sent, "") << "nothing lost, nothing sent";

  struct Step {
    const char* what;
    int cols, rows;
    bool shown;
  };
  for (const Step& step : {Step{"a stop and SIGCONT", 80, 25, true}, Step{"smaller than the screen", 60, 20, false},
                           Step{"larger", 120, 40, true}, Step{"back to 80 x 25", 80, 25, true}}) {
    SCOPED_TRACE(step.what);
    t.cols = step.cols;
    t.rows = step.rows;
    ++t.lost;
    t.sent.clear();
    keys.pump(50);
    if (!step.shown) {
      EXPECT_EQ(t.sent, "");
      continue;
    }
    EXPECT_EQ(s.geometry(), fit_picture(step.cols, step.rows, 10, 20));
    SixelScreen screen(step.cols, step.rows, 10, 20, true);
    std::fill(screen.px.begin(), screen.px.end(), 7);  // whatever the terminal showed
    screen.feed(t.sent);
    expect_shows(screen, fb, s.geometry(), s.cells());
  }
}

// Replies are outside input: sizes no terminal has are taken at the largest
// a real one can have (an 8K screen, cells of 64 x 128), and the picture,
// what the encoder holds and what it sends stay within that.
TEST(SixelSurface, AbsurdSizesAreTakenAtWhatARealTerminalCanBe) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int cols, rows, px_w, px_h;
  };
  const Case cases[] = {
      {"a cell of 999999 x 999999", {"\x1b[6;999999;999999t", kVt340}, 80, 25, 0, 0},
      {"a text area of 100000 x 100000", {"\x1b[4;100000;100000t", kVt340}, 80, 25, 0, 0},
      {"a window size of 65535 x 65535 pixels", {kVt340}, 80, 25, 65535, 65535},
      {"a cell of 2000 x 1000", {"\x1b[6;1000;2000t", kVt340}, 80, 25, 0, 0},
      {"65535 columns and rows of such cells", {"\x1b[6;999999;999999t", kVt340}, 65535, 65535, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = c.answers;
    t.cols = c.cols, t.rows = c.rows, t.px_w = c.px_w, t.px_h = c.px_h;
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{});
    std::string why;
    ASSERT_TRUE(s.open(640, 480, why));
    const SixelGeometry& g = s.geometry();
    EXPECT_LE(g.cell_w, kMaxCellW);
    EXPECT_LE(g.cell_h, kMaxCellH);
    EXPECT_LE(g.width, kMaxTerminalW);
    EXPECT_LE(g.height, kMaxTerminalH);
    EXPECT_GE(g.width, 640) << "the picture is shown at the bounded size";
    Framebuffer fb{640, 480, std::vector<uint8_t>(640u * 480u, 1)};
    s.changed(fb);
    t.sent.clear();
    s.present_now();
    // One colour: one run a band, a few bytes for each of its bands.
    EXPECT_LT(t.sent.size(), static_cast<size_t>(kMaxTerminalH) * 4);
  }
}

TEST(SixelSurface, MouseReportsBecomeCellsOfThePicture) {
  struct Case {
    const char* what;
    std::string mode_answer;
    // A press, a move to picture pixel (108, 216) in pixels or to the centre
    // of cell (20, 12), picture pixel (115, 230), in cells; the release.
    std::string press, move, release;
    int col, row;
  };
  // 10 x 20 cells: the picture is 640 x 480 from terminal pixel (80, 0), one to one.
  const Case cases[] = {
      {"pixels (1016)", "\x1b[?1016;2$y", "\x1b[<0;181;201M", "\x1b[<32;189;217M", "\x1b[<0;189;217m", 108 / 8 + 1,
       216 / 8 + 1},
      {"cells only", "\x1b[?1016;0$y", "\x1b[<0;19;11M", "\x1b[<32;20;12M", "\x1b[<0;20;12m", 115 / 8 + 1,
       230 / 8 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = {"\x1b[6;20;10t", c.mode_answer, kVt340};
    Keyboard keys;
    SixelBackend s(t, keys, ".", SixelSettings{});
    std::string why;
    ASSERT_TRUE(s.open(640, 480, why));
    EXPECT_EQ(t.sent.find("\x1b[?1016h") != std::string::npos, c.mode_answer.find(";2$") != std::string::npos);
    ASSERT_TRUE(s.INITIALIZEMOUSE());
    uint8_t col = 0, row = 0, buttons = 9;
    t.report(c.press);
    s.MOUSEWHEREXY(col, row, buttons);
    EXPECT_EQ(buttons, 1);
    t.report(c.move);
    s.MOUSEWHEREXY(col, row, buttons);
    EXPECT_EQ(buttons, 1) << "a move with the button held keeps it down";
    EXPECT_EQ(col, (c.col));
    EXPECT_EQ(row, (c.row));
    t.report(c.release);
    s.MOUSEWHEREXY(col, row, buttons);
    EXPECT_EQ(buttons, 0);
    // Moving the pointer is remembered, since the terminal's cannot be moved.
    s.MOUSEGOTOXY(40, 30);
    s.MOUSEWHEREXY(col, row, buttons);
    EXPECT_EQ(col, 40);
    EXPECT_EQ(row, 30);
  }
}

TEST(SixelSurface, F12SavesThePictureWhileItIsShown) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv_sixel_shot_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ScriptedTerminal t;
  t.answers = {kVt340};
  Keyboard keys;
  SixelBackend s(t, keys, dir.string(), SixelSettings{});
  std::string why;
  ASSERT_TRUE(s.open(640, 480, why));
  Framebuffer fb = random_picture(640, 480, 5);
  s.changed(fb);
  t.sent.clear();
  t.report("\x1b[24~");
  EXPECT_FALSE(s.last_screenshot().empty());
  EXPECT_TRUE(fs::exists(s.last_screenshot()));
  // Said on the terminal's last row, which the picture leaves free.
  EXPECT_EQ(t.sent, "\x1b[25;1H\x1b[0m " + screenshot_line(s.last_screenshot(), "", kPictureLineWidth) + "\x1b[K");
  s.close();
  t.report("\x1b[24~");  // no handler any more: nothing happens
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::platform
