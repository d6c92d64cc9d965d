// The drawing editor's Um conversion (Pascal's Val) on any text.
#include <cmath>

#include "editor/setup.h"
#include "tests/fuzz/fuzz_support.h"

// Converts arbitrary bytes with convert_um and aborts when its code and its result disagree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = qv::fuzz::text_of(data, size);
  long double um = 42;
  const int code = qv::editor::convert_um(text, um);
  // Zero means success, so positions count from 1: three bytes allow codes 0 to 4, empty input 0
  // and 1.
  qv::fuzz::require(code >= 0 && static_cast<size_t>(code) <= size + 1, "the error position lies in the text or just past it");
  if (code != 0) qv::fuzz::require(um == 42, "a failed conversion leaves Um alone");
  if (code == 0) qv::fuzz::require(!std::isnan(um), "a converted Um is a number");
  return 0;
}
