// The number forms on any 10-byte extended value, including the encodings the
// x87 calls invalid (unnormals, pseudo-infinities), with any width and
// decimals; the round-trip form is printf's, digit for digit.
#include <cstring>

#include "platform/core/number_text.h"
#include "signal_processing/signal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  const long double x = qv::sp::decode_extended(data);
  const int width = static_cast<int8_t>(data[10]);  // negative widths too
  const int decimals = data[11] % 64;
  const std::string fixed = qv::platform::fixed_text(x, width, decimals);
  qv::fuzz::require(static_cast<int>(fixed.size()) >= width, "the fixed form fills its width");
  const std::string exponent = qv::platform::exponent_text(x, width);
  qv::fuzz::require(static_cast<int>(exponent.size()) >= width, "the exponent form fills its width");
  qv::fuzz::require(qv::platform::readout_text(x).size() >= 10, "the readout fills ten places");
  qv::fuzz::require(qv::platform::round_trip_text(x) == qv::platform::round_trip_text_by_printf(x),
                    "the round-trip form writes printf's digits");
  long long n = 0;
  std::memcpy(&n, data + 2, sizeof n);
  qv::platform::int_text(n, data[12] % 40);
  return 0;
}
