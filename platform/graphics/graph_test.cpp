// The graphics surface against its framebuffer: modes, the rasteriser (lines,
// rectangles, flood fill, viewports, images, the pen, texts) and the end of a
// program that draws without a started surface; the choice among kinds of
// surface, and the line that says none could be had.
#include "platform/graphics/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "platform/core/cp866.h"
#include "platform/graphics/default_font.h"
#include "platform/graphics/graphics_unavailable.h"
#include "platform/graphics/null_backend.h"
#include "platform/graphics/scale.h"
#include "platform/graphics/surface_choice.h"

namespace qv::platform {
namespace {

// Thrown by the exit callback that the tests hand to Graph, so that control leaves the drawing
// call instead of returning into it, while the test program itself lives on; code carries the exit
// code for checking.
struct ProgramEnded {
  int code;
};

// A Graph on a null surface with its own text screen, rebuilt for each test. The order of the
// members matters: g keeps using window and crt, and crt uses screen, so g is constructed last and
// destroyed first.
class Surface : public ::testing::Test {
 protected:
  TextScreen screen;
  Crt crt{screen};
  NullBackend window;
  Graph g{window, crt, [](int code) { throw ProgramEnded{code}; }};

  // The parameters are copies because INITGRAPH writes back the driver and mode in use. Reading
  // GRAPHRESULT here also resets it, so a later check sees the test's own operations. A failed
  // ASSERT leaves start() but not the calling test.
  void start(int16_t driver = DETECT, int16_t mode = 0) {
    g.INITGRAPH(driver, mode, "");
    ASSERT_EQ(g.GRAPHRESULT(), grOk);
  }
  // Takes screen coordinates whatever the viewport, unlike GETPIXEL, which counts from the port's
  // corner. There is no range check: x = 640 on row 0 would read the first pixel of row 1.
  int px(int x, int y) const { return g.framebuffer().at(x, y); }
  long count(int colour) const {
    const auto& p = g.framebuffer().pixels;
    return std::count(p.begin(), p.end(), static_cast<uint8_t>(colour));
  }
  // The positions of a colour as a set, so two pictures compare equal whatever the order of
  // drawing, and a pixel drawn twice, such as a rectangle's corner, counts once.
  std::set<std::pair<int, int>> lit(int colour) const {
    std::set<std::pair<int, int>> out;
    const Framebuffer& fb = g.framebuffer();
    for (int y = 0; y < fb.height; ++y)
      for (int x = 0; x < fb.width; ++x)
        if (fb.at(x, y) == colour) out.emplace(x, y);
    return out;
  }
};

// ---------------------------------------------------------------- modes

TEST_F(Surface, DetectionGivesTheVgaModeAndAClearedScreen) {
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.GRAPHRESULT(), grOk);
  EXPECT_EQ(driver, VGA);
  EXPECT_EQ(mode, VGAHI);
  EXPECT_EQ(g.GETMAXX(), 639);
  EXPECT_EQ(g.GETMAXY(), 479);
  EXPECT_EQ(window.width, 640);
  EXPECT_EQ(window.height, 480);
  EXPECT_EQ(count(0), 640L * 480);
}

TEST_F(Surface, ModeFileInTheGraphicsDirectoryChoosesEga) {
  // The process number keeps test programs running at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("qv_graph_ega_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / std::string(kEgaModeFile)).put('\n');
  // An explicit request for VGA is overridden just as detection is. The second pass also starts
  // over a surface that is still open, without a CLOSEGRAPH between.
  for (int16_t asked : {DETECT, VGA}) {
    // Set anew on each pass, because INITGRAPH has overwritten both with EGA and EGAHI.
    int16_t driver = asked, mode = VGAHI;
    g.INITGRAPH(driver, mode, dir.string());
    EXPECT_EQ(g.GRAPHRESULT(), grOk);
    EXPECT_EQ(driver, EGA);
    EXPECT_EQ(mode, EGAHI);
    EXPECT_EQ(g.GETMAXY(), 349);
    EXPECT_EQ(window.height, 350);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(Surface, ExplicitModes) {
  struct Case {
    int16_t driver, mode, result, max_y;
  };
  // In the refused cases max_y is a filler: it is compared after a successful start only. An
  // unknown driver and a bad mode of a known driver give different results.
  for (Case c : {Case{EGA, EGAHI, grOk, 349}, Case{VGA, VGAHI, grOk, 479}, Case{VGA, VGAMED, grOk, 349},
                 Case{VGA, 0, grInvalidMode, -1}, Case{7, 0, grNotDetected, -1}}) {
    int16_t d = c.driver, m = c.mode;
    g.INITGRAPH(d, m, "");
    EXPECT_EQ(g.GRAPHRESULT(), c.result) << c.driver << "/" << c.mode;
    if (c.result == grOk) {
      EXPECT_EQ(g.GETMAXY(), c.max_y);
    }
    // Also reached after a refused start, so CLOSEGRAPH has to accept that nothing is open.
    g.CLOSEGRAPH();
  }
}

TEST_F(Surface, WindowThatCannotOpenFailsTheStartWithItsReason) {
  // A non-empty fail_with makes the null surface refuse to open and give this text as the reason.
  window.fail_with = "no display";
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  EXPECT_NE(g.GRAPHRESULT(), grOk);
  EXPECT_EQ(g.failure_reason(), "no display");
  EXPECT_FALSE(g.initialized());
}

// INITGRAPH shows the picture on the first kind of surface that opens, and on
// it alone; when none opens, the failure is the first kind's reason, or a
// later one's that says more.
TEST(SurfaceKinds, TheFirstKindThatOpensShowsThePicture) {
  NullBackend window, other;
  // The order of the list is the order of preference.
  SurfaceChoice choice({&window, &other});
  TextScreen screen;
  Crt crt{screen};
  Graph g{choice, crt, [](int code) { throw ProgramEnded{code}; }};
  window.fail_with = "нет графического дисплея (DISPLAY)";
  other.fail_with = "терминал не показывает картинок";
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.GRAPHRESULT(), grInvalidDriver);
  EXPECT_EQ(g.failure_reason(), "нет графического дисплея (DISPLAY)");
  EXPECT_EQ(choice.shown(), nullptr);
  // Unless a later kind knows why better (a multiplexer in the way of the pictures).
  other.says_more = true;
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(g.failure_reason(), "терминал не показывает картинок");

  // Now the second kind opens while the first still refuses; one success is enough, and the first
  // kind's reason no longer matters.
  other.fail_with.clear();
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk);
  EXPECT_EQ(choice.shown(), &other);
  g.PUTPIXEL(1, 1, 4);
  // Changes go to the surface on show alone, not to all kinds in the list.
  EXPECT_EQ(window.changes, 0);
  EXPECT_GT(other.changes, 0);
  // The addresses are compared: the surface is handed the Graph's own framebuffer, not a copy of
  // it.
  EXPECT_EQ(other.last, &g.framebuffer());
  g.CLOSEGRAPH();
  EXPECT_EQ(other.closed, 1);
  EXPECT_EQ(choice.shown(), nullptr);

  // The choice is made afresh at each INITGRAPH and does not stick to the kind that worked last
  // time.
  window.fail_with.clear();
  g.INITGRAPH(driver, mode, "");
  EXPECT_EQ(choice.shown(), &window) << "the first kind again, once it can open";
  // Still 1, so the search stops at the first success. Refused attempts are not counted in opened,
  // as this kind had refused before its one success.
  EXPECT_EQ(other.opened, 1);
}

TEST(SurfaceKinds, TheSettingChoosesWindowTerminalOrNeither) {
  NullBackend window, terminal;
  NoSurface none("no graphics");
  struct Case {
    const char* value;
    std::vector<GraphicsBackend*> kinds;
    bool ask;
  };
  // Unset, empty and "auto" mean the same. The comparison heeds case: "Window" is not recognised
  // and falls back to the automatic choice. Of these values "terminal" alone turns ask_terminal
  // off.
  const Case cases[] = {
      {nullptr, {&window, &terminal}, true}, {"", {&window, &terminal}, true},
      {"auto", {&window, &terminal}, true},  {"window", {&window}, true},
      {"terminal", {&terminal}, false},      {"none", {&none}, true},
      {"Window", {&window, &terminal}, true},
  };
  for (const Case& c : cases) {
    // The unset case holds a null pointer, which must not be turned into a string.
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const SurfaceSetting s = surface_setting(c.value);
    // Compares pointers in sequence, so the order of preference is checked as well as the members.
    EXPECT_EQ(surfaces_of(s, window, terminal, none), c.kinds);
    EXPECT_EQ(s.ask_terminal, c.ask);
  }
  SurfaceChoice choice(surfaces_of(surface_setting("none"), window, terminal, none));
  std::string why;
  EXPECT_FALSE(choice.open(640, 480, why));
  EXPECT_EQ(why, "no graphics");
  // Neither counter can be negative, so a sum of 0 shows that both real kinds were left alone.
  EXPECT_EQ(window.opened + terminal.opened, 0);
}

TEST(SurfaceKinds, TheMouseIsTheShownSurfacesAndNoneWithoutOne) {
  // Reports a fixed position and button, and counts the questions, so the test can tell that a
  // call on the choice reached this very mouse.
  struct CountingMouse : Mouse {
    int asked = 0;
    bool INITIALIZEMOUSE() override { return true; }
    void SHOWMOUSE() override {}
    void HIDEMOUSE() override {}
    void MOUSEGOTOXY(int, int) override {}
    void MOUSEWHEREXY(uint8_t& c, uint8_t& r, uint8_t& b) override { c = 7, r = 8, b = 1, ++asked; }
  };
  struct WithMouse : NullBackend {
    CountingMouse m;
    Mouse* mouse() override { return &m; }
  };
  NullBackend plain;
  WithMouse pointed;
  plain.fail_with = "no window";
  SurfaceChoice choice({&plain, &pointed});
  // The choice is itself a Mouse that passes calls on to the shown surface's mouse. Before open,
  // and again after close, there is nobody to pass them to, and it answers false.
  EXPECT_FALSE(choice.INITIALIZEMOUSE()) << "no surface shown, no mouse";
  std::string why;
  // The plain surface refuses, so the one with the mouse is shown.
  ASSERT_TRUE(choice.open(640, 480, why));
  EXPECT_TRUE(choice.INITIALIZEMOUSE());
  uint8_t c = 0, r = 0, b = 0;
  choice.MOUSEWHEREXY(c, r, b);
  EXPECT_EQ(pointed.m.asked, 1);
  EXPECT_EQ(c, 7);
  choice.close();
  EXPECT_FALSE(choice.INITIALIZEMOUSE());
}

TEST(SurfaceKinds, TheLineThatSaysNoneCouldBeHadFitsTheRow) {
  // The ending " - нажмите клавишу" takes 18 columns, which leaves 60 of the 78 for the reason.
  // The long reason has 31 characters before its x's, so 26 x's and "..." fill the 60 exactly. An
  // empty reason is replaced by a general one.
  struct Case {
    std::string reason, line;
  } cases[] = {
      {"нет графического дисплея (DISPLAY)", "нет графического дисплея (DISPLAY) - нажмите клавишу"},
      {"", "графика недоступна - нажмите клавишу"},
      {"графическое окно не открылось: " + std::string(60, 'x'),
       "графическое окно не открылось: " + std::string(26, 'x') + "... - нажмите клавишу"},
  };
  for (const Case& c : cases) {
    std::string line = graphics_unavailable_line(c.reason);
    EXPECT_EQ(cp866_to_utf8(line), c.line);
    // The line is in code page 866, one byte per character, so size() is its width in columns; in
    // UTF-8 a Cyrillic letter would count twice.
    EXPECT_LE(line.size(), 78u);
  }
}

TEST_F(Surface, GraphResultIsResetByReading) {
  window.fail_with = "x";
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  EXPECT_NE(g.GRAPHRESULT(), grOk);
  EXPECT_EQ(g.GRAPHRESULT(), grOk);
}

// ------------------------------------------------- no surface started

TEST_F(Surface, DrawingWithoutAStartedSurfaceEndsTheProgram) {
  // Wrapping the calls in std::function lets operations with different parameters share one loop.
  std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"LINE", [&] { g.LINE(0, 0, 5, 5); }},
      {"PUTPIXEL", [&] { g.PUTPIXEL(1, 1, 4); }},
      {"RECTANGLE", [&] { g.RECTANGLE(0, 0, 5, 5); }},
      {"LINETO", [&] { g.LINETO(3, 3); }},
      {"OUTTEXTXY", [&] { g.OUTTEXTXY(0, 0, "A"); }},
      {"CLEARDEVICE", [&] { g.CLEARDEVICE(); }},
      {"SETCOLOR", [&] { g.SETCOLOR(4); }},
      {"FLOODFILL", [&] { g.FLOODFILL(1, 1, 15); }},
      {"CLEARVIEWPORT", [&] { g.CLEARVIEWPORT(); }},
  };
  for (auto& [name, op] : ops) {
    // Resets the text screen, so that the message of the next operation is again found in the same
    // row.
    crt.TEXTMODE(3);
    try {
      op();
      // Reached only if the operation returned. The failure is not fatal, so the remaining
      // operations are still tried.
      ADD_FAILURE() << name << " went on without a surface";
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.code, 1) << name;
    }
    EXPECT_EQ(screen.row_utf8(1), "BGI Error: Graphics not initialized (use InitGraph)") << name;
  }
}

