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
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kDefaultFont[' ']), 8), std::string(8, '\0'));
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

}  // namespace
}  // namespace qv::platform
