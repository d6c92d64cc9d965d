// qvdat: a command-line tool for the sample files the workbench writes - show,
// export as CSV, import from CSV, and the spectrum and transforms of the workbench.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::qvdat {

// Exit statuses: 0 done, 2 bad input (the reason is the one line in err).
inline constexpr int kOk = 0;
inline constexpr int kBadInput = 2;

// Where a command's text goes: its tables to standard output, its error lines
// (one a failure) to standard error.
class Output {
 public:
  virtual ~Output() = default;
  // False when the text could not be written (a full disk, a closed pipe).
  virtual bool out(std::string_view text) = 0;
  virtual void err(std::string_view line) = 0;
};

// Where this qvdat is installed, as its main finds it: --model takes the
// package's pass-through program from this program directory alone. Empty
// where it is not known.
struct Installed {
  std::string program_dir;
};

// Runs one qvdat command line (args without the program name). A command
// that reads many files writes each file's table whole once it is made, or
// the file's one error line, and goes on to the next file; one that makes a
// file writes nothing on a failure. The status is kBadInput when anything
// failed.
int run_qvdat(const std::vector<std::string>& args, Output& output, const Installed& installed = {});

// The same with what it writes collected in out and err.
int run_qvdat(const std::vector<std::string>& args, std::string& out, std::string& err,
              const Installed& installed = {});

// The usage text of --help.
std::string usage();

}  // namespace qv::qvdat