TEST_F(Surface, AFailedStartAndAClosedSurfaceCountAsNotStarted) {
  window.fail_with = "no display";
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  EXPECT_THROW(g.LINE(0, 0, 1, 1), ProgramEnded);
  window.fail_with.clear();
  start();
  g.LINE(0, 0, 1, 1);
  g.CLOSEGRAPH();
  EXPECT_FALSE(window.is_open);
  // The line was drawn in colour 15, the drawing colour after a start.
  EXPECT_EQ(px(1, 1), 15) << "the picture stays readable after closing";
  EXPECT_THROW(g.LINE(0, 0, 1, 1), ProgramEnded);
}

// A surface lost while open (its display gone) is told to the program, which
// ends its road with the reason; the next INITGRAPH starts a new surface.
TEST(SurfaceKinds, ALostSurfaceIsToldUntilTheNextStart) {
  NullBackend window, other;
  SurfaceChoice choice({&window, &other});
  TextScreen screen;
  Crt crt{screen};
  Graph g{choice, crt, [](int code) { throw ProgramEnded{code}; }};
  int16_t driver = DETECT, mode = 0;
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk);
  EXPECT_FALSE(g.display_lost());
  // The second kind is not on show, so its loss must not be reported.
  other.lost = "another kind's loss";
  EXPECT_FALSE(g.display_lost()) << "only the surface on show counts";

  window.lost = "графический дисплей :5 потерян (DISPLAY)";
  EXPECT_TRUE(g.display_lost());
  // failure_reason just returns the string stored in the Graph, so the surface's reason has been
  // copied there by now.
  EXPECT_EQ(g.failure_reason(), window.lost);
  g.CLOSEGRAPH();
  EXPECT_EQ(window.closed, 1);
  window.lost.clear();  // what the surface says once closed must not matter
  EXPECT_TRUE(g.display_lost()) << "still known after CLOSEGRAPH";
  EXPECT_EQ(g.failure_reason(), "графический дисплей :5 потерян (DISPLAY)");

  // A new start forgets both the loss and its stored reason.
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk);
  EXPECT_FALSE(g.display_lost());
  EXPECT_EQ(g.failure_reason(), "");

  // Lost while open, a start without CLOSEGRAPH opens a new surface rather than drawing into the lost one.
  window.lost = "gone";
  g.INITGRAPH(driver, mode, "");
  ASSERT_EQ(g.GRAPHRESULT(), grOk);
  // One close came from CLOSEGRAPH, the other from INITGRAPH itself when it found the surface
  // lost. The three opens are the three starts of this test.
  EXPECT_EQ(window.closed, 2);
  EXPECT_EQ(window.opened, 3);
  EXPECT_FALSE(g.display_lost());
}

