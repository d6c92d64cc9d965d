// The picture shown at another size, by the window and the terminal alike:
// enlarged (and at 1:1) each shown pixel is the picture pixel under its
// centre, the one a mouse position there picks; shrunk it is the brightest
// of the picture pixels whose centres it covers, so that the one-pixel lines
// of a plot (axes, traces, cursors, texts) stay whole.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/graphics/graph.h"

namespace qv::platform {

// The picture pixels [first, last] that pixel t of a span of `span` shown
// pixels stands for, over `size` picture pixels.
std::pair<int, int> covered_pixels(int t, int span, int size);

// What each shown pixel of a picture shown at span_w x span_h stands for,
// axis by axis, worked out once for a size.
struct Resampling {
  std::vector<std::pair<int, int>> cols, rows;

  Resampling(int fb_w, int fb_h, int span_w, int span_h);
  // Does any shown pixel stand for more than one picture pixel?
  bool shrinks() const { return shrinks_cols || shrinks_rows; }
  // The colour (0-15) that shown pixel (x, y) shows.
  uint8_t colour(const Framebuffer& fb, int x, int y) const;
  // The colours of the shown pixels [x0, x1) of shown row y, into out: the
  // same as colour() for each, in one pass over the covered picture rows.
  void row(const Framebuffer& fb, int y, int x0, int x1, uint8_t* out) const;

 private:
  bool shrinks_cols = false, shrinks_rows = false;
  mutable std::vector<uint8_t> ranks_;  // row(): the brightest rank of each picture column
};

}  // namespace qv::platform
