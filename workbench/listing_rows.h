// The compiler listing as the error window shows it: a place in the model
// source is also said as the row of the source window that shows it, since a
// short model starts on the window's second row and its line numbers do not
// match the rows the student counts there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::workbench {

// The listing with " [в окне строка R]" after each "signal.inc(L,C)" or
// "signal.inc(L)" that begins a line, R the window row on which line L
// begins (shown_rows[L - 1]); " [в окне не видна]" for a line that the window
// does not show (in code page 866 where the listing is not UTF-8 throughout,
// as the window then shows it). Every other byte stays as it was.
std::string with_shown_rows(std::string_view listing, const std::vector<int>& shown_rows);

}  // namespace qv::workbench
