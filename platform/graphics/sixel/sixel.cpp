// Sixel images of the framebuffer: the picture's place, the encoding, the
// changed cells, and the terminal's reports that the terminal surface reads.
#include "platform/graphics/sixel/sixel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/vga_palette.h"
#include "platform/graphics/resample.h"

namespace qv::platform {

SixelGeometry fit_picture(int cols, int rows, int cell_w, int cell_h) {
  SixelGeometry g;
  g.cell_w = std::clamp(cell_w, 1, kMaxCellW);
  g.cell_h = std::clamp(cell_h, 1, kMaxCellH);
  cols = std::clamp(cols, 1, kMaxTerminalW);
  rows = std::clamp(rows, 2, kMaxTerminalH);
  const int area_w = std::min(cols * g.cell_w, kMaxTerminalW);
  const int area_h = std::min((rows - 1) * g.cell_h, kMaxTerminalH);
  g.height = std::min(area_h, area_w * 3 / 4);
  g.width = g.height * 4 / 3;
  const int cells_w = (g.width + g.cell_w - 1) / g.cell_w, cells_h = (g.height + g.cell_h - 1) / g.cell_h;
  g.col0 = 1 + std::max(cols - cells_w, 0) / 2;
  g.row0 = 1 + std::max(rows - 1 - cells_h, 0) / 2;
  return g;
}

// ---------------------------------------------------------------- encoding

namespace {

// "#c;2;r;g;b": the register's colour in percent, as sixel colours are given.
std::string colour_definition(int c) {
  const uint32_t rgb = kVgaPalette[static_cast<size_t>(c)];
  auto pct = [](uint32_t v) { return std::to_string((v * 100 + 127) / 255); };
  return "#" + std::to_string(c) + ";2;" + pct(rgb >> 16) + ";" + pct((rgb >> 8) & 0xFF) + ";" + pct(rgb & 0xFF);
}

// Appends n sixels of the same value, as a repeat ("!n") where that is shorter.
void put_run(std::string& out, char sixel, int n) {
  if (n >= 4) {
    out += '!';
    out += std::to_string(n);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(n), sixel);
  }
}

// A band's pixel that the image leaves as the terminal shows it.
constexpr uint8_t kKeep = 255;
// Around the picture, as the terminal's screen is cleared for it.
constexpr uint8_t kBlack = 0;

using Band = std::vector<std::array<uint8_t, 6>>;

// One colour's sixels along a band, trailing empty ones left out.
void put_colour_line(std::string& out, const Band& band, int rows, uint8_t colour) {
  int last = static_cast<int>(band.size());
  auto bits_at = [&](int i) {
    int bits = 0;
    for (int j = 0; j < rows; ++j) bits |= (band[static_cast<size_t>(i)][static_cast<size_t>(j)] == colour) << j;
    return bits;
  };
  while (last > 0 && bits_at(last - 1) == 0) --last;
  for (int i = 0; i < last;) {
    const int bits = bits_at(i);
    int n = 1;
    while (i + n < last && bits_at(i + n) == bits) ++n;
    put_run(out, static_cast<char>(63 + bits), n);
    i += n;
  }
}

// The pixels of one terminal row of the image as it sends them: the
// picture's colour, black beyond the picture, or kKeep where `shown` (when
// given) already shows the same there.
class ImageRows {
 public:
  ImageRows(const Framebuffer& fb, const Framebuffer* shown, const SixelGeometry& g, int x0, int x1)
      : fb_(fb), shown_(shown), g_(g), sampling_(fb.width, fb.height, g.width, g.height), x0_(x0),
        inside_(std::clamp(g.width - x0, 0, x1 - x0)), now_(static_cast<size_t>(x1 - x0)),
        was_(shown ? now_.size() : 0) {}

