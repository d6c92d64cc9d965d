// The pager of look.
#include "workbench/look/pager.h"

#include <algorithm>

#include "platform/core/cp866.h"
#include "platform/core/file_bytes.h"
#include "workbench/config.h"

namespace qv::workbench::look {

using platform::to_cp866;

namespace {

constexpr uint8_t kBarAttr = 0x30;   // black on cyan
constexpr uint8_t kTextAttr = 0x1F;  // white on blue
constexpr uint8_t kNoteAttr = 0x1E;  // yellow on blue

// A TAB stop every 8 columns, as the text screen has them.
std::string expand_tabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      // The loop adds a blank before it tests, so a TAB that already stands at a stop still moves
      // on by 8. After "ab" the size is 2 and six blanks follow; at the start of a line eight do.
      do out += ' ';
      while (out.size() % 8 != 0);
    } else {
      out += c;
    }
  }
  return out;
}

// Appends the line to rows in pieces of at most width bytes, eating its own copy from the front.
// An empty line still gives one empty row. The width must be at least 1: with 0 the cut could stay
// at 0 and the loop would not end.
void wrap_into(std::vector<std::string>& rows, std::string line, int width) {
  const auto w = static_cast<size_t>(width);
  while (line.size() > w) {
    // The search starts at index w, one past the row's last column, so a blank right after a full
    // row also counts. A blank in the left half is passed over: at width 80 one at index 30 leaves
    // the cut at 80.
    size_t cut = line.rfind(' ', w);
    if (cut == std::string::npos || cut < w / 2) cut = w;
    rows.push_back(line.substr(0, cut));
    line.erase(0, line[cut] == ' ' ? cut + 1 : cut);  // the blank that broke the row goes
  }
  rows.push_back(std::move(line));
}

void put_row(platform::TextScreen& s, int row, std::string_view text, uint8_t attr) {
  // Columns count from 1, the text from 0. The whole row is written, with blanks after the text,
  // so nothing of the previous page remains; text beyond the last column is dropped.
  for (int c = 1; c <= kWidth; ++c) {
    auto i = static_cast<size_t>(c - 1);
    s.at(c, row) = {i < text.size() ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(' '), attr};
  }
}

// top counts from 0 and is shown from 1: top 77 of 100 rows gives "78-100 / 100", and an empty
// text gives "0-0 / 0".
std::string position_text(int top, int rows) {
  int last = std::min(top + kTextRows, rows);
  return std::to_string(rows == 0 ? 0 : top + 1) + "-" + std::to_string(last) + " / " + std::to_string(rows);
}

void draw(platform::TextScreen& s, const std::vector<std::string>& rows, int top) {
  std::string title = to_cp866(" QV-5   Справка");
  std::string where = to_cp866("строки ") + position_text(top, static_cast<int>(rows.size())) + " ";
  title.resize(static_cast<size_t>(kWidth) - where.size(), ' ');
  put_row(s, 1, title + where, kBarAttr);
  for (int r = 0; r < kTextRows; ++r) {
    auto i = static_cast<size_t>(top + r);
    put_row(s, kTextTop + r, i < rows.size() ? std::string_view(rows[i]) : std::string_view(), kTextAttr);
  }
  put_row(s, 25, to_cp866(" ↑ ↓ строка   PgUp PgDn страница   Home End начало, конец   Esc выход"), kBarAttr);
}

int missing_file(platform::Crt& crt, platform::Keyboard& keys, std::string_view path) {
  platform::TextScreen& s = crt.screen();
  put_row(s, 1, to_cp866(" QV-5   Справка"), kBarAttr);
  for (int r = 2; r <= 24; ++r) put_row(s, r, "", kTextAttr);
  put_row(s, 4, to_cp866("  Файл справки не открывается:"), kNoteAttr);
  std::vector<std::string> name;
  wrap_into(name, "  " + platform::text_to_cp866(path), kWidth);
  // A long path takes at most ten rows, 6 to 15, and the rest of it is not shown.
  for (size_t i = 0; i < name.size() && i < 10; ++i) put_row(s, 6 + static_cast<int>(i), name[i], kTextAttr);
  put_row(s, 25, to_cp866(" Нажмите любую клавишу, чтобы вернуться"), kBarAttr);
  platform::GETKEY(keys);
  return 1;
}

}  // namespace

std::optional<std::string> read_help(const std::string& path) {
  std::optional<platform::FileBytes> f = platform::read_regular_file(path, kHelpBound);
  if (!f) return std::nullopt;
  return std::string(platform::whole_lines(*f));
}

std::vector<std::string> layout_text(std::string_view bytes, int width) {
  std::vector<std::string> rows;
  // Decided once for the whole text: a single invalid byte makes every line pass through
  // unconverted.
  const bool utf8 = is_utf8(bytes);
  size_t i = 0;
  while (i < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(i, end - i);
    // The conversion comes before the tabs, because expand_tabs counts bytes, and only in cp866 is
    // a byte one screen column.
    wrap_into(rows, expand_tabs(utf8 ? platform::text_to_cp866(line) : std::string(line)), width);
    i = end;
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i < bytes.size() && bytes[i] == '\n') ++i;  // LF alone, or the LF of CR LF
  }
  return rows;
}

int scroll(int top, int rows, uint8_t key) {
  // The last page stays full: 100 rows give 77. A text of 23 rows or fewer gives 0 and so cannot
  // move.
  const int last_top = std::max(0, rows - kTextRows);
  switch (key) {
    case platform::kKeyUp: --top; break;
    case platform::kKeyDown: ++top; break;
    case 128 + platform::kPgUp: top -= kTextRows; break;
    case 128 + platform::kPgDn: case ' ': top += kTextRows; break;
    case 128 + platform::kHome: top = 0; break;
    case 128 + platform::kEnd: top = last_top; break;
    default: break;
  }
  // The cases above may step outside the text; this brings them back. PgDn from 70 of 100 rows
  // makes 93 and returns 77.
  return std::clamp(top, 0, last_top);
}

int run_pager(platform::Crt& crt, platform::Keyboard& keys, const std::optional<std::string>& text,
              std::string_view path) {
  crt.TEXTMODE(3);
  if (!text) return missing_file(crt, keys, path);
  const std::vector<std::string> rows = layout_text(*text);
  int top = 0;
  for (;;) {
    draw(crt.screen(), rows, top);
    uint8_t key = platform::GETKEY(keys);
    if (key == platform::kKeyEsc || key == platform::kKeyCtrlC) return 0;
    top = scroll(top, static_cast<int>(rows.size()), key);
  }
}

}  // namespace qv::workbench::look