// ------------------------------------------------------------ lines

// Every octant, the axes, a single point: one pixel per step of the major
// axis, both ends drawn, each pixel within half a pixel of the true line, and
// the reverse line covering the same pixels.
TEST_F(Surface, LinesInEveryOctant) {
  start();
  struct Case {
    int x1, y1, x2, y2;
  };
  // The slopes cover both major axes in both directions. The last case, 7 across and 3 down, has a
  // step that does not divide evenly.
  const Case cases[] = {{100, 100, 140, 110}, {100, 100, 110, 140}, {100, 100, 90, 140}, {100, 100, 60, 110},
                        {100, 100, 60, 90},   {100, 100, 90, 60},   {100, 100, 110, 60}, {100, 100, 140, 90},
                        {100, 100, 150, 100}, {100, 100, 100, 40},  {100, 100, 130, 130}, {100, 100, 100, 100},
                        {10, 20, 17, 23}};
  for (Case c : cases) {
    // lit() looks at the whole screen, so the previous line has to go first.
    g.CLEARDEVICE();
    g.LINE(c.x1, c.y1, c.x2, c.y2);
    auto forward = lit(15);
    int dx = c.x2 - c.x1, dy = c.y2 - c.y1;
    // The length along the major axis: 40 across and 10 down give 40 steps and 41 pixels; a single
    // point gives 0 steps and 1 pixel.
    int steps = std::max(std::abs(dx), std::abs(dy));
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    EXPECT_EQ(forward.size(), static_cast<size_t>(steps + 1));
    EXPECT_TRUE(forward.count({c.x1, c.y1}));
    EXPECT_TRUE(forward.count({c.x2, c.y2}));
    for (auto [x, y] : forward) {
      // A single point has no slope: the formula below would divide zero by zero, and the
      // comparison with the resulting NaN would fail.
      if (steps == 0) continue;
      bool steep = std::abs(dy) > std::abs(dx);
      // The exact position on the minor axis. For 10,20 - 17,23 at x = 12 it is 20 + 3 * 2 / 7 =
      // 20.86, so the pixel must be at y = 21.
      double ideal = steep ? c.x1 + dx * double(y - c.y1) / dy : c.y1 + dy * double(x - c.x1) / dx;
      // Exact halves pass either way: 100,100 - 140,110 at x = 102 has the ideal y 100.5, and both
      // 100 and 101 are accepted.
      EXPECT_LE(std::fabs((steep ? x : y) - ideal), 0.5) << "pixel " << x << "," << y;
    }
    g.CLEARDEVICE();
    g.LINE(c.x2, c.y2, c.x1, c.y1);
    // This settles the halves: whichever neighbour is taken, it must be the same one when the line
    // is drawn from its other end. Rounding that depends on the direction would fail here.
    EXPECT_EQ(lit(15), forward) << "the reverse line differs";
  }
}

