// The pull-down menu kit: building the boxes, drawing them with their shadows
// and help row, the keys of a choice, and putting back what the boxes covered.
#include "platform/text/menu.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <utility>

namespace qv::platform {

// ---------------------------------------------------------------------------
// The record

namespace {

struct MenuItem {
  std::string text;
  int pos;
  int select_pos;
  int32_t code;
  std::string help;
  int submenu = -1;  // box index
};

struct MenuBox {
  int col, row, help_row;
  Orientation orient;
  std::string frame;
  MenuColors colors;
  std::string header;
  int parent = -1;  // box index
  std::vector<MenuItem> items;  // in order of position
  int hilite = 0;  // index into items
  int last_added = -1;  // the item a following SUBMENU belongs to
};

// Cells of the screen as they were before something was drawn over them.
using SavedCells = std::vector<std::pair<int, Cell>>;  // index into TextScreen::cells

// A box on the screen: where it was drawn (after fitting) and what it covers.
struct ShownBox {
  int box;
  int col, row, width, height;
  SavedCells under;
};

struct HelpRow {
  int row;
  std::array<Cell, TextScreen::kCols> under;
};

}  // namespace

class Menu {
 public:
  std::vector<MenuBox> boxes;
  std::vector<int> building;  // boxes that take items, innermost last
  std::vector<ShownBox> shown;  // boxes on the screen, the top box first
  std::vector<HelpRow> help_rows;  // help rows drawn, with what they held
};

void MenuDeleter::operator()(Menu* m) const { delete m; }

namespace {

// ---------------------------------------------------------------------------
// Drawing

bool on_screen(int col, int row) {
  return col >= 1 && col <= TextScreen::kCols && row >= 1 && row <= TextScreen::kRows;
}

int text_width(const MenuBox& b) {
  int w = static_cast<int>(b.header.size());
  for (const auto& it : b.items) {
    int len = static_cast<int>(it.text.size());
    w = std::max(w, b.orient == VERTICAL ? len : it.pos - 1 + len);
  }
  return std::max(w, 1);
}

int text_height(const MenuBox& b) {
  if (b.orient == HORIZONTAL) return 1;
  int h = 1;
  for (const auto& it : b.items) h = std::max(h, it.pos);
  return h;
}

// Where the box stands: its own corner, moved left and up as far as it must
// to fit on the screen, and above its help row when that lies below it.
ShownBox place(const MenuBox& b, int index) {
  ShownBox s{index, b.col, b.row, text_width(b) + 2, text_height(b) + 2, {}};
  int bottom = b.help_row > b.row && b.help_row <= TextScreen::kRows ? b.help_row - 1 : TextScreen::kRows;
  s.col = std::max(1, std::min(s.col, TextScreen::kCols - s.width + 1));
  s.row = std::max(1, std::min(s.row, bottom - s.height + 1));
  return s;
}

// Remembers a cell before the box or its shadow covers it.
void save(ShownBox& s, const TextScreen& screen, int col, int row) {
  int index = (row - 1) * TextScreen::kCols + (col - 1);
  s.under.emplace_back(index, screen.cells[index]);
}

void put(TextScreen& screen, int col, int row, uint8_t ch, uint8_t attr) {
  if (on_screen(col, row)) screen.at(col, row) = Cell{ch, attr};
}

// The cells of an item: its text padded to the box's widest (vertical), the
// select letter in its own colour unless the item is highlighted.
void draw_item(TextScreen& screen, const MenuBox& b, const ShownBox& s, int index, bool highlighted) {
  const MenuItem& it = b.items[index];
  int inner = s.width - 2;
  int col = b.orient == VERTICAL ? s.col + 1 : s.col + it.pos;
  int row = b.orient == VERTICAL ? s.row + it.pos : s.row + 1;
  int len = b.orient == VERTICAL ? inner : std::max(static_cast<int>(it.text.size()), 1);
  for (int i = 0; i < len; ++i) {
    auto ch = static_cast<uint8_t>(i < static_cast<int>(it.text.size()) ? it.text[i] : ' ');
    uint8_t attr = highlighted ? b.colors.select : i + 1 == it.select_pos ? b.colors.hilite : b.colors.body;
    put(screen, col + i, row, ch, attr);
  }
}

void draw_frame(TextScreen& screen, const MenuBox& b, const ShownBox& s) {
  int x1 = s.col, y1 = s.row, x2 = s.col + s.width - 1, y2 = s.row + s.height - 1;
  auto f = [&](int i) { return static_cast<uint8_t>(b.frame[i]); };
  uint8_t a = b.colors.frame;
  put(screen, x1, y1, f(0), a);
  put(screen, x1, y2, f(1), a);
  put(screen, x2, y1, f(2), a);
  put(screen, x2, y2, f(3), a);
  for (int c = x1 + 1; c < x2; ++c) put(screen, c, y1, f(4), a), put(screen, c, y2, f(4), a);
  for (int r = y1 + 1; r < y2; ++r) put(screen, x1, r, f(5), a), put(screen, x2, r, f(5), a);
  for (int r = y1 + 1; r < y2; ++r)
    for (int c = x1 + 1; c < x2; ++c) put(screen, c, r, ' ', b.colors.body);
  int start = x1 + 1 + (s.width - 2 - static_cast<int>(b.header.size())) / 2;
  for (size_t i = 0; i < b.header.size(); ++i)
    put(screen, start + static_cast<int>(i), y1, static_cast<uint8_t>(b.header[i]), b.colors.header);
}

// The shadow falls two columns to the right and one row below, offset by one
// row and two columns, in the shadow colour over the characters that stay.
template <typename Fn>
void for_each_shadow_cell(const ShownBox& s, Fn fn) {
  int x2 = s.col + s.width - 1, y2 = s.row + s.height - 1;
  for (int r = s.row + 1; r <= y2 + 1; ++r)
    for (int c = x2 + 1; c <= x2 + 2; ++c)
      if (on_screen(c, r)) fn(c, r);
  for (int c = s.col + 2; c <= x2; ++c)
    if (on_screen(c, y2 + 1)) fn(c, y2 + 1);
}

void paint_box(TextScreen& screen, const MenuBox& b, const ShownBox& s) {
  draw_frame(screen, b, s);
  for (int i = 0; i < static_cast<int>(b.items.size()); ++i) draw_item(screen, b, s, i, i == b.hilite);
  for_each_shadow_cell(s, [&](int c, int r) { screen.at(c, r).attr = b.colors.shadow; });
}

// The box and its shadow lie apart, so each cell is saved once.
void draw_box(Menu& m, TextScreen& screen, int index) {
  const MenuBox& b = m.boxes[index];
  ShownBox s = place(b, index);
  for (int r = s.row; r < s.row + s.height; ++r)
    for (int c = s.col; c < s.col + s.width; ++c)
      if (on_screen(c, r)) save(s, screen, c, r);
  for_each_shadow_cell(s, [&](int c, int r) { save(s, screen, c, r); });
  paint_box(screen, b, s);
  m.shown.push_back(std::move(s));
}

// The help text of the highlighted item on the box's help row, the whole row
// in the help colour (blank when the item has none).
void draw_help(Menu& m, TextScreen& screen) {
  const MenuBox& b = m.boxes[m.shown.back().box];
  int row = b.help_row;
  if (row < 1 || row > TextScreen::kRows) return;
  auto known = std::find_if(m.help_rows.begin(), m.help_rows.end(), [&](const HelpRow& h) { return h.row == row; });
  if (known == m.help_rows.end()) {
    HelpRow saved{row, {}};
    for (int c = 1; c <= TextScreen::kCols; ++c) saved.under[c - 1] = screen.at(c, row);
    m.help_rows.push_back(saved);
  }
  const std::string* help = b.items.empty() ? nullptr : &b.items[b.hilite].help;
  for (int c = 1; c <= TextScreen::kCols; ++c) {
    size_t i = static_cast<size_t>(c - 1);
    auto ch = static_cast<uint8_t>(help && i < help->size() ? (*help)[i] : ' ');
    screen.at(c, row) = Cell{ch, b.colors.help};
  }
}

void restore(TextScreen& screen, const SavedCells& under) {
  for (auto it = under.rbegin(); it != under.rend(); ++it) screen.cells[it->first] = it->second;
}

void close_top_box(Menu& m, TextScreen& screen) {
  restore(screen, m.shown.back().under);
  m.shown.pop_back();
}

void open_box(Menu& m, TextScreen& screen, int index) {
  draw_box(m, screen, index);
  draw_help(m, screen);
}

// ---------------------------------------------------------------------------
// Keys

// Upper case of a letter, Latin or Cyrillic in code page 866: а-п are 0xA0-0xAF
// over А-П at 0x80-0x8F, р-я 0xE0-0xEF over Р-Я at 0x90-0x9F, and ё Є Ї Ў
// follow their capitals at 0xF0-0xF7.
uint8_t fold(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<uint8_t>(c - 0x50);
  if (c >= 0xF0 && c <= 0xF7) return static_cast<uint8_t>(c & ~1);
  return c;
}

// The item of a box on the screen whose cells (as draw_item fills them) hold
// the click, or -1.
int item_at(const MenuBox& b, const ShownBox& s, Click c) {
  for (int i = 0; i < static_cast<int>(b.items.size()); ++i) {
    const MenuItem& it = b.items[i];
    const int col = b.orient == VERTICAL ? s.col + 1 : s.col + it.pos;
    const int row = b.orient == VERTICAL ? s.row + it.pos : s.row + 1;
    const int len = b.orient == VERTICAL ? s.width - 2 : std::max(static_cast<int>(it.text.size()), 1);
    if (c.row == row && c.col >= col && c.col < col + len) return i;
  }
  return -1;
}

// The first item from the top of the box whose select letter is c. Where
// several share a letter, the letter always means the same item, wherever the
// highlight stands; the others are reached with the arrows.
int find_select_letter(const MenuBox& b, uint8_t c) {
  int n = static_cast<int>(b.items.size());
  for (int i = 0; i < n; ++i) {
    const MenuItem& it = b.items[i];
    if (it.select_pos >= 1 && it.select_pos <= static_cast<int>(it.text.size()) &&
        fold(static_cast<uint8_t>(it.text[it.select_pos - 1])) == fold(c))
      return i;
  }
  return -1;
}

class Choice {
 public:
  Choice(Menu& m, TextScreen& screen) : m_(m), screen_(screen) {}

