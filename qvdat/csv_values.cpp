// from-csv's reader: the lines, their fields, the decimal mark, and the one
// reading of the text that holds, or the line where none holds or two do.
#include "qvdat/csv_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qvdat/shown.h"
#include "signal_processing/signal.h"

namespace qv::qvdat {

namespace {

constexpr size_t kExcerpt = 40;  // bytes of a line that an error line shows

struct Field {
  std::string_view text;  // without the blanks around it and without its quotes
  bool quoted = false;
};

struct Row {
  int line = 0;
  std::string_view text;
  std::vector<Field> fields;
};

CsvError at(const Row& row, const std::string& what) { return {row.line, what}; }
std::string excerpt(std::string_view text) { return "\"" + shown(text, kExcerpt) + "\""; }

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// ---- lines and fields ----

// The non-blank lines with their numbers, without a byte order mark and their
// line ends (LF, CR LF, or CR alone, as old Mac spreadsheets write): a header,
// 512 values and one too many at most, since the text is refused there at the
// latest.
std::vector<Row> rows_of(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Row> rows;
  for (int number = 1; !text.empty() && rows.size() < sp::kSamples + 2; ++number) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    const size_t next = end == std::string_view::npos ? text.size()
                        : text.compare(end, 2, "\r\n") == 0 ? end + 2
                                                             : end + 1;
    text.remove_prefix(next);
    if (!trimmed(line).empty()) rows.push_back({number, line, {}});
  }
  return rows;
}

// Whether sep stands in the line outside double quotes.
bool separates(std::string_view line, char sep) {
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == sep && !quoted) return true;
  }
  return false;
}

// ';' where any line has one, else a TAB where any has one, else ','. The
// first line, which may be a header, decides only when it is the only one.
char separator_of(const std::vector<Row>& rows) {
  const size_t from = rows.size() > 1 ? 1 : 0;
  for (char sep : {';', '\t'}) {
    for (size_t i = from; i < rows.size(); ++i) {
      if (separates(rows[i].text, sep)) return sep;
    }
  }
  return ',';
}

// Splits a line at sep outside quotes; nothing where a quote is not closed or
// text follows a closing quote.
std::optional<std::vector<Field>> fields_of(std::string_view line, char sep) {
  std::vector<Field> fields;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i]) && line[i] != sep) ++i;
    Field f;
    size_t end = i;
    if (i < line.size() && line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      f = {line.substr(i + 1, close - i - 1), true};
      end = close + 1;
      while (end < line.size() && blank(line[end]) && line[end] != sep) ++end;
      if (end < line.size() && line[end] != sep) return std::nullopt;
    } else {
      end = std::min(line.find(sep, i), line.size());
      f = {trimmed(line.substr(i, end - i)), false};
    }
    fields.push_back(f);
    if (end >= line.size()) return fields;
    i = end + 1;
  }
}

// ---- numbers ----

enum class Kind { number, not_finite, not_number };

struct Scanned {
  Kind kind = Kind::not_number;
  char mark = 0;  // the decimal mark it holds: 0, '.' or ','
};

bool word_is(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] | 0x20) != word[i]) return false;
  }
  return true;
}

size_t digits_from(std::string_view s, size_t i) {
  while (i < s.size() && digit(s[i])) ++i;
  return i;
}

// A decimal number with a point or a comma as its mark: [sign] digits [mark
// digits] [e [sign] digits], at least one digit before the exponent. No hex
// forms, no blanks inside, no thousands separators.
Scanned scan(std::string_view s) {
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  const std::string_view rest = s.substr(i);
  if (word_is(rest, "inf") || word_is(rest, "infinity") || word_is(rest, "nan")) return {Kind::not_finite, 0};
  Scanned out;
  const size_t int_end = digits_from(s, i);
  size_t count = int_end - i;
  i = int_end;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    out.mark = s[i];
    const size_t frac_end = digits_from(s, i + 1);
    count += frac_end - i - 1;
    i = frac_end;
  }
  if (count == 0) return {};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') ? i + 2 : i + 1;
    const size_t exp_end = digits_from(s, e);
    if (exp_end == e) return {};
    i = exp_end;
  }
  if (i != s.size()) return {};
  out.kind = Kind::number;
  return out;
}

