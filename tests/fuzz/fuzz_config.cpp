// The configuration reader TEST on any bytes of config.tps.
#include "tests/fuzz/fuzz_support.h"
#include "workbench/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::workbench::Config config;
  if (qv::workbench::parse_config(qv::fuzz::text_of(data, size), config)) {
    for (const std::string* pat : {&config.PAT1, &config.PAT2, &config.PAT3, &config.PAT4, &config.PAT5}) {
      qv::fuzz::require(pat->size() <= qv::workbench::kMaxString, "a directory is a Pascal string");
      qv::fuzz::require(pat->find_first_of("\r\n") == std::string::npos, "a directory holds no line break");
    }
  }
  return 0;
}
