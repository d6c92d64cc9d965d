// The configuration reader TEST on any bytes of config.tps: what it accepts
// names only absolute directories the system can open, and what it refuses
// is said in one line.
#include "tests/fuzz/fuzz_support.h"
#include "workbench/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::workbench::Config config;
  if (!qv::workbench::parse_config(qv::fuzz::text_of(data, size), config)) return 0;
  const std::string problem = qv::workbench::directory_problem(config);
  qv::fuzz::require(problem.find_first_of(std::string("\r\n\x1b\0", 4)) == std::string::npos,
                    "a refusal is one plain line");
  for (const std::string* pat : {&config.PAT1, &config.PAT2, &config.PAT3, &config.PAT4, &config.PAT5}) {
    qv::fuzz::require(pat->find_first_of("\r\n") == std::string::npos, "a directory holds no line break");
    if (!problem.empty()) continue;
    qv::fuzz::require(!pat->empty() && ((*pat)[0] == '/' || (*pat)[0] == '\\'), "a directory is absolute");
    qv::fuzz::require(pat->size() <= qv::workbench::kMaxPath, "a directory fits a path");
    qv::fuzz::require(pat->find('\0') == std::string::npos, "a directory holds no NUL");
  }
  return 0;
}
