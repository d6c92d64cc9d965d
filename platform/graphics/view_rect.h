// Where a 4:3 picture stands on a surface of pixels, and the mapping between
// the surface's positions and the picture's pixels (the window and the
// terminal's picture share it, so that a mouse position means the same pixel).
#pragma once

namespace qv::platform {

// Where the picture stands in a window: the largest 4:3 rectangle, centred.
struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ViewRect&) const = default;
};
ViewRect letterbox(int window_w, int window_h);
// A window position as a pixel of a fb_w x fb_h picture shown in view, kept
// inside the picture.
void window_to_pixel(const ViewRect& view, int fb_w, int fb_h, int wx, int wy, int& px, int& py);
// The window position of the centre of a picture pixel.
void pixel_to_window(const ViewRect& view, int fb_w, int fb_h, int px, int py, int& wx, int& wy);

}  // namespace qv::platform
