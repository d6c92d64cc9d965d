// Telling a mistake in the model from fpc's messages about the frame around it.
#include "models/tpc/frame_messages.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace qv::models {

namespace {

// ---------------------------------------------------------------------------
// Source text

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

struct Place {
  int line = 1, col = 1;  // from 1
};

struct Word {
  std::string text;  // upper case
  Place at;
};

// The lines of Pascal source with every comment ({ }, (* *), //) blanked, so
// that what is left of each line stands where it stood.
std::vector<std::string> code_lines(std::string_view source) {
  std::vector<std::string> lines = lines_of(source);
  enum { code, brace, paren } in = code;
  for (std::string& l : lines) {
    size_t i = 0;
    auto blank = [&](size_t n) {
      for (size_t k = 0; k < n && i < l.size(); ++k) l[i++] = ' ';
    };
    while (i < l.size()) {
      if (in == brace) {
        if (l[i] == '}') in = code;
        blank(1);
      } else if (in == paren) {
        const bool closes = l.compare(i, 2, "*)") == 0;
        if (closes) in = code;
        blank(closes ? 2 : 1);
      } else if (l[i] == '{') {
        in = brace;
        blank(1);
      } else if (l.compare(i, 2, "(*") == 0) {
        in = paren;
        blank(2);
      } else if (l.compare(i, 2, "//") == 0) {
        blank(l.size() - i);
      } else if (l[i] == '\'') {
        const size_t close = l.find('\'', i + 1);
        i = close == std::string::npos ? l.size() : close + 1;
      } else {
        ++i;
      }
    }
  }
  return lines;
}

// The identifiers and keywords of Pascal source, outside comments and
// strings, with where each begins.
std::vector<Word> words_of(std::string_view source) {
  std::vector<Word> words;
  const std::vector<std::string> lines = code_lines(source);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i] == '\'') {
        size_t close = l.find('\'', i + 1);
        i = close == std::string::npos ? l.size() : close;
      } else if (is_word_char(l[i]) && (i == 0 || !is_word_char(l[i - 1]))) {
        size_t end = i;
        while (end < l.size() && is_word_char(l[end])) ++end;
        words.push_back({upper(std::string_view(l).substr(i, end - i)), {static_cast<int>(n) + 1, static_cast<int>(i) + 1}});
        i = end - 1;
      }
    }
  }
  return words;
}

// Where the include ends: after the last character of its last line that
// holds one.
Place end_of(std::string_view source) {
  std::vector<std::string> lines = lines_of(source);
  while (lines.size() > 1 && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
  return {static_cast<int>(lines.size()), static_cast<int>(lines.back().size()) + 1};
}

// The line of the frame's include directive, from 1, or 0.
int include_line(std::string_view frame_source) {
  const std::vector<std::string> lines = lines_of(frame_source);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string u = upper(lines[n]);
    if (u.find("{$I ") != std::string::npos || u.find("{$INCLUDE ") != std::string::npos) return static_cast<int>(n) + 1;
  }
  return 0;
}

// The first line after the directive that holds code: where a model whose
// function lacks its final "end;" makes fpc stumble.
int first_code_line_after(const std::vector<std::string>& frame, int directive) {
  for (size_t n = static_cast<size_t>(directive); n < frame.size(); ++n) {
    const size_t first = frame[n].find_first_not_of(" \t");
    if (first != std::string::npos && frame[n][first] != '{') return static_cast<int>(n) + 1;
  }
  return 0;
}

// The identifier that begins at a place of the frame, upper case.
std::string word_at(const std::vector<std::string>& frame, Place p) {
  if (p.line < 1 || static_cast<size_t>(p.line) > frame.size()) return {};
  const std::string& l = frame[static_cast<size_t>(p.line) - 1];
  size_t i = static_cast<size_t>(std::max(p.col, 1)) - 1, end = i;
  while (end < l.size() && is_word_char(l[end])) ++end;
  return upper(std::string_view(l).substr(std::min(i, l.size()), end - std::min(i, end)));
}

// ---------------------------------------------------------------------------
// Messages

struct Message {
  std::string file;
  Place at;
  std::string kind;  // Error, Fatal, Warning, ...
  std::string text;  // after "Kind: "
};

std::optional<Message> parse(std::string_view line) {
  const size_t open = line.find('('), close = line.find(") ");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  Message m;
  m.file = std::string(line.substr(0, open));
  const std::string inside(line.substr(open + 1, close - open - 1));
  const size_t comma = inside.find(',');
  if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ','; }))
    return std::nullopt;
  m.at.line = std::stoi(inside.substr(0, comma));
  m.at.col = comma == std::string::npos || comma + 1 == inside.size() ? 1 : std::stoi(inside.substr(comma + 1));
  const std::string_view rest = line.substr(close + 2);
  const size_t colon = rest.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  m.kind = std::string(rest.substr(0, colon));
  m.text = std::string(rest.substr(colon + 2));
  return m;
}

