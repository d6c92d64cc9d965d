// The cell grid as terminal bytes: only what changed since the last frame, the
// shortest cursor moves, attributes in the colours the terminal has.
#include <array>
#include <string>

#include "platform/core/vga_palette.h"
#include "platform/text/terminal.h"

namespace qv::platform {

namespace {

// The PC order of colours against the terminal's: PC 1 blue is ANSI 4, PC 4 red is ANSI 1.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string rgb(int base, int colour) {
  const uint32_t c = kVgaPalette[static_cast<size_t>(colour)];
  return std::to_string(base) + ";2;" + std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" +
         std::to_string(c & 0xFF);
}

// An attribute as the parts of an SGR sequence, for the colours at hand: on
// 8 colours a bright foreground is bold; without colours a coloured
// background is reverse video (the highlight of a menu) and a bright
// foreground bold.
struct Sgr {
  std::string fg, bg;
  bool bold = false, blink = false, reverse = false;
};

Sgr sgr_of(uint8_t attr, ColourDepth depth) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  Sgr s;
  s.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kDirect:
      s.fg = rgb(38, fg);
      s.bg = rgb(48, bg);
      break;
    case ColourDepth::kSixteen:
      s.fg = std::to_string(fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]);
      s.bg = std::to_string(40 + kAnsiOfPc[bg]);
      break;
    case ColourDepth::kEight:
      s.fg = std::to_string(30 + kAnsiOfPc[fg & 7]);
      s.bg = std::to_string(40 + kAnsiOfPc[bg]);
      s.bold = fg >= 8;
      break;
    case ColourDepth::kNone:
      s.bold = fg >= 8;
      s.reverse = bg != 0;
      break;
  }
  return s;
}

}  // namespace

// Whether writing the unchanged cells from the cursor up to col again is
// shorter than a move of move_bytes: only where they are in the current
// attribute and charset.
bool TerminalRenderer::reprint_is_shorter(const TextScreen& screen, int row, int col, size_t move_bytes) const {
  size_t reprint = 0;
  for (int c = at_col_; c < col; ++c) {
    const Cell& cell = screen.at(c, row);
    const TerminalGlyph& g = caps_.glyphs[cell.ch];
    if (cell.attr != attr_ || g.line_drawing != line_drawing_) return false;
    reprint += g.bytes.size();
    if (reprint > move_bytes) return false;
  }
  return true;
}

// Moves the terminal's cursor: along the row by writing the unchanged cells
// again or by moving right, down a row with CR LF, else by absolute position;
// whichever is shortest.
void TerminalRenderer::move_to(std::string& out, const TextScreen& screen, int col, int row) {
  if (at_row_ == row && at_col_ == col) return;
  const std::string& cup = caps_.cup(col, row - top_ + 1);
  const std::string& absolute = col == 1 && row == top_ && !caps_.home.empty() ? caps_.home : cup;
  const std::string* move = &absolute;
  if (at_row_ == row && at_col_ > 0 && col > at_col_) {
    const std::string& right = caps_.right[static_cast<size_t>(col - at_col_)];
    if (!right.empty() && right.size() < move->size()) move = &right;
    if (reprint_is_shorter(screen, row, col, move->size())) {
      for (int c = at_col_; c < col; ++c) out += caps_.glyphs[screen.at(c, row).ch].bytes;
      move = nullptr;
    }
  } else if (col == 1 && at_row_ > 0 && row == at_row_ + 1 && !caps_.newline.empty()) {
    move = &caps_.newline;
  }
  if (move != nullptr) out += *move;
  at_col_ = col;
  at_row_ = row;
}

