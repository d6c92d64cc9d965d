// tpc against a bare fpc compile of the same frame and demo include: what the
// compile command adds to the workbench's build step.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>

#include "models/tests/model_fixture.h"

namespace qv::models::testing {
namespace {

// A work directory holding the frame and the start-up model's include.
struct BenchWork {
  ScratchDir dir;
  BenchWork() {
    fs::copy_file(kFrameSource, dir / "signal.pas");
    fs::copy_file(kModelLibrary / (std::string(kStartModel) + ".inc"), dir / "signal.inc");
    fs::create_directory(dir / "scratch");
  }
};

void compile_with_tpc(benchmark::State& state) {
  BenchWork work;
  const RunRequest request{kTpc.string(), {(work.dir / "signal.pas").string()}};
  for (auto _ : state) {
    if (run_program(request).status != 0) state.SkipWithError("tpc failed");
  }
}

void compile_with_bare_fpc(benchmark::State& state) {
  BenchWork work;
  const std::string scratch = (work.dir / "scratch").string();
  const RunRequest request{kFpc.string(),
                           {"-l-", "-v0ew", "-FE" + scratch, "-FU" + scratch, "-o" + scratch + "/signal.exe",
                            (work.dir / "signal.pas").string()}};
  for (auto _ : state) {
    if (run_program(request).status != 0) state.SkipWithError("fpc failed");
  }
}

BENCHMARK(compile_with_bare_fpc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compile_with_tpc)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio() const {
    const auto tpc = times_.find("compile_with_tpc");
    const auto fpc = times_.find("compile_with_bare_fpc");
    if (tpc == times_.end() || fpc == times_.end() || fpc->second <= 0) return;
    std::printf("tpc %.1f ms, bare fpc %.1f ms, tpc / fpc = %.3f\n", tpc->second, fpc->second,
                tpc->second / fpc->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace qv::models::testing

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qv::models::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
