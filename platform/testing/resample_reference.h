// For the tests of the window and the terminal picture: what a picture shown
// at another size must look like, worked out the slow and plain way in real
// numbers, apart from the code under test. Enlarged (and at 1:1) a shown
// pixel is the picture pixel under its centre; shrunk it is the brightest
// (by luma, ties to the higher colour) of those whose centres it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/graph.h"
#include "platform/core/vga_palette.h"

namespace qv::platform {

// The picture pixels whose centres fall inside shown pixel t of a span, or
// where there are none (an enlarged picture) the one under t's centre.
inline std::vector<int> covered(int t, int span, int size) {
  std::vector<int> in;
  for (int p = 0; p < size; ++p) {
    const double centre = (p + 0.5) * span / size;
    if (centre >= t && centre < t + 1) in.push_back(p);
  }
  if (in.empty()) in.push_back(static_cast<int>((t + 0.5) * size / span));
  return in;
}

inline double luma(int c) {
  const uint32_t rgb = kVgaPalette[static_cast<size_t>(c)];
  return 0.299 * (rgb >> 16) + 0.587 * ((rgb >> 8) & 255) + 0.114 * (rgb & 255);
}

// The colour each pixel of fb shown at span_w x span_h must have.
struct ShownReference {
  const Framebuffer& fb;
  std::vector<std::vector<int>> cols, rows;

  ShownReference(const Framebuffer& picture, int span_w, int span_h) : fb(picture) {
    for (int x = 0; x < span_w; ++x) cols.push_back(covered(x, span_w, fb.width));
    for (int y = 0; y < span_h; ++y) rows.push_back(covered(y, span_h, fb.height));
  }

  int at(int x, int y) const {
    int want = -1;
    for (int r : rows[static_cast<size_t>(y)]) {
      for (int c : cols[static_cast<size_t>(x)]) {
        const int v = fb.at(c, r);
        if (want < 0 || luma(v) > luma(want) || (luma(v) == luma(want) && v > want)) want = v;
      }
    }
    return want;
  }
};

}  // namespace qv::platform
