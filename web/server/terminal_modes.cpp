// Terminal modes from a program's output (see terminal_modes.h).
#include "web/server/terminal_modes.h"

#include <charconv>

namespace qv::web {

namespace {

// Enough for any mode list a program sends; a longer CSI is no mode change.
constexpr size_t kLongestCsi = 64;
// A program that sets modes without end must not grow the table without end.
constexpr size_t kMostModes = 64;

bool screen_mode(int mode) { return mode == 47 || mode == 1047 || mode == 1049; }

}  // namespace

// The state and csi_ outlive the call, so a sequence cut between two pieces goes on at the next
// byte. For ESC [?1049h, '[' empties csi_, "?1049" gathers there, and 'h' passes "1049" to
// private_mode as set.
void TerminalModes::feed(std::string_view bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::kGround:
        if (c == '\x1b') state_ = State::kEscape;
        break;
      case State::kEscape:
        state_ = State::kGround;
        if (c == '[') {
          state_ = State::kCsi;
          csi_.clear();
        } else if (c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X') {
          state_ = State::kString;  // DCS (sixel pictures), OSC, APC, PM, SOS: not modes
        } else if (c == '=') {
          keypad_application_ = true;
        } else if (c == '>') {
          keypad_application_ = false;
        } else if (c == 'c') {
          // ESC c resets the terminal in full, so earlier modes need no replay.
          modes_.clear();
          keypad_application_ = false;
        } else if (c == '\x1b') {
          state_ = State::kEscape;
        }
        break;
      case State::kCsi:
        if (c >= 0x40 && c <= 0x7e) {
          state_ = State::kGround;
          if ((c == 'h' || c == 'l') && !csi_.empty() && csi_[0] == '?') private_mode(csi_.substr(1), c == 'h');
        } else if (c == '\x1b') {
          // An ESC inside a CSI drops it and begins a new sequence.
          state_ = State::kEscape;
        } else if (csi_.size() < kLongestCsi) {
          csi_ += c;
        } else {
          state_ = State::kGround;
        }
        break;
      case State::kString:
        if (c == '\x1b') state_ = State::kStringEscape;
        else if (c == '\x07') state_ = State::kGround;
        break;
      case State::kStringEscape:
        state_ = c == '\\' ? State::kGround : (c == '\x1b' ? State::kStringEscape : State::kString);
        break;
    }
  }
}

void TerminalModes::private_mode(std::string_view params, bool set) {
  while (!params.empty()) {
    const size_t semi = params.find(';');
    const std::string_view one = params.substr(0, semi);
    int mode = 0;
    const auto [end, error] = std::from_chars(one.data(), one.data() + one.size(), mode);
    // A parameter counts if it is a positive number to its last character: "::;25" skips "::" and
    // still takes 25. A full table accepts changes to modes it already holds.
    if (error == std::errc() && end == one.data() + one.size() && mode > 0 &&
        (modes_.size() < kMostModes || modes_.count(mode) != 0))
      modes_[mode] = set;
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
}

std::string TerminalModes::replay() const {
  std::string out;
  auto put = [&out](int mode, bool set) { out += "\x1b[?" + std::to_string(mode) + (set ? "h" : "l"); };
  // The map goes by mode number, not by order of arrival: 1000 set before 1049 is replayed after
  // it. Reset modes are sent too, since a fresh terminal may start with them on, as with the
  // cursor (25).
  for (const auto& [mode, set] : modes_)
    if (screen_mode(mode)) put(mode, set);
  for (const auto& [mode, set] : modes_)
    if (!screen_mode(mode)) put(mode, set);
  if (keypad_application_) out += "\x1b=";
  return out;
}

}  // namespace qv::web
