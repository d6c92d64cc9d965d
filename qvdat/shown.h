// Outside text as it may stand in one of qvdat's error lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::qvdat {

// The text with every control byte and every byte that is not part of a UTF-8
// character written as \xNN, cut after about limit bytes with "...": an error
// line stays one short line whatever the input held (NUL bytes, escape
// sequences, megabytes on one line).
std::string shown(std::string_view text, size_t limit);

}  // namespace qv::qvdat
