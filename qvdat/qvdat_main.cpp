// qvdat's main: the arguments to run_qvdat, its output to standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "qvdat/qvdat.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  int status = qv::qvdat::run_qvdat(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // A full disk or a closed pipe behind standard output is a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("qvdat: cannot write the standard output\n", stderr);
    return qv::qvdat::kBadInput;
  }
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
