// Build-time tool: the stroked font `litt.chr` in code page 866 order, made
// from the Hershey fonts: Roman simplex for Latin, digits and punctuation,
// Russian letters drawn here in the same style (tools/drawn_letters.h), the
// Greek set for π at code 210, and
// arrows, accented letters and blocks composed here from those strokes.
// Usage: gen_stroked_font HERSHEY_DIR OUT.chr
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/cp866.h"
#include "platform/graphics/stroke_font.h"
#include "platform/graphics/tools/drawn_letters.h"

namespace {

using qv::platform::StrokeFont;
using qv::platform::StrokeGlyph;

bool bad_letter(std::string_view letter) {
  std::fprintf(stderr, "gen_stroked_font: the drawn letter \"%.*s\" cannot be read\n", static_cast<int>(letter.size()),
               letter.data());
  return false;
}

struct Point {
  int x, y;
};
struct Glyph {
  int left = 0, right = 0;
  std::vector<std::vector<Point>> strokes;
};
using HersheySet = std::vector<Glyph>;  // index 0 is the blank, then ASCII 33 ...

// A .jhf file: per glyph a 5-column number, a 3-column count of coordinate
// pairs (the first pair being the left and right bearing), then the pairs as
// letters offset by 'R'; " R" lifts the pen. A long glyph wraps onto further lines.
bool read_jhf(const std::string& path, HersheySet& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 10) continue;
    int n = std::stoi(line.substr(5, 3));
    std::string body = line.substr(8);
    while (static_cast<int>(body.size()) < 2 * n && std::getline(in, line)) body += line;
    if (static_cast<int>(body.size()) < 2 * n) return false;
    Glyph g;
    g.left = body[0] - 'R';
    g.right = body[1] - 'R';
    std::vector<Point> stroke;
    for (int i = 1; i < n; ++i) {
      char a = body[2 * i], b = body[2 * i + 1];
      if (a == ' ' && b == 'R') {
        if (!stroke.empty()) g.strokes.push_back(stroke);
        stroke.clear();
      } else {
        stroke.push_back({a - 'R', b - 'R'});
      }
    }
    if (!stroke.empty()) g.strokes.push_back(stroke);
    out.push_back(g);
  }
  return out.size() >= 95;
}

const Glyph& ascii(const HersheySet& set, char c) { return set[static_cast<unsigned char>(c) - 32]; }

Glyph moved(Glyph g, int dx, int dy) {
  for (auto& s : g.strokes)
    for (auto& p : s) p = {p.x + dx, p.y + dy};
  return g;
}

Glyph with(Glyph base, const Glyph& extra) {
  for (const auto& s : extra.strokes) base.strokes.push_back(s);
  return base;
}

Glyph mirrored(Glyph g) {
  for (auto& s : g.strokes)
    for (auto& p : s) p.x = -p.x;
  std::swap(g.left, g.right);
  g.left = -g.left;
  g.right = -g.right;
  return g;
}

// The glyph's strokes pressed towards its centre to num/den of their width,
// the bearings kept.
Glyph narrowed(Glyph g, int num, int den) {
  for (auto& s : g.strokes)
    for (auto& p : s) p.x = static_cast<int>(std::lround(static_cast<double>(p.x) * num / den));
  return g;
}

// Strokes lying wholly above row `above` (an accent over a lower-case letter).
Glyph accent(const Glyph& g, int above) {
  Glyph out;
  for (const auto& s : g.strokes) {
    if (std::all_of(s.begin(), s.end(), [&](Point p) { return p.y < above; })) out.strokes.push_back(s);
  }
  return out;
}

Glyph without_accent(Glyph g, int above) {
  std::erase_if(g.strokes, [&](const auto& s) { return std::all_of(s.begin(), s.end(), [&](Point p) { return p.y < above; }); });
  return g;
}

// Two dots of a diaeresis centred over column cx at row y.
Glyph two_dots(int cx, int y) {
  Glyph g;
  for (int x : {cx - 4, cx + 3}) g.strokes.push_back({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}});
  return g;
}

