// qvdat's files: the CSV read with a bound, the sample file read and checked,
// and the new sample file written to its target as cp writes a file there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal_processing/signal.h"

namespace qv::qvdat {

// A file name as an error line shows it.
std::string shown_name(const std::string& name);

// Nothing, or why qvdat does not take name: a backslash, which the workbench's
// file modules read as a directory separator, would name another file.
std::optional<std::string> refused_name(const std::string& name);

// Reads the whole of name ("-": standard input) into text, at most limit
// bytes: a longer input (an endless device, a file of megabytes) is refused,
// with `too_long` saying what such an input is to hold.
std::optional<std::string> read_bounded(const std::string& name, size_t limit, std::string& text,
                                        std::string_view too_long);

// A sample file as the workbench loads it, after the checks that it is one.
struct LoadedFile {
  sp::Signal s;
  long long records = 0;      // whole 10-byte records in the file
  long long extra_bytes = 0;  // bytes after the last whole record
};

// Reads name as the workbench does, after checking that it is a sample file
// at all: a regular file with records 0 ... 514, Ta a positive time and every
// sample a finite number.
std::optional<std::string> load_checked(const std::string& name, LoadedFile& loaded);

// Writes the sample file of ta, the values and the bounds to target: "-" is
// standard output (the bytes go to out); a regular file, also one behind a
// link, is replaced whole and keeps its permissions, but one the user may not
// write is refused; a character device or a pipe takes the bytes where it is;
// a directory, a dangling link, a block device and a socket are refused.
std::optional<std::string> write_target(const std::string& target, long double ta, const std::vector<long double>& values,
                                        long double max, long double min, std::string& out);

}  // namespace qv::qvdat
