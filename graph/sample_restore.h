// Reading the samples of signal.dat back into the buffer after the spectrum
// transform has overwritten it.
#pragma once

#include <optional>
#include <string>

#include "signal_processing/signal.h"

namespace qv::graph {

// A run-time error of the restore: the operating system's error code and the
// line of the run-time error stop ("Runtime error 2: ...").
struct RuntimeError {
  int code = 0;
  std::string line;
};

// The path of the work directory's sample file, PAT5 + "\signal.dat", with
// every backslash turned into a directory separator.
std::string sample_file_path(const std::string& pat5);

// Skips record 0 (the analysis time), reads records 1 ... 512 into the real
// parts of X and sets every imaginary part to 0. A file that cannot be opened
// gives its error (2: not found, 3: path not found, 5: access denied); one of
// fewer than 513 records gives 100, "Disk read error". On an error X is left
// as it was.
std::optional<RuntimeError> restore_samples(const std::string& path, sp::Signal& s);

}  // namespace qv::graph
