// The graphics surface: the state of the Borland-style graphics library, its
// rasteriser (lines, fills, texts, images) over the 16-colour framebuffer.
#include "platform/graphics/graph.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/graphics/default_font.h"
#include "platform/graphics/stroke_font.h"

namespace qv::platform {

namespace {

// Public calls take viewport coordinates, add the viewport's origin and draw in device coordinates
// into one framebuffer held by State, whose whole picture then goes to the backend. INITGRAPH has
// to succeed first: the drawing and setting calls pass through active(), which otherwise prints an
// error and asks the program to exit. Failures that a program can handle leave a code for
// GRAPHRESULT. Text goes either through the 8 x 8 bitmaps or, after INSTALLUSERFONT and
// SETTEXTSTYLE, through strokes drawn with the same line routine as LINE.
constexpr std::string_view kNotInitialized = "BGI Error: Graphics not initialized (use InitGraph)";

// Both corners belong to the rectangle, so a width is x2 - x1 + 1. The default value has x2 < x1
// and contains no point.
struct Rect {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

}  // namespace

struct Graph::State {
  GraphicsBackend& backend;
  Crt& text;
  std::function<void(int)> exit_program;

  Framebuffer fb;
  // Not the same as window_open: RESTORECRTMODE closes the window but leaves this set, so later
  // drawing still passes active() and changes fb.
  bool ready = false;
  bool window_open = false;
  std::string lost;  // why the surface of the last INITGRAPH was lost; empty while it stands
  // Holds the latest failure until GRAPHRESULT reads it; successful drawing does not clear it.
  int16_t result = grOk;

  // Closes the surface, keeping first whether it was lost while open.
  void close_surface() {
    if (!window_open) return;
    // The backend is asked before it is closed, and a reason that display_lost has already
    // recorded is not overwritten.
    if (lost.empty()) lost = backend.lost_reason();
    backend.close();
    window_open = false;
  }

  int colour = 15;
  // Setting it repaints nothing: it shows at the next CLEARDEVICE, CLEARVIEWPORT or flood fill
  // with the empty pattern.
  int bk = 0;
  // The pen is kept in viewport coordinates, unlike port; the origin is added when a line is
  // drawn.
  int pen_x = 0, pen_y = 0;
  Rect port;  // device coordinates
  bool clip = true;
  int fill_pattern = SOLIDFILL;
  int fill_colour = 15;

  std::optional<StrokeFont> user_font;
  int font = DEFAULTFONT;
  // From 0 to 10. The 8 x 8 font takes 0 as 1; a stroked font takes 0 as its own size and
  // otherwise counts in quarters, so 4 is its own size and 8 twice that.
  int char_size = 1;

  State(GraphicsBackend& b, Crt& t, std::function<void(int)> e) : backend(b), text(t), exit_program(std::move(e)) {}

  // Every operation but the queries needs a started surface; without one the
  // program ends as the graphics library ended it.
  bool active() {
    // exit_program may be empty or may return, so callers must still leave at once when this
    // yields false.
    if (ready) return true;
    text.writeln(kNotInitialized);
    if (exit_program) exit_program(1);
    return false;
  }

  // The result never reaches beyond the screen, with clipping on or off. plot and flood rely on
  // this, since pixel() checks no bounds.
  Rect limits() const {
    Rect screen{0, 0, fb.width - 1, fb.height - 1};
    if (!clip) return screen;
    return Rect{std::max(port.x1, 0), std::max(port.y1, 0), std::min(port.x2, screen.x2), std::min(port.y2, screen.y2)};
  }

  uint8_t& pixel(int x, int y) { return fb.pixels[static_cast<size_t>(y) * fb.width + x]; }

  // Device coordinates, clipped to the limits given.
  void plot(const Rect& lim, int x, int y, int c) {
    if (lim.contains(x, y)) pixel(x, y) = static_cast<uint8_t>(c);
  }

  void fill_rect(Rect r, int c) {
    Rect screen{0, 0, fb.width - 1, fb.height - 1};
    r = Rect{std::max(r.x1, screen.x1), std::max(r.y1, screen.y1), std::min(r.x2, screen.x2), std::min(r.y2, screen.y2)};
    for (int y = r.y1; y <= r.y2; ++y) {
      std::fill_n(&pixel(r.x1, y), std::max(0, r.x2 - r.x1 + 1), static_cast<uint8_t>(c));
    }
  }