// A quarter turn clockwise about the glyph's centre, keeping its bearings'
// width around the new extent.
Glyph turned(const Glyph& g) {
  int x0 = 1000, x1 = -1000, y0 = 1000, y1 = -1000;
  for (const auto& s : g.strokes)
    for (Point p : s) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  Glyph out;
  for (const auto& s : g.strokes) {
    std::vector<Point> t;
    for (Point p : s) t.push_back({cx - (p.y - cy), cy + (p.x - cx)});
    out.strokes.push_back(t);
  }
  int half = (y1 - y0) / 2 + 3;
  out.left = cx - half;
  out.right = cx + half;
  return out;
}

Glyph flipped_vertically(Glyph g) {
  int y0 = 1000, y1 = -1000;
  for (const auto& s : g.strokes)
    for (Point p : s) y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  for (auto& s : g.strokes)
    for (auto& p : s) p.y = y0 + y1 - p.y;
  return g;
}

// A solid block from row y0 to y1 and column 0 to width, drawn as a stroke
// on every design row so that it stays solid at any size.
Glyph block(int width, int y0, int y1) {
  Glyph g;
  g.left = 0;
  g.right = width;
  for (int y = y0; y <= y1; ++y) g.strokes.push_back({{0, y}, {width, y}});
  return g;
}

// A letter of the generator's own table, "left right | x,y x,y | ...";
// nothing when the text is not of that form.
std::optional<Glyph> drawn(std::string_view text) {
  Glyph g;
  std::istringstream in{std::string(text)};
  if (!(in >> g.left >> g.right)) return std::nullopt;
  std::string word;
  while (in >> word) {
    if (word == "|") {
      g.strokes.emplace_back();
      continue;
    }
    Point p{};
    char comma = 0;
    std::istringstream xy(word);
    if (!(xy >> p.x >> comma >> p.y) || comma != ',' || !xy.eof() || g.strokes.empty()) return std::nullopt;
    g.strokes.back().push_back(p);
  }
  if (g.strokes.empty() || std::any_of(g.strokes.begin(), g.strokes.end(), [](const auto& s) { return s.empty(); }))
    return std::nullopt;
  return g;
}

// The code page 866 code of a one-letter UTF-8 text; nothing for any other text.
std::optional<uint8_t> code_of(std::string_view utf8) {
  char32_t cp = 0;
  if (qv::platform::utf8_decode(utf8, 0, cp) != utf8.size()) return std::nullopt;
  return qv::platform::cp866_byte(cp);
}

// The generator's own letters over the Hershey ones; false, with the letter
// named, when the table holds one that cannot be read.
bool add_own_letters(const HersheySet& roman, std::map<int, Glyph>& glyphs) {
  for (const auto& [cyrillic, latin] : qv::font_tools::kSameAsLatin) {
    auto code = code_of(cyrillic);
    if (!code) return bad_letter(cyrillic);
    glyphs[*code] = ascii(roman, latin[0]);
  }
  for (const auto& d : qv::font_tools::kDrawnLetters) {
    auto code = code_of(d.letter);
    auto g = drawn(d.strokes);
    if (!code || !g) return bad_letter(d.letter);
    glyphs[*code] = *g;
  }
  return true;
}

// A glyph that reaches above top or below bottom (brackets, accented
// capitals) is pressed towards the baseline until it fits, so that every line
// stays within its height and a row of blocks covers it.
Glyph fitted(Glyph g, int top, int baseline, int bottom) {
  int y0 = baseline, y1 = baseline;
  for (const auto& s : g.strokes)
    for (Point p : s) y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  double up = y0 < top ? double(baseline - top) / (baseline - y0) : 1.0;
  double down = y1 > bottom ? double(bottom - baseline) / (y1 - baseline) : 1.0;
  for (auto& s : g.strokes)
    for (auto& p : s) {
      double k = p.y < baseline ? up : down;
      p.y = baseline + static_cast<int>(std::lround((p.y - baseline) * k));
    }
  return g;
}