  // Runs the keys until a pick or an Esc at the top; returns the code.
  int32_t run(Keyboard& keys, uint8_t& ending_key) {
    for (;;) {
      keys.wait_for_key_or_click();
      if (std::optional<Click> click = keys.take_click()) {
        if (std::optional<int32_t> picked = on_click(*click)) {
          ending_key = kKeyEnter;
          return *picked;
        }
        continue;
      }
      uint8_t ch = keys.READKEY();
      std::optional<int32_t> picked = ch == 0 ? on_extended(keys.READKEY()) : on_char(ch);
      if (picked) {
        ending_key = ch == kKeyEsc ? kKeyEsc : kKeyEnter;
        return *picked;
      }
    }
  }

 private:
  MenuBox& box() { return m_.boxes[m_.shown.back().box]; }
  bool in_submenu() const { return m_.shown.size() > 1; }
  bool parent_is_bar() const {
    return in_submenu() && m_.boxes[m_.shown[m_.shown.size() - 2].box].orient == HORIZONTAL;
  }

  void highlight(int index) {
    MenuBox& b = box();
    if (b.items.empty()) return;
    const ShownBox& s = m_.shown.back();
    draw_item(screen_, b, s, b.hilite, false);
    b.hilite = index;
    draw_item(screen_, b, s, b.hilite, true);
    draw_help(m_, screen_);
  }

