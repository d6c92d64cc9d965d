// The PC's 80 x 25 colour text screen as a grid of cells, and the CRT
// operations of the programs on it (window, cursor, colours, writes, frames).
// Tests read the grid; the terminal shows it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv::platform {

// One character cell: a code page 866 byte and its attribute
// (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct TextScreen {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  std::array<Cell, kCols * kRows> cells{};
  // Column and row from 1, as the programs count them.
  Cell& at(int col, int row) { return cells[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int col, int row) const { return cells[(row - 1) * kCols + (col - 1)]; }
  // The characters of one row (cp866 bytes), for tests.
  std::string row_text(int row) const;
  // The same as UTF-8, trailing blanks removed, for tests and messages.
  std::string row_utf8(int row) const;
};

// Turbo Pascal's CRT unit over a TextScreen.
class Crt {
 public:
  explicit Crt(TextScreen& screen);

  TextScreen& screen() { return screen_; }

  // Mode 3 (80 x 25 colour): the window becomes the whole screen, the screen
  // is cleared in the current attribute, the cursor goes home.
  void TEXTMODE(int mode);
  // Above 15: colour c mod 16, blinking.
  void TEXTCOLOR(int c);
  // Shown as c mod 8.
  void TEXTBACKGROUND(int c);
  uint8_t text_attr() const { return attr_; }
  void set_text_attr(uint8_t attr) { attr_ = attr; }

  // Screen coordinates from 1; an impossible window is ignored.
  void WINDOW(int x1, int y1, int x2, int y2);
  void CLRSCR();
  void CLREOL();
  // Within the current window, from 1.
  void GOTOXY(int x, int y);
  // On the screen, whatever the window.
  void GOTOXYABS(int x, int y);
  int WHEREX() const;
  int WHEREY() const;
  // The cursor on the screen (from 1), whatever the window.
  int cursor_col() const { return cx_; }
  int cursor_row() const { return cy_; }
  // The PC shows a blinking cursor in text mode unless a program hides it
  // (the menus do while they wait for a choice).
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

  // Writes code page 866 bytes at the cursor in the current window with the
  // current attribute: CR to column 1, LF one row down (scrolling the window at
  // its bottom), BS one column left, BEL rings, TAB to the next multiple of 8
  // from the window's left edge; a write into the last column wraps at once
  // (at the bottom row the window scrolls), as the CRT does.
  void write(std::string_view bytes);
  void writeln(std::string_view bytes = {});
  // How many times write() has scrolled a window up so far, so that a caller
  // can follow where a row it wrote ends up.
  int window_scrolls() const { return window_scrolls_; }

  // A single-line frame "╒╘╕╛═│" around (x1,y1)-(x2,y2) in frame_attr with the
  // header centred in its top line in header_attr; window and interior untouched.
  void FRAMEWINDOW(int x1, int y1, int x2, int y2, uint8_t frame_attr, uint8_t header_attr,
                   std::string_view header);
  // The same with a frame of six characters of one's own (corners upper left,
  // lower left, upper right, lower right, then horizontal, vertical).
  void frame(int x1, int y1, int x2, int y2, std::string_view six_chars, uint8_t frame_attr,
             uint8_t header_attr, std::string_view header);

  // A child's output as the PC's BIOS teletype wrote it: at the screen cursor,
  // across the whole screen's width, wrapping at once after column 80 and
  // scrolling the whole screen at the bottom, keeping the attributes of the
  // cells it writes (the row scrolled in takes the cursor cell's). A TAB goes
  // to the next multiple of 8, as DOS expanded it.
  void tty_write(std::string_view bytes);

  // Called for BEL (the terminal rings its bell).
  std::function<void()> on_bell;

  // Window corners (screen coordinates from 1), for the programs that save them.
  int win_x1() const { return x1_; }
  int win_y1() const { return y1_; }
  int win_x2() const { return x2_; }
  int win_y2() const { return y2_; }

 private:
  void scroll_up(int x1, int y1, int x2, int y2, uint8_t fill_attr);
  void put(uint8_t ch);
  void line_feed();
  void tty_line_feed();

  TextScreen& screen_;
  uint8_t attr_ = 0x07;
  int x1_ = 1, y1_ = 1, x2_ = TextScreen::kCols, y2_ = TextScreen::kRows;
  int cx_ = 1, cy_ = 1;  // cursor on the screen, always a cell of it
  bool cursor_visible_ = true;
  int window_scrolls_ = 0;
};

}  // namespace qv::platform
