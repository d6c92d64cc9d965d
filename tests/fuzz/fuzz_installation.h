// What the fuzz targets of the command lines share: an installation directory
// of a real or an extreme length, with blanks and the characters the
// interpreter reads specially, and the check that a parsed word names a file
// of that installation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "workbench/config.h"

namespace qv::fuzz {

// The directory: "/" and the given bytes (without the line ends and NUL that
// no configuration line holds), then padded with directories of 50 letters
// to the length `shape` picks: one a student's home gives, or 200, 255, 256,
// 1000 and 4000 characters.
inline std::string installation_dir(uint8_t shape, std::string_view bytes) {
  constexpr std::array<size_t, 8> kLengths = {0, 24, 60, 200, 255, 256, 1000, 4000};
  std::string dir = "/";
  for (char c : bytes) {
    if (c != '\r' && c != '\n' && c != '\0') dir += c;
  }
  const size_t length = kLengths[shape % kLengths.size()];
  while (dir.size() < length) dir += "/" + std::string(std::min<size_t>(50, length - dir.size()), 'q');
  return dir;
}

inline workbench::Config installation(const std::string& dir) {
  workbench::Config c;
  c.PAT1 = dir + "/prog";
  c.PAT2 = dir + "/models";
  c.PAT3 = dir + "/tp";
  c.PAT4 = dir + "/bgi";
  c.PAT5 = dir + "/work";
  return c;
}

// The path as the interpreter reads it: every backslash a slash.
inline std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A word of a parsed line is exactly the file `relative` of the installation.
inline void require_file(const std::string& word, const std::string& dir, std::string_view relative,
                         const char* what) {
  require(word == slashed(dir) + "/" + std::string(relative), what);
}

}  // namespace qv::fuzz