  void step(int delta) {
    int n = static_cast<int>(box().items.size());
    if (n > 0) highlight(((box().hilite + delta) % n + n) % n);
  }

  // Enter on the highlighted item: into its submenu, or the pick.
  std::optional<int32_t> enter() {
    MenuBox& b = box();
    if (b.items.empty()) return std::nullopt;
    const MenuItem& it = b.items[b.hilite];
    if (it.submenu < 0) return it.code;
    open_box(m_, screen_, it.submenu);
    return std::nullopt;
  }

  void open_submenu() {
    MenuBox& b = box();
    if (!b.items.empty() && b.items[b.hilite].submenu >= 0) open_box(m_, screen_, b.items[b.hilite].submenu);
  }

  void back_out() {
    close_top_box(m_, screen_);
    draw_help(m_, screen_);
  }

  // Left or Right in a box that drops from a bar: the neighbour's box instead.
  void across_bar(int delta) {
    back_out();
    step(delta);
    open_submenu();
  }

  std::optional<int32_t> on_extended(uint8_t scan) {
    bool vertical = box().orient == VERTICAL;
    switch (scan) {
      case kUp:
        if (vertical) step(-1);
        break;
      case kDown:
        if (vertical) step(+1);
        else return enter();
        break;
      case kHome: highlight(0); break;
      case kEnd: highlight(static_cast<int>(box().items.size()) - 1); break;
      case kLeft:
        if (!vertical) step(-1);
        else if (parent_is_bar()) across_bar(-1);
        else if (in_submenu()) back_out();
        break;
      case kRight:
        if (!vertical) step(+1);
        else if (!box().items.empty() && box().items[box().hilite].submenu >= 0) open_submenu();
        else if (parent_is_bar()) across_bar(+1);
        break;
      default: break;
    }
    return std::nullopt;
  }

  // A click on an item of a box on the screen: the boxes opened from it
  // close, and the item is highlighted and entered. Elsewhere it does nothing.
  std::optional<int32_t> on_click(Click c) {
    for (size_t level = m_.shown.size(); level-- > 0;) {
      const int item = item_at(m_.boxes[m_.shown[level].box], m_.shown[level], c);
      if (item < 0) continue;
      while (m_.shown.size() > level + 1) back_out();
      highlight(item);
      return enter();
    }
    return std::nullopt;
  }

