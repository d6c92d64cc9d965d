// The shown pixels of a picture scaled: nearest neighbour enlarged, the
// brightest covered pixel shrunk.
#include "platform/graphics/resample.h"

#include <algorithm>
#include <array>

#include "platform/core/vga_palette.h"

namespace qv::platform {

namespace {

// Plots draw bright lines and texts over dark fills: the brightest colour of
// a covered block is the line's. Ties of luma go to the higher colour number,
// so that the choice never depends on the order of the scan.
constexpr std::array<int, 16> kBrightness = [] {
  std::array<int, 16> b{};
  for (uint32_t c = 0; c < 16; ++c) {
    const uint32_t rgb = kVgaPalette[c];
    b[c] = static_cast<int>((299 * (rgb >> 16) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) * 16 + c);
  }
  return b;
}();

// The colours by brightness, 0 the darkest: the brightest of a block is then
// the largest rank, a plain maximum.
constexpr std::array<uint8_t, 16> kRank = [] {
  std::array<uint8_t, 16> r{};
  for (size_t c = 0; c < 16; ++c)
    for (size_t d = 0; d < 16; ++d) r[c] = static_cast<uint8_t>(r[c] + (kBrightness[d] < kBrightness[c]));
  return r;
}();
constexpr std::array<uint8_t, 16> kColourOfRank = [] {
  std::array<uint8_t, 16> c{};
  for (size_t i = 0; i < 16; ++i) c[kRank[i]] = static_cast<uint8_t>(i);
  return c;
}();

}  // namespace

// Those whose centres fall inside t, or where t is narrower than a picture
// pixel (an enlarged picture) or covers no centre, the one under t's centre
// (nearest neighbour). At 1:1 each shown pixel stands for its own.
std::pair<int, int> covered_pixels(int t, int span, int size) {
  auto centre_in = [&](int s) { return static_cast<int>((2L * s + 1) * span / (2L * size)); };
  const int nearest = std::min(static_cast<int>((2L * t + 1) * size / (2L * span)), size - 1);
  if (size <= span) return {nearest, nearest};
  int first = std::min(static_cast<int>(static_cast<long>(t) * size / span), size - 1);
  while (first > 0 && centre_in(first - 1) >= t) --first;
  while (first < size - 1 && centre_in(first) < t) ++first;
  int last = first;
  while (last + 1 < size && centre_in(last + 1) == t) ++last;
  return centre_in(first) == t ? std::pair{first, last} : std::pair{nearest, nearest};
}

Resampling::Resampling(int fb_w, int fb_h, int span_w, int span_h)
    : cols(static_cast<size_t>(std::max(span_w, 0))), rows(static_cast<size_t>(std::max(span_h, 0))) {
  for (int x = 0; x < span_w; ++x) cols[static_cast<size_t>(x)] = covered_pixels(x, span_w, fb_w);
  for (int y = 0; y < span_h; ++y) rows[static_cast<size_t>(y)] = covered_pixels(y, span_h, fb_h);
  shrinks_cols = std::any_of(cols.begin(), cols.end(), [](auto p) { return p.first != p.second; });
  shrinks_rows = std::any_of(rows.begin(), rows.end(), [](auto p) { return p.first != p.second; });
}

uint8_t Resampling::colour(const Framebuffer& fb, int x, int y) const {
  auto [c0, c1] = cols[static_cast<size_t>(x)];
  auto [r0, r1] = rows[static_cast<size_t>(y)];
  uint8_t best = fb.pixels[static_cast<size_t>(r0) * fb.width + c0] & 15;
  for (int r = r0; r <= r1; ++r) {
    const uint8_t* row = &fb.pixels[static_cast<size_t>(r) * fb.width];
    for (int c = c0; c <= c1; ++c)
      if (const uint8_t v = row[c] & 15; kBrightness[v] > kBrightness[best]) best = v;
  }
  return best;
}

void Resampling::row(const Framebuffer& fb, int y, int x0, int x1, uint8_t* out) const {
  auto [r0, r1] = rows[static_cast<size_t>(y)];
  const int c_from = cols[static_cast<size_t>(x0)].first, c_to = cols[static_cast<size_t>(x1 - 1)].second;
  ranks_.assign(static_cast<size_t>(fb.width), 0);
  uint8_t* ranks = ranks_.data();
  for (int r = r0; r <= r1; ++r) {
    const uint8_t* src = &fb.pixels[static_cast<size_t>(r) * fb.width];
    for (int c = c_from; c <= c_to; ++c) ranks[c] = std::max(ranks[c], kRank[src[c] & 15]);
  }
  for (int x = x0; x < x1; ++x) {
    auto [c0, c1] = cols[static_cast<size_t>(x)];
    uint8_t best = ranks[c0];
    for (int c = c0 + 1; c <= c1; ++c) best = std::max(best, ranks[c]);
    out[x - x0] = kColourOfRank[best];
  }
}

}  // namespace qv::platform