StrokeGlyph to_stroke_glyph(const Glyph& g) {
  StrokeGlyph out;
  out.left = static_cast<int8_t>(g.left);
  out.right = static_cast<int8_t>(g.right);
  for (const auto& s : g.strokes) {
    std::vector<std::array<int8_t, 2>> t;
    for (Point p : s) t.push_back({static_cast<int8_t>(p.x), static_cast<int8_t>(p.y)});
    out.strokes.push_back(t);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_stroked_font HERSHEY_DIR OUT.chr\n");
    return 2;
  }
  const std::string dir = argv[1];
  HersheySet roman, greek;
  for (auto [name, set] : {std::pair{"rowmans.jhf", &roman}, std::pair{"greek.jhf", &greek}}) {
    if (!read_jhf(dir + "/" + name, *set)) {
      std::fprintf(stderr, "gen_stroked_font: cannot read %s/%s\n", dir.c_str(), name);
      return 1;
    }
  }

  // Hershey rows: capitals from -12 to 9 (the baseline), descenders to 16.
  StrokeFont font;
  font.top = -13;
  font.baseline = 9;
  font.bottom = 16;
  font.pixels = 9;  // a line in 9 of the 10 rows that the layout gives it on 350 rows

  std::map<int, Glyph> glyphs;
  const Glyph blank{ascii(roman, ' ').left, ascii(roman, ' ').right, {}};
  for (int c = 0; c < 256; ++c) glyphs[c] = blank;
  for (int c = 32; c < 127; ++c) glyphs[c] = ascii(roman, static_cast<char>(c));
  glyphs['^'] = ascii(greek, '^');  // the Roman set has an arrow where ASCII has the caret

  // Digits a little narrower than Hershey's, so that the readouts' runs of
  // digits keep a blank column between them.
  for (int c = '0'; c <= '9'; ++c) glyphs[c] = narrowed(glyphs[c], 6, 7);
  if (!add_own_letters(roman, glyphs)) return 1;
  // Letters of code page 866 beyond Russian, made from the drawn ones.
  const Glyph breve = accent(glyphs[0xA9], -10);               // from й
  glyphs[0xF2] = mirrored(glyphs[0x9D]);                       // Є from Э
  glyphs[0xF3] = mirrored(glyphs[0xED]);                       // є from э
  glyphs[0xF4] = with(ascii(roman, 'I'), two_dots(0, -16));    // Ї
  glyphs[0xF5] = with(without_accent(glyphs['i'], -10), two_dots(0, -13));  // ї
  glyphs[0xF6] = with(glyphs[0x93], moved(breve, 0, -3));      // Ў from У
  glyphs[0xF7] = with(glyphs[0xE3], breve);                    // ў from у

  glyphs[210] = ascii(greek, 'p');  // π, the workbench's label of code 210
  const Glyph up_arrow = ascii(roman, '^');
  glyphs[24] = up_arrow;
  glyphs[25] = flipped_vertically(up_arrow);
  glyphs[26] = turned(up_arrow);
  glyphs[27] = mirrored(turned(up_arrow));
  glyphs[248] = ascii(roman, '\x7f');  // °
  glyphs[249] = glyphs[250] = moved(ascii(roman, '.'), 0, -7);

  // Blocks over the whole line. The full block is as wide as the widest
  // character of a number readout, so that a row of blocks blanks one.
  glyphs[219] = block(25, font.top, font.bottom);
  glyphs[220] = block(25, (font.top + font.bottom) / 2, font.bottom);
  glyphs[223] = block(25, font.top, (font.top + font.bottom) / 2);
  glyphs[254] = moved(block(10, -6, 4), 4, 0);
  glyphs[254].left = 0;
  glyphs[254].right = 18;

  for (auto& [code, g] : glyphs) {
    font.glyphs[static_cast<size_t>(code)] = to_stroke_glyph(fitted(g, font.top, font.baseline, font.bottom));
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << qv::platform::serialize_stroke_font(font);
  return out.good() ? 0 : 1;
}