std::string quoted(std::string_view text) {
  const size_t open = text.find('"'), close = text.rfind('"');
  return open == std::string_view::npos || close <= open ? std::string() : std::string(text.substr(open + 1, close - open - 1));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string said_at(std::string_view include, Place p, std::string_view sentence) {
  return std::string(include) + "(" + std::to_string(p.line) + "," + std::to_string(p.col) + ") Error: " +
         std::string(sentence);
}

// ---------------------------------------------------------------------------
// A formula without its function

// The longest formula put into the form's line: "begin SIGNALF := " and
// "; end;" around it still fit a row of the error window (58 columns before
// the cursor wraps).
constexpr size_t kFormulaInForm = 35;

// The formula of a model written without its function: the right side of its
// one assignment (":=", or Octave's "="), or the whole text where it assigns
// nothing; blanks run together. Empty when it assigns more than once, or when
// the formula is too long for the form's line.
std::string the_formula(std::string_view include_source) {
  std::string code;
  for (const std::string& l : code_lines(include_source)) code += l + ' ';
  const bool pascal = code.find(":=") != std::string::npos;
  const std::string_view sign = pascal ? ":=" : "=";
  const size_t assign = code.find(sign);
  if (assign != std::string::npos && code.find(sign, assign + sign.size()) != std::string::npos) return {};
  const size_t from = assign == std::string::npos ? 0 : assign + sign.size();
  std::string formula;
  for (char c : code.substr(from, code.find(';', from) - from)) {
    if (c == '\t') c = ' ';
    if (c != ' ' || (!formula.empty() && formula.back() != ' ')) formula += c;
  }
  while (!formula.empty() && formula.back() == ' ') formula.pop_back();
  return formula.size() <= kFormulaInForm ? formula : std::string();
}

// A model that is only a formula (as Octave has it, "SIGNALF := cos(...)"),
// with no function around it, failed to build: one sentence that a model is
// a function, and its form with the student's formula in it, in place of
// fpc's messages, which all follow from the missing function. Nothing when
// the model has a function or procedure, or no code at all (a model left
// empty is said against the frame's call). The three lines fit the three
// rows that the error window shows of a listing.
std::optional<std::vector<std::string>> function_form(const std::vector<std::string>& listing,
                                                      std::string_view include, std::string_view include_source) {
  const std::vector<Word> words = words_of(include_source);
  const bool routine = std::any_of(words.begin(), words.end(), [](const Word& w) {
    return w.text == "FUNCTION" || w.text == "PROCEDURE";
  });
  const bool failed = std::any_of(listing.begin(), listing.end(), [](const std::string& l) {
    return l.find("Error: ") != std::string::npos || l.find("Fatal: ") != std::string::npos;
  });
  if (words.empty() || routine || !failed) return std::nullopt;
  const std::string formula = the_formula(include_source);
  // No place: the sentence is of the whole text, and the row of the source
  // window that the workbench puts after a place would push it out of the
  // error window's three rows.
  return std::vector<std::string>{std::string(include) + " Error: модель - это функция:",
                                  "function SIGNALF(t: extended): extended;",
                                  "begin SIGNALF := " + (formula.empty() ? "<формула от t>" : formula) + "; end;"};
}

struct Frame {
  std::vector<std::string> lines;
  int directive = 0;
  int stumble_line = 0;
};

class Rewriter {
 public:
  Rewriter(const Frame& frame, std::string_view include, std::string_view include_source)
      : frame_(frame),
        include_(include),
        words_(words_of(include_source)),
        include_lines_(lines_of(include_source)),
        frame_names_(names_before(frame)),
        end_(end_of(include_source)) {}

  // The line for a frame error: a sentence against the include, or nothing
  // when an earlier one explains it already or it is a clash of names (noted,
  // and said once for all of them by clash_sentence()).
  std::optional<std::string> rewrite(const Message& m) {
    const bool first = !explained_;
    explained_ = true;
    if (const std::string name = clashing_name(m, frame_.lines); !name.empty()) {
      note_clash(name);
      return std::nullopt;
    }
    if (upper(frame_.lines[static_cast<size_t>(m.at.line) - 1]).find("SIGNALF") != std::string::npos) {
      return said_at(include_, first_routine(),
                     "the model must define function SIGNALF(t: extended): extended");
    }
    // Anything else in the frame follows from the model's text not ending
    // where it should; after another error it is a consequence of that one.
    if (!first) return std::nullopt;
    if (m.at.line == frame_.stumble_line) return said_at(include_, end_, "the model's function has no final \"end;\"");
    return said_at(include_, end_,
                   "the model's text runs on into the frame: close its comments and strings, and end its "
                   "function with \"end;\"");
  }

  // An error that fpc placed in the include: does it say that a name of the
  // model is a name the frame declared before the include (its program name,
  // TA, its constants and system calls)? Such a clash is noted and said by
  // clash_sentence(), and the errors after it on lines that use a clashing
  // name follow from it: both are left out here (true).
  bool absorbs(const Message& m) {
    if (m.kind != "Error" && m.kind != "Fatal") return false;
    if (const std::string name = clashing_name(m, include_lines_); !name.empty() && frame_names_.count(name)) {
      explained_ = true;
      note_clash(name);
      return true;
    }
    return !clashes_.empty() && uses_a_clashing_name(m.at.line);
  }

  // One sentence for every clash of names, at the first use of any of them:
  // fpc gives a line for each, whose fpc texts are too long for the error
  // window (four rows of 59 columns, which show the listing's last rows) to
  // keep the line that says what to do.
  std::optional<std::string> clash_sentence() const {
    if (clashes_.empty()) return std::nullopt;
    std::string names;
    Place at = first_use(clashes_.front());
    for (size_t k = 0; k < clashes_.size(); ++k) {
      if (k > 0) names += k + 1 == clashes_.size() ? " and " : ", ";
      names += "\"" + clashes_[k] + "\"";
      const Place p = first_use(clashes_[k]);
      if (p.line < at.line || (p.line == at.line && p.col < at.col)) at = p;
    }
    return said_at(include_, at,
                   clashes_.size() == 1 ? "the name " + names + " is already used by the frame: rename yours"
                                        : "the names " + names + " are already used by the frame: rename yours");
  }

 private:
  static std::string clashing_name(const Message& m, const std::vector<std::string>& lines) {
    if (starts_with(m.text, "Duplicate identifier ")) return upper(quoted(m.text));
    if (starts_with(m.text, "overloaded functions have the same parameter list") ||
        starts_with(m.text, "Procedure overloading is switched off"))
      return word_at(lines, m.at);
    return {};
  }
  void note_clash(const std::string& name) {
    if (std::find(clashes_.begin(), clashes_.end(), name) == clashes_.end()) clashes_.push_back(name);
  }
  bool uses_a_clashing_name(int line) const {
    for (const Word& w : words_)
      if (w.at.line == line && std::find(clashes_.begin(), clashes_.end(), w.text) != clashes_.end()) return true;
    return false;
  }
  Place first_use(const std::string& name) const {
    for (const Word& w : words_)
      if (w.text == name) return w.at;
    return {};
  }
  Place first_routine() const {
    for (const Word& w : words_)
      if (w.text == "FUNCTION" || w.text == "PROCEDURE") return w.at;
    return {};
  }

  // The words of the frame before its include directive: the names a model
  // cannot declare again (and keywords and types, which it cannot either).
  static std::set<std::string> names_before(const Frame& frame) {
    std::string head;
    for (int n = 0; n < frame.directive - 1; ++n) head += frame.lines[static_cast<size_t>(n)] + "\n";
    std::set<std::string> names;
    for (const Word& w : words_of(head)) names.insert(w.text);
    return names;
  }

  const Frame& frame_;
  std::string include_;
  std::vector<Word> words_;
  std::vector<std::string> include_lines_;
  std::set<std::string> frame_names_;
  std::vector<std::string> clashes_;  // upper case, in the order fpc found them
  Place end_;
  bool explained_ = false;
};

}  // namespace

