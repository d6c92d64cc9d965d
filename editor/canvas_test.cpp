// The canvas as drawn, and the drawing in its four modes: the pen's steps, the
// samples they set, the end-of-line dialogue with its undo and the redraw.
#include "editor/canvas.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor/test_harness.h"
#include "platform/core/cp866.h"

namespace qv::editor {
namespace {

using platform::kDown;
using platform::kRight;
using platform::kUp;
using platform::to_cp866;
using testing::Harness;

// These repeat the colour constants of canvas.cpp, which sit in an unnamed namespace and cannot be
// reached from here. A colour changed there must be changed here as well.
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kRed = 4, kYellow = 14;

// The pixels a text leaves on an empty screen of the same mode, compared with
// the block it covers in the picture; device columns in `skip` are not looked at.
::testing::AssertionResult text_shown(const Harness& h, const Editor& ed, int x, int y, std::string_view cp866,
                                      int colour, std::vector<int> skip_logical_columns = {}) {
  platform::NullBackend window;
  platform::TextScreen screen;
  platform::Crt crt{screen};
  platform::Graph ref{window, crt, [](int) {}};
  int16_t driver = platform::DETECT, mode = 0;
  ref.INITGRAPH(driver, mode, "");
  ref.SETCOLOR(colour);
  const int dx = ed.scale.GX(static_cast<int16_t>(x)), dy = ed.scale.GY(static_cast<int16_t>(y));
  ref.OUTTEXTXY(dx, dy, cp866);
  // The skipped columns are scaled like the text position, because the loops below run over device
  // pixels.
  std::vector<int> skip;
  for (int c : skip_logical_columns) skip.push_back(ed.scale.GX(static_cast<int16_t>(c)));
  const platform::Framebuffer& want = ref.framebuffer();
  const platform::Framebuffer& got = h.graph.framebuffer();
  int lit = 0;
  // Each character is compared as an 8 x 8 cell, and the block is cut at the surface's edges so
  // that no pixel outside it is read.
  for (int py = dy; py < dy + 8 && py < got.height; ++py) {
    for (int px = dx; px < dx + 8 * static_cast<int>(cp866.size()) && px < got.width; ++px) {
      if (std::find(skip.begin(), skip.end(), px) != skip.end()) continue;
      // Only membership in the one colour is compared, so blue grid dots under a red label do no
      // harm. A missing pixel and a surplus pixel of the text's own colour both fail.
      bool set = want.at(px, py) == colour;
      lit += set;
      if (set != (got.at(px, py) == colour)) {
        return ::testing::AssertionFailure() << "text \"" << platform::cp866_to_utf8(cp866) << "\" differs at device ("
                                             << px << ", " << py << ")";
      }
    }
  }
  // Without this a reference that drew nothing would match any block free of the colour, and the
  // check would pass without having seen a text.
  if (lit == 0) return ::testing::AssertionFailure() << "the reference text left no pixel";
  return ::testing::AssertionSuccess();
}

// How many device pixels of a logical rectangle hold the colour.
int count_colour(const Harness& h, const Editor& ed, int x1, int y1, int x2, int y2, int colour) {
  const platform::Framebuffer& fb = h.graph.framebuffer();
  int n = 0;
  // Both edges are scaled and included. The caller keeps the rectangle on the screen, as nothing
  // is cut off here.
  for (int y = ed.scale.GY(static_cast<int16_t>(y1)); y <= ed.scale.GY(static_cast<int16_t>(y2)); ++y) {
    for (int x = ed.scale.GX(static_cast<int16_t>(x1)); x <= ed.scale.GX(static_cast<int16_t>(x2)); ++x) {
      n += fb.at(x, y) == colour;
    }
  }
  return n;
}

// Opens the surface and leaves the editor at its defaults, so a test that does not call keyboard()
// draws with the mouse in user-moved time. With Um = 175 a pen on row y writes 175 - y: row 165
// gives 10 and row 349 gives -174.
class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    start_graphics(h.graph, ed);
    ed.UM = 175;  // one row is one unit: the samples are whole row differences
  }
  // Draws to the end; false when the keys or the mouse route ran out first.
  bool draw() {
    // Running out of input is the usual way to stop in the middle of a line. The exception leaves
    // run_drawing, but pen, samples and picture live in ed and h and can still be examined. A true
    // result means that run_drawing returned by itself.
    try {
      run_drawing(h.services, ed);
      return true;
    } catch (const platform::testing::ScriptEnded&) {
      return false;
    } catch (const platform::testing::RouteEnded&) {
      return false;
    }
  }
  void keyboard(bool user_time) {
    ed.MOUSE_MODE = false;
    ed.TIME_B = user_time;
  }
  void keys(uint8_t scan, int times) {
    for (int i = 0; i < times; ++i) h.keys.ext(scan);
  }
  // Takes the 1-based sample number that the drawing uses, without a range check: n must lie in 1
  // ... 512.
  long double sample(int n) const { return ed.X[n - 1]; }

