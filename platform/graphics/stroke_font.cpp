// Reading and writing the stroked font file.
#include "platform/graphics/stroke_font.h"

#include "platform/core/file_bytes.h"

namespace qv::platform {

// Turns a stroked font into the bytes of its file and back. The writer flattens a glyph's strokes
// into one run of point pairs with a pen-up pair between strokes, and the parser splits the run at
// those pairs, so the two must change together. The loader caps how much it reads and leaves the
// format checks to the parser.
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
    // Pen-up pairs count too: strokes of 3 and 2 points give n = 6.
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
  // The size test comes first, so the four metric bytes at 8 to 11 can be read unchecked.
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
    // Checks the whole run once, so the loop needs no bounds test; n is at most 65535, so 2 * n
    // cannot overflow.
    if (pos + 2 * n > bytes.size()) return std::nullopt;
    std::vector<std::array<int8_t, 2>> stroke;
    for (size_t i = 0; i < n; ++i, pos += 2) {
      if (s8(pos) == kPenUp) {
        // Repeated or leading pen-ups add no empty stroke. The moved-from vector is cleared before
        // it is filled again.
        if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
        stroke.clear();
      } else {
        stroke.push_back({s8(pos), s8(pos + 1)});
      }
    }
    if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
  }
  // Bytes left over after the last glyph make the file invalid.
  if (pos != bytes.size()) return std::nullopt;
  return font;
}

std::optional<StrokeFont> load_stroke_font(const std::string& path) {
  // Only a regular file, and no more than a font of every code's glyph with
  // hundreds of points each could fill: a directory or /dev/zero is no font.
  constexpr size_t kFontBound = 1 << 20;
  std::optional<FileBytes> f = read_regular_file(path, kFontBound);
  if (!f || f->cut) return std::nullopt;
  return parse_stroke_font(f->bytes);
}

}  // namespace qv::platform