  // Bresenham from the end with the smaller major coordinate, so that a line
  // and its reverse cover the same pixels; both end points are drawn. The
  // error term e = 2·(minor step so far)·|d_major| − (major steps)·2·|d_minor|
  // decides the minor step at each major step; a tie (e = 0 after the
  // half-step offset) steps the minor coordinate.
  void line(int x1, int y1, int x2, int y2, int c) {
    Rect lim = limits();
    // Only a line whose bounding box misses the limits is dropped here. One that crosses them is
    // walked in full and tested pixel by pixel, so clipping does not alter its slope.
    if (std::max(x1, x2) < lim.x1 || std::min(x1, x2) > lim.x2 || std::max(y1, y2) < lim.y1 ||
        std::min(y1, y2) > lim.y2) {
      return;
    }
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    bool steep = dy > dx;
    // After the swap the major coordinate only grows, and sx or sy carries the direction of the
    // minor one.
    if (steep ? y1 > y2 : x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    if (!steep) {
      // From (0,0) to (4,2), err starts at 2 and falls by 2 per column; below zero it moves y and
      // regains 4. The pixels are (0,0), (1,0), (2,1), (3,1), (4,2). Equal end points give one
      // pixel.
      int sy = y2 >= y1 ? 1 : -1, err = dx / 2, y = y1;
      for (int x = x1; x <= x2; ++x) {
        plot(lim, x, y, c);
        err -= dy;
        if (err < 0) {
          y += sy;
          err += dx;
        }
      }
    } else {
      int sx = x2 >= x1 ? 1 : -1, err = dy / 2, x = x1;
      for (int y = y1; y <= y2; ++y) {
        plot(lim, x, y, c);
        err -= dx;
        if (err < 0) {
          x += sx;
          err += dy;
        }
      }
    }
  }

  // Called once at the end of a public operation, so a rectangle's four sides reach the backend as
  // one change.
  void changed() { backend.changed(fb); }

  // Stroked texts scale with the mode so that a line keeps its share of the
  // screen: rows with the height, columns with the width, which is 640 in
  // both modes (a text as wide in VGA as in EGA, as the layout counts on).
  double stroke_scale() const { return own_scale() * fb.height / 350.0; }
  double stroke_scale_x() const { return own_scale() * fb.width / 640.0; }
  // Pixels per design unit before the mode's scaling: 10 pixels over 40 units give 0.25, and size
  // 8 makes it 0.5. A user font must be loaded, which stroked() checks.
  double own_scale() const {
    const StrokeFont& f = *user_font;
    double own = static_cast<double>(f.pixels) / (f.bottom - f.top);
    return char_size > 0 ? own * char_size / 4.0 : own;
  }

  // Both tests are needed: a failed INSTALLUSERFONT empties user_font while font may still say
  // USERFONT, and text then falls back to the 8 x 8 font.
  bool stroked() const { return font == USERFONT && user_font.has_value(); }

  int text_width(std::string_view s) const {
    if (!stroked()) return 8 * std::max(char_size, 1) * static_cast<int>(s.size());
    // Advances are summed in design units and rounded once, as text_stroked keeps its pen
    // unrounded; rounding each letter would make the two disagree on long texts.
    int units = 0;
    for (unsigned char ch : s) units += user_font->glyphs[ch].advance();
    return static_cast<int>(std::lround(units * stroke_scale_x()));
  }

  int text_height() const {
    if (!stroked()) return 8 * std::max(char_size, 1);
    return static_cast<int>(std::lround((user_font->bottom - user_font->top) * stroke_scale()));
  }

  void text_8x8(int x, int y, std::string_view s) {
    Rect lim = limits();
    int k = std::max(char_size, 1);
    for (unsigned char ch : s) {
      for (int r = 0; r < 8; ++r) {
        uint8_t bits = kDefaultFont[ch][r];
        for (int b = 0; b < 8; ++b) {
          // Clear bits are skipped, so the picture behind the letters stays. Each set bit becomes
          // a block of k x k pixels.
          if (!(bits & (0x80 >> b))) continue;
          for (int yy = 0; yy < k; ++yy) {
            for (int xx = 0; xx < k; ++xx) plot(lim, x + b * k + xx, y + r * k + yy, colour);
          }
        }
      }
      x += 8 * k;
    }
  }

  void text_stroked(int x, int y, std::string_view s) {
    const StrokeFont& f = *user_font;
    double k = stroke_scale();
    double kx = stroke_scale_x();
    double pen = 0;  // design units from x, kept unrounded so that long texts do not drift
    for (unsigned char ch : s) {
      const StrokeGlyph& g = f.glyphs[ch];
      // Points are measured from the glyph's left edge and the font's top, so y is the top of the
      // text line and not its baseline. With pen 30, p[0] 5, left 2 and kx 0.5, the offset is
      // 16.5, rounded to 17.
      auto dev = [&](std::array<int8_t, 2> p) {
        return std::pair<int, int>{x + static_cast<int>(std::lround((pen + p[0] - g.left) * kx)),
                                   y + static_cast<int>(std::lround((p[1] - f.top) * k))};
      };
      for (const auto& stroke : g.strokes) {
        auto [px, py] = dev(stroke.front());
        // A stroke of one point is a dot; the loop below starts at the second point and would draw
        // nothing for it.
        if (stroke.size() == 1) line(px, py, px, py, colour);
        for (size_t i = 1; i < stroke.size(); ++i) {
          auto [qx, qy] = dev(stroke[i]);
          line(px, py, qx, qy, colour);
          px = qx;
          py = qy;
        }
      }
      pen += g.advance();
    }
  }

  // Scanline flood fill over 4-connected pixels that are not the border
  // colour, with an explicit stack of seeds: each popped seed fills its whole
  // run and pushes one seed per run found in the rows above and below.
  void flood(int sx, int sy, int border, int c) {
    Rect lim = limits();
    if (!lim.contains(sx, sy) || pixel(sx, sy) == border) return;
    const int w = lim.x2 - lim.x1 + 1;
    // Marks filled pixels apart from their colour. Without it a filled pixel that is not the
    // border colour would count as open again and the fill would not end.
    std::vector<uint8_t> done(static_cast<size_t>(w) * (lim.y2 - lim.y1 + 1), 0);
    auto seen = [&](int x, int y) -> uint8_t& { return done[static_cast<size_t>(y - lim.y1) * w + (x - lim.x1)]; };
    auto open = [&](int x, int y) { return pixel(x, y) != border && !seen(x, y); };
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      stack.pop_back();
      // Runs above and below can seed the same run twice; the later seed finds it done.
      if (!open(x, y)) continue;
      int l = x, r = x;
      while (l > lim.x1 && open(l - 1, y)) --l;
      while (r < lim.x2 && open(r + 1, y)) ++r;
      for (int i = l; i <= r; ++i) {
        seen(i, y) = 1;
        pixel(i, y) = static_cast<uint8_t>(c);
      }
      for (int ny : {y - 1, y + 1}) {
        if (ny < lim.y1 || ny > lim.y2) continue;
        for (int i = l; i <= r; ++i) {
          // Seeds only where an open run begins within l..r: for 2..8 with a border pixel at 5,
          // the seeds are 2 and 6. A run reaching beyond l or r is still filled whole, because the
          // popped seed widens both ways.
          if (open(i, ny) && (i == l || !open(i - 1, ny))) stack.emplace_back(i, ny);
        }
      }
    }
  }
};

Graph::Graph(GraphicsBackend& backend, Crt& text, std::function<void(int)> exit_program)
    : s_(std::make_unique<State>(backend, text, std::move(exit_program))) {}

// The backend is held by reference, so it must outlive this object.
Graph::~Graph() {
  if (s_->window_open) s_->backend.close();
}

// Reports VGA without looking for the EGA marker file; INITGRAPH may still turn that answer into
// EGA.
void Graph::DETECTGRAPH(int16_t& driver, int16_t& mode) {
  driver = VGA;
  mode = VGAHI;
}

// Driver and mode are also outputs: detection or the marker file can change them, so callers
// should read them back.
void Graph::INITGRAPH(int16_t& driver, int16_t& mode, std::string_view path) {
  State& s = *s_;
  bool ega_display = false;
  if (!path.empty()) {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as having no marker file instead
    // of throwing.
    ega_display = std::filesystem::exists(std::filesystem::path(linux_path(path)) / kEgaModeFile, ec);
  }
  int height = 0;
  if (driver == DETECT) {
    driver = ega_display ? EGA : VGA;
    mode = ega_display ? EGAHI : VGAHI;
  } else if (driver == VGA && ega_display) {
    driver = EGA;
    mode = EGAHI;
  }
  if (driver == EGA && mode == EGAHI) height = 350;
  if (driver == VGA && mode == VGAMED) height = 350;
  if (driver == VGA && mode == VGAHI) height = 480;
  // Tested before the height, which is 0 for an unknown driver too and would report a bad mode
  // instead. Either refusal leaves a running surface as it was.
  if (driver != EGA && driver != VGA) {
    s.result = grNotDetected;
    why_ = "нет такого графического драйвера";
    return;
  }
  if (height == 0) {
    s.result = grInvalidMode;
    why_ = "графический режим не 640 x 350 и не 640 x 480";
    return;
  }
  // A window of the right height that still stands is reused; then only the picture and the
  // drawing state are reset.
  if (s.window_open && (s.fb.height != height || !s.backend.lost_reason().empty())) s.close_surface();
  // Must follow close_surface, which can record a reason that belongs to the old surface.
  s.lost.clear();
  if (!s.window_open) {
    std::string why;
    if (!s.backend.open(640, height, why)) {
      s.ready = false;
      s.result = grInvalidDriver;
      why_ = why.empty() ? "графическое окно не открылось" : why;
      return;
    }
    s.window_open = true;
  }
  why_.clear();
  s.fb.width = 640;
  s.fb.height = height;
  s.fb.pixels.assign(static_cast<size_t>(640) * height, 0);
  s.ready = true;
  s.result = grOk;
  s.colour = 15;
  s.bk = 0;
  s.pen_x = s.pen_y = 0;
  s.port = Rect{0, 0, 639, height - 1};
  s.clip = true;
  s.fill_pattern = SOLIDFILL;
  s.fill_colour = 15;
  // user_font is kept, so a font installed earlier can be selected again without loading it.
  s.font = DEFAULTFONT;
  s.char_size = 1;
  s.changed();
}

// Reading resets the code, so a second call gives grOk; keep the value if it is needed twice.
int16_t Graph::GRAPHRESULT() { return std::exchange(s_->result, grOk); }

void Graph::CLOSEGRAPH() {
  s_->close_surface();
  s_->ready = false;
}

// Once found, the reason is remembered even after the window closes, until INITGRAPH gets as far
// as opening or reusing a window.
bool Graph::display_lost() {
  State& s = *s_;
  if (s.lost.empty() && s.window_open) s.lost = s.backend.lost_reason();
  if (s.lost.empty()) return false;
  why_ = s.lost;
  return true;
}

void Graph::RESTORECRTMODE() {
  // The text screen lives in the terminal all along; leaving graphics means the window goes.
  s_->close_surface();
}

// Before the first INITGRAPH the answers are those of a 640 x 480 screen, 639 and 479.
int Graph::GETMAXX() const { return (s_->fb.width > 0 ? s_->fb.width : 640) - 1; }
int Graph::GETMAXY() const { return (s_->fb.height > 0 ? s_->fb.height : 480) - 1; }

void Graph::SETCOLOR(int c) {
  if (s_->active()) s_->colour = c & 15;
}
int Graph::GETCOLOR() const { return s_->colour; }

void Graph::SETBKCOLOR(int c) {
  if (s_->active()) s_->bk = c & 15;
}
int Graph::GETBKCOLOR() const { return s_->bk; }

void Graph::LINE(int x1, int y1, int x2, int y2) {
  State& s = *s_;
  if (!s.active()) return;
  s.line(x1 + s.port.x1, y1 + s.port.y1, x2 + s.port.x1, y2 + s.port.y1, s.colour);
  s.changed();
}

void Graph::RECTANGLE(int x1, int y1, int x2, int y2) {
  State& s = *s_;
  if (!s.active()) return;
  int ox = s.port.x1, oy = s.port.y1;
  s.line(x1 + ox, y1 + oy, x2 + ox, y1 + oy, s.colour);
  s.line(x2 + ox, y1 + oy, x2 + ox, y2 + oy, s.colour);
  s.line(x2 + ox, y2 + oy, x1 + ox, y2 + oy, s.colour);
  s.line(x1 + ox, y2 + oy, x1 + ox, y1 + oy, s.colour);
  s.changed();
}

void Graph::PUTPIXEL(int x, int y, int c) {
  State& s = *s_;
  if (!s.active()) return;
  s.plot(s.limits(), x + s.port.x1, y + s.port.y1, c & 15);
  s.changed();
}

// Bounded by the screen, not by the viewport or its clip flag; a point outside reads as 0.
int Graph::GETPIXEL(int x, int y) const {
  const State& s = *s_;
  x += s.port.x1;
  y += s.port.y1;
  if (x < 0 || y < 0 || x >= s.fb.width || y >= s.fb.height) return 0;
  return s.fb.at(x, y);
}

void Graph::MOVETO(int x, int y) {
  State& s = *s_;
  if (!s.active()) return;
  s.pen_x = x;
  s.pen_y = y;
}

void Graph::LINETO(int x, int y) {
  State& s = *s_;
  if (!s.active()) return;
  s.line(s.pen_x + s.port.x1, s.pen_y + s.port.y1, x + s.port.x1, y + s.port.y1, s.colour);
  // The pen moves to the target even if the line was clipped away, so a chain of LINETO calls
  // continues correctly.
  s.pen_x = x;
  s.pen_y = y;
  s.changed();
}

int Graph::GETX() const { return s_->pen_x; }
int Graph::GETY() const { return s_->pen_y; }

void Graph::CLEARDEVICE() {
  State& s = *s_;
  if (!s.active()) return;
  // Clears the whole screen whatever the viewport, which stays in force.
  std::fill(s.fb.pixels.begin(), s.fb.pixels.end(), static_cast<uint8_t>(s.bk));
  s.pen_x = s.pen_y = 0;
  s.changed();
}

void Graph::OUTTEXTXY(int x, int y, std::string_view text) {
  State& s = *s_;
  if (!s.active()) return;
  if (s.stroked()) {
    s.text_stroked(x + s.port.x1, y + s.port.y1, text);
  } else {
    s.text_8x8(x + s.port.x1, y + s.port.y1, text);
  }
  // The pen goes to the start of the text, not past its end.
  s.pen_x = x;
  s.pen_y = y;
  s.changed();
}

int Graph::TEXTWIDTH(std::string_view text) const { return s_->text_width(text); }
int Graph::TEXTHEIGHT(std::string_view) const { return s_->text_height(); }

int Graph::INSTALLUSERFONT(std::string_view path) {
  State& s = *s_;
  // The old font is replaced before the check, so a failed load loses it as well. Success only
  // makes the font available; SETTEXTSTYLE selects it.
  s.user_font = load_stroke_font(linux_path(path));
  if (!s.user_font) {
    s.result = grFontNotFound;
    return DEFAULTFONT;
  }
  return USERFONT;
}

void Graph::SETTEXTSTYLE(int font, int direction, int size) {
  State& s = *s_;
  if (!s.active()) return;
  // Only horizontal text is drawn; the programs ask for nothing else.
  (void)direction;
  if (font == USERFONT && !s.user_font) {
    s.result = grFontNotFound;
    font = DEFAULTFONT;
  }
  s.font = font == USERFONT ? USERFONT : DEFAULTFONT;
  s.char_size = std::clamp(size, 0, 10);
}

void Graph::SETFILLSTYLE(int pattern, int colour) {
  State& s = *s_;
  if (!s.active()) return;
  s.fill_pattern = pattern;
  s.fill_colour = colour & 15;
}

void Graph::FLOODFILL(int x, int y, int border) {
  State& s = *s_;
  if (!s.active()) return;
  // Patterns other than the empty one are filled solid.
  int c = s.fill_pattern == EMPTYFILL ? s.bk : s.fill_colour;
  s.flood(x + s.port.x1, y + s.port.y1, border & 15, c);
  s.changed();
}

void Graph::SETVIEWPORT(int x1, int y1, int x2, int y2, bool clip) {
  State& s = *s_;
  if (!s.active()) return;
  // A refused viewport leaves the old one in force. An accepted one does not move the pen, whose
  // numbers then count from the new origin.
  if (x1 < 0 || y1 < 0 || x2 >= s.fb.width || y2 >= s.fb.height || x1 > x2 || y1 > y2) {
    s.result = grError;
    return;
  }
  s.port = Rect{x1, y1, x2, y2};
  s.clip = clip;
}

void Graph::CLEARVIEWPORT() {
  State& s = *s_;
  if (!s.active()) return;
  // Fills the viewport even when clipping is off.
  s.fill_rect(s.port, s.bk);
  s.pen_x = s.pen_y = 0;
  s.changed();
}

// The size of the library's image block for 16 colours: a 4-byte header
// (width and height less one), four bit planes of whole bytes per row, and 2
// bytes of reserve.
unsigned Graph::IMAGESIZE(int x1, int y1, int x2, int y2) const {
  // Corners (0,0) and (9,4) give w = 10 and h = 5: two bytes per row and plane, so 6 + 4 * 2 * 5 =
  // 46. An Image itself stores one byte per pixel, so this is not its memory use.
  unsigned w = static_cast<unsigned>(std::abs(x2 - x1) + 1), h = static_cast<unsigned>(std::abs(y2 - y1) + 1);
  return 6 + 4 * ((w + 7) / 8) * h;
}

void Graph::GETIMAGE(int x1, int y1, int x2, int y2, Image& buffer) const {
  const State& s = *s_;
  if (!s_->active()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  buffer.width = x2 - x1 + 1;
  buffer.height = y2 - y1 + 1;
  // Starting from 0 gives the parts beyond the screen a defined colour. The viewport's clipping
  // does not limit what is read.
  buffer.pixels.assign(static_cast<size_t>(buffer.width) * buffer.height, 0);
  for (int y = 0; y < buffer.height; ++y) {
    for (int x = 0; x < buffer.width; ++x) {
      int dx = x1 + x + s.port.x1, dy = y1 + y + s.port.y1;
      if (dx >= 0 && dy >= 0 && dx < s.fb.width && dy < s.fb.height) {
        buffer.pixels[static_cast<size_t>(y) * buffer.width + x] = s.fb.at(dx, dy);
      }
    }
  }
}

void Graph::PUTIMAGE(int x, int y, const Image& buffer, int op) {
  State& s = *s_;
  if (!s.active()) return;
  assert(buffer.pixels.size() == static_cast<size_t>(buffer.width) * buffer.height &&
         "PUTIMAGE needs an image filled by GETIMAGE");
  Rect lim = s.limits();
  for (int iy = 0; iy < buffer.height; ++iy) {
    for (int ix = 0; ix < buffer.width; ++ix) {
      int dx = x + ix + s.port.x1, dy = y + iy + s.port.y1;
      if (!lim.contains(dx, dy)) continue;
      uint8_t src = buffer.pixels[static_cast<size_t>(iy) * buffer.width + ix];
      uint8_t& dst = s.pixel(dx, dy);
      switch (op) {
        // Putting the same image twice this way restores the picture: 5 ^ 14 = 11, and 11 ^ 14 =
        // 5.
        case XORPUT: dst = (dst ^ src) & 15; break;
        case ORPUT: dst = (dst | src) & 15; break;
        case ANDPUT: dst = dst & src; break;
        // The mask drops the high bits that ~ sets: 5 becomes 10, a valid colour.
        case NOTPUT: dst = ~src & 15; break;
        default: dst = src; break;
      }
    }
  }
  s.changed();
}

// A reference to the live picture, not a copy: later drawing shows through it.
const Framebuffer& Graph::framebuffer() const { return s_->fb; }
bool Graph::initialized() const { return s_->ready; }

}  // namespace qv::platform