  Harness h;
  Editor ed;
};

TEST(AxisLabels, TwoDecimalsOfTheQuarters) {
  const std::pair<long double, std::array<const char*, 3>> cases[] = {
      {1, {"0.25", "0.50", "0.75"}}, {2, {"0.50", "1.00", "1.50"}}, {5, {"1.25", "2.50", "3.75"}},
      {10, {"2.50", "5.00", "7.50"}}, {20, {"5.00", "10.00", "15.00"}},
  };
  for (const auto& [ta, labels] : cases) {
    EXPECT_EQ(axis_label(ta / 4), labels[0]) << ta;
    EXPECT_EQ(axis_label(ta / 2), labels[1]) << ta;
    EXPECT_EQ(axis_label(3 * ta / 4), labels[2]) << ta;
  }
}

TEST(SampleRows, InvertTheRowValueWithinThePenRows) {
  // The rows include both clamp limits and the zero line. A negative Um must cancel out: row 9
  // with Um = -2 has the value 166 * -2 / 175, and dividing by the same Um leads back to 175 - 166
  // = 9.
  for (int y : {2, 9, 165, 175, 178, 349}) {
    for (long double um : {175.0L, 3.5L, -2.0L, 1e-3L}) EXPECT_EQ(sample_row(row_value(y, um), um), y) << y << " " << um;
  }
  EXPECT_EQ(row_value(2, 175), 173);
  EXPECT_EQ(row_value(349, 175), -174);
  EXPECT_EQ(sample_row(5, 0), 175) << "Um = 0 puts every sample on the zero line";
  // 175 - 1000 is row -825, which the clamp brings to 2; the opposite sign gives 1175, brought to
  // 349.
  EXPECT_EQ(sample_row(1000, 175), 2);
  EXPECT_EQ(sample_row(-1000, 175), 349);
}

TEST_F(Graphics, TheCanvasAsLaidOut) {
  draw_canvas(h.graph, ed.scale, 1, true);
  EXPECT_EQ(h.graph.GETMAXX(), 639);
  for (auto [x, y] : {std::pair{58, 0}, {570, 349}, {300, 0}, {58, 100}, {570, 20}}) {
    EXPECT_EQ(h.pixel(ed, x, y), kGreen) << x << "," << y;
  }
  // These are 17.5 * I + 175 with halves rounded to even: 17.5 becomes 18, but 52.5 becomes 52.
  // Row 175, for I = 0, is left out because the red axis is drawn over its dots.
  const int dotted_rows[] = {18, 35, 52, 70, 88, 105, 122, 140, 158, 192, 210, 228, 245, 262, 280, 298, 315, 332};
  for (int y : dotted_rows) {
    EXPECT_EQ(h.pixel(ed, 60, y), kBlue) << y;
    EXPECT_EQ(h.pixel(ed, 62, y), kBlue) << y;
    EXPECT_EQ(h.pixel(ed, 61, y), kBlack) << y;
    EXPECT_EQ(h.pixel(ed, 60, y + 1), kBlack) << y;
  }
  // The eighths of Ta stand at 64 * I + 58, from 122 for I = 1 to 506 for I = 7.
  for (int x : {122, 186, 250, 314, 378, 442, 506}) {
    EXPECT_EQ(h.pixel(ed, x, 2), kBlue) << x;
    EXPECT_EQ(h.pixel(ed, x, 100), kBlue) << x;
    EXPECT_EQ(h.pixel(ed, x, 101), kBlack) << x;
    // The last dot is at 2 * 175 = 350, one logical row below the frame's bottom line at 349.
    EXPECT_EQ(h.pixel(ed, x, 350), kBlue) << x;
    EXPECT_EQ(h.pixel(ed, x, 172), kRed) << "tick at " << x;
    EXPECT_EQ(h.pixel(ed, x + 1, 172), kBlack) << x;
  }
  EXPECT_EQ(h.pixel(ed, 90, 2), kBlack) << "no vertical dots between the eighths";
  for (int x : {58, 60, 300, 569}) EXPECT_EQ(h.pixel(ed, x, 175), kRed) << "axis at " << x;
  EXPECT_EQ(h.pixel(ed, 560, 178), kRed);
  EXPECT_EQ(h.pixel(ed, 560, 172), kRed);
  EXPECT_TRUE(text_shown(h, ed, 58, 180, "0", kRed));
  // The tick at column 186 reaches down to row 180, the label's first row, in the same red. Its
  // column has to be skipped, or it would count as a surplus pixel of the text; the other two
  // labels skip their own ticks likewise.
  EXPECT_TRUE(text_shown(h, ed, 180, 180, "0.25", kRed, {186}));
  EXPECT_TRUE(text_shown(h, ed, 308, 180, "0.50", kRed, {314}));
  EXPECT_TRUE(text_shown(h, ed, 434, 180, "0.75", kRed, {442}));
  EXPECT_TRUE(text_shown(h, ed, 520, 180, "t [m\xE1]", kRed)) << "first drawing: a Latin m";
}

