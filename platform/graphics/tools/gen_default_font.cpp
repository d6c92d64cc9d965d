// Build-time tool: the 8 x 8 default font in code page 866 order, taken from a
// PSF console font with a Unicode table, written out as a C++ source file.
// Usage: gen_default_font FONT.psf.gz OUT.cpp
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/cp866.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

bool read_gzip(const char* path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

// PSF version 1: magic 36 04, mode, bytes per glyph; 256 or 512 glyphs; with
// mode bit 1 a table follows: per glyph its UCS-2 code points, FFFE starting a
// combining sequence (skipped here), FFFF ending the glyph's entry.
bool parse_psf1(const std::vector<uint8_t>& d, std::vector<Glyph>& glyphs, std::map<char32_t, size_t>& index) {
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04 || d[3] != 8 || !(d[2] & 2)) return false;
  size_t count = (d[2] & 1) ? 512 : 256;
  if (d.size() < 4 + count * 8) return false;
  for (size_t g = 0; g < count; ++g) {
    Glyph glyph;
    for (size_t r = 0; r < 8; ++r) glyph[r] = d[4 + g * 8 + r];
    glyphs.push_back(glyph);
  }
  size_t pos = 4 + count * 8, g = 0;
  bool in_sequence = false;
  while (g < count && pos + 1 < d.size()) {
    auto v = static_cast<char32_t>(d[pos] | (d[pos + 1] << 8));
    pos += 2;
    if (v == 0xFFFF) {
      ++g;
      in_sequence = false;
    } else if (v == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      index.emplace(v, g);
    }
  }
  return true;
}

// Glyphs the console font lacks, drawn here: the block elements and shades of
// the PC set, the bullet and the root sign.
bool synthesize(char32_t cp, Glyph& g) {
  g.fill(0);
  switch (cp) {
    case 0x2580: for (int r = 0; r < 4; ++r) g[r] = 0xFF; return true;      // upper half
    case 0x2584: for (int r = 4; r < 8; ++r) g[r] = 0xFF; return true;      // lower half
    case 0x258C: g.fill(0xF0); return true;                                 // left half
    case 0x2590: g.fill(0x0F); return true;                                 // right half
    case 0x2593: for (int r = 0; r < 8; ++r) g[r] = (r & 1) ? 0xEE : 0xBB; return true;  // dark shade
    case 0x2219: g[3] = g[4] = 0x18; return true;                          // bullet operator
    case 0x221A: g = {0x0F, 0x0C, 0x0C, 0x0C, 0xEC, 0x6C, 0x3C, 0x1C}; return true;  // square root
    default: return false;
  }
}

// Letters whose picture in the console font is wrong: CyrSlav-VGA8 draws Г
// as the box corner ├ and П and Ф as parts of double box lines, and и with a
// diagonal two pixels thick that closes into a bowl, so that it reads as ы.
// Drawn here in the font's own serif style (compare Р: FC 66 66 7C 60 60 F0).
// Its zero, round and dotted in the middle, is a ring like о with a blot
// that reads as 9: drawn here narrower than O and open, an oval of its own.
bool redrawn_letter(char32_t cp, Glyph& g) {
  switch (cp) {
    case 0x0413: g = {0xFE, 0x66, 0x60, 0x60, 0x60, 0x60, 0xF0, 0x00}; return true;  // Г
    case 0x041F: g = {0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x00}; return true;  // П
    case 0x0424: g = {0x10, 0x7C, 0xD6, 0xD6, 0xD6, 0x7C, 0x10, 0x00}; return true;  // Ф
    case 0x0438: g = {0x00, 0x00, 0xC6, 0xCE, 0xD6, 0xE6, 0xC6, 0x00}; return true;  // и
    case U'0': g = {0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x00}; return true;
    default: return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_default_font FONT.psf.gz OUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> data;
  std::vector<Glyph> glyphs;
  std::map<char32_t, size_t> index;
  if (!read_gzip(argv[1], data) || !parse_psf1(data, glyphs, index)) {
    std::fprintf(stderr, "gen_default_font: %s is not an 8-row PSF font with a Unicode table\n", argv[1]);
    return 1;
  }
  std::array<Glyph, 256> font{};
  std::string boxed;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = qv::platform::cp866_glyph(static_cast<uint8_t>(b));
    if (cp == 0xA0) cp = ' ';  // the no-break space looks like a blank
    if (redrawn_letter(cp, font[b])) {
      continue;
    } else if (auto it = index.find(cp); it != index.end()) {
      font[b] = glyphs[it->second];
    } else if (!synthesize(cp, font[b])) {
      // Some PC pictures of codes 1-31 have no console glyph: a hollow box says "a character is here".
      font[b] = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
      boxed += " " + std::to_string(b);
    }
  }
  if (!boxed.empty()) std::fprintf(stderr, "gen_default_font: a box stands in for codes%s\n", boxed.c_str());
  std::ofstream out(argv[2]);
  out << "// Generated at build time from a PSF console font; do not edit.\n"
         "#include \"platform/graphics/default_font.h\"\n\n"
         "namespace qv::platform {\n\n"
         "const uint8_t kDefaultFont[256][8] = {\n";
  for (int b = 0; b < 256; ++b) {
    out << "    {";
    for (int r = 0; r < 8; ++r) out << (r ? ", " : "") << static_cast<int>(font[b][r]);
    out << "},\n";
  }
  out << "};\n\n}  // namespace qv::platform\n";
  return out.good() ? 0 : 1;
}