// One SGR sequence with only the parts that change: blink, bold, reverse,
// foreground, background. A terminal without colours has no "22" or "27" to
// end bold or reverse alone, so there an ending starts from a reset.
void TerminalRenderer::set_sgr(std::string& out, uint8_t attr) {
  const Sgr want = sgr_of(attr, caps_.colours);
  const bool known = attr_ >= 0;
  const Sgr had = known ? sgr_of(static_cast<uint8_t>(attr_), caps_.colours) : Sgr{};
  const bool ends = known && ((had.bold && !want.bold) || (had.reverse && !want.reverse) ||
                              (had.blink && !want.blink && caps_.colours == ColourDepth::kNone));
  const bool reset = !known || (ends && caps_.colours == ColourDepth::kNone);
  std::string parts;
  auto add = [&](const std::string& p) {
    if (!parts.empty()) parts += ';';
    parts += p;
  };
  if (reset) add("0");
  auto flip = [&](bool was, bool is, const char* on, const char* off) {
    if (reset ? is : was != is) add(is ? on : off);
  };
  flip(had.blink, want.blink, "5", "25");
  flip(had.bold, want.bold, "1", "22");
  flip(had.reverse, want.reverse, "7", "27");
  if (!want.fg.empty() && (reset || had.fg != want.fg)) add(want.fg);
  if (!want.bg.empty() && (reset || had.bg != want.bg)) add(want.bg);
  // Two attributes may look the same here; "ESC [ m" would be a reset.
  if (!parts.empty()) out += "\x1b[" + parts + "m";
}

// The terminal's own strings, for one whose attributes are not the ANSI ones:
// a reset, then every part of the new attribute.
void TerminalRenderer::set_attr_strings(std::string& out, uint8_t attr) {
  const Sgr want = sgr_of(attr, caps_.colours);
  out += caps_.sgr0;
  if (caps_.sgr0_ends_line_drawing) line_drawing_ = false;
  if (want.blink) out += caps_.blink;
  if (want.reverse) out += caps_.reverse;
  if (caps_.colours == ColourDepth::kNone) {
    if (want.bold) out += caps_.bold;
    return;
  }
  out += caps_.fg[attr & 0x0F];
  out += caps_.bg[(attr >> 4) & 0x07];
}

void TerminalRenderer::set_attr(std::string& out, uint8_t attr) {
  if (attr_ == attr) return;
  if (caps_.ansi_sgr) set_sgr(out, attr);
  else set_attr_strings(out, attr);
  attr_ = attr;
}

void TerminalRenderer::put_glyph(std::string& out, uint8_t ch) {
  const TerminalGlyph& g = caps_.glyphs[ch];
  if (g.line_drawing != line_drawing_) {
    out += g.line_drawing ? caps_.smacs : caps_.rmacs;
    line_drawing_ = g.line_drawing;
  }
  out += g.bytes;
}

std::string TerminalRenderer::render(const TextScreen& screen, int cursor_col, int cursor_row,
                                     bool cursor_visible) {
  std::string out;
  bool full = !valid_;
  if (full) {
    out += caps_.sgr0;
    if (line_drawing_ && !caps_.sgr0_ends_line_drawing) out += caps_.rmacs;
    line_drawing_ = false;
    out += caps_.clear;
    at_col_ = caps_.clear_homes ? 1 : 0;
    at_row_ = caps_.clear_homes ? top_ : 0;
    attr_ = -1;
  }
  for (int row = top_; row <= TextScreen::kRows; ++row) {
    for (int col = 1; col <= TextScreen::kCols; ++col) {
      const Cell& cell = screen.at(col, row);
      if (!full && cell == shown_.at(col, row)) continue;
      shown_.at(col, row) = cell;
      if (caps_.skip_last_cell && row == TextScreen::kRows && col == TextScreen::kCols) continue;
      move_to(out, screen, col, row);
      set_attr(out, cell.attr);
      put_glyph(out, cell.ch);
      // After the last column the cursor waits there (or wraps, where the
      // terminal wraps): its column is not known.
      at_col_ = col == TextScreen::kCols ? 0 : col + 1;
    }
  }
  // The cursor in a row the terminal does not show is hidden.
  cursor_visible = cursor_visible && cursor_row >= top_;
  if (cursor_visible) {
    move_to(out, screen, cursor_col, cursor_row);
    if (full || !cursor_shown_) out += caps_.cnorm;
  } else if (full || cursor_shown_) {
    out += caps_.civis;
  }
  cursor_shown_ = cursor_visible;
  valid_ = true;
  return out;
}

}  // namespace qv::platform