  // Row y's pixels, one for each column of the image.
  const std::vector<uint8_t>& at(int y) {
    std::fill(now_.begin(), now_.end(), kBlack);
    if (y >= g_.height || inside_ == 0) return now_;
    sampling_.row(fb_, y, x0_, x0_ + inside_, now_.data());
    if (!shown_) return now_;
    sampling_.row(*shown_, y, x0_, x0_ + inside_, was_.data());
    for (int i = 0; i < inside_; ++i)
      if (was_[static_cast<size_t>(i)] == now_[static_cast<size_t>(i)]) now_[static_cast<size_t>(i)] = kKeep;
    return now_;
  }

 private:
  const Framebuffer& fb_;
  const Framebuffer* shown_;
  const SixelGeometry& g_;
  const Resampling sampling_;
  int x0_, inside_;
  std::vector<uint8_t> now_, was_;
};

// What one band of an image holds: the pixels of each colour, and whether
// every pixel of it is drawn (none left as the terminal shows it).
struct BandColours {
  std::array<int, 16> count{};
  bool opaque = true;
  bool present(int c) const { return count[static_cast<size_t>(c)] > 0; }
};

// The band's colour lines, the colour selected last first (it stays selected
// across '-', so it needs no '#' again). In a band drawn whole, its commonest
// colour goes first as one solid run over the whole width, and the others
// over it where they are: a background with a trace and texts in it costs a
// few bytes instead of a run between every two of their pixels.
void put_band(std::string& out, const Band& band, int rows, const BandColours& colours, int& current) {
  int solid = -1;
  if (colours.opaque) {
    for (int c = 0; c < 16; ++c)
      if (solid < 0 || colours.count[static_cast<size_t>(c)] > colours.count[static_cast<size_t>(solid)]) solid = c;
  }
  std::vector<int> order;
  if (solid >= 0) order.push_back(solid);
  if (current >= 0 && current != solid && colours.present(current)) order.push_back(current);
  for (int c = 0; c < 16; ++c)
    if (colours.present(c) && c != current && c != solid) order.push_back(c);
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) out += '$';
    if (order[k] != current) out += "#" + std::to_string(order[k]);
    current = order[k];
    if (order[k] == solid) put_run(out, static_cast<char>(63 + (1 << rows) - 1), static_cast<int>(band.size()));
    else put_colour_line(out, band, rows, static_cast<uint8_t>(order[k]));
  }
}

}  // namespace

std::string encode_sixel(const Framebuffer& fb, const SixelGeometry& g, int x0, int y0, int x1, int y1,
                         const Framebuffer* shown) {
  [[maybe_unused]] const int cells_right = (g.width + g.cell_w - 1) / g.cell_w * g.cell_w;
  [[maybe_unused]] const int cells_bottom = (g.height + g.cell_h - 1) / g.cell_h * g.cell_h;
  assert(0 <= x0 && x0 < x1 && x1 <= cells_right && 0 <= y0 && y0 < y1 && y1 <= cells_bottom &&
         "a sixel image covers a non-empty part of the picture's cells");
  assert((!shown || shown->pixels.size() == fb.pixels.size()) && "the shown picture has the picture's size");
  const int w = x1 - x0;
  ImageRows pixels(fb, shown, g, x0, x1);
  // Every register is set before any is drawn with: xterm draws the sixels
  // that follow a definition in another register than the one defined. Only
  // the colours the image draws with are set, each once: the bands go first
  // into a body of their own.
  std::string body;
  std::array<bool, 16> used{};
  Band band(static_cast<size_t>(w));
  int current = -1;
  for (int top = y0; top < y1; top += 6) {
    const int rows = std::min(6, y1 - top);
    BandColours colours;
    for (int j = 0; j < rows; ++j) {
      const std::vector<uint8_t>& row = pixels.at(top + j);
      for (int i = 0; i < w; ++i) {
        const uint8_t c = row[static_cast<size_t>(i)];
        band[static_cast<size_t>(i)][static_cast<size_t>(j)] = c;
        if (c == kKeep) {
          colours.opaque = false;
        } else {
          ++colours.count[c];
          used[c] = true;
        }
      }
    }
    if (top > y0) body += '-';
    put_band(body, band, rows, colours, current);
  }
  // P1 = 9: square pixels; P2 = 1: pixels whose bits are not set keep what the terminal showed.
  std::string out = "\x1bP9;1q\"1;1;" + std::to_string(w) + ";" + std::to_string(y1 - y0);
  for (int c = 0; c < 16; ++c)
    if (used[static_cast<size_t>(c)]) out += colour_definition(c);
  out += body;
  out += "\x1b\\";
  return out;
}

