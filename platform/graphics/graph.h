// The 16-colour graphics screen: our own framebuffer with the drawing
// operations of the Borland graphics library that the programs use, shown in
// a window by a backend (SDL2 for the user, none for tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/mouse.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

// Drivers and modes.
inline constexpr int16_t DETECT = 0;
inline constexpr int16_t EGA = 3;
inline constexpr int16_t VGA = 9;
inline constexpr int16_t EGAHI = 1;  // 640 x 350
inline constexpr int16_t VGAHI = 2;  // 640 x 480
inline constexpr int16_t grOk = 0;
inline constexpr int16_t grNotDetected = -2;
inline constexpr int16_t grInvalidDriver = -4;  // the window could not be opened
inline constexpr int16_t grFontNotFound = -8;
inline constexpr int16_t grInvalidMode = -10;
inline constexpr int16_t grError = -11;        // an impossible viewport
inline constexpr int16_t VGAMED = 1;           // 640 x 350 on the VGA driver

inline constexpr int HORIZDIR = 0;
inline constexpr int USERCHARSIZE = 0;
inline constexpr int EMPTYFILL = 0;
inline constexpr int SOLIDFILL = 1;
inline constexpr int NORMALPUT = 0;
inline constexpr int XORPUT = 1;
inline constexpr int ORPUT = 2;
inline constexpr int ANDPUT = 3;
inline constexpr int NOTPUT = 4;
inline constexpr bool CLIPON = true;
inline constexpr bool CLIPOFF = false;
inline constexpr int DEFAULTFONT = 0;
inline constexpr int USERFONT = 11;  // the number INSTALLUSERFONT gives a stroked font
// The file of the graphics directory whose presence makes the display an EGA
// one: detection, and a request for the VGA driver, then get EGAHI 640 x 350.
inline constexpr std::string_view kEgaModeFile = "mode.ega";

// The pixels: one colour number 0-15 per pixel, row by row.
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A saved rectangle (GETIMAGE / PUTIMAGE).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// A kind of surface that shows the framebuffer (SurfaceChoice picks one at
// INITGRAPH). The SDL window also feeds the keyboard, the mouse and the
// speaker; the null one only remembers what it was shown.
class GraphicsBackend {
 public:
  virtual ~GraphicsBackend() = default;
  // Opens a surface for a width x height picture. False when this kind of
  // surface cannot be had here, with the reason in why: one Russian line
  // (UTF-8) naming what is missing, which the program shows to the user.
  virtual bool open(int width, int height, std::string& why) = 0;
  virtual void close() = 0;
  // The framebuffer has changed; the backend presents it when it next may.
  virtual void changed(const Framebuffer& fb) = 0;
  // The mouse over this surface while it is open; none by default.
  virtual Mouse* mouse() { return nullptr; }
  // Not empty when the surface was lost while open (its display went away):
  // why, one Russian line (UTF-8) for the user. It then shows nothing and
  // feeds no keys, and the program has been asked to close it (display_lost).
  virtual std::string lost_reason() const { return {}; }
  // True when the reason of the last open that failed tells the user more
  // than the reasons of the kinds of surface tried before it (a terminal
  // that would show the pictures but for a multiplexer in the way).
  virtual bool reason_says_more() const { return false; }
};

class Graph {
 public:
  // text: the text screen for the "not initialized" message; exit_program ends
  // the program with a code (tests catch it). INITGRAPH looks for kEgaModeFile
  // in the graphics directory that it is given.
  Graph(GraphicsBackend& backend, Crt& text, std::function<void(int)> exit_program);
  ~Graph();

  // The display present: VGA, VGAHI (an EGA display is known only once
  // INITGRAPH has seen the graphics directory).
  void DETECTGRAPH(int16_t& driver, int16_t& mode);
  // Opens the window with a cleared screen. DETECT picks VGA/VGAHI, or EGA/EGAHI
  // when the directory holds kEgaModeFile; driver and mode receive what is in use.
  void INITGRAPH(int16_t& driver, int16_t& mode, std::string_view path);
  // The result of the last operation that can fail; reading it resets it to grOk.
  int16_t GRAPHRESULT();
  // Why the last INITGRAPH failed (one Russian line, UTF-8), for the message
  // of the calling program.
  const std::string& failure_reason() const { return why_; }
  // True when the surface opened by the last INITGRAPH was lost (its display
  // went away), also after CLOSEGRAPH; failure_reason() then says why.
  bool display_lost();
  void CLOSEGRAPH();
  void RESTORECRTMODE();
  int GETMAXX() const;
  int GETMAXY() const;

  void SETCOLOR(int c);
  int GETCOLOR() const;
  void SETBKCOLOR(int c);
  void LINE(int x1, int y1, int x2, int y2);
  void RECTANGLE(int x1, int y1, int x2, int y2);
  void PUTPIXEL(int x, int y, int c);
  int GETPIXEL(int x, int y) const;
  void MOVETO(int x, int y);
  void LINETO(int x, int y);
  int GETX() const;
  int GETY() const;
  void CLEARDEVICE();
  // Text in code page 866, top left at (x, y); the pen is left at (x, y).
  void OUTTEXTXY(int x, int y, std::string_view text);
  int TEXTWIDTH(std::string_view text) const;
  int TEXTHEIGHT(std::string_view text) const;
  // The stroked font file (path with backslashes); its font number, or the
  // default font's number when it cannot be read.
  int INSTALLUSERFONT(std::string_view path);
  void SETTEXTSTYLE(int font, int direction, int size);
  void SETFILLSTYLE(int pattern, int colour);
  void FLOODFILL(int x, int y, int border);
  void SETVIEWPORT(int x1, int y1, int x2, int y2, bool clip);
  void CLEARVIEWPORT();
  unsigned IMAGESIZE(int x1, int y1, int x2, int y2) const;
  void GETIMAGE(int x1, int y1, int x2, int y2, Image& buffer) const;
  void PUTIMAGE(int x, int y, const Image& buffer, int op);

  // The picture, for tests and screenshots. It keeps its pixels after CLOSEGRAPH.
  const Framebuffer& framebuffer() const;
  // True between a successful INITGRAPH and CLOSEGRAPH.
  bool initialized() const;
  int GETBKCOLOR() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
  std::string why_;
};

}  // namespace qv::platform
