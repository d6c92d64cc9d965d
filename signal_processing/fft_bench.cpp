// BPF against FFTW's long double transform on 512 points: the time of each,
// and the error of each against a DFT summed in quadruple precision.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <quadmath.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "signal_processing/fft.h"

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

struct Plans {
  fftwl_complex* in = fftwl_alloc_complex(kN);
  fftwl_complex* out = fftwl_alloc_complex(kN);
  fftwl_plan plan = fftwl_plan_dft_1d(kN, in, out, FFTW_FORWARD, FFTW_MEASURE);
  ~Plans() {
    fftwl_destroy_plan(plan);
    fftwl_free(in);
    fftwl_free(out);
  }
};

Plans& plans() {
  static Plans p;
  return p;
}

void run_fftw(const SampleBuffer& x, SampleBuffer& y) {
  Plans& p = plans();
  for (int i = 0; i < kN; ++i) {
    p.in[i][0] = x[i][0];
    p.in[i][1] = x[i][1];
  }
  fftwl_execute(p.plan);
  for (int i = 0; i < kN; ++i) y[i] = {p.out[i][0], p.out[i][1]};
}

// BPF scales by step / N: a step of N leaves the plain sum.
void run_bpf(const SampleBuffer& x, SampleBuffer& y) {
  y = x;
  qv::sp::BPF(y, -1, 9, static_cast<long double>(kN));
}

void measure_errors(ErrorFigures& bpf, ErrorFigures& fftw) {
  static __float128 ref[kN][2];
  double bpf_sq = 0, fftw_sq = 0, ref_sq = 0;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    SampleBuffer x = random_input(seed), yb{}, yf{};
    quad_dft(x, ref);
    run_bpf(x, yb);
    run_fftw(x, yf);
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
    bpf.worst = std::max(bpf.worst, static_cast<double>(eb / top));
    fftw.worst = std::max(fftw.worst, static_cast<double>(ef / top));
  }
  bpf.rms = std::sqrt(bpf_sq / ref_sq);
  fftw.rms = std::sqrt(fftw_sq / ref_sq);
}

void BM_BPF(benchmark::State& state) {
  const SampleBuffer x = random_input(99);
  SampleBuffer y{};
  for (auto _ : state) {
    run_bpf(x, y);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_BPF);

void BM_FFTW(benchmark::State& state) {
  const SampleBuffer x = random_input(99);
  SampleBuffer y{};
  for (auto _ : state) {
    run_fftw(x, y);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_FFTW);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  plans();  // FFTW_MEASURE plans before anything is timed
  ErrorFigures bpf, fftw;
  measure_errors(bpf, fftw);
  std::printf("error against a quadruple-precision DFT, 16 random complex inputs of 512 points:\n");
  std::printf("  BPF : largest %.3e, rms %.3e (relative)\n", bpf.worst, bpf.rms);
  std::printf("  FFTW: largest %.3e, rms %.3e (relative)\n", fftw.worst, fftw.rms);
  std::printf("  BPF / FFTW: largest %.2f, rms %.2f (target <= 2)\n", bpf.worst / fftw.worst, bpf.rms / fftw.rms);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.times.count("BM_BPF") && reporter.times.count("BM_FFTW"))
    std::printf("time BPF / FFTW: %.2f (target <= 1.5)\n", reporter.times["BM_BPF"] / reporter.times["BM_FFTW"]);
  benchmark::Shutdown();
  return 0;
}
