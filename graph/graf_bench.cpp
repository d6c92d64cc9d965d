// What the graph window costs in CPU, on the framebuffer without a window:
// from the Graph command to the time plot standing with its question (budget
// 15 ms), and from the answer Y to the spectrum drawn (budget 10 ms).
#include <benchmark/benchmark.h>

#include "graph/graf_test_bench.h"

namespace qv::graph {
namespace {

std::vector<long double> test_signal() {
  return testing::samples([](long double t) {
    return 0.5L + testing::cosine(3, t) + 0.25L * testing::cosine(40, t, 1) + 0.1L * testing::cosine(200, t);
  });
}

void BM_GraphKeyToTimePlot(benchmark::State& state) {
  testing::Bench b;
  b.signal(test_signal(), 10);
  for (auto _ : state) {
    // Timed up to the moment the window first waits for a key.
    b.keys.then([&state] { state.PauseTiming(); }).text("N");
    b.run();
    state.ResumeTiming();
  }
  state.counters["budget_ms"] = 15;
}
BENCHMARK(BM_GraphKeyToTimePlot)->Unit(benchmark::kMillisecond);

void BM_YToSpectrum(benchmark::State& state) {
  testing::Bench b;
  b.signal(test_signal(), 10);
  for (auto _ : state) {
    state.PauseTiming();
    // Timed from the Y to the measuring loop's first wait for a key (the
    // upper-frequency menu's Enter is typed at once).
    b.keys.then([&state] { state.ResumeTiming(); }).text("Y").ch(13);
    b.keys.then([&state] { state.PauseTiming(); }).ch(13).ch(13);
    b.run();
    state.ResumeTiming();
  }
  state.counters["budget_ms"] = 10;
}
BENCHMARK(BM_YToSpectrum)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv::graph

BENCHMARK_MAIN();
