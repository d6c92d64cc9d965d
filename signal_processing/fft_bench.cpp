// BPF against FFTW's long double transform on 512 points: the time of each,
// timed fairly, and (where the compiler has __float128) the error of each
// against a DFT summed in quadruple precision.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "signal_processing/fft.h"

#if QV_HAVE_QUADMATH
#include <quadmath.h>
#endif

namespace {

using qv::sp::SampleBuffer;
constexpr int kN = 512;

SampleBuffer random_input(unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<long double> dist(-1, 1);
  SampleBuffer x{};
  for (auto& e : x) e = {dist(gen), dist(gen)};
  return x;
}

// How the two are timed. Both transform in place one buffer of 512 pairs of
// long doubles (an entry of the sample buffer has fftwl_complex's layout), and
// before every call the same input is copied into that buffer outside the
// timed span, so neither side pays for a copy and both start from the same
// cache state. BM_BPF alternates the two call by call, and the order within
// each pair too, so that a machine whose load drifts slows both alike; its
// counter over_FFTW is the ratio of the two sums.
struct Bench {
  const SampleBuffer input = random_input(99);
  SampleBuffer work{};
  fftwl_complex* in_place = reinterpret_cast<fftwl_complex*>(work.data());
  fftwl_plan plan = fftwl_plan_dft_1d(kN, in_place, in_place, FFTW_FORWARD, FFTW_MEASURE);
  ~Bench() { fftwl_destroy_plan(plan); }
};
static_assert(sizeof(SampleBuffer) == kN * sizeof(fftwl_complex), "an entry holds one fftwl_complex");

Bench& bench() {
  static Bench b;
  return b;
}

// BPF scales by step / N: a step of N leaves the plain sum, as FFTW gives it.
void bpf(Bench& b) { qv::sp::BPF(b.work, -1, 9, static_cast<long double>(kN)); }
void fftw(Bench& b) { fftwl_execute(b.plan); }

using Clock = std::chrono::steady_clock;

// Seconds that one call takes on a fresh copy of the input.
double timed(Bench& b, void (*transform)(Bench&)) {
  b.work = b.input;
  benchmark::ClobberMemory();
  const auto start = Clock::now();
  transform(b);
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The anchor: FFTW_MEASURE's plan for this buffer, in place.
void BM_FFTW(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) state.SetIterationTime(timed(b, fftw));
}
BENCHMARK(BM_FFTW)->UseManualTime();

void BM_BPF(benchmark::State& state) {
  Bench& b = bench();
  double bpf_sum = 0, fftw_sum = 0;
  bool fftw_first = false;
  for (auto _ : state) {
    if (fftw_first) fftw_sum += timed(b, fftw);
    const double t = timed(b, bpf);
    if (!fftw_first) fftw_sum += timed(b, fftw);
    fftw_first = !fftw_first;
    bpf_sum += t;
    state.SetIterationTime(t);
  }
  state.counters["over_FFTW"] = bpf_sum / fftw_sum;
}
BENCHMARK(BM_BPF)->UseManualTime();

#if QV_HAVE_QUADMATH
// The forward sum with e^(-j 2 pi n k / N), unscaled, in __float128.
void quad_dft(const SampleBuffer& x, __float128 (*out)[2]) {
  static const __float128 two_pi = 2 * strtoflt128("3.14159265358979323846264338327950288419716939937510", nullptr);
  for (int k = 0; k < kN; ++k) {
    __float128 re = 0, im = 0;
    for (int n = 0; n < kN; ++n) {
      __float128 angle = -two_pi * ((n * k) % kN) / kN;
      __float128 c = cosq(angle), s = sinq(angle);
      __float128 xr = x[n][0], xi = x[n][1];
      re += xr * c - xi * s;
      im += xr * s + xi * c;
    }
    out[k][0] = re;
    out[k][1] = im;
  }
}

struct ErrorFigures {
  double worst = 0;  // largest error of a part / largest part, over all inputs
  double rms = 0;    // root mean square error / rms of the coefficients
};

// Each transform's output for input x.
SampleBuffer output_of(Bench& b, void (*transform)(Bench&), const SampleBuffer& x) {
  b.work = x;
  transform(b);
  return b.work;
}

void measure_errors(ErrorFigures& of_bpf, ErrorFigures& of_fftw) {
  static __float128 ref[kN][2];
  Bench& b = bench();
  double bpf_sq = 0, fftw_sq = 0, ref_sq = 0;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    const SampleBuffer x = random_input(seed);
    quad_dft(x, ref);
    const SampleBuffer yb = output_of(b, bpf, x), yf = output_of(b, fftw, x);
    __float128 top = 0, eb = 0, ef = 0;
    for (int k = 0; k < kN; ++k)
      for (int p = 0; p < 2; ++p) {
        __float128 db = fabsq(static_cast<__float128>(yb[k][p]) - ref[k][p]);
        __float128 df = fabsq(static_cast<__float128>(yf[k][p]) - ref[k][p]);
        top = std::max(top, fabsq(ref[k][p]));
        eb = std::max(eb, db);
        ef = std::max(ef, df);
        bpf_sq += static_cast<double>(db * db);
        fftw_sq += static_cast<double>(df * df);
        ref_sq += static_cast<double>(ref[k][p] * ref[k][p]);
      }
    of_bpf.worst = std::max(of_bpf.worst, static_cast<double>(eb / top));
    of_fftw.worst = std::max(of_fftw.worst, static_cast<double>(ef / top));
  }
  of_bpf.rms = std::sqrt(bpf_sq / ref_sq);
  of_fftw.rms = std::sqrt(fftw_sq / ref_sq);
}

void print_errors() {
  ErrorFigures of_bpf, of_fftw;
  measure_errors(of_bpf, of_fftw);
  std::printf("error against a quadruple-precision DFT, 16 random complex inputs of 512 points:\n");
  std::printf("  BPF : largest %.3e, rms %.3e (relative)\n", of_bpf.worst, of_bpf.rms);
  std::printf("  FFTW: largest %.3e, rms %.3e (relative)\n", of_fftw.worst, of_fftw.rms);
  std::printf("  BPF / FFTW: largest %.2f, rms %.2f (target <= 2)\n", of_bpf.worst / of_fftw.worst,
              of_bpf.rms / of_fftw.rms);
}
#else
void print_errors() { std::printf("error against a quadruple-precision DFT: not measured, no __float128 here\n"); }
#endif

// Prints BM_BPF's ratio, measured call by call against FFTW, at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.counters.count("over_FFTW"))
        ratio = run.counters.at("over_FFTW").value;
    ConsoleReporter::ReportRuns(runs);
  }
  double ratio = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bench();  // FFTW_MEASURE plans before anything is timed
  print_errors();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ratio > 0)
    std::printf("time BPF / FFTW, both in place, alternating call by call: %.2f (target <= 1.5)\n", reporter.ratio);
  benchmark::Shutdown();
  return 0;
}
