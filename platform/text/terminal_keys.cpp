// Terminal bytes as PC keys: the escape sequences of the common terminals and
// the key strings of terminfo, typed letters in UTF-8 or the locale's 8-bit charset.
#include <array>
#include <functional>

#include "platform/core/cp866.h"
#include "platform/text/terminal.h"

namespace qv::platform {

// ---------------------------------------------------------------------------
// Keys

namespace {

void push_ext(std::deque<uint8_t>& out, uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

// The PC key that a final letter names, in "ESC [ ... letter" and in
// "ESC O letter" (the cursor keys in application mode, F1-F4) alike.
uint8_t letter_scan(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(kF1 + (final - 'P'));
    default: return 0;
  }
}

// The PC key of a CSI sequence "ESC [ n ; m final"; 0 when it is none we know.
uint8_t csi_scan(int n, char final) {
  if (final != '~') return letter_scan(final);
  switch (n) {
    case 1: case 7: return kHome;
    case 4: case 8: return kEnd;
    case 2: return kIns;
    case 3: return kDel;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(kF1 + 5 + n - 17);
    default: return 0;
  }
}

using ReportSink = std::function<void(std::string_view)>;

// decode_escape's answer for a sequence longer than it may keep.
constexpr size_t kTooLong = std::string_view::npos;

// Whether p starts a control string "ESC P ... ESC \" (a terminal's reply,
// such as its name): Esc, P and a parameter byte. Esc and P alone are Alt+P,
// unless a reply is awaited and its rest may follow.
bool starts_control_string(std::string_view p, bool awaited) {
  if (p.size() < 2 || p[1] != 'P') return false;
  return p.size() == 2 ? awaited : p[2] >= 0x20 && p[2] <= 0x3F;
}

// A control string, reported whole once its end has come.
size_t decode_control_string(std::string_view p, const ReportSink& report, size_t longest) {
  const size_t end = p.find("\x1b\\", 2);
  if (end == std::string_view::npos) return p.size() >= longest ? kTooLong : 0;
  if (end + 2 > longest) return kTooLong;
  if (report) report(p.substr(0, end + 2));
  return end + 2;
}

// The lower case of a code page 866 letter, Latin or Cyrillic; other characters as they are.
uint8_t lower_case(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  if (c >= 0x80 && c <= 0x8F) return static_cast<uint8_t>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<uint8_t>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c;
}

// The scan code that a PC gives with Alt for the key that types c (a code page
// 866 character), found by the key's place: the US layout, with the Russian
// one over it for the Cyrillic letters. 0 for a character on no key.
uint8_t alt_scan(uint8_t typed) {
  struct Row {
    std::string_view keys, shifted, russian;  // russian: the same keys' letters, in code page 866
    uint8_t first;                            // the scan code of the row's first key
  };
  static constexpr Row kRows[] = {
      {"qwertyuiop[]", "QWERTYUIOP{}", "\xA9\xE6\xE3\xAA\xA5\xAD\xA3\xE8\xE9\xA7\xE5\xEA", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", "\xE4\xEB\xA2\xA0\xAF\xE0\xAE\xAB\xA4\xA6\xED\xF1", 0x1E},
      {"\\", "|", "", 0x2B},
      {"zxcvbnm,./", "ZXCVBNM<>?", "\xEF\xE7\xE1\xAC\xA8\xE2\xEC\xA1\xEE", 0x2C},
      // Alt with the top row gives codes of its own, 120-131.
      {"1234567890-=", "!@#$%^&*()_+", "", 0x78},
  };
  if (typed == ' ') return 0x39;
  const char c = static_cast<char>(lower_case(typed));
  for (const Row& row : kRows) {
    for (std::string_view keys : {row.keys, row.shifted, row.russian}) {
      if (size_t at = keys.find(c); at != std::string_view::npos) return static_cast<uint8_t>(row.first + at);
    }
  }
  return 0;
}

size_t decode_escape(std::string_view p, std::deque<uint8_t>& out, const ReportSink& report, size_t longest) {
  if (p.size() < 2) return 0;
  if (p[1] == 'O') {
    if (p.size() < 3) return 0;
    if (p[2] == 'M') out.push_back(kKeyEnter);  // Enter of the keypad
    else if (uint8_t scan = letter_scan(p[2])) push_ext(out, scan);
    return 3;
  }
  if (p[1] != '[') {
    out.push_back(kKeyEsc);  // Esc, then a key of its own (Alt+key reads as both)
    return 1;
  }
  if (p.size() < 3) return 0;
  if (p[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A .. E
    if (p.size() < 4) return 0;
    if (p[3] >= 'A' && p[3] <= 'E') push_ext(out, static_cast<uint8_t>(kF1 + (p[3] - 'A')));
    return 4;
  }
  // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte.
  size_t i = 2;
  while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
  if (i == p.size()) return p.size() >= longest ? kTooLong : 0;
  if (i >= longest) return kTooLong;
  if (p[i] < 0x40 || p[i] > 0x7E) return i;  // broken off: drop what came so far
  bool private_marker = p[2] >= 0x3C && p[2] <= 0x3F;  // "<", "=", ">", "?": mouse, reports
  int n = 0;
  for (size_t k = 2; k < i && p[k] >= '0' && p[k] <= '9' && n < 1000; ++k) n = n * 10 + (p[k] - '0');
  uint8_t scan = private_marker ? 0 : csi_scan(n, p[i]);
  if (scan) push_ext(out, scan);
  else if (report) report(p.substr(0, i + 1));
  return i + 1;
}

size_t decode_utf8(std::string_view p, std::deque<uint8_t>& out) {
  auto b0 = static_cast<uint8_t>(p[0]);
  size_t len = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
  if (len == 0) return 1;  // no lead byte: dropped
  for (size_t i = 1; i < len; ++i) {
    if (i >= p.size()) return 0;
    if ((static_cast<uint8_t>(p[i]) & 0xC0) != 0x80) return i;  // cut short: dropped
  }
  char32_t cp = 0;
  if (utf8_decode(p, 0, cp) == len) {
    // Only letters and signs of the upper half: the glyph of a control code
    // (an arrow, a smiley) typed as text must not become that control.
    if (auto byte = cp866_byte(cp); byte && *byte >= 0x80) out.push_back(*byte);
  }
  return len;
}

// A typed byte of an 8-bit charset: its letter in code page 866, if it has one.
size_t decode_8bit(uint8_t b, const std::array<uint8_t, 128>& typed, std::deque<uint8_t>& out) {
  if (uint8_t pc = typed[b - 0x80]) out.push_back(pc);
  return 1;
}

size_t decode_plain(uint8_t b, std::deque<uint8_t>& out) {
  switch (b) {
    case '\r': case '\n': out.push_back(kKeyEnter); break;
    case 127: case 8: out.push_back(8); break;
    case 0: break;  // Ctrl+Space: a 0 would start an extended key
    default: out.push_back(b); break;  // printable ASCII, Tab, Ctrl+C and other controls
  }
  return 1;
}

}  // namespace

TerminalKeyDecoder::TerminalKeyDecoder(const TerminalCaps& caps, const TerminalCharset& charset) : keys_(caps.keys) {
  if (!charset.utf8) typed_ = charset.typed;
}

size_t TerminalKeyDecoder::match_key_string(std::string_view p, std::deque<uint8_t>& out) const {
  const TerminalKey* best = nullptr;
  bool cut_short = false;
  for (const TerminalKey& k : keys_) {
    if (p.substr(0, k.bytes.size()) == k.bytes) {
      if (best == nullptr || k.bytes.size() > best->bytes.size()) best = &k;
    } else if (p.size() < k.bytes.size() && std::string_view(k.bytes).substr(0, p.size()) == p) {
      cut_short = true;
    }
  }
  if (best == nullptr) return cut_short ? std::string_view::npos : 0;
  out.insert(out.end(), best->pc.begin(), best->pc.end());
  return best->bytes.size();
}

// Decodes the key at the start of p; returns the bytes it used, or 0 when the
// sequence there is not complete yet. The terminal's own key strings come
// first; the common sequences of xterm, vt220, rxvt and the Linux console
// stay understood whatever TERM says.
size_t TerminalKeyDecoder::decode_one(std::string_view p, std::deque<uint8_t>& out, bool esc_came_alone) {
  auto b = static_cast<uint8_t>(p[0]);
  if (b == 0x1B) {
    size_t n = match_key_string(p, out);
    if (n == std::string_view::npos) return 0;
    if (n != 0) return n;
    const size_t longest = awaited_ ? kLongestReply : kLongestSequence;
    const bool control_string = starts_control_string(p, awaited_);
    if (control_string) n = decode_control_string(p, on_report, longest);
    else if (!esc_came_alone && (n = decode_alt(p, out)) != std::string_view::npos) return n;
    else n = decode_escape(p, out, on_report, longest);
    if (n != kTooLong) return n;
    // Its rest would otherwise arrive as keys.
    skipping_ = control_string ? Skip::kString : Skip::kControl;
    return std::min(p.size(), longest);
  }
  return decode_typed(p, out);
}

size_t TerminalKeyDecoder::skip_rest(std::string_view p) {
  size_t i = 0;
  if (skipping_ == Skip::kControl) {
    while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
    if (i == p.size()) return i;
    if (p[i] >= 0x40 && p[i] <= 0x7E) ++i;  // its final byte
  } else {
    while (i < p.size() && p[i] != '\x1b') ++i;
    if (i == p.size()) return i;
    if (i + 1 == p.size()) return i == 0 ? std::string_view::npos : i;  // ESC: its end, or the next sequence?
    if (p[i + 1] == '\\') i += 2;
  }
  skipping_ = Skip::kNothing;
  return i;
}

size_t TerminalKeyDecoder::decode_typed(std::string_view p, std::deque<uint8_t>& out) const {
  auto b = static_cast<uint8_t>(p[0]);
  if (b >= 0x80) return typed_ ? decode_8bit(b, *typed_, out) : decode_utf8(p, out);
  return decode_plain(b, out);
}

// st and rxvt-unicode send Alt+X as Esc then X, in one write. A PC gives Alt
// with a key as an extended key of its own, which the menus pass over; taken
// as Esc and X, the Esc would pick the highlighted item.
size_t TerminalKeyDecoder::decode_alt(std::string_view p, std::deque<uint8_t>& out) const {
  if (p.size() < 2 || p[1] == '[' || p[1] == 'O') return std::string_view::npos;
  auto b = static_cast<uint8_t>(p[1]);
  if (b < 0x20 || b == 0x7F) return std::string_view::npos;  // Esc before Esc, Enter, Backspace: two keys
  std::deque<uint8_t> typed;
  size_t n = decode_typed(p.substr(1), typed);
  if (n == 0) return 0;  // the letter has not come whole yet
  if (uint8_t scan = typed.empty() ? 0 : alt_scan(typed.front())) push_ext(out, scan);
  return 1 + n;
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::deque<uint8_t>& out) {
  pending_.append(bytes);
  std::string_view rest = pending_;
  // An Esc that ended the last read stands alone: what follows it now is a
  // key of its own, unless the two make a sequence.
  bool esc_came_alone = esc_ended_read_;
  while (!rest.empty()) {
    if (skipping_ != Skip::kNothing) {
      const size_t n = skip_rest(rest);
      if (n == std::string_view::npos) break;
      rest.remove_prefix(n);
      esc_came_alone = false;
      continue;
    }
    const size_t n = decode_one(rest, out, esc_came_alone);
    if (n == 0) break;
    rest.remove_prefix(n);
    esc_came_alone = false;
  }
  pending_.erase(0, pending_.size() - rest.size());
  esc_ended_read_ = pending_ == "\x1b" && skipping_ == Skip::kNothing;
}

void TerminalKeyDecoder::timeout(std::deque<uint8_t>& out) {
  // A lone Esc waited for bytes that did not come: it was the Esc key (unless
  // it may end a string being dropped). Any other pending start of a
  // sequence is cut off and dropped.
  if (pending_ == "\x1b" && skipping_ == Skip::kNothing) out.push_back(kKeyEsc);
  pending_.clear();
  esc_ended_read_ = false;
  skipping_ = Skip::kNothing;
}

}  // namespace qv::platform
