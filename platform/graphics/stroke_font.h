// The stroked font of the graphics surface (`litt.chr`): glyphs as polylines
// in design units, in code page 866 order, and the file format that holds them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// One glyph: its horizontal extent and its strokes. Points are in design
// units, x to the right, y downwards; a glyph is drawn with its left edge at
// the pen and the font's top line at the text's top.
struct StrokeGlyph {
  int8_t left = 0;
  int8_t right = 0;
  std::vector<std::vector<std::array<int8_t, 2>>> strokes;
  int advance() const { return right - left; }
  bool empty() const { return strokes.empty(); }
};

// The font. top, baseline and bottom are rows in design units; pixels is the
// height from top to bottom in pixels on a 350-row screen (its own size).
struct StrokeFont {
  int8_t top = -13;
  int8_t baseline = 9;
  int8_t bottom = 16;
  uint8_t pixels = 9;
  std::array<StrokeGlyph, 256> glyphs;
};

// File layout (all integers little-endian):
//   8 bytes  magic "QVCHR1", 0x1A, 0
//   int8     top, baseline, bottom; uint8 pixels
//   256 times, in code order: int8 left, int8 right, uint16 n, then n point
//   pairs (int8 x, int8 y); a pair with x = -128 lifts the pen.
inline constexpr std::string_view kStrokeFontMagic{"QVCHR1\x1A\0", 8};
inline constexpr int8_t kPenUp = -128;

std::string serialize_stroke_font(const StrokeFont& font);
// The font in bytes, or nothing when they are not a whole, well-formed font.
std::optional<StrokeFont> parse_stroke_font(std::string_view bytes);
// Reads and parses a font file; nothing when it cannot be read.
std::optional<StrokeFont> load_stroke_font(const std::string& path);

}  // namespace qv::platform
