// The CRT operations on the cell grid.
#include "platform/text/text_screen.h"

#include <algorithm>

#include "platform/core/cp866.h"

namespace qv::platform {

std::string TextScreen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s += static_cast<char>(at(c, row).ch);
  return s;
}

std::string TextScreen::row_utf8(int row) const {
  std::string s = row_text(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return cp866_to_utf8(s);
}

Crt::Crt(TextScreen& screen) : screen_(screen) {}

void Crt::TEXTMODE(int) {
  x1_ = 1, y1_ = 1, x2_ = TextScreen::kCols, y2_ = TextScreen::kRows;
  attr_ = 0x07;
  CLRSCR();
}

void Crt::TEXTCOLOR(int c) {
  // Turbo Pascal: a colour above 15 is colour mod 16, blinking (Blink = 128 added).
  int blink = c > 15 ? 0x80 : 0;
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (c & 0x0F) | blink);
}

void Crt::TEXTBACKGROUND(int c) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
}

void Crt::WINDOW(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > TextScreen::kCols || y2 > TextScreen::kRows || x1 > x2 || y1 > y2) return;
  x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
  cx_ = x1, cy_ = y1;
}

void Crt::CLRSCR() {
  for (int r = y1_; r <= y2_; ++r)
    for (int c = x1_; c <= x2_; ++c) screen_.at(c, r) = Cell{' ', attr_};
  cx_ = x1_, cy_ = y1_;
}

void Crt::CLREOL() {
  for (int c = cx_; c <= x2_; ++c) screen_.at(c, cy_) = Cell{' ', attr_};
}

void Crt::GOTOXY(int x, int y) {
  int cx = x1_ + x - 1, cy = y1_ + y - 1;
  if (x < 1 || y < 1 || cx > x2_ || cy > y2_) return;
  cx_ = cx, cy_ = cy;
}

void Crt::GOTOXYABS(int x, int y) {
  cx_ = std::clamp(x, 1, TextScreen::kCols);
  cy_ = std::clamp(y, 1, TextScreen::kRows);
}

int Crt::WHEREX() const { return cx_ - x1_ + 1; }
int Crt::WHEREY() const { return cy_ - y1_ + 1; }

void Crt::scroll_up(int x1, int y1, int x2, int y2, uint8_t fill_attr) {
  for (int r = y1; r < y2; ++r)
    for (int c = x1; c <= x2; ++c) screen_.at(c, r) = screen_.at(c, r + 1);
  for (int c = x1; c <= x2; ++c) screen_.at(c, y2) = Cell{' ', fill_attr};
}

// A line feed at the window's bottom row (or below it, after GOTOXYABS)
// scrolls the window and leaves the cursor on its bottom row.
void Crt::line_feed() {
  if (cy_ < y2_) {
    ++cy_;
    return;
  }
  scroll_up(x1_, y1_, x2_, y2_, attr_);
  ++window_scrolls_;
  cy_ = y2_;
}

void Crt::put(uint8_t ch) {
  switch (ch) {
    case '\r': cx_ = x1_; return;
    case '\n': line_feed(); return;
    case '\b':
      if (cx_ > x1_) --cx_;
      return;
    case 7:
      if (on_bell) on_bell();
      return;
    case '\t': {
      // Tab stops every 8 columns counted from the window's left edge; a stop
      // beyond the right edge fills the row and wraps like ordinary text.
      int rel = std::max(cx_ - x1_, 0);
      int stop = std::min(x1_ + (rel / 8 + 1) * 8, x2_ + 1);
      int blanks = std::max(stop - cx_, 1);
      for (int i = 0; i < blanks; ++i) put(' ');
      return;
    }
    default: break;
  }
  // The cursor may stand right of the window after GOTOXYABS: the character
  // goes there and the write then wraps, as the CRT did.
  screen_.at(cx_, cy_) = Cell{ch, attr_};
  ++cx_;
  if (cx_ > x2_) {
    cx_ = x1_;
    line_feed();
  }
}

void Crt::write(std::string_view bytes) {
  for (char c : bytes) put(static_cast<uint8_t>(c));
}

void Crt::writeln(std::string_view bytes) {
  write(bytes);
  put('\r');
  put('\n');
}

void Crt::frame(int x1, int y1, int x2, int y2, std::string_view six, uint8_t frame_attr,
                uint8_t header_attr, std::string_view header) {
  if (six.size() < 6 || x1 < 1 || y1 < 1 || x2 > TextScreen::kCols || y2 > TextScreen::kRows ||
      x2 <= x1 || y2 <= y1)
    return;
  auto set = [&](int c, int r, char ch, uint8_t a) { screen_.at(c, r) = Cell{static_cast<uint8_t>(ch), a}; };
  set(x1, y1, six[0], frame_attr);
  set(x1, y2, six[1], frame_attr);
  set(x2, y1, six[2], frame_attr);
  set(x2, y2, six[3], frame_attr);
  for (int c = x1 + 1; c < x2; ++c) {
    set(c, y1, six[4], frame_attr);
    set(c, y2, six[4], frame_attr);
  }
  for (int r = y1 + 1; r < y2; ++r) {
    set(x1, r, six[5], frame_attr);
    set(x2, r, six[5], frame_attr);
  }
  int inner = x2 - x1 - 1;
  std::string_view h = header.substr(0, static_cast<size_t>(std::max(inner, 0)));
  int start = x1 + 1 + (inner - static_cast<int>(h.size())) / 2;
  for (size_t i = 0; i < h.size(); ++i) set(start + static_cast<int>(i), y1, h[i], header_attr);
}

void Crt::FRAMEWINDOW(int x1, int y1, int x2, int y2, uint8_t frame_attr, uint8_t header_attr,
                      std::string_view header) {
  frame(x1, y1, x2, y2, "\xD5\xD4\xB8\xBE\xCD\xB3", frame_attr, header_attr, header);
}

// The BIOS fills the line that scrolls in with the attribute of the cell the
// cursor stands on.
void Crt::tty_line_feed() {
  if (cy_ < TextScreen::kRows) {
    ++cy_;
    return;
  }
  uint8_t fill = screen_.at(cx_, cy_).attr;
  scroll_up(1, 1, TextScreen::kCols, TextScreen::kRows, fill);
}

void Crt::tty_write(std::string_view bytes) {
  auto put_char = [&](uint8_t ch) {
    screen_.at(cx_, cy_).ch = ch;  // the BIOS teletype keeps the cell's attribute
    if (++cx_ > TextScreen::kCols) {
      cx_ = 1;
      tty_line_feed();
    }
  };
  for (char c : bytes) {
    auto ch = static_cast<uint8_t>(c);
    switch (ch) {
      case '\r': cx_ = 1; break;
      case '\n': tty_line_feed(); break;
      case '\b':
        if (cx_ > 1) --cx_;
        break;
      case 7:
        if (on_bell) on_bell();
        break;
      case '\t': {  // DOS expands a tab to the next multiple of 8 columns
        int stop = std::min(((cx_ - 1) / 8 + 1) * 8 + 1, TextScreen::kCols + 1);
        for (int n = stop - cx_; n > 0; --n) put_char(' ');
        break;
      }
      default: put_char(ch); break;
    }
  }
}

}  // namespace qv::platform