// The value of a scanned number. qvdat keeps the C locale, whose strtold reads
// a point, whatever the user's locale writes.
long double value_of(std::string_view s) {
  std::string text(s);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return std::strtold(text.c_str(), nullptr);
}

bool looks_numeric(const Field& f) { return scan(f.text).kind != Kind::not_number; }

// ---- readings ----

// The one decimal mark of the text: the first that a number used, and the line
// that used the other one after it is refused.
struct MarkOfText {
  char mark = 0;
  int line = 0;
};

// A number of row's field, checked for the mark the text uses so far.
std::optional<CsvError> number(const Row& row, const Field& f, const char* what, MarkOfText& marks, long double& v) {
  const Scanned s = scan(f.text);
  if (s.kind == Kind::not_finite) return at(row, std::string(what) + " " + excerpt(f.text) + " is not a finite number");
  if (s.kind == Kind::not_number) return at(row, excerpt(row.text) + " is not a number");
  if (s.mark != 0 && marks.mark != 0 && s.mark != marks.mark) {
    return at(row, excerpt(f.text) + " has a decimal " + (s.mark == ',' ? "comma" : "point") + " where line " +
                       std::to_string(marks.line) + " has a decimal " + (marks.mark == ',' ? "comma" : "point"));
  }
  if (s.mark != 0 && marks.mark == 0) marks = {s.mark, row.line};
  v = value_of(f.text);
  if (!std::isfinite(v)) return at(row, std::string(what) + " " + excerpt(f.text) + " is out of range");
  return std::nullopt;
}

// Adds one value, refusing a 513th.
std::optional<CsvError> add(const Row& row, long double v, std::vector<long double>& values) {
  if (values.size() == static_cast<size_t>(sp::kSamples)) return at(row, "more than 512 values");
  values.push_back(v);
  return std::nullopt;
}

std::string number_text(long double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.10Lg", v);
  return text;
}

// t of the row that gives sample i (from 0) lies on the grid of ta.
std::optional<CsvError> on_grid(const Row& row, long double t, size_t i, long double ta) {
  const long double step = ta / sp::kSamples;
  const long double instant = static_cast<long double>(i) * step;
  if (std::fabs(t - instant) <= step / 4) return std::nullopt;
  return at(row, "t = " + number_text(t) + " ms, but sample " + std::to_string(i + 1) + " is at " +
                     number_text(instant) + " ms (Ta = " + number_text(ta) + " ms): the t column must follow the grid "
                     "of Ta, or be left out");
}

// Every row as the same columns: "value", or "t" and "value".
std::optional<CsvError> read_columns(const std::vector<Row>& rows, long double ta, std::vector<long double>& values) {
  const size_t columns = rows.front().fields.size();
  if (columns > 2) return at(rows.front(), excerpt(rows.front().text) + " has " + std::to_string(columns) + " fields; expected a value or t and value");
  MarkOfText marks;
  for (const Row& row : rows) {
    if (row.fields.size() != columns) {
      return at(row, excerpt(row.text) + " has " + std::to_string(row.fields.size()) + " field(s) where line " +
                         std::to_string(rows.front().line) + " has " + std::to_string(columns));
    }
    long double t = 0, v = 0;
    if (columns == 2) {
      if (auto e = number(row, row.fields[0], "t", marks, t)) return e;
      if (auto e = on_grid(row, t, values.size(), ta)) return e;
    }
    if (auto e = number(row, row.fields.back(), "the value", marks, v)) return e;
    if (auto e = add(row, v, values)) return e;
  }
  return std::nullopt;
}