TEST_F(Graphics, ARedrawnCanvasWritesTheUnitInCyrillic) {
  // If both spellings gave the same bytes, the check below could not tell a redraw from a first
  // drawing.
  ASSERT_NE(to_cp866("t [мс]"), "t [m\xE1]");
  draw_canvas(h.graph, ed.scale, 20, false);
  EXPECT_TRUE(text_shown(h, ed, 520, 180, to_cp866("t [мс]"), kRed));
  EXPECT_TRUE(text_shown(h, ed, 180, 180, "5.00", kRed, {186}));
  EXPECT_TRUE(text_shown(h, ed, 434, 180, "15.00", kRed, {442}));
}

// ---------------------------------------------------------------------------
// The mouse

TEST_F(Graphics, AnUntouchedMouseDrawsStraightUpToTheStartCell) {
  // Cell (7, 13) means column 56, clamped to 58, and row 13 * 13 - 4 = 165. The first reading
  // draws the ten rows up from the zero line, and the other two draw the same point again.
  h.mouse.stay(7, 13, 3);
  h.mouse.strict = true;
  EXPECT_FALSE(draw());
  EXPECT_EQ(h.mouse.gotos, (std::vector<std::pair<int, int>>{{7, 13}}));
  EXPECT_FALSE(h.mouse.shown) << "the pointer stays hidden";
  EXPECT_EQ(ed.X1, 58);
  EXPECT_EQ(ed.Y1, 165);
  EXPECT_EQ(sample(1), 10);
  for (int n = 2; n <= 512; ++n) ASSERT_EQ(sample(n), 0) << n;
  // A step reads the mouse before it waits, so the reading that finds the route used up adds no
  // time.
  EXPECT_EQ(h.clock.now_ms(), 3u * 200u) << "a mouse step takes 180 + 20 ms";
  EXPECT_EQ(h.pixel(ed, 58, 170), kYellow);
  EXPECT_EQ(h.pixel(ed, 58, 164), kGreen) << "the line stops at row 165";
}

TEST_F(Graphics, AJumpOfOneCellSetsTheSamplesAlongTheSegment) {
  h.mouse.route = {{8, 14}};  // column 64, row 178
  h.mouse.strict = true;
  EXPECT_FALSE(draw());
  EXPECT_EQ(ed.X1, 64);
  EXPECT_EQ(ed.Y1, 178);
  // From (58, 175) to (64, 178) the segment falls half a row per column.
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(sample(n), -0.5L * n) << n;
  // A segment fills samples X1 - 57 to X2 - 58, here 1 to 6. Sample 7 belongs to the pen's new
  // column and is left to the step that starts there.
  EXPECT_EQ(sample(7), 0);
}

