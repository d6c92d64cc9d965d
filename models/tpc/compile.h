// Compiling a model frame (signal.pas with the signal.inc beside it) with fpc
// into signal.exe in the same directory, leaving nothing else there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::models {

struct CompileOptions {
  std::string compiler = "fpc";  // a name looked up in PATH, or a path
};

struct CompileOutcome {
  bool ok = false;
  // What tpc prints: fpc's errors and warnings with bare file names. It holds
  // "Error" after every failure and never after a success.
  std::vector<std::string> listing;
};

// Compiles the Pascal program at source_path (a backslash counts as a
// separator) into its base name + ".exe" beside it. The compiler works in a
// scratch directory that is removed afterwards; the program replaces the old
// one only when the compile succeeded.
CompileOutcome compile_model(std::string_view source_path, const CompileOptions& options = {});

// Lets Ctrl+C, SIGTERM and SIGHUP stop the compiler rather than tpc itself,
// so that tpc can still remove its scratch directory. For tpc's main only.
void forward_stop_signals();

}  // namespace qv::models
