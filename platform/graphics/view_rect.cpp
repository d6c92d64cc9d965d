// The 4:3 place of the picture and the position mapping of window and terminal.
#include "platform/graphics/view_rect.h"

#include <algorithm>

namespace qv::platform {

ViewRect letterbox(int window_w, int window_h) {
  if (window_w <= 0 || window_h <= 0) return {};
  int w = window_w, h = window_w * 3 / 4;
  if (h > window_h) {
    h = window_h;
    w = window_h * 4 / 3;
  }
  return ViewRect{(window_w - w) / 2, (window_h - h) / 2, w, h};
}

// A window position stands for the square from (wx, wy) to (wx+1, wy+1): its
// centre decides the picture pixel.
void window_to_pixel(const ViewRect& view, int fb_w, int fb_h, int wx, int wy, int& px, int& py) {
  if (view.w <= 0 || view.h <= 0) {
    px = py = 0;
    return;
  }
  auto map = [](int w, int origin, int span, int size) {
    long twice = 2L * (w - origin) + 1;
    if (twice < 0) return 0;
    return std::clamp(static_cast<int>(twice * size / (2L * span)), 0, size - 1);
  };
  px = map(wx, view.x, view.w, fb_w);
  py = map(wy, view.y, view.h, fb_h);
}

void pixel_to_window(const ViewRect& view, int fb_w, int fb_h, int px, int py, int& wx, int& wy) {
  wx = view.x + static_cast<int>((static_cast<long>(2 * px + 1) * view.w) / (2L * fb_w));
  wy = view.y + static_cast<int>((static_cast<long>(2 * py + 1) * view.h) / (2L * fb_h));
}

}  // namespace qv::platform
