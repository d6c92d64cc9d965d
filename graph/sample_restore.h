// Reading the samples of signal.dat back into the buffer after the spectrum
// has been computed.
#pragma once

#include <string>

#include "signal_processing/signal.h"

namespace qv::graph {

// The path of the work directory's sample file, PAT5 + "\signal.dat", with
// every backslash turned into a directory separator.
std::string sample_file_path(const std::string& pat5);

// Skips record 0 (the analysis time), reads records 1 ... 512 into the real
// parts of X and sets every imaginary part to 0; 0 then. A file that cannot
// be opened gives its error (2: not found, 3: path not found, 5: access
// denied), one of fewer than 513 records 100 ("Disk read error"); X is then
// left as it was.
int restore_samples(const std::string& path, sp::Signal& s);

}  // namespace qv::graph
