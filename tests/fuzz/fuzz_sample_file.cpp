// The sample file reader and loader on any bytes of signal.dat.
#include <algorithm>

#include "signal_processing/signal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qv::fuzz::as_file(data, size, "signal.dat");
  qv::sp::Signal s;
  for (auto& x : s.X) x = {1, 1};
  const int records = qv::sp::load_sample_file(path, s);
  qv::fuzz::require(records == static_cast<int>(std::min<size_t>(size / 10, 515)),
                    "the loader reads every whole record up to 514");
  for (const auto& x : s.X) qv::fuzz::require(x[1] == 0, "every imaginary part is cleared");
  // The graph window's read: Ta and the samples, or the disk read error.
  const qv::sp::SampleRecords r = qv::sp::read_sample_records(path, 513);
  qv::fuzz::require(r.count == static_cast<int>(std::min<size_t>(size / 10, 513)), "the reload stops at record 512");
  qv::fuzz::require((r.error == qv::sp::kDiskReadError) == (size < 5130), "a file without every sample is error 100");
  return 0;
}
