// READLN from the CRT: the line is typed at the cursor, in the current window
// and attribute, and ends with Enter, which moves the cursor to the next line.
#include "platform/text/line_input.h"

namespace qv::platform {

namespace {
constexpr size_t kMaxLine = 255;  // a Pascal string
}

std::string READLN(Crt& crt, Keyboard& keys) {
  bool cursor = crt.cursor_visible();
  crt.set_cursor_visible(true);
  std::string line;
  for (;;) {
    uint8_t ch = keys.READKEY();
    if (ch == 0) {  // an extended key: its scan code follows, and both are ignored
      keys.READKEY();
      continue;
    }
    if (ch == kKeyEnter) break;
    if (ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        crt.write("\b \b");
      }
      continue;
    }
    if (ch < 0x20 || line.size() >= kMaxLine) continue;  // other control keys; a full line
    line += static_cast<char>(ch);
    crt.write(std::string_view(line).substr(line.size() - 1));
  }
  crt.writeln();
  crt.set_cursor_visible(cursor);
  return line;
}

}  // namespace qv::platform