TEST_F(Graphics, TheMouseCellsAreClampedToTheCanvas) {
  // Cell row 28 is logical row 360, clamped to 349. Cell columns 1 and 72 are logical columns 8
  // and 576, clamped to 58 and 570.
  h.mouse.route = {{1, 28}, {72, 28}};
  h.keys.ch(' ');
  EXPECT_TRUE(draw());
  EXPECT_EQ(ed.X1, 570);
  EXPECT_EQ(ed.Y1, 349);
  // Cell column 1 stayed at column 58 (the low row written to sample 1), then
  // one segment from (58, 349) to (570, 349).
  for (int n = 1; n <= 512; ++n) ASSERT_EQ(sample(n), -174) << n;
  EXPECT_EQ(h.mouse.readings, 2);
}

TEST_F(Graphics, BackInTimeTheMouseOnlyMovesThePenUpOrDown) {
  h.mouse.route = {{20, 13}, {10, 5}};  // column 160, then back to 80 and row 61
  h.mouse.strict = true;
  EXPECT_FALSE(draw());
  EXPECT_EQ(ed.X1, 160);
  EXPECT_EQ(ed.Y1, 61);
  // The first segment fills samples 1 to 102 only, so sample 103 gets its value from the second
  // step, which is vertical (dx = 0) and writes X2 - 57.
  EXPECT_EQ(sample(160 - 57), 175 - 61);
}

TEST_F(Graphics, AutomaticTimeTakes511MouseStepsToTheEnd) {
  ed.TIME_B = false;
  h.keys.ch(' ');
  EXPECT_TRUE(draw());
  // Automatic time ignores the mouse's column and adds one to the pen's: 58 + 511 = 569 is the
  // first column beyond kEndColumn.
  EXPECT_EQ(h.mouse.readings, 511);
  EXPECT_EQ(h.clock.now_ms(), 511u * 200u);
  EXPECT_EQ(ed.X1, 569);
  // The first step already moves to column 59 and writes sample 2, so sample 1 keeps the zero from
  // start_drawing.
  EXPECT_EQ(sample(1), 0);
  for (int n = 2; n <= 512; ++n) ASSERT_EQ(sample(n), 10) << n;
}

TEST_F(Graphics, UndoMovesTheMouseToThePen) {
  h.mouse.route = {{72, 13}};  // one segment from (58, 175) to (570, 165)
  h.mouse.strict = true;
  h.keys.ch(27).ch(' ');
  EXPECT_FALSE(draw());
  // Sample 448 lies at column 506 of the segment: row 175 - 10 * 448 / 512 = 166.25.
  EXPECT_EQ(ed.X1, 506);
  EXPECT_EQ(ed.Y1, 166);
  ASSERT_EQ(h.mouse.gotos.size(), 2u);
  EXPECT_EQ(h.mouse.gotos.back(), (std::pair<int, int>{63, 13}));  // Round(506 / 8), Round(170 / 13)
}

TEST_F(Graphics, WithoutAMouseTheKeysDrawAndTheCanvasSaysSo) {
  h.mouse.present = false;
  keys(kRight, 3);
  h.keys.ext(kUp);
  EXPECT_FALSE(draw());
  EXPECT_FALSE(ed.MOUSE_MODE);
  EXPECT_EQ(h.mouse.readings, 0);
  EXPECT_EQ(ed.X1, 61);
  EXPECT_EQ(ed.Y1, 174);
  EXPECT_TRUE(text_shown(h, ed, 573, 20, to_cp866("Мыши нет"), kYellow));
}

// ---------------------------------------------------------------------------
// The keys

TEST_F(Graphics, KeysInUserTimeMoveOneUnitAndRewriteTheCurrentSample) {
  struct Step {
    uint8_t scan;  // 0: the character c
    char c;
    int x, y, n;
    long double v;  // sample n afterwards
  };
  // Left, Esc and a letter move nothing, yet each is a full step that writes the current sample
  // again. Esc undoes only in the end-of-line dialogue.
  const Step steps[] = {
      {kUp, 0, 58, 174, 1, 1},   {kUp, 0, 58, 173, 1, 2},   {kRight, 0, 59, 173, 2, 2},
      {kDown, 0, 59, 174, 2, 1}, {platform::kLeft, 0, 59, 174, 2, 1}, {0, 27, 59, 174, 2, 1},
      {0, 'a', 59, 174, 2, 1},   {kRight, 0, 60, 174, 3, 1},
  };
  keyboard(true);
  for (const Step& s : steps) {
    if (s.scan) h.keys.ext(s.scan); else h.keys.ch(static_cast<uint8_t>(s.c));
    // The check runs later, inside draw(), once the key before it has been drawn; the step is
    // therefore captured by value.
    h.keys.then([&, s] {
      EXPECT_EQ(ed.X1, s.x);
      EXPECT_EQ(ed.Y1, s.y);
      EXPECT_EQ(sample(s.n), s.v) << "sample " << s.n;
    });
  }
  EXPECT_FALSE(draw());
  EXPECT_EQ(h.clock.now_ms(), 8u * 20u + 20u) << "20 ms per key step, the last waiting";
}