// ---------------------------------------------------------------- changed cells

namespace {

struct CellRect {
  int cx0, cy0, cx1, cy1;  // inclusive cell bounds within the picture
};

// The picture pixels [first, last] that the terminal pixels of cell k show.
std::pair<int, int> cell_sources(int k, int cell, int span, int size) {
  const int t0 = k * cell, t1 = std::min((k + 1) * cell, span) - 1;
  return {covered_pixels(t0, span, size).first, covered_pixels(t1, span, size).second};
}

std::vector<char> changed_cells(const Framebuffer* shown, const Framebuffer& fb, const SixelGeometry& g, int cells_w,
                                int cells_h) {
  const bool full = shown == nullptr || shown->width != fb.width || shown->height != fb.height;
  std::vector<char> changed(static_cast<size_t>(cells_w) * cells_h, full ? 1 : 0);
  if (full) return changed;
  std::vector<std::pair<int, int>> cols(static_cast<size_t>(cells_w));
  for (int cx = 0; cx < cells_w; ++cx) cols[static_cast<size_t>(cx)] = cell_sources(cx, g.cell_w, g.width, fb.width);
  for (int cy = 0; cy < cells_h; ++cy) {
    auto [r0, r1] = cell_sources(cy, g.cell_h, g.height, fb.height);
    for (int sy = r0; sy <= r1; ++sy) {
      const size_t row = static_cast<size_t>(sy) * fb.width;
      if (std::memcmp(&fb.pixels[row], &shown->pixels[row], static_cast<size_t>(fb.width)) == 0) continue;
      for (int cx = 0; cx < cells_w; ++cx) {
        auto [c0, c1] = cols[static_cast<size_t>(cx)];
        char& cell = changed[static_cast<size_t>(cy) * cells_w + cx];
        if (!cell) cell = std::memcmp(&fb.pixels[row + c0], &shown->pixels[row + c0], static_cast<size_t>(c1 - c0 + 1)) != 0;
      }
    }
  }
  return changed;
}

// Changed cells of one row as runs; runs a cell or two apart become one,
// since each image costs its own header.
std::vector<std::pair<int, int>> row_runs(const std::vector<char>& changed, int cy, int cells_w) {
  constexpr int kJoinGap = 2;
  std::vector<std::pair<int, int>> runs;
  for (int cx = 0; cx < cells_w; ++cx) {
    if (!changed[static_cast<size_t>(cy) * cells_w + cx]) continue;
    if (!runs.empty() && cx - runs.back().second - 1 <= kJoinGap) runs.back().second = cx;
    else runs.emplace_back(cx, cx);
  }
  return runs;
}

// Runs of the same columns in rows one under the other become one rectangle
// (a cursor line is one tall image, not one per row).
std::vector<CellRect> changed_rects(const std::vector<char>& changed, int cells_w, int cells_h) {
  std::vector<CellRect> done, open;
  for (int cy = 0; cy < cells_h; ++cy) {
    std::vector<CellRect> next;
    for (const auto& run : row_runs(changed, cy, cells_w)) {
      // Named copies: a lambda may not capture a structured binding before C++20.
      const int a = run.first, b = run.second;
      auto same = std::find_if(open.begin(), open.end(), [&](const CellRect& r) { return r.cx0 == a && r.cx1 == b; });
      if (same != open.end()) {
        same->cy1 = cy;
        next.push_back(*same);
        open.erase(same);
      } else {
        next.push_back(CellRect{a, cy, b, cy});
      }
    }
    done.insert(done.end(), open.begin(), open.end());
    open = std::move(next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

}  // namespace

std::string sixel_update(const Framebuffer* shown, const Framebuffer& fb, const SixelGeometry& g, SixelCells cells) {
  if (g.width <= 0 || g.height <= 0 || fb.width <= 0 || fb.height <= 0) return {};
  const int cells_w = (g.width + g.cell_w - 1) / g.cell_w, cells_h = (g.height + g.cell_h - 1) / g.cell_h;
  const bool full = shown == nullptr || shown->width != fb.width || shown->height != fb.height;
  const bool whole = cells == SixelCells::kWholeCells;
  std::string out;
  for (const CellRect& r : changed_rects(changed_cells(shown, fb, g, cells_w, cells_h), cells_w, cells_h)) {
    out += "\x1b[" + std::to_string(g.row0 + r.cy0) + ";" + std::to_string(g.col0 + r.cx0) + "H";
    // Whole cells reach past the picture's edge into its last cells; over a
    // picture that the terminal composites with, only the pixels that differ
    // are drawn.
    const int x1 = (r.cx1 + 1) * g.cell_w, y1 = (r.cy1 + 1) * g.cell_h;
    out += encode_sixel(fb, g, r.cx0 * g.cell_w, r.cy0 * g.cell_h, whole ? x1 : std::min(x1, g.width),
                        whole ? y1 : std::min(y1, g.height), full || whole ? nullptr : shown);
  }
  return out;
}

// ---------------------------------------------------------------- reports

namespace {

// The numbers of "prefix n ; n ; ... suffix"; none when seq has another form.
std::optional<std::vector<int>> numbers_between(std::string_view seq, std::string_view prefix, std::string_view suffix) {
  if (seq.size() < prefix.size() + suffix.size() || seq.substr(0, prefix.size()) != prefix ||
      seq.substr(seq.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  std::string_view body = seq.substr(prefix.size(), seq.size() - prefix.size() - suffix.size());
  std::vector<int> n{0};
  bool digit_seen = false;
  for (char c : body) {
    if (c == ';') {
      if (!digit_seen) return std::nullopt;
      n.push_back(0);
      digit_seen = false;
    } else if (c >= '0' && c <= '9' && n.back() < 100000) {
      n.back() = n.back() * 10 + (c - '0');
      digit_seen = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit_seen) return std::nullopt;
  return n;
}

}  // namespace

std::string_view terminal_version(std::string_view seq) {
  constexpr std::string_view kStart = "\x1bP>|", kEnd = "\x1b\\";
  if (seq.size() < kStart.size() + kEnd.size() || seq.substr(0, kStart.size()) != kStart ||
      seq.substr(seq.size() - kEnd.size()) != kEnd) {
    return {};
  }
  return seq.substr(kStart.size(), seq.size() - kStart.size() - kEnd.size());
}

bool reports_sixel(std::string_view seq) {
  auto n = numbers_between(seq, "\x1b[?", "c");
  // The first number is the terminal's class (62, 63, 64, 65); the rest are its features.
  return n && std::find(n->begin() + 1, n->end(), 4) != n->end();
}

bool parse_size_report(std::string_view seq, int& kind, int& h, int& w) {
  auto n = numbers_between(seq, "\x1b[", "t");
  if (!n || n->size() != 3 || ((*n)[0] != 4 && (*n)[0] != 6)) return false;
  kind = (*n)[0];
  h = (*n)[1];
  w = (*n)[2];
  return true;
}

bool parse_sgr_mouse(std::string_view seq, MouseReport& m) {
  if (seq.empty()) return false;
  const bool release = seq.back() == 'm';
  auto n = numbers_between(seq, "\x1b[<", release ? "m" : "M");
  if (!n || n->size() != 3) return false;
  m = MouseReport{(*n)[0], (*n)[1], (*n)[2], release};
  return true;
}

int parse_mode_report(std::string_view seq, int mode) {
  auto n = numbers_between(seq, "\x1b[?", "$y");
  if (!n || n->size() != 2 || (*n)[0] != mode) return -1;
  return (*n)[1];
}

}  // namespace qv::platform