  std::optional<int32_t> on_char(uint8_t ch) {
    if (ch == kKeyEnter) return enter();
    if (ch == kKeyEsc) {
      if (in_submenu()) {
        back_out();
        return std::nullopt;
      }
      if (box().items.empty()) return 0;
      return box().items[box().hilite].code;
    }
    int found = find_select_letter(box(), ch);
    if (found < 0) return std::nullopt;
    highlight(found);
    return enter();
  }

  Menu& m_;
  TextScreen& screen_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The kit's calls

MenuHandle NEWMENU() { return MenuHandle(new Menu); }

void SUBMENU(Menu& m, int col, int row, int help_row, Orientation orient, std::string_view frame,
             const MenuColors& colors, std::string_view header) {
  assert(frame.size() >= 6 && "a menu frame has six characters: four corners, horizontal, vertical");
  MenuBox b{col, row, help_row, orient, std::string(frame.substr(0, 6)), colors, std::string(header), -1, {}, 0};
  if (!m.boxes.empty()) {
    assert(!m.building.empty() && "SUBMENU after the top level was popped: no box to hang it from");
    MenuBox& parent = m.boxes[m.building.back()];
    assert(!parent.items.empty() && "a submenu belongs to an item: add the item before its SUBMENU");
    b.parent = m.building.back();
    MenuItem& owner = parent.items[parent.last_added];
    assert(owner.submenu < 0 && "this item has a submenu already");
    owner.submenu = static_cast<int>(m.boxes.size());
  }
  m.boxes.push_back(std::move(b));
  m.building.push_back(static_cast<int>(m.boxes.size()) - 1);
}

void MENUITEM(Menu& m, std::string_view text, int pos, int select_pos, int32_t code, std::string_view help) {
  assert(!m.building.empty() && "MENUITEM needs a box: call SUBMENU first");
  MenuBox& b = m.boxes[m.building.back()];
  assert(pos >= 1 && "menu item positions count from 1");
  auto at = std::find_if(b.items.begin(), b.items.end(), [&](const MenuItem& it) { return it.pos >= pos; });
  assert((at == b.items.end() || at->pos != pos) && "two menu items at one position of a box");
  at = b.items.insert(at, MenuItem{std::string(text), pos, select_pos, code, std::string(help)});
  b.last_added = static_cast<int>(at - b.items.begin());
}

void POPSUBLEVEL(Menu& m) {
  assert(m.building.size() > 1 && "POPSUBLEVEL without an open submenu");
  m.building.pop_back();
}

void RESETMENU(Menu& m) {
  for (auto& b : m.boxes) b.hilite = 0;
}

int32_t MENUCHOICE(Menu& m, Crt& crt, Keyboard& keys, uint8_t& ending_key) {
  assert(!m.boxes.empty() && "MENUCHOICE needs a menu with a box: call SUBMENU first");
  TextScreen& screen = crt.screen();
  // Shown again as it was: the submenus open at the last pick close, and the
  // top box is painted afresh over what it covers.
  while (m.shown.size() > 1) close_top_box(m, screen);
  if (m.shown.empty()) {
    open_box(m, screen, 0);
  } else {
    paint_box(screen, m.boxes[0], m.shown.front());
    draw_help(m, screen);
  }
  bool cursor = crt.cursor_visible();
  crt.set_cursor_visible(false);
  // Clicks choose items while the menu waits, and only then: whatever the
  // choice starts (the editor, the help viewer) gets a terminal without them.
  keys.report_clicks(true);
  int32_t code = Choice(m, screen).run(keys, ending_key);
  keys.report_clicks(false);
  crt.set_cursor_visible(cursor);
  return code;
}

void ERASEMENU(Menu& m, Crt& crt, bool reset) {
  TextScreen& screen = crt.screen();
  for (auto it = m.help_rows.rbegin(); it != m.help_rows.rend(); ++it)
    for (int c = 1; c <= TextScreen::kCols; ++c) screen.at(c, it->row) = it->under[c - 1];
  m.help_rows.clear();
  while (!m.shown.empty()) close_top_box(m, screen);
  if (reset) RESETMENU(m);
}

void show_on_help_row(Crt& crt, std::string_view text) {
  for (int col = 1; col <= TextScreen::kCols; ++col) {
    const size_t i = static_cast<size_t>(col - 1);
    crt.screen().at(col, TextScreen::kRows) = Cell{static_cast<uint8_t>(i < text.size() ? text[i] : ' '), kMenuColors.help};
  }
}

}  // namespace qv::platform
