// Escaping and cutting outside text for error lines.
#include "qvdat/shown.h"

namespace qv::qvdat {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 character at the start of s, or 0 where s starts
// with no printable character (a C1 control, an overlong form, a surrogate or
// a cut sequence).
size_t utf8_length(std::string_view s) {
  const auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (!continuation(at(i))) return 0;
  }
  if (lead == 0xC2 && at(1) < 0xA0) return 0;  // U+0080 ... U+009F, the C1 controls
  if (lead == 0xE0 && at(1) < 0xA0) return 0;
  if (lead == 0xED && at(1) >= 0xA0) return 0;
  if (lead == 0xF0 && at(1) < 0x90) return 0;
  if (lead == 0xF4 && at(1) >= 0x90) return 0;
  return n;
}

}  // namespace

std::string shown(std::string_view text, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t n = c >= 0x80 ? utf8_length(text.substr(i)) : 0; n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

}  // namespace qv::qvdat
