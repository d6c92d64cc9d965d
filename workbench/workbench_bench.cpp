// What the user waits for in the main program: the start-up up to the title
// screen, and Edit's compile, run and reload of a model (the editor left out)
// beside a bare fpc compile of the same frame and include.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/exec/dos_runner.h"
#include "platform/services.h"
#include "platform/testing/test_services.h"
#include "workbench/browser.h"
#include "workbench/pipeline.h"
#include "workbench/qv5.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qv;

// CPU seconds of this process and its waited-for children.
double cpu_seconds() {
  double s = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    s += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return s;
}

// An installation of the build in a directory of its own, made once.
const fs::path& installation() {
  static const fs::path home = [] {
    fs::path dir = fs::temp_directory_path() / ("qv_bench_" + std::to_string(::getpid()));
    std::string cmd = "cmake --install " QV_BUILD_DIR " --prefix " + dir.string() + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "installing into %s failed\n", dir.c_str());
    ::setenv("COMSPEC", (dir / "prog" / "command").c_str(), 1);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("qv_bench_" + std::to_string(::getpid()))); });
    return dir;
  }();
  return home;
}

// The services of the real program, without a terminal: console children still
// run on a pseudo-terminal and write into the text screen.
struct Program : platform::testing::TestServices {
  platform::DosRunner dos{crt, keyboard, nullptr};
  platform::Services sv{crt, keyboard, clock, sound, dos, graph, mouse, leave};
  workbench::State st;

  Program() {
    fs::current_path(installation());
    workbench::read_configuration(st);
  }
};

// The editor is left out: its line does nothing, the others run for real.
class NoEditor : public platform::CommandRunner {
 public:
  explicit NoEditor(platform::CommandRunner& real) : real_(real) {}
  int EXECDOS(std::string_view line, platform::ChildKind kind) override {
    return line.rfind("ne ", 0) == 0 ? 0 : real_.EXECDOS(line, kind);
  }
  int last_exit_status() const override { return real_.last_exit_status(); }

 private:
  platform::CommandRunner& real_;
};

void BM_StartupToTitleScreen(benchmark::State& state) {
  Program p;
  double cpu = 0;
  for (auto _ : state) {
    double before = cpu_seconds();
    try {
      workbench::run_workbench(p.sv, p.st);  // stops where the title screen waits for a key
    } catch (const platform::testing::ScriptEnded&) {
    }
    cpu += cpu_seconds() - before;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
  state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_StartupToTitleScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditCompileRunReload(benchmark::State& state) {
  Program p;
  NoEditor runner(p.dos);
  platform::Services sv{p.crt, p.keyboard, p.clock, p.sound, runner, p.graph, p.mouse, p.leave};
  const workbench::Config& c = p.st.cfg;
  workbench::exc(sv, p.st, "copy " + c.PAT2 + "\\demo.* " + c.PAT5 + "\\signal.* > nul", platform::ChildKind::console);
  workbench::exc(sv, p.st, "copy " + c.PAT2 + "\\signal.pas " + c.PAT5 + "\\signal.pas > nul", platform::ChildKind::console);
  p.st.signal.TA = 10;
  for (auto _ : state) {
    workbench::EDIT(sv, p.st);
    workbench::rebuild_main_screen(sv, p.st);
  }
  if (p.st.FLAG_E) state.SkipWithError("the demo model did not build");
}
BENCHMARK(BM_EditCompileRunReload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// fpc alone on the same frame and include, in a directory of its own.
void BM_BareFpcCompile(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("qv_bench_fpc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(installation() / "models" / "signal.pas", dir / "signal.pas", fs::copy_options::overwrite_existing);
  fs::copy_file(installation() / "models" / "demo.inc", dir / "signal.inc", fs::copy_options::overwrite_existing);
  std::string out = "-o" + (dir / "signal.exe").string();
  std::string units = "-FU" + dir.string();
  std::string src = (dir / "signal.pas").string();
  std::vector<char*> argv = {const_cast<char*>("fpc"), const_cast<char*>("-l-"), const_cast<char*>("-v0"),
                             units.data(), out.data(), src.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "fpc", &fa, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("fpc cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
  fs::remove_all(dir);
}
BENCHMARK(BM_BareFpcCompile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The browser's refill of a block of forty names from a catalogue of
// state.range(0) names: the last block against the first (the anchor), the
// two alternating on the same catalogue and the same offsets, which are read
// once beforehand as the first Load reads them. last_over_first is the ratio
// of the two sums; from_start_over_first sets beside it what the last block
// costs when the catalogue is read from its start for it, as a refill
// without the kept offsets would.
void BM_CatalogueRefill(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  const fs::path file = fs::temp_directory_path() / ("qv_bench_catalogue_" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= names; ++i) out << "model_" << i << "\r\n";
  }
  const int last = (names - 1) / workbench::CatalogueBlock::kLines;
  workbench::CatalogueIndex index;
  workbench::fill_block(index, file.string(), 0);
  using Clock = std::chrono::steady_clock;
  Clock::duration first{}, end{}, from_start{};
  auto timed = [](Clock::duration& sum, auto&& fill) {
    auto t0 = Clock::now();
    workbench::CatalogueBlock block = fill();
    sum += Clock::now() - t0;
    benchmark::DoNotOptimize(block);
  };
  bool swap = false;
  for (auto _ : state) {
    auto fill_first = [&] { return workbench::fill_block(index, file.string(), 0); };
    auto fill_last = [&] { return workbench::fill_block(index, file.string(), last); };
    if (swap) {
      timed(end, fill_last);
      timed(first, fill_first);
    } else {
      timed(first, fill_first);
      timed(end, fill_last);
    }
    swap = !swap;
    timed(from_start, [&] { return workbench::fill_block(file.string(), last); });
  }
  if (index.rebuilds != 1) state.SkipWithError("the offsets were read again");
  const double n = static_cast<double>(state.iterations());
  auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  state.counters["first_us"] = us(first);
  state.counters["last_us"] = us(end);
  state.counters["last_over_first"] = us(end) / us(first);
  state.counters["from_start_over_first"] = us(from_start) / us(first);
  fs::remove(file);
}
BENCHMARK(BM_CatalogueRefill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
