// Reading and writing the stroked font file.
#include "platform/graphics/stroke_font.h"

#include <fstream>
#include <iterator>

namespace qv::platform {

std::string serialize_stroke_font(const StrokeFont& font) {
  std::string out{kStrokeFontMagic};
  out.push_back(static_cast<char>(font.top));
  out.push_back(static_cast<char>(font.baseline));
  out.push_back(static_cast<char>(font.bottom));
  out.push_back(static_cast<char>(font.pixels));
  for (const StrokeGlyph& g : font.glyphs) {
    std::string points;
    for (size_t s = 0; s < g.strokes.size(); ++s) {
      if (s > 0) points.append({static_cast<char>(kPenUp), 0});
      for (auto [x, y] : g.strokes[s]) points.append({static_cast<char>(x), static_cast<char>(y)});
    }
    size_t n = points.size() / 2;
    out.push_back(static_cast<char>(g.left));
    out.push_back(static_cast<char>(g.right));
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out += points;
  }
  return out;
}

std::optional<StrokeFont> parse_stroke_font(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 8) != kStrokeFontMagic) return std::nullopt;
  auto s8 = [&](size_t i) { return static_cast<int8_t>(bytes[i]); };
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  StrokeFont font;
  font.top = s8(8);
  font.baseline = s8(9);
  font.bottom = s8(10);
  font.pixels = u8(11);
  if (font.bottom <= font.top || font.pixels == 0) return std::nullopt;
  size_t pos = 12;
  for (StrokeGlyph& g : font.glyphs) {
    if (pos + 4 > bytes.size()) return std::nullopt;
    g.left = s8(pos);
    g.right = s8(pos + 1);
    size_t n = u8(pos + 2) | (static_cast<size_t>(u8(pos + 3)) << 8);
    pos += 4;
    if (pos + 2 * n > bytes.size()) return std::nullopt;
    std::vector<std::array<int8_t, 2>> stroke;
    for (size_t i = 0; i < n; ++i, pos += 2) {
      if (s8(pos) == kPenUp) {
        if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
        stroke.clear();
      } else {
        stroke.push_back({s8(pos), s8(pos + 1)});
      }
    }
    if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
  }
  if (pos != bytes.size()) return std::nullopt;
  return font;
}

std::optional<StrokeFont> load_stroke_font(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return parse_stroke_font(bytes);
}

}  // namespace qv::platform