TEST_F(Surface, RectangleIsAClosedOutlineWhateverTheCornerOrder) {
  start();
  g.SETCOLOR(2);
  g.RECTANGLE(10, 20, 30, 25);
  auto one = lit(2);
  // Two sides of 21 pixels (10 to 30) and two of 6 (20 to 25), less the four corners counted
  // twice: 50.
  EXPECT_EQ(one.size(), static_cast<size_t>(2 * 21 + 2 * 6 - 4));
  for (auto [x, y] : one) EXPECT_TRUE(x == 10 || x == 30 || y == 20 || y == 25);
  g.CLEARDEVICE();
  g.RECTANGLE(30, 25, 10, 20);
  EXPECT_EQ(lit(2), one);
}

TEST_F(Surface, ColourNumbersAreTakenModuloSixteen) {
  start();
  g.SETCOLOR(20);
  EXPECT_EQ(g.GETCOLOR(), 4);
  // The low four bits count: -1 becomes 15, where the % operator of C++ would leave -1, and 1000 =
  // 62 * 16 + 8 becomes 8.
  g.PUTPIXEL(5, 5, -1);
  g.PUTPIXEL(6, 5, 1000);
  EXPECT_EQ(px(5, 5), 15);
  EXPECT_EQ(px(6, 5), 1000 & 15);
  g.SETBKCOLOR(17);
  g.CLEARDEVICE();
  EXPECT_EQ(count(1), 640L * 480);
}

