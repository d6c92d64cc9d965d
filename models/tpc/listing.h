// The compile listing of tpc: fpc's messages shortened to what a student needs
// in the error window (kind, line, column, text) and kept free of directory names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::models {

// The line with each path in it cut to its last component: the words and the
// quoted texts that hold a slash ("/w/Errors/signal.inc(3,12)" gives
// "signal.inc(3,12)").
std::string bare_names(std::string_view line);

// The listing line for one line of fpc's output, or nothing when the line is
// not for the student: only errors, fatal errors, warnings and the linker's
// complaints stay, without fpc's closing summaries.
std::optional<std::string> listing_line(std::string_view fpc_line);

// Whether the text holds the word the workbench scans for ("Error", exactly).
bool mentions_error(std::string_view text);

// The listing of a compile that succeeded: every "Error" turned into "error",
// so that a warning naming an identifier such as Errors cannot make the
// workbench see a failure.
void defuse_error_words(std::vector<std::string>& listing);

}  // namespace qv::models