TEST_F(Graphics, ThePenStaysBetweenRowsTwoAnd349) {
  keyboard(true);
  // From row 175 the first 173 keys reach row 2, and the rest press against the clamp.
  keys(kUp, 200);
  h.keys.then([&] {
    EXPECT_EQ(ed.Y1, 2);
    EXPECT_EQ(sample(1), 173);
  });
  keys(kDown, 400);
  EXPECT_FALSE(draw());
  EXPECT_EQ(ed.Y1, 349);
  EXPECT_EQ(sample(1), -174);
}

TEST_F(Graphics, RightAloneKeepsTheZeroLine) {
  keyboard(true);
  keys(kRight, 511);
  h.keys.ch(' ');
  EXPECT_TRUE(draw());
  EXPECT_EQ(ed.X1, 569);
  for (int n = 1; n <= 512; ++n) ASSERT_EQ(sample(n), 0) << n;
}

// Keyboard, automatic time: key k takes the pen to column 58 + k, down for the
// first 150 keys and up after that (clamped at row 2).
class Undo : public Graphics {
 protected:
  // The pen is lowest at row 325 after key 150 and reaches row 2 at key 473; the later keys keep
  // it there.
  static int row_after(int k) {
    int r = k <= 150 ? 175 + k : 325 - (k - 150);
    return std::max(r, 2);
  }
  void draw_v_shape() {
    keyboard(false);
    for (int k = 1; k <= 511; ++k) h.keys.ext(k <= 150 ? kDown : kUp);
  }
};

TEST_F(Undo, AutomaticKeysEndAtTheRightEdge) {
  draw_v_shape();
  // The dialogue ignores the x: only Esc and the blank, or the close button, have an effect there.
  h.keys.ch('x').ch(' ');
  EXPECT_TRUE(draw());
  EXPECT_EQ(ed.X1, 569);
  EXPECT_EQ(h.clock.now_ms(), 511u * 20u);
  EXPECT_EQ(sample(1), 0);
  for (int k = 1; k <= 511; ++k) ASSERT_EQ(sample(k + 1), 175 - row_after(k)) << k;
}

TEST_F(Undo, OneEscTakesThePenBackAnEighthAndTheBlankRedrawsUpToIt) {
  draw_v_shape();
  // The marker and the dialogue have to be examined before the blank, because the redraw clears
  // the screen.
  h.keys.ch(27).then([&] {
    EXPECT_TRUE(text_shown(h, ed, 499, 220, "^", kRed));
    EXPECT_TRUE(text_shown(h, ed, 573, 175, to_cp866("пролже-"), kYellow));
  });
  h.keys.ch(' ');
  EXPECT_FALSE(draw());  // the next step waits for a key
  // Sample 447 was written at column 504, by key 446.
  EXPECT_EQ(ed.X1, 505);
  EXPECT_EQ(ed.Y1, row_after(446));
  // The step after a redraw reads no input and draws from the pen to itself. With dx = 0 it writes
  // sample 505 - 57 = 448, replacing the value of key 447 (row 28) by the pen's row 29.
  EXPECT_EQ(sample(448), 175 - row_after(446)) << "the first step after the redraw rewrites the pen's sample";
  EXPECT_EQ(sample(450), 175 - row_after(449)) << "samples beyond the pen keep their values";
  EXPECT_TRUE(text_shown(h, ed, 520, 180, to_cp866("t [мс]"), kRed));
  EXPECT_EQ(h.pixel(ed, 59, 175), kYellow);
  // The redraw puts sample n at column n + 58, one to the right of the column n + 57 where key n -
  // 1 had drawn it.
  for (int n = 2; n <= 447; ++n) ASSERT_EQ(h.pixel(ed, n + 58, row_after(n - 1)), kYellow) << n;
  for (int k = 448; k <= 511; ++k) {
    ASSERT_NE(h.pixel(ed, 58 + k, row_after(k)), kYellow) << "column " << 58 + k << " is not drawn again";
  }
  EXPECT_EQ(count_colour(h, ed, 572, 90, 639, 200, kYellow), 0) << "the dialogue is gone";
}