// "3" and "1313" of a line "3,1313": a whole number and digits (with an
// exponent) that join into one value with a decimal comma.
bool joinable(const Row& row) {
  if (row.fields.size() != 2 || row.fields[0].quoted || row.fields[1].quoted) return false;
  const std::string_view whole = row.fields[0].text;
  const std::string_view rest = row.fields[1].text;
  const size_t sign = !whole.empty() && (whole[0] == '+' || whole[0] == '-') ? 1 : 0;
  if (whole.size() == sign || digits_from(whole, sign) != whole.size()) return false;
  return !rest.empty() && digit(rest[0]) && scan(rest).kind == Kind::number && scan(rest).mark == 0;
}

// Whether the text may be one column of values with decimal commas and a
// comma as separator nowhere: every pair joins, no decimal point anywhere.
bool may_be_decimal_commas(const std::vector<Row>& rows) {
  bool any_pair = false;
  for (const Row& row : rows) {
    if (row.fields.size() > 2) return false;
    if (row.fields.size() == 2 && !joinable(row)) return false;
    any_pair = any_pair || row.fields.size() == 2;
    for (const Field& f : row.fields) {
      if (scan(f.text).mark == '.') return false;
    }
  }
  return any_pair;
}

// Whether the whole numbers before the commas grow from line to line, as a
// time or a count does and the whole parts of a signal's values seldom do.
bool first_column_grows(const std::vector<Row>& rows) {
  if (rows.size() < 2) return false;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (!(value_of(rows[i].fields[0].text) > value_of(rows[i - 1].fields[0].text))) return false;
  }
  return true;
}

// One value a line, where the comma of "3,1313" is the decimal mark.
std::optional<CsvError> read_decimal_commas(const std::vector<Row>& rows, std::vector<long double>& values) {
  MarkOfText marks{',', rows.front().line};
  for (const Row& row : rows) {
    long double v = 0;
    if (row.fields.size() == 2) {
      const std::string joined = std::string(row.fields[0].text) + "," + std::string(row.fields[1].text);
      if (auto e = number(row, {joined, true}, "the value", marks, v)) return e;
    } else if (auto e = number(row, row.fields[0], "the value", marks, v)) {
      return e;
    }
    if (auto e = add(row, v, values)) return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CsvError> csv_values(std::string_view text, long double ta, std::vector<long double>& values) {
  values.clear();
  std::vector<Row> rows = rows_of(text);
  const char sep = separator_of(rows);
  for (Row& row : rows) {
    auto fields = fields_of(row.text, sep);
    if (!fields && &row == &rows.front()) continue;  // a header with odd quotes; dropped below
    if (!fields) return at(row, excerpt(row.text) + ": a double quote is not closed, or text follows it");
    row.fields = std::move(*fields);
  }
  if (!rows.empty() && (rows.front().fields.empty() ||
                        !std::all_of(rows.front().fields.begin(), rows.front().fields.end(), looks_numeric))) {
    rows.erase(rows.begin());  // the header
  }
  std::optional<CsvError> error;
  if (rows.empty()) {
    error = CsvError{0, "no values; a signal has exactly 512"};
  } else if (sep == ',' && may_be_decimal_commas(rows)) {
    // "3,1313" lines: one value with a decimal comma, unless every line also
    // reads as a pair t,value on the grid of Ta, or as a first column that
    // grows on every line (a time or a sample count); then the text says neither.
    std::vector<long double> pairs;
    const bool all_pairs = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.fields.size() == 2; });
    if (all_pairs && (!read_columns(rows, ta, pairs) || first_column_grows(rows))) {
      const Row& first = rows.front();
      error = at(first, excerpt(first.text) + " and the lines after it read as t,value and as values with a decimal "
                                              "comma; put ';' between the columns, or the values in double quotes");
    } else {
      error = read_decimal_commas(rows, values);
    }
  } else {
    error = read_columns(rows, ta, values);
  }
  if (!error && values.size() != static_cast<size_t>(sp::kSamples)) {
    error = CsvError{0, std::to_string(values.size()) + " values; a signal has exactly 512"};
  }
  if (error) values.clear();
  return error;
}

}  // namespace qv::qvdat