std::string included_name(std::string_view frame_source) {
  const int n = include_line(frame_source);
  if (n == 0) return {};
  const std::string line = lines_of(frame_source)[static_cast<size_t>(n) - 1];
  const size_t start = line.find(' ', line.find("{$")) + 1, close = line.find('}', start);
  if (close == std::string::npos) return {};
  std::string name = line.substr(start, close - start);
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::vector<std::string> point_into_include(const std::vector<std::string>& listing, std::string_view frame_name,
                                            std::string_view frame_source, std::string_view include_source) {
  Frame frame{lines_of(frame_source), include_line(frame_source), 0};
  const std::string include = included_name(frame_source);
  if (frame.directive == 0 || include.empty()) return listing;
  if (std::optional<std::vector<std::string>> form = function_form(listing, include, include_source)) return *form;
  frame.stumble_line = first_code_line_after(frame.lines, frame.directive);
  Rewriter rewriter(frame, include, include_source);
  std::vector<std::string> out;
  for (const std::string& line : listing) {
    const std::optional<Message> m = parse(line);
    const bool in_frame = m && m->file == frame_name && m->at.line > frame.directive &&
                          static_cast<size_t>(m->at.line) <= frame.lines.size() &&
                          (m->kind == "Error" || m->kind == "Fatal");
    if (!in_frame) {
      if (!(m && m->file == include && rewriter.absorbs(*m))) out.push_back(line);
      continue;
    }
    std::optional<std::string> said = rewriter.rewrite(*m);
    if (said && std::find(out.begin(), out.end(), *said) == out.end()) out.push_back(*said);
  }
  // Last, where the error window shows it.
  if (std::optional<std::string> clash = rewriter.clash_sentence()) out.push_back(*clash);
  return out;
}

}  // namespace qv::models
