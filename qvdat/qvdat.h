// qvdat: a command-line tool for the sample files the workbench writes - show,
// export as CSV, import from CSV, and the spectrum and transforms of the workbench.
#pragma once

#include <string>
#include <vector>

namespace qv::qvdat {

// Exit statuses: 0 done, 2 bad input (the reason is the one line in err).
inline constexpr int kOk = 0;
inline constexpr int kBadInput = 2;

// Runs one qvdat command line (args without the program name). What it prints
// is collected in out, so a command that fails halfway prints nothing; err gets
// one line on failure.
int run_qvdat(const std::vector<std::string>& args, std::string& out, std::string& err);

// The usage text of --help.
std::string usage();

}  // namespace qv::qvdat