TEST_F(Surface, DrawingOffTheScreenIsCutOff) {
  start();
  g.LINE(-1000, 10, 2000, 10);
  g.PUTPIXEL(-1, -1, 4);
  // One past the last column and row. Unclipped, either of these two points would index outside
  // the pixel vector.
  g.PUTPIXEL(640, 480, 4);
  EXPECT_EQ(count(15), 640);
  EXPECT_EQ(count(4), 0);
}

// ------------------------------------------------------------ the pen

TEST_F(Surface, PenFollowsLinetoAndStaysAtTextOrigin) {
  start();
  g.MOVETO(10, 10);
  g.LINETO(20, 15);
  g.LINETO(20, 30);
  EXPECT_EQ(g.GETX(), 20);
  EXPECT_EQ(g.GETY(), 30);
  EXPECT_EQ(px(10, 10), 15);
  // Lies on the second segment, which shows that it started where the first one ended.
  EXPECT_EQ(px(20, 22), 15);
  g.LINE(100, 100, 200, 200);
  EXPECT_EQ(g.GETX(), 20) << "LINE leaves the pen alone";
  // A blank is enough here: what matters is that the text call moves the pen to its own origin.
  g.OUTTEXTXY(58, 175, " ");
  EXPECT_EQ(g.GETX(), 58);
  EXPECT_EQ(g.GETY(), 175);
  g.LINETO(60, 175);
  EXPECT_EQ(px(59, 175), 15) << "the next LINETO starts at the text's origin";
  g.CLEARDEVICE();
  EXPECT_EQ(g.GETX(), 0);
  EXPECT_EQ(g.GETY(), 0);
}

// ------------------------------------------------------------ flood fill

TEST_F(Surface, FloodFillStopsAtTheBorderAroundAHole) {
  start();
  g.SETCOLOR(4);
  g.RECTANGLE(100, 100, 199, 179);  // frame
  g.RECTANGLE(130, 120, 160, 150);  // hole
  g.SETCOLOR(7);
  g.LINE(110, 110, 120, 110);  // another colour inside is filled over
  g.SETFILLSTYLE(SOLIDFILL, 2);
  // The last argument is the colour that stops the fill; any other colour, such as the line in 7,
  // is painted over.
  g.FLOODFILL(105, 105, 4);
  // The frame is 100 x 80, so 98 x 78 = 7644 pixels lie inside it. The hole's outline takes 120
  // and its inside 841, which leaves 6683 to be filled.
  long frame_inside = 98L * 78, hole_outline = 2L * 31 + 2 * 31 - 4, hole_inside = 29L * 29;
  EXPECT_EQ(count(2), frame_inside - hole_outline - hole_inside);
  EXPECT_EQ(px(145, 135), 0) << "the hole is not filled";
  EXPECT_EQ(px(50, 50), 0) << "outside is not filled";
  EXPECT_EQ(count(7), 0);
}

