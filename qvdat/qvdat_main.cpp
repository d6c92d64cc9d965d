// qvdat's main: the arguments to run_qvdat, its tables to standard output
// and its error lines to standard error, in the order they come.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qvdat/qvdat.h"

namespace {

class StandardStreams : public qv::qvdat::Output {
 public:
  StandardStreams() { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16); }
  // A full disk or a closed pipe behind standard output is a failure, not a success.
  bool out(std::string_view text) override {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && !std::ferror(stdout);
  }
  void err(std::string_view line) override {
    std::fflush(stdout);  // the tables before it first, where both go to one terminal
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  bool flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }
};

// The directory that holds this program itself, links resolved: /usr/bin/qvdat
// of the package is a link into its program directory.
qv::qvdat::Installed where_installed() {
  std::unique_ptr<char, decltype(&std::free)> self(::realpath("/proc/self/exe", nullptr), &std::free);
  if (!self) return {};
  std::string path = self.get();
  return {path.substr(0, path.find_last_of('/'))};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  StandardStreams streams;
  int status = qv::qvdat::run_qvdat(args, streams, where_installed());
  if (!streams.flushed()) {
    std::fputs("qvdat: cannot write the standard output\n", stderr);
    return qv::qvdat::kBadInput;
  }
  return status;
}
