// Filtering fpc's messages into tpc's listing.
#include "models/tpc/listing.h"

#include <algorithm>
#include <cctype>

namespace qv::models {

namespace {

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The last component of a path; a trailing slash does not make it empty.
std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  // A path of nothing but slashes has been trimmed to "/" and is returned as it stands, since
  // cutting after its slash would leave an empty name.
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string shorten(std::string_view piece) {
  return piece.find('/') == std::string_view::npos ? std::string(piece) : last_component(piece);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The message after fpc's position prefix "file(line,col) ", if there is one.
std::string_view message_part(std::string_view line) {
  const auto close = line.find(") ");
  const auto open = line.find('(');
  // The digits-and-commas test and the space test below work together. "signal.inc(3,12) Error: x"
  // yields "Error: x", while "Error: bad value (3) here" stays whole, because the space before its
  // parenthesis shows that it belongs to the message and not to a file name.
  if (close == std::string_view::npos || open == std::string_view::npos || open > close) return line;
  const auto inside = line.substr(open + 1, close - open - 1);
  const bool position = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == ',';
  });
  if (!position || line.substr(0, open).find(' ') != std::string_view::npos) return line;
  return line.substr(close + 2);
}

// fpc's own wrap-up after the real messages: it adds nothing for the student.
bool is_summary(std::string_view message) {
  // The count and the program name vary, so two of these are matched by their start and end only.
  // They begin with kinds that listing_line would otherwise keep.
  return message == "Fatal: Compilation aborted" ||
         (starts_with(message, "Fatal: There were ") && ends_with(message, " compiling module, stopping")) ||
         (starts_with(message, "Error: ") && ends_with(message, " returned an error exitcode"));
}

// A complaint of the linker, such as "ld.bfd: cannot find -lm"; its warnings
// about fpc's link script are noise.
bool is_linker_complaint(std::string_view line) {
  const auto colon = line.find(": ");
  if (colon == std::string_view::npos) return false;
  // Comparing with the bare program name works because listing_line has already cut the
  // directories: "/usr/bin/ld.bfd: ..." arrives as "ld.bfd: ...".
  const auto program = line.substr(0, colon);
  const bool linker = program == "ld" || starts_with(program, "ld.");
  return linker && line.find("warning:") == std::string_view::npos;
}

}  // namespace

std::string bare_names(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      out += c;
      ++i;
    } else if (is_quote(c)) {
      const auto end = line.find(c, i + 1);
      // A quote that never closes makes the rest of the line one piece, so no directory in it
      // survives.
      if (end == std::string_view::npos) {
        out += shorten(line.substr(i));
        break;
      }
      // Quoted text is cut as one piece, blanks included: "/w/my dir/signal.inc" in quotes gives
      // "signal.inc", where unquoted it would split at the blank and leave "my signal.inc".
      out += c;
      out += shorten(line.substr(i + 1, end - i - 1));
      out += c;
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && !is_blank(line[end]) && !is_quote(line[end])) ++end;
      out += shorten(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::optional<std::string> listing_line(std::string_view fpc_line) {
  while (!fpc_line.empty() && (fpc_line.back() == '\r' || fpc_line.back() == '\n')) fpc_line.remove_suffix(1);
  std::string line = bare_names(fpc_line);
  // This is a view into line, so line must stay unchanged until the last test on it is done.
  const std::string_view message = message_part(line);
  if (is_summary(message)) return std::nullopt;
  const bool kept = starts_with(message, "Error:") || starts_with(message, "Fatal:") ||
                    starts_with(message, "Warning:") || is_linker_complaint(line);
  if (!kept) return std::nullopt;
  return line;
}

bool mentions_error(std::string_view text) { return text.find("Error") != std::string_view::npos; }

void defuse_error_words(std::vector<std::string>& listing) {
  for (auto& line : listing) {
    // Only the first letter changes, so the length stays the same and the search can go on one
    // past it. Afterwards mentions_error is false for the line.
    for (auto at = line.find("Error"); at != std::string::npos; at = line.find("Error", at + 1)) line[at] = 'e';
  }
}

}  // namespace qv::models