TEST_F(Undo, EachEscGoesAnotherEighthAndTheLeftEdgeStartsAfresh) {
  draw_v_shape();
  // Each Esc takes 64 columns off 569 until 121. From there 121 - 64 = 57 would pass the left
  // edge, so the pen goes to 58, and a further Esc leaves it there.
  const int columns[] = {505, 441, 377, 313, 249, 185, 121, 58, 58};
  for (int x : columns) {
    h.keys.ch(27).then([&, x] {
      EXPECT_EQ(ed.X1, x);
      EXPECT_TRUE(text_shown(h, ed, x - 6, 220, "^", kRed)) << x;
    });
  }
  h.keys.ch(' ');
  EXPECT_FALSE(draw());
  EXPECT_EQ(ed.X1, 58);
  EXPECT_EQ(ed.Y1, 175);
  for (int n = 1; n <= 512; ++n) ASSERT_EQ(sample(n), 0) << n;
  EXPECT_EQ(h.pixel(ed, 100, row_after(42)), kBlack) << "nothing of the old line is redrawn";
}

TEST_F(Undo, AZeroAmplitudeUndoesOntoTheZeroLine) {
  // The pen still moves through the V, but each row is worth 0. The undo takes its row from the
  // sample, not from the old line, and so lands on row 175.
  ed.UM = 0;
  draw_v_shape();
  h.keys.ch(27).ch(' ');
  EXPECT_FALSE(draw());
  EXPECT_EQ(ed.X1, 505);
  EXPECT_EQ(ed.Y1, 175);
  for (int n = 1; n <= 512; ++n) ASSERT_EQ(sample(n), 0) << n;
  EXPECT_EQ(h.pixel(ed, 300, 175), kYellow) << "the redraw runs along the zero line";
}

// ---------------------------------------------------------------------------
// The window's close button

TEST_F(Graphics, TheCloseButtonEndsAKeyDrawingWhereThePenStands) {
  keyboard(true);
  h.keys.ext(kUp).ext(kRight).ext(kRight);
  h.close_here();
  h.keys.ch('x');
  EXPECT_TRUE(draw());
  // A true result from draw() does not tell a finished line from a closed window; this flag does.
  EXPECT_TRUE(ed.closed_while_drawing);
  EXPECT_EQ(ed.X1, 60);
  EXPECT_EQ(sample(3), 1) << "the samples drawn so far are kept";
  EXPECT_EQ(platform::GETKEY(h.keyboard), 'x') << "keys after it are left for later";
}

TEST_F(Graphics, TheCloseButtonDoesNotWaitForTheMouseToReachTheEnd) {
  ed.TIME_B = false;
  // The route is long enough for the whole line, so an early end can come only from the close
  // request.
  h.mouse.stay(7, 13, 511);
  h.keys.ch('a').ext(kUp);
  h.close_here();
  h.keys.ch('b');
  EXPECT_TRUE(draw());
  EXPECT_TRUE(ed.closed_while_drawing);
  EXPECT_LT(h.mouse.readings, 10) << "the steps look for the request as they go";
  // The mouse is read before the request is looked for, so the last reading counts although its
  // step moved nothing.
  EXPECT_EQ(ed.X1, 58 + h.mouse.readings - 1) << "the step that saw the request drew nothing";
  // The keys typed while the mouse drew wait, in their order, for later reads.
  EXPECT_EQ(platform::GETKEY(h.keyboard), 'a');
  EXPECT_EQ(platform::GETKEY(h.keyboard), platform::kKeyUp);
  EXPECT_EQ(platform::GETKEY(h.keyboard), 'b');
}

TEST_F(Graphics, AtTheRightEndTheCloseButtonIsTheBlank) {
  keyboard(true);
  keys(kRight, 511);
  h.close_here();
  EXPECT_TRUE(draw());
  // The dialogue takes the close button as key 0 and leaves its loop. With the pen at 569 the line
  // counts as finished, and run_drawing returns without setting the flag.
  EXPECT_FALSE(ed.closed_while_drawing);
  EXPECT_EQ(ed.X1, 569);
}

}  // namespace
}  // namespace qv::editor