TEST_F(Surface, FloodFillReachesIntoEveryBranchOfAConcaveShape) {
  start();
  // A comb: teeth over x = 20k+10 ... 20k+20 hang from a spine at rows 10-20;
  // the notches between them open downwards.
  g.SETCOLOR(1);
  g.MOVETO(10, 10);
  g.LINETO(100, 10);
  g.LINETO(100, 60);
  for (int k = 4; k >= 1; --k) {
    g.LINETO(20 * k + 10, 60);
    g.LINETO(20 * k + 10, 20);
    g.LINETO(20 * k, 20);
    g.LINETO(20 * k, 60);
  }
  g.LINETO(10, 60);
  g.LINETO(10, 10);
  g.SETFILLSTYLE(SOLIDFILL, 3);
  // The seed lies in the spine, so the fill has to turn down into all five teeth from above.
  g.FLOODFILL(50, 15, 1);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(px(20 * k + 15, 55), 3) << "tooth " << k;
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(px(20 * k + 5, 55), 0) << "notch " << k;
  // The spine's inside is columns 11 to 99 by rows 11 to 19. Each tooth adds 9 columns by rows 20
  // to 59, as the outline between the teeth runs along row 20: 801 + 1800 = 2601.
  EXPECT_EQ(count(3), 89L * 9 + 5 * 9L * 40) << "spine and teeth, nothing else";
}

TEST_F(Surface, FloodFillOfTheWholeScreenNeedsNoRecursion) {
  start();
  // A fine maze of single-pixel walls makes the deepest fills.
  for (int x = 2; x < 640; x += 4) g.LINE(x, x % 8 == 2 ? 0 : 1, x, x % 8 == 2 ? 478 : 479);
  g.SETFILLSTYLE(SOLIDFILL, 9);
  // The wall at x = 2 leaves row 479 open, the one at x = 6 leaves row 0 open, and so on in turn.
  // The fill must run the full height of each corridor to reach the next, and no pixel of colour 0
  // may remain.
  g.FLOODFILL(0, 0, 15);
  EXPECT_EQ(count(0), 0);
  g.FLOODFILL(1, 1, 15);  // a seed already filled: nothing changes, nothing loops
  EXPECT_EQ(count(0), 0);
}

TEST_F(Surface, FloodFillFromTheBorderDoesNothing) {
  start();
  g.RECTANGLE(10, 10, 20, 20);
  g.SETFILLSTYLE(SOLIDFILL, 2);
  // The seed is on the rectangle's left side, which has the border colour itself.
  g.FLOODFILL(10, 15, 15);
  EXPECT_EQ(count(2), 0);
}

// ------------------------------------------------------------ viewports

TEST_F(Surface, ViewportShiftsAndClips) {
  start();
  g.SETVIEWPORT(100, 50, 199, 99, CLIPON);
  // Port row 10 is screen row 60, and of the line's columns just the port's 100 survive the
  // clipping.
  g.LINE(-50, 10, 300, 10);
  g.PUTPIXEL(0, 0, 4);
  g.PUTPIXEL(100, 0, 4);  // just outside the port
  EXPECT_EQ(count(15), 100);
  EXPECT_EQ(px(100, 60), 15);
  EXPECT_EQ(px(199, 60), 15);
  EXPECT_EQ(px(100, 50), 4);
  EXPECT_EQ(count(4), 1);
  // GETPIXEL is relative to the port too: (0, 10) is the screen's (100, 60).
  EXPECT_EQ(g.GETPIXEL(0, 10), 15);

  g.SETVIEWPORT(100, 50, 199, 99, CLIPOFF);
  // Without clipping the shift remains: the line runs from screen column 50 to 400 on row 70, and
  // the checks below look at its two ends.
  g.LINE(-50, 20, 300, 20);
  EXPECT_EQ(px(50, 70), 15);
  EXPECT_EQ(px(400, 70), 15);
}

TEST_F(Surface, FloodFillStaysInsideAClippingPort) {
  start();
  g.SETVIEWPORT(10, 10, 49, 29, CLIPON);
  g.SETFILLSTYLE(SOLIDFILL, 5);
  // Nothing on the screen has the border colour 15, so the port's edges alone stop the fill.
  g.FLOODFILL(5, 5, 15);
  EXPECT_EQ(count(5), 40L * 20);
}

TEST_F(Surface, ClearViewportFillsThePortWithTheBackgroundAndHomesThePen) {
  start();
  // Sets the colour for later clearing; pixels already in the framebuffer keep theirs, as the
  // check for 0 outside the port shows.
  g.SETBKCOLOR(6);
  // Crosses the port at its row 20, so clearing must erase the middle of the line and leave both
  // ends.
  g.LINE(0, 120, 639, 120);
  g.SETVIEWPORT(200, 100, 299, 149, CLIPON);
  // Moves the pen away from the origin, so that its return there can be seen.
  g.MOVETO(30, 30);
  g.CLEARVIEWPORT();
  EXPECT_EQ(count(6), 100L * 50);
  EXPECT_EQ(px(200, 100), 6);
  EXPECT_EQ(px(299, 149), 6);
  EXPECT_EQ(px(199, 100), 0);
  EXPECT_EQ(px(199, 120), 15) << "the line outside the port stays";
  EXPECT_EQ(px(300, 120), 15);
  EXPECT_EQ(g.GETX(), 0);
  EXPECT_EQ(g.GETY(), 0);
}

