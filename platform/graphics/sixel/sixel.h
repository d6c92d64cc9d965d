// The framebuffer as sixel images for a terminal that draws them: where the
// picture stands among the text cells, the encoding of a part of it scaled
// (nearest neighbour where it is enlarged, the brightest covered pixel where
// it is shrunk), and the bytes that bring the terminal's picture up to
// date by sending only the cells that changed.
#pragma once

#include <string>
#include <string_view>

#include "platform/graphics/graph.h"

namespace qv::platform {

// What a real terminal can be: an 8K screen, cells of at most 64 x 128
// pixels. The sizes a terminal reports are outside input: larger ones are
// taken at these bounds, so that nothing is sized by more.
inline constexpr int kMaxTerminalW = 7680, kMaxTerminalH = 4320;
inline constexpr int kMaxCellW = 64, kMaxCellH = 128;

// The picture's place in the terminal. Images start at the top left of a
// cell, so the picture starts at one; its size is 4:3 in terminal pixels.
struct SixelGeometry {
  int cell_w = 0, cell_h = 0;  // terminal pixels of one text cell
  int col0 = 1, row0 = 1;      // the cell of the picture's top left, from 1
  int width = 0, height = 0;   // the picture in terminal pixels
  bool operator==(const SixelGeometry&) const = default;
};

// The largest 4:3 picture in a text area of cols x rows cells of
// cell_w x cell_h pixels, centred on whole cells. The last row stays free:
// an image that reached it would scroll the screen. Cells and the area are
// taken at most at the bounds above.
SixelGeometry fit_picture(int cols, int rows, int cell_w, int cell_h);

// How an update reaches the picture a terminal shows.
enum class SixelCells {
  // Only the pixels that changed, the rest of their cells transparent: for a
  // terminal that draws an image over the one beneath (xterm).
  kChangedPixels,
  // Each changed cell whole and opaque: for a terminal that replaces a cell's
  // picture with the new image's part of it (mlterm, xterm.js), and for any
  // terminal not known to do otherwise.
  kWholeCells,
};

// One sixel image (DCS ... ST) of the terminal pixels [x0, x1) x [y0, y1) of
// the picture scaled to g, in colour registers 0-15 holding the VGA palette.
// The rectangle may reach to the end of the picture's last cells; what lies
// beyond the picture there is black. Pixels below y1 in its last sixel row are
// left transparent, so the image covers exactly that rectangle. With `shown`
// (the picture the terminal shows, of fb's size) the pixels that are the same
// in both are left transparent too. Only one band of pixels is held at a time.
std::string encode_sixel(const Framebuffer& fb, const SixelGeometry& g, int x0, int y0, int x1, int y1,
                         const Framebuffer* shown = nullptr);

// The bytes that bring the terminal from showing `shown` to showing `fb`:
// the changed cells as rectangles, each an image at its cell's cursor
// position. A null or differently sized `shown` sends the whole picture.
std::string sixel_update(const Framebuffer* shown, const Framebuffer& fb, const SixelGeometry& g,
                         SixelCells cells = SixelCells::kChangedPixels);

// ---------------------------------------------------------------- the terminal's reports

// Does a primary device attributes report ("ESC [ ? 63 ; 1 ; 4 c") list sixel graphics (4)?
bool reports_sixel(std::string_view seq);
// The name and version a terminal gives of itself ("ESC P > | XTerm(379) ESC \",
// XTVERSION); empty for anything else.
std::string_view terminal_version(std::string_view seq);
// A window report: "ESC [ 4 ; h ; w t" (text area in pixels, kind 4) or
// "ESC [ 6 ; h ; w t" (one cell, kind 6). False for anything else.
bool parse_size_report(std::string_view seq, int& kind, int& h, int& w);
// An SGR mouse report "ESC [ < b ; x ; y M" (pressed or moved) or "... m"
// (released), x and y from 1.
struct MouseReport {
  int button = 0;  // the code b: low bits the button, 32 motion, 64 wheel
  int x = 0, y = 0;
  bool release = false;
};
bool parse_sgr_mouse(std::string_view seq, MouseReport& m);
// A mode report "ESC [ ? mode ; value $ y": the value (0 unknown mode, 1 set,
// 2 reset, 3 always set, 4 always reset), or -1 when seq is no report of mode.
int parse_mode_report(std::string_view seq, int mode);

}  // namespace qv::platform
