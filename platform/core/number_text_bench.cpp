// The round-trip form against printf's %.21Lg on the numbers of a spectrum
// table: the same values, the same output string cleared and refilled,
// alternating the two call by call; the counter over_printf is the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/number_text.h"

namespace {

// Frequencies k / Ta, amplitudes from 1 down to the noise of a transform,
// and phases, as in qvdat's spectrum of one file.
std::vector<long double> table_values() {
  std::vector<long double> v;
  for (int k = 0; k <= 256; ++k) {
    v.push_back(k / 10.0L);
    v.push_back(std::pow(10.0L, -20.0L * k / 256) * (1 + sinl(k)));
    v.push_back(atan2l(sinl(0.7L * k), cosl(1.3L * k)));
  }
  return v;
}

void BM_RoundTripText(benchmark::State& state) {
  const std::vector<long double> values = table_values();
  std::string fast, slow;
  double fast_seconds = 0, slow_seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    fast.clear();
    for (long double x : values) qv::platform::append_round_trip_text(fast, x);
    const auto t1 = Clock::now();
    slow.clear();
    for (long double x : values) slow += qv::platform::round_trip_text_by_printf(x);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(fast.data());
    benchmark::DoNotOptimize(slow.data());
    fast_seconds += std::chrono::duration<double>(t1 - t0).count();
    slow_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  if (fast != slow) state.SkipWithError("the two forms differ");
  state.counters["ns_a_number"] = 1e9 * fast_seconds / (static_cast<double>(state.iterations()) * static_cast<double>(values.size()));
  state.counters["over_printf"] = fast_seconds / slow_seconds;
}
BENCHMARK(BM_RoundTripText);

}  // namespace

BENCHMARK_MAIN();