TEST_F(Surface, ImpossibleViewportIsRefused) {
  start();
  // The right edge lies left of the left edge.
  g.SETVIEWPORT(10, 10, 5, 20, CLIPON);
  EXPECT_EQ(g.GRAPHRESULT(), grError);
  // Under the refused port this pixel would have landed at (10, 10).
  g.PUTPIXEL(0, 0, 4);
  EXPECT_EQ(px(0, 0), 4) << "the old port stays in force";
}

// ------------------------------------------------------------ images

TEST_F(Surface, ImageRestoresARectangleExactly) {
  start();
  // Crossing lines in changing colours give a picture in which a block put back in the wrong place
  // or with its rows mixed up would show.
  for (int i = 0; i < 40; ++i) {
    g.SETCOLOR(i);
    g.LINE(i * 7, 0, 300 - i * 5, 200);
  }
  // A copy, not a reference, since the drawing below changes the framebuffer.
  const std::vector<uint8_t> before = g.framebuffer().pixels;
  g.SETVIEWPORT(20, 30, 400, 300, CLIPON);
  Image saved;
  g.GETIMAGE(50, 10, 50, 170, saved);  // a cursor line's column
  Image block;
  g.GETIMAGE(60, 20, 120, 90, block);
  EXPECT_EQ(saved.width, 1);
  EXPECT_EQ(saved.height, 161);
  // Sixteen colours need four bits, so the size is at least half a byte per pixel: 61 x 71 pixels
  // give 2165.
  EXPECT_GE(g.IMAGESIZE(60, 20, 120, 90), static_cast<unsigned>(block.width * block.height / 2));
  g.SETCOLOR(14);
  g.LINE(50, 10, 50, 170);
  g.SETBKCOLOR(3);
  // In screen coordinates this is exactly the saved block: port columns 60 to 120 and rows 20 to
  // 90, shifted by (20, 30). Clearing it wipes out the whole block.
  g.SETVIEWPORT(80, 50, 140, 120, CLIPON);
  g.CLEARVIEWPORT();
  // Images are placed relative to the port, so the port in which they were taken must be in force
  // again.
  g.SETVIEWPORT(20, 30, 400, 300, CLIPON);
  g.PUTIMAGE(50, 10, saved, NORMALPUT);
  g.PUTIMAGE(60, 20, block, NORMALPUT);
  EXPECT_EQ(g.framebuffer().pixels, before);
}

// ------------------------------------------------------------ texts

