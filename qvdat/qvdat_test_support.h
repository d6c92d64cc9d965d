// What the qvdat tests share: one command line run in process, and a file's bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvdat/qvdat.h"

namespace qv::qvdat::test_helpers {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline Result qvdat(const std::vector<std::string>& args, const Installed& installed = {}) {
  Result r;
  r.status = run_qvdat(args, r.out, r.err, installed);
  return r;
}

inline std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::qvdat::test_helpers
