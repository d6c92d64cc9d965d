// The line that says why there are no graphics, and the key that ends it.
#include "platform/graphics/graphics_unavailable.h"

#include "platform/core/cp866.h"

namespace qv::platform {

namespace {

constexpr size_t kLineWidth = 78;  // a blank on either side within the 80 columns
constexpr int kRow = TextScreen::kRows;
constexpr int kWhiteOnRed = 15, kRed = 4;

}  // namespace

std::string graphics_unavailable_line(std::string_view reason_utf8) {
  const std::string hint = to_cp866(" - нажмите клавишу");
  std::string text = to_cp866(reason_utf8.empty() ? std::string_view("графика недоступна") : reason_utf8);
  // A reason too long for the row is cut, keeping the key hint that the user needs.
  if (text.size() + hint.size() > kLineWidth) text = text.substr(0, kLineWidth - hint.size() - 3) + "...";
  return text + hint;
}

void say_graphics_unavailable(Crt& crt, Keyboard& keys, std::string_view reason_utf8) {
  const int x1 = crt.win_x1(), y1 = crt.win_y1(), x2 = crt.win_x2(), y2 = crt.win_y2();
  const int col = crt.cursor_col(), row = crt.cursor_row();
  const uint8_t attr = crt.text_attr();
  crt.WINDOW(1, kRow, TextScreen::kCols, kRow);
  crt.TEXTBACKGROUND(kRed);
  crt.TEXTCOLOR(kWhiteOnRed);
  crt.CLRSCR();
  crt.GOTOXY(2, 1);
  crt.write(graphics_unavailable_line(reason_utf8));
  GETKEY(keys);
  crt.WINDOW(x1, y1, x2, y2);
  crt.set_text_attr(attr);
  crt.GOTOXYABS(col, row);
}

}  // namespace qv::platform