TEST_F(Surface, DefaultFontTextStandsAtItsTopLeftInTheDrawingColour) {
  start();
  g.SETCOLOR(14);
  const std::string text = "A\x8F";  // A and Cyrillic П
  g.OUTTEXTXY(100, 50, text);
  // The area scanned is wider than the two glyphs, so a stray pixel beside the text is caught too.
  for (int y = 40; y < 70; ++y) {
    for (int x = 90; x < 130; ++x) {
      bool inside = x >= 100 && x < 116 && y >= 50 && y < 58;
      // A glyph is 8 bytes, one per row, with the leftmost pixel in the top bit: x = 109 is column
      // 1 of the second character, tested with 0x40. The cast keeps a byte such as 0x8F from
      // becoming a negative index where char is signed, and inside is tested first so that the
      // indices stay in range.
      bool set = inside && (kDefaultFont[static_cast<uint8_t>(text[(x - 100) / 8])][y - 50] & (0x80 >> ((x - 100) % 8)));
      EXPECT_EQ(px(x, y), set ? 14 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(g.TEXTWIDTH(text), 16);
  EXPECT_EQ(g.TEXTHEIGHT(text), 8);
}

TEST_F(Surface, TextLeavesOtherPixelsAndIsErasedByTheBackgroundColour) {
  start();
  g.SETBKCOLOR(1);
  g.CLEARDEVICE();
  const std::vector<uint8_t> plain = g.framebuffer().pixels;
  g.SETCOLOR(14);
  g.OUTTEXTXY(20, 20, "t= 1.0E+0001[mS]");
  EXPECT_GT(count(14), 50);
  // The background around the strokes is not painted. New text over old therefore leaves both
  // visible; to erase, the same string is drawn again at the same place in the background colour,
  // as below.
  EXPECT_EQ(count(14) + count(1), 640L * 480) << "only glyph pixels change";
  g.SETCOLOR(1);
  g.OUTTEXTXY(20, 20, "t= 1.0E+0001[mS]");
  EXPECT_EQ(g.framebuffer().pixels, plain);
}

TEST_F(Surface, TextIsClippedByThePort) {
  start();
  g.SETVIEWPORT(0, 0, 11, 479, CLIPON);
  g.SETCOLOR(2);
  g.OUTTEXTXY(0, 0, "\xDB\xDB");  // two full blocks
  // The port is 12 columns wide: the first block is drawn whole and the second loses its right
  // half.
  EXPECT_EQ(count(2), 12L * 8);
}

TEST_F(Surface, MissingStrokedFontFallsBackToTheDefaultFont) {
  start();
  // The file does not exist, so the default font's number comes back, and the full block below
  // covers 8 x 8 = 64 pixels.
  int font = g.INSTALLUSERFONT("no\\such\\litt.chr");
  g.SETTEXTSTYLE(font, HORIZDIR, USERCHARSIZE);
  g.OUTTEXTXY(0, 0, "\xDB");
  EXPECT_EQ(count(15), 64);
}

// ----------------------------------------------------- a scene in both modes

// The frame of the time panel as the graph window draws it, counted from its
// geometry: the outer frame, the flood-filled inside, the inner frame drawn
// over the fill, and the axis across the inside.
TEST_F(Surface, PanelSceneInBothModes) {
  for (int16_t mode : {EGAHI, VGAHI}) {
    // The driver must go with the mode: the value of EGAHI means 640 x 350 on the VGA driver as
    // well.
    int16_t driver = mode == EGAHI ? EGA : VGA, m = mode;
    g.INITGRAPH(driver, m, "");
    ASSERT_EQ(g.GRAPHRESULT(), grOk);
    Scale s;
    s.from_screen(g.GETMAXX(), g.GETMAXY());
    const int x1 = s.GX(0), y1 = s.GY(5), x2 = s.GX(321), y2 = s.GY(345);
    g.SETBKCOLOR(1);
    g.CLEARDEVICE();
    g.SETCOLOR(15);
    g.RECTANGLE(x1, y1, x2, y2);
    // The port coincides with the outer frame, so from here on the coordinates count from the
    // frame's top left corner.
    g.SETVIEWPORT(x1, y1, x2, y2, CLIPON);
    g.SETFILLSTYLE(SOLIDFILL, 7);
    // Must come before the inner frame, which has the border colour 15 and runs through the seed's
    // column 2; drawn first, it could stop the fill at its seed.
    g.FLOODFILL(2, s.GY(2), 15);
    const int ix2 = s.GX(321) - 2, iy2 = s.GY(340) - 2;
    g.RECTANGLE(2, 2, ix2, iy2);
    g.SETCOLOR(4);
    g.LINE(1, s.GY(175), s.GX(320), s.GY(175));
    g.SETVIEWPORT(0, 0, g.GETMAXX(), g.GETMAXY(), CLIPOFF);

    // Port-relative columns: the outer frame at 0 and w - 1, the fill between,
    // the inner frame at 2 and ix2; the axis runs from 1 to GX(320), cut at w - 1.
    const long w = x2 - x1 + 1, h = y2 - y1 + 1;
    const long outer = 2 * w + 2 * h - 4;
    const long iw = ix2 - 2 + 1, ih = iy2 - 2 + 1;
    const long inner = 2 * iw + 2 * ih - 4;
    // The axis is asked to run to GX(320), but the clipping port ends at column w - 1, so the
    // shorter of the two counts.
    const long axis_end = std::min<long>(s.GX(320), w - 1);
    const long axis = axis_end;                        // columns 1 ... axis_end
    const long axis_on_outer = axis_end == w - 1 ? 1 : 0;
    const long axis_on_inner = 2;                      // it crosses both sides of the inner frame
    const long axis_on_fill = axis - axis_on_outer - axis_on_inner;
    SCOPED_TRACE(mode == EGAHI ? "640 x 350" : "640 x 480");
    EXPECT_EQ(count(4), axis);
    // The axis is drawn last, so it takes its crossing pixels away from the frames, and below from
    // the fill.
    EXPECT_EQ(count(15), outer + inner - axis_on_outer - axis_on_inner);
    EXPECT_EQ(count(7), (w - 2) * (h - 2) - inner - axis_on_fill);
    // The background is left just outside the port, since frames, fill and axis cover all w * h
    // pixels of it.
    EXPECT_EQ(count(1), 640L * (g.GETMAXY() + 1) - w * h);
    g.CLOSEGRAPH();
  }
}

}  // namespace
}  // namespace qv::platform
