// The fonts: every letter and digit of code page 866 has a glyph in both; the
// stroked font's file, its special glyphs and the height of its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/graphics/default_font.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/null_backend.h"
#include "platform/graphics/scale.h"
#include "platform/graphics/stroke_font.h"

namespace qv::platform {
namespace {

// The letters of code page 866 (Latin, Cyrillic with Ё, Є, Ї, Ў) and the digits.
std::vector<uint8_t> letters_and_digits() {
  std::vector<uint8_t> out;
  for (int b = '0'; b <= '9'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 'A'; b <= 'Z'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 'a'; b <= 'z'; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 128; b <= 175; ++b) out.push_back(static_cast<uint8_t>(b));
  for (int b = 224; b <= 247; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(DefaultFont, EveryLetterAndDigitHasItsOwnGlyph) {
  std::vector<std::string> seen;
  for (uint8_t b : letters_and_digits()) {
    std::string bits(reinterpret_cast<const char*>(kDefaultFont[b]), 8);
    EXPECT_NE(bits, std::string(8, '\0')) << "code " << int(b) << " " << glyph_utf8(b) << " is blank";
    seen.push_back(bits);
  }
  // Distinct letters with the same picture (Latin A and Cyrillic А) are fine; a
  // font mapped in the wrong order shows up as lower-case letters in upper-case places.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(kDefaultFont[0x80]), 8),
            std::string(reinterpret_cast<const char*>(kDefaultFont[0xA0]), 8))
      << "А and а look the same";
}

// A console font can give a letter the picture of a box-drawing character
// (CyrSlav-VGA8 does so for Г, П and Ф): a capital must fill its body rows 1
// to 5, and no letter may look like a code of the box and block range.
TEST(DefaultFont, LettersAreNoBoxPictures) {
  auto bits = [](int b) { return std::string(reinterpret_cast<const char*>(kDefaultFont[b]), 8); };
  std::vector<int> capitals;
  for (int b = 'A'; b <= 'Z'; ++b) capitals.push_back(b);
  for (int b = 128; b <= 159; ++b) capitals.push_back(b);
  for (int b : capitals) {
    for (int row = 1; row <= 5; ++row) {
      EXPECT_NE(kDefaultFont[b][row], 0) << glyph_utf8(static_cast<uint8_t>(b)) << " has no ink in row " << row;
    }
  }
  for (uint8_t letter : letters_and_digits()) {
    for (int box = 176; box <= 223; ++box) {
      EXPECT_NE(bits(letter), bits(box)) << glyph_utf8(letter) << " looks like "
                                         << glyph_utf8(static_cast<uint8_t>(box));
    }
  }
}

TEST(DefaultFont, BlankAndFullBlock) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultFont[static_cast<unsigned char>(' ')]), 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultFont[219]), 8), std::string(8, '\xFF'));
}

StrokeFont built_font() {
  auto font = load_stroke_font(QV_LITT_CHR);
  EXPECT_TRUE(font.has_value()) << "the built litt.chr cannot be read";
  return font.value_or(StrokeFont{});
}

TEST(StrokedFont, EveryLetterDigitArrowAndPiHasStrokes) {
  StrokeFont font = built_font();
  std::vector<uint8_t> codes = letters_and_digits();
  for (int c : {24, 25, 26, 27, 210, 219}) codes.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : codes) {
    EXPECT_FALSE(font.glyphs[b].empty()) << "code " << int(b) << " " << glyph_utf8(b) << " has no strokes";
    EXPECT_GT(font.glyphs[b].advance(), 0) << "code " << int(b);
  }
  EXPECT_TRUE(font.glyphs[' '].empty());
  EXPECT_GT(font.glyphs[' '].advance(), 0);
}

TEST(StrokedFont, FileRoundTripAndDamagedFiles) {
  StrokeFont font = built_font();
  std::string bytes = serialize_stroke_font(font);
  auto again = parse_stroke_font(bytes);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(serialize_stroke_font(*again), bytes);
  EXPECT_FALSE(parse_stroke_font(bytes.substr(0, bytes.size() - 1)).has_value()) << "cut short";
  EXPECT_FALSE(parse_stroke_font(bytes + "x").has_value()) << "trailing bytes";
  std::string wrong = bytes;
  wrong[0] = 'X';
  EXPECT_FALSE(parse_stroke_font(wrong).has_value()) << "bad magic";
  EXPECT_FALSE(parse_stroke_font("").has_value());
  // What is no regular file is no font (a directory threw from the reader).
  for (const char* path : {"/", "/dev/zero"}) EXPECT_FALSE(load_stroke_font(path).has_value()) << path;
}

