// The terminal modes a program has set, read from what it writes, so that a
// browser that comes to a running session (a reconnect, a second tab) can be
// put into them before the program repaints: the alternate screen, the
// cursor, the mouse reports, the cursor keys' and keypad's application modes.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qv::web {

class TerminalModes {
 public:
  // Reads a piece of the program's output; sequences may be split anywhere.
  void feed(std::string_view bytes);
  // The bytes that bring a fresh terminal into the modes seen so far: the
  // screen modes first, as they change what the others apply to.
  std::string replay() const;

 private:
  void private_mode(std::string_view params, bool set);

  enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
  State state_ = State::kGround;
  std::string csi_;           // the parameters and final byte of a CSI so far
  std::map<int, bool> modes_;  // DEC private mode number: set (h) or reset (l)
  bool keypad_application_ = false;
};

}  // namespace qv::web
