// The graph window's read-back of signal.dat, through the sample module's reader.
#include "graph/sample_restore.h"

#include "platform/core/dos_path.h"

namespace qv::graph {

std::string sample_file_path(const std::string& pat5) {
  return platform::linux_path(pat5 + "\\signal.dat");
}

int restore_samples(const std::string& path, sp::Signal& s) {
  // Ta and the samples: record 0 is read and discarded, as the window reads it.
  const sp::SampleRecords r = sp::read_sample_records(path, 1 + sp::kSamples);
  if (r.error != 0) return r.error;
  for (int i = 0; i < sp::kSamples; ++i) {
    s.X[i][0] = r.value[i + 1];
    s.X[i][1] = 0;
  }
  return 0;
}

}  // namespace qv::graph
