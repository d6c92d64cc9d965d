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

void Crt::scroll_up(int x1, int y1, int x2, int y2) {
  for (int r = y1; r < y2; ++r)
    for (int c = x1; c <= x2; ++c) screen_.at(c, r) = screen_.at(c, r + 1);
  for (int c = x1; c <= x2; ++c) screen_.at(c, y2) = Cell{' ', attr_};
}

void Crt::put(uint8_t ch) {
  switch (ch) {
    case '\r': cx_ = x1_; return;
    case '\n':
      if (cy_ < y2_) ++cy_;
      else scroll_up(x1_, y1_, x2_, y2_);
      return;
    case '\b':
      if (cx_ > x1_) --cx_;
      return;
    case 7:
      if (on_bell) on_bell();
      return;
    case '\t': {
      int next = ((cx_ - x1_) / 8 + 1) * 8 + x1_;
      while (cx_ < next) put(' ');
      return;
    }
    default: break;
  }
  if (cx_ > x2_) {  // the previous write filled the line: wrap first
    cx_ = x1_;
    put('\n');
  }
  screen_.at(cx_, cy_) = Cell{ch, attr_};
  ++cx_;
  if (cx_ > x2_) {
    cx_ = x1_;
    put('\n');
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

void Crt::tty_write(std::string_view bytes) {
  for (char c : bytes) {
    auto ch = static_cast<uint8_t>(c);
    switch (ch) {
      case '\r': cx_ = 1; continue;
      case '\n':
        if (cy_ < TextScreen::kRows) ++cy_;
        else scroll_up(1, 1, TextScreen::kCols, TextScreen::kRows);
        continue;
      case '\b':
        if (cx_ > 1) --cx_;
        continue;
      case 7:
        if (on_bell) on_bell();
        continue;
      default: break;
    }
    if (cx_ > TextScreen::kCols) {
      cx_ = 1;
      if (cy_ < TextScreen::kRows) ++cy_;
      else scroll_up(1, 1, TextScreen::kCols, TextScreen::kRows);
    }
    screen_.at(cx_, cy_).ch = ch;  // the BIOS teletype keeps the cell's attribute
    ++cx_;
  }
}

}  // namespace qv::platform
