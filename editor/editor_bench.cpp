// Costs of the drawing editor on a virtual clock: one whole drawing with the
// mouse in automatic time (511 steps to the right end, budget 50 ms of CPU),
// and one drawing of the canvas (budget 2 ms).
#include <benchmark/benchmark.h>

#include "editor/canvas.h"
#include "editor/test_harness.h"

namespace qv::editor {
namespace {

void BM_AutomaticDrawing(benchmark::State& state) {
  testing::Harness h;
  Editor ed;
  start_graphics(h.graph, ed);
  ed.TIME_B = false;
  ed.UM = 2.5L;
  for (auto _ : state) {
    h.mouse.stay(7, 13, 100);
    h.mouse.stay(7, 20, 411);  // a step down in the middle of the line
    h.keys.ch(' ');
    run_drawing(h.services, ed);
    benchmark::DoNotOptimize(ed.X.data());
  }
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_AutomaticDrawing)->Unit(benchmark::kMillisecond);

void BM_Canvas(benchmark::State& state) {
  testing::Harness h;
  Editor ed;
  start_graphics(h.graph, ed);
  bool first = true;
  for (auto _ : state) {
    draw_canvas(h.graph, ed.scale, 5, first);
    first = !first;
    benchmark::DoNotOptimize(h.graph.framebuffer().pixels.data());
  }
  state.counters["budget_ms"] = 2;
}
BENCHMARK(BM_Canvas)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv::editor

BENCHMARK_MAIN();
