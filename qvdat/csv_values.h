// The values of a CSV text for from-csv, in the forms spreadsheets write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::qvdat {

// Why a CSV text gives no signal: the line it concerns (0: the whole text) and
// the reason, with no more of the input than a short excerpt.
struct CsvError {
  int line = 0;
  std::string what;
};

// The 512 values of text, one a line, as "value" or "t,value", or with ';' (or
// a TAB) between the columns; a value's decimal mark is a point or a comma,
// one of them throughout. A first line that is no data is a header; blank
// lines are skipped; fields may stand in double quotes. A t column must follow
// the grid of ta (ms), t = (i - 1) * ta / 512 within a quarter of a step. A
// line that reads as a pair t,value and as one value with a decimal comma
// alike is refused, as is any value that is not a finite number.
std::optional<CsvError> csv_values(std::string_view text, long double ta, std::vector<long double>& values);

}  // namespace qv::qvdat