// Texts of the graph window are stacked 10 logical units apart: a line of
// capitals, descenders and accents drawn in the stroked font stays within
// its 10 units (GY(10) rows) in both modes, and a row of blocks covers it.
TEST(StrokedFont, LineFitsInTenLogicalUnitsInBothModes) {
  for (int16_t mode : {EGAHI, VGAHI}) {
    TextScreen screen;
    Crt crt{screen};
    NullBackend window;
    Graph g{window, crt, [](int) {}};
    int16_t driver = mode == EGAHI ? EGA : VGA, m = mode;
    g.INITGRAPH(driver, m, "");
    g.SETTEXTSTYLE(g.INSTALLUSERFONT(QV_LITT_CHR), HORIZDIR, USERCHARSIZE);
    Scale s;
    s.from_screen(g.GETMAXX(), g.GETMAXY());
    const int top = 100, rows = s.GY(10);
    const std::string text = to_cp866("ЙЁЩДЦУрфуy gjpq|[]()_ Fв");
    g.OUTTEXTXY(10, top, text);
    int lo = 10000, hi = -1;
    const Framebuffer& fb = g.framebuffer();
    for (int y = 0; y < fb.height; ++y)
      for (int x = 0; x < fb.width; ++x)
        if (fb.at(x, y) == 15) lo = std::min(lo, y), hi = std::max(hi, y);
    SCOPED_TRACE(mode == EGAHI ? "640 x 350" : "640 x 480");
    EXPECT_GE(lo, top - 1);
    EXPECT_LT(hi, top + rows);
    EXPECT_GE(hi - lo + 1, rows * 6 / 10) << "the text is too small to read";
    EXPECT_LE(g.TEXTHEIGHT(text), rows);

    // The readouts are blanked by 13 or 16 full blocks drawn over them.
    for (auto [blocks, readout] : {std::pair{13, "t=-8.8E-0008[mS]"}, std::pair{16, "Phi=-8.8E-0008"}}) {
      g.SETBKCOLOR(0);
      g.CLEARDEVICE();
      g.SETCOLOR(15);
      g.OUTTEXTXY(10, top, readout);
      g.SETCOLOR(0);
      g.OUTTEXTXY(10, top, std::string(static_cast<size_t>(blocks), '\xDB'));
      EXPECT_EQ(std::count(fb.pixels.begin(), fb.pixels.end(), 15), 0) << readout << " is not covered";
    }
  }
}

// The ink of one glyph drawn at the graph window's size: which pixels of a
// box around it are lit.
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> lit;
  bool at(int x, int y) const { return lit[static_cast<size_t>(y) * width + x]; }
  // How many rows (across) or columns (down) the ink of columns or rows
  // [from, to) spans, from its first to its last.
  int spread(int from, int to, bool across) const {
    int lo = 1 << 20, hi = -1;
    for (int a = from; a < to; ++a)
      for (int b = 0; b < (across ? height : width); ++b)
        if (across ? at(a, b) : at(b, a)) lo = std::min(lo, b), hi = std::max(hi, b);
    return hi < 0 ? 0 : hi - lo + 1;
  }
  // The separate runs of ink along row y.
  int runs_in_row(int y) const {
    int n = 0;
    for (int x = 0; x < width; ++x) n += at(x, y) && (x == 0 || !at(x - 1, y));
    return n;
  }
};

Ink drawn_glyph(int16_t mode, uint8_t code) {
  TextScreen screen;
  Crt crt{screen};
  NullBackend window;
  Graph g{window, crt, [](int) {}};
  int16_t driver = mode == EGAHI ? EGA : VGA, m = mode;
  g.INITGRAPH(driver, m, "");
  g.SETTEXTSTYLE(g.INSTALLUSERFONT(QV_LITT_CHR), HORIZDIR, USERCHARSIZE);
  g.OUTTEXTXY(20, 20, std::string(1, static_cast<char>(code)));
  const Framebuffer& fb = g.framebuffer();
  int x0 = fb.width, y0 = fb.height, x1 = -1, y1 = -1;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x)
      if (fb.at(x, y) != 0) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  Ink ink;
  if (x1 < 0) return ink;
  ink.width = x1 - x0 + 1;
  ink.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.lit.push_back(fb.at(x, y) != 0);
  return ink;
}

// The arrows of the frequency view's hint and π of its phase scale, which no
// OCR engine's Russian or English data knows: each arrow's head, wider than
// its shaft, lies at the end it points to, and π is a bar over two legs.
TEST(StrokedFont, ArrowsPointTheirWayAndPiStandsOnTwoLegs) {
  struct Arrow {
    uint8_t code;
    const char* name;
    bool across;     // the arrow lies along x (its head spreads over rows)
    bool head_last;  // the head at the right or bottom end
  };
  const Arrow arrows[] = {{26, "right", true, true}, {27, "left", true, false},
                          {24, "up", false, false},  {25, "down", false, true}};
  for (int16_t mode : {EGAHI, VGAHI}) {
    SCOPED_TRACE(mode == EGAHI ? "640 x 350" : "640 x 480");
    for (const Arrow& a : arrows) {
      Ink ink = drawn_glyph(mode, a.code);
      int length = a.across ? ink.width : ink.height;
      ASSERT_GE(length, 4) << a.name << " arrow is too small to see";
      int half = length / 2;
      int first = ink.spread(0, half, a.across), last = ink.spread(length - half, length, a.across);
      int head = a.head_last ? last : first, tail = a.head_last ? first : last;
      EXPECT_GT(head, tail) << "the " << a.name << " arrow's head is not at its " << a.name << " end";
      EXPECT_GE(head, 3) << "the " << a.name << " arrow's head is too narrow to see";
    }
    Ink pi = drawn_glyph(mode, 210);
    ASSERT_GE(pi.height, 4) << "π is too small to see";
    int bar = 0;
    for (int x = 0; x < pi.width; ++x) bar += pi.at(x, 0) || pi.at(x, 1);
    EXPECT_GE(bar * 10, pi.width * 7) << "π has no bar over its width";
    EXPECT_EQ(pi.runs_in_row(pi.height - 1), 2) << "π does not stand on two legs";
    EXPECT_EQ(pi.runs_in_row(pi.height / 2 + 1), 2) << "π's legs are not apart";
  }
}

}  // namespace
}  // namespace qv::platform
