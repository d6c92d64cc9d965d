// The help viewer's pager: a text file laid out in rows of the 80-column
// screen and paged with the arrow keys, PgUp, PgDn, Home and End.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/keyboard.h"
#include "platform/text/text_screen.h"

namespace qv::workbench::look {

inline constexpr int kTextTop = 2;      // the text's first screen row
inline constexpr int kTextRows = 23;    // rows 2 ... 24
inline constexpr int kWidth = platform::TextScreen::kCols;

// What is read of the help text at most: hundreds of times the shipped one.
inline constexpr size_t kHelpBound = 4 << 20;

// The help text at a Linux path: a regular file only (a directory or a link
// to /dev/zero is no text and reads as a file that cannot be opened), up to
// the bound; a longer one gives its first whole lines.
std::optional<std::string> read_help(const std::string& path);

// The file's bytes as screen rows of code page 866: lines end at CR LF, LF or
// CR; a text that is valid UTF-8 throughout shows its characters in cp866,
// any other its bytes as they are (it is cp866 already);
// a TAB advances to the next multiple of 8; a line wider than the screen is
// wrapped at its last blank (or at the edge, when there is none).
std::vector<std::string> layout_text(std::string_view bytes, int width = kWidth);

// The first row on show after a key, for a text of `rows` rows: Up, Down,
// PgUp, PgDn, Home, End (GETKEY codes); other keys keep it.
int scroll(int top, int rows, uint8_t key);

// Shows the text (nullopt: the file could not be read; the path says which)
// until Esc or Ctrl+C, or after the message about a missing file, until any key.
// Returns the program's exit code: 0, or 1 when the file was missing.
int run_pager(platform::Crt& crt, platform::Keyboard& keys, const std::optional<std::string>& text,
              std::string_view path);

}  // namespace qv::workbench::look
