// The source window's rows put beside the compiler's line numbers.
#include "workbench/listing_rows.h"

#include <cctype>

#include "platform/core/cp866.h"
#include "workbench/config.h"

namespace qv::workbench {

namespace {

constexpr std::string_view kInclude = "signal.inc(";

// The line number of a place "signal.inc(L,C)" or "signal.inc(L)" at the
// start of text, and where it ends; 0 when text starts with none.
int place_at(std::string_view text, size_t& end) {
  if (text.substr(0, kInclude.size()) != kInclude) return 0;
  size_t i = kInclude.size();
  long line = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && line < 1000000)
    line = line * 10 + (text[i++] - '0');
  if (i == kInclude.size()) return 0;
  if (i < text.size() && text[i] == ',') {
    const size_t column = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == column) return 0;
  }
  if (i >= text.size() || text[i] != ')') return 0;
  end = i + 1;
  return static_cast<int>(line);
}

std::string row_note(int line, const std::vector<int>& shown_rows) {
  const bool shown = line >= 1 && static_cast<size_t>(line) <= shown_rows.size() && shown_rows[line - 1] > 0;
  return shown ? " [в окне строка " + std::to_string(shown_rows[line - 1]) + "]" : " [в окне не видна]";
}

}  // namespace

std::string with_shown_rows(std::string_view listing, const std::vector<int>& shown_rows) {
  // The window shows a listing that is not UTF-8 throughout as code page 866.
  const bool utf8 = is_utf8(listing);
  std::string out;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find_first_of("\r\n", at);
    end = end == std::string_view::npos ? listing.size() : end;
    const std::string_view line = listing.substr(at, end - at);
    size_t place_end = 0;
    const int number = place_at(line, place_end);
    out += line.substr(0, place_end);
    if (number > 0) out += utf8 ? row_note(number, shown_rows) : platform::to_cp866(row_note(number, shown_rows));
    out += line.substr(place_end);
    while (end < listing.size() && (listing[end] == '\r' || listing[end] == '\n')) out += listing[end++];
    at = end;
  }
  return out;
}

}  // namespace qv::workbench
