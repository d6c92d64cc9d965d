// Sixel pictures against a small terminal of the test's own that decodes
// them: the picture comes out pixel for pixel as the shared rule scales it,
// changed cells bring the old picture to the new one, and the terminal
// surface asks, falls back, reads the mouse and F12 as a terminal has them.
#include "platform/graphics/sixel/sixel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/core/vga_palette.h"
#include "platform/testing/resample_reference.h"
#include "platform/graphics/sixel/sixel_backend.h"

namespace qv::platform {
namespace {

// ---------------------------------------------------------------- a terminal that decodes sixel

// Pixels of a text area, 255 where nothing was drawn; understands cursor
// positioning (CUP) and sixel images with transparent unset bits, the way a
// VT340 places an image at the cursor's cell.
struct SixelScreen {
  int cols, rows, cell_w, cell_h;
  std::vector<uint8_t> px;
  int row = 1, col = 1;
  int images = 0;

  SixelScreen(int c, int r, int cw, int ch)
      : cols(c), rows(r), cell_w(cw), cell_h(ch), px(static_cast<size_t>(c * cw) * (r * ch), 255) {}
  int width() const { return cols * cell_w; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width() + x]; }

  static int number(std::string_view s, size_t& i) {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  }

  // Feeds terminal bytes; fails the test on anything it does not expect.
  void feed(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      ASSERT_EQ(s[i], '\x1b') << "only sequences are expected, at " << i;
      ASSERT_LT(i + 1, s.size());
      if (s[i + 1] == '[') {
        i += 2;
        row = number(s, i);
        ASSERT_EQ(s[i], ';');
        ++i;
        col = number(s, i);
        ASSERT_EQ(s[i], 'H') << "only cursor positions are expected between images";
        ++i;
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
      if (c == '"') {  // raster attributes: the size, not needed here
        ++i;
        while (s[i] == ';' || (s[i] >= '0' && s[i] <= '9')) ++i;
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
// centre), nothing outside it.
void expect_shows(const SixelScreen& screen, const Framebuffer& fb, const SixelGeometry& g) {
  const int ox = (g.col0 - 1) * g.cell_w, oy = (g.row0 - 1) * g.cell_h;
  const ShownReference shown(fb, g.width, g.height);
  int wrong = 0;
  for (int y = 0; y < screen.rows * screen.cell_h; ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      int want = 255;
      if (x >= ox && x < ox + g.width && y >= oy && y < oy + g.height) want = shown.at(x - ox, y - oy);
      if (screen.at(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << "terminal pixel (" << x << ", " << y << ") shows " << int{screen.at(x, y)} << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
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
// differ and leaves the rest of its cells transparent: shrunk and enlarged
// pictures alike must come out as the new picture, on cells the terminal
// already holds.
TEST(SixelPicture, ChangedCellsBringTheOldPictureToTheNewOne) {
  struct Size {
    int cw, ch;
  };
  for (Size cell : {Size{9, 15}, Size{16, 32}, Size{10, 20}}) {
    SCOPED_TRACE(testing::Message() << "cells of " << cell.cw << "x" << cell.ch);
    const SixelGeometry g = fit_picture(80, 25, cell.cw, cell.ch);
    const Framebuffer before = random_picture(640, 480, 7);
    SixelScreen screen(80, 25, cell.cw, cell.ch);
    const std::string full = sixel_update(nullptr, before, g);
    screen.feed(full);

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
      const std::string update = sixel_update(&shown, next, g);
      EXPECT_LT(update.size(), full.size() / 10) << "a small change sends a small part";
      screen.feed(update);
      expect_shows(screen, next, g);
      shown = next;
    }
    EXPECT_EQ(sixel_update(&shown, shown, g), "") << "nothing changed, nothing sent";
  }
}

// ---------------------------------------------------------------- the terminal's reports

TEST(SixelReports, AreReadOnlyInTheirOwnForms) {
  EXPECT_TRUE(reports_sixel("\x1b[?63;1;2;4;6;9;15;16;22;28c"));  // xterm as a VT340
  EXPECT_TRUE(reports_sixel("\x1b[?64;4c"));
  EXPECT_FALSE(reports_sixel("\x1b[?64;1;2;6;9;15;18;21;22c"));  // xterm as a VT420
  EXPECT_FALSE(reports_sixel("\x1b[?4c")) << "the first number is the class, not a feature";
  EXPECT_FALSE(reports_sixel("\x1b[?62;44c"));
  EXPECT_FALSE(reports_sixel("\x1b[>41;379;0c")) << "secondary attributes are no feature list";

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
  std::string sent;
  bool text_shown = true;
  int show_text_calls = 0;
  int cols = 80, rows = 25, px_w = 0, px_h = 0;

  void send(std::string_view b) override { sent += b; }
  bool exchange(std::string_view request, const std::function<bool()>& answered, int) override {
    sent += request;
    for (const std::string& a : answers)
      if (handler) handler(a);
    return answered();
  }
  void set_report_handler(std::function<void(std::string_view)> h) override { handler = std::move(h); }
  void show_text(bool shown) override {
    text_shown = shown;
    ++show_text_calls;
  }
  void size(int& c, int& r, int& w, int& h) override { c = cols, r = rows, w = px_w, h = px_h; }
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
  };
  const Case cases[] = {
      {"a VT340", {"\x1b[6;20;10t", kVt340}, true, true},
      {"a VT420 draws no sixel", {"\x1b[6;20;10t", "\x1b[?64;1;2;6;9;15;18;21;22c"}, true, false},
      {"no answer", {}, true, false},
      {"forced, no answer", {}, false, true},
      {"forced, no sixel said", {"\x1b[?64;1;2c"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal t;
    t.answers = c.answers;
    Keyboard keys;
    SixelBackend s(t, keys, ".", c.ask);
    std::string why;
    EXPECT_EQ(s.open(640, 480, why), c.opens);
    EXPECT_EQ(t.text_shown, !c.opens) << "the picture covers the text screen exactly while it is open";
    if (!c.opens) {
      EXPECT_NE(why.find("терминал"), std::string::npos) << why;
      EXPECT_EQ(t.sent.find("\x1b[?1000h"), std::string::npos) << "a terminal without pictures gets no mouse";
      continue;
    }
    t.sent.clear();
    s.close();
    EXPECT_TRUE(t.text_shown);
    EXPECT_NE(t.sent.find("\x1b[?1000l"), std::string::npos) << "the mouse reports end with the picture";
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
    SixelBackend s(t, keys, ".", true);
    std::string why;
    ASSERT_TRUE(s.open(640, 480, why));
    EXPECT_EQ(s.geometry().cell_w, c.cell_w);
    EXPECT_EQ(s.geometry().cell_h, c.cell_h);
  }
}

TEST(SixelSurface, DrawingReachesTheTerminalAndOnlyChangesFollow) {
  ScriptedTerminal t;
  t.answers = {"\x1b[6;15;9t", kVt340};
  Keyboard keys;
  SixelBackend s(t, keys, ".", true);
  std::string why;
  ASSERT_TRUE(s.open(640, 480, why));
  Framebuffer fb = random_picture(640, 480, 3);
  s.changed(fb);
  t.sent.clear();
  keys.pump(50);  // a wait presents what changed
  SixelScreen screen(80, 25, 9, 15);
  screen.feed(t.sent);
  expect_shows(screen, fb, s.geometry());
  const size_t full = t.sent.size();

  fb.pixels[static_cast<size_t>(240) * 640 + 320] ^= 9;
  s.changed(fb);
  t.sent.clear();
  s.present_now();
  EXPECT_LT(t.sent.size(), full / 50);
  screen.feed(t.sent);
  expect_shows(screen, fb, s.geometry());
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
    SixelBackend s(t, keys, ".", true);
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
  SixelBackend s(t, keys, dir.string(), true);
  std::string why;
  ASSERT_TRUE(s.open(640, 480, why));
  Framebuffer fb = random_picture(640, 480, 5);
  s.changed(fb);
  t.report("\x1b[24~");
  EXPECT_FALSE(s.last_screenshot().empty());
  EXPECT_TRUE(fs::exists(s.last_screenshot()));
  s.close();
  t.report("\x1b[24~");  // no handler any more: nothing happens
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::platform
