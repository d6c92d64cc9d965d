// BPF: the bit-reversed counter, the twiddle factors, known spectra, agreement
// with a plain DFT, and the fast kernel's bits against the stages one after another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "signal_processing/fft.h"
#include "signal_processing/fft_fast.h"
#include "signal_processing/fft_reference.h"
#include "signal_processing/fft_series.h"
#include "signal_processing/near_test_support.h"
#include "signal_processing/transforms.h"

namespace qv::sp {
namespace {

int bit_reversed(int value, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((value >> b) & 1) << (bits - 1 - b);
  return r;
}

// The plain sum, with the angle reduced to n k mod N so it stays accurate.
SampleBuffer plain_dft(const SampleBuffer& x, int n, int direction, long double time_step) {
  SampleBuffer out{};
  long double scale = direction < 0 ? time_step / n : 1 / time_step;
  for (int k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (int j = 0; j < n; ++j) {
      long double angle = direction * kTwoPi * ((static_cast<long>(j) * k) % n) / n;
      long double c = cosl(angle), s = sinl(angle);
      re += x[j][0] * c - x[j][1] * s;
      im += x[j][0] * s + x[j][1] * c;
    }
    out[k] = {re * scale, im * scale};
  }
  return out;
}

// The largest error of any part, relative to the largest part of the reference.
long double relative_error(const SampleBuffer& got, const SampleBuffer& want, int n) {
  long double err = 0, top = 0;
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 2; ++p) {
      err = std::max(err, fabsl(got[k][p] - want[k][p]));
      top = std::max(top, fabsl(want[k][p]));
    }
  return err / top;
}

SampleBuffer random_buffer(unsigned seed, bool complex) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(-1, 1);
  SampleBuffer x{};
  for (auto& e : x) e = {static_cast<long double>(dist(gen)) + dist(gen) * 0x1p-53L, complex ? dist(gen) : 0.0L};
  return x;
}

TEST(ReversedAdvance, EightPointExample) {
  const Weights w = weights_for(3);
  auto run = [&](int a, int count) {
    std::vector<int> seq;
    int16_t c = 0;
    for (int i = 0; i < count; ++i) {
      seq.push_back(c);
      c = reversed_advance(c, a, w, 3);
    }
    EXPECT_EQ(c, 0) << "the counter wraps after its last value";
    return seq;
  };
  EXPECT_EQ(run(2, 4), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(run(1, 8), (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));  // j = c + 1: 2<->5, 4<->7
}

TEST(ReversedAdvance, RunsThroughBitReversalsForEveryOrder) {
  for (int16_t m = 1; m <= kMaxOrder; ++m) {
    const Weights w = weights_for(m);
    int16_t c = 0;
    for (int i = 0; i < (1 << m); ++i) {
      ASSERT_EQ(c, bit_reversed(i, m)) << "order " << m << " index " << i;
      c = reversed_advance(c, 1, w, m);
    }
    c = 0;
    for (int g = 0; g < (1 << (m - 1)); ++g) {
      ASSERT_EQ(c, bit_reversed(g, m - 1)) << "order " << m << " group " << g;
      c = reversed_advance(c, 2, w, m);
    }
  }
}

TEST(Twiddle, CosineAndSineOfEveryGroupAngle) {
  for (int16_t m : {int16_t{2}, int16_t{5}, int16_t{9}}) {
    for (int direction : {-1, 1}) {
      const long double theta = direction * kTwoPi / (1 << m);
      for (int16_t c = 0; 2 * c < (1 << m); ++c) {
        long double wr, wi;
        twiddle(c, m, theta, wr, wi);
        ASSERT_TRUE(Near(wr, cosl(c * theta), 2e-19L)) << "order " << m << " c " << c;
        ASSERT_TRUE(Near(wi, sinl(c * theta), 2e-19L)) << "order " << m << " c " << c;
      }
    }
  }
}

// The series itself, where no rounded argument blurs it: within one unit in
// the last place of cosl and sinl all over its range. A wrong or missing term
// of the series, or a leading constant kept without its remainder, shows
// near pi/4.
TEST(Twiddle, SeriesWithinAnUlpOverTheEighthTurn) {
  auto ulp = [](long double v) { return ldexpl(1, ilogbl(v) - 63); };
  constexpr int kSteps = 20000;
  for (int i = 1; i <= kSteps; ++i) {
    const long double x = kTwoPi / 8 * i / kSteps;
    long double c, s;
    series::cos_sin(x, c, s);
    ASSERT_LE(fabsl(c - cosl(x)), ulp(cosl(x))) << "cos at " << static_cast<double>(x);
    ASSERT_LE(fabsl(s - sinl(x)), ulp(sinl(x))) << "sin at " << static_cast<double>(x);
  }
}

// The kernel runs wherever long double is the x87's format.
constexpr bool kX87 =
#if defined(__x86_64__) || defined(__i386__)
    true;
#else
    false;
#endif

// The same 80 bits, or both NaN (an infinity meeting its negative), whatever the payload.
bool same_bits(long double u, long double v) { return (std::isnan(u) && std::isnan(v)) || std::memcmp(&u, &v, 10) == 0; }

::testing::AssertionResult same_buffers(const SampleBuffer& x, const SampleBuffer& y) {
  for (int k = 0; k < 512; ++k)
    for (int p = 0; p < 2; ++p)
      if (!same_bits(x[k][p], y[k][p])) return ::testing::AssertionFailure() << "entry " << k + 1 << " part " << p;
  return ::testing::AssertionSuccess();
}

// Random parts of magnitude 2^exponent * [1, 2), both signs.
SampleBuffer at_exponent(unsigned seed, int exponent) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(1, 2);
  SampleBuffer x{};
  for (auto& e : x)
    for (auto& part : e) part = ldexpl(dist(gen) + dist(gen) * 0x1p-53L, exponent) * (gen() % 2 ? -1 : 1);
  return x;
}

// Inputs the kernel takes, up to the edges of the range where its pairs of
// doubles are exact, with the zeros whose signs a careless butterfly would
// lose: it must give the bits of the stages one after another.
TEST(FastKernel, SameBitsAsTheStagesOneAfterAnother) {
  struct Case {
    const char* name;
    SampleBuffer input;
  };
  SampleBuffer real = random_buffer(3, false), mixed = at_exponent(5, 900), zeros = random_buffer(9, true);
  const SampleBuffer smallest = at_exponent(6, -300);
  for (int k = 0; k < 512; k += 2) mixed[k] = smallest[k];
  for (int k = 0; k < 512; k += 3) zeros[k] = {k % 2 ? -0.0L : 0.0L, k % 4 ? 0.0L : -0.0L};
  const Case cases[] = {{"complex", random_buffer(100, true)},
                        {"real", real},
                        {"largest exponent", at_exponent(4, 900)},
                        {"smallest exponent", smallest},
                        {"largest and smallest together", mixed},
                        {"signed zeros", zeros},
                        {"all zero", SampleBuffer{}}};
  for (const Case& c : cases)
    for (int16_t m = 1; m <= kMaxOrder; ++m)
      for (int16_t direction : {int16_t{-1}, int16_t{1}}) {
        SampleBuffer x = c.input, y = c.input;
        ASSERT_EQ(BPF_fast(x, direction, m, 0.75L), kX87) << c.name << " order " << m;
        if (!kX87) continue;
        BPF_stage_by_stage(y, direction, m, 0.75L);
        ASSERT_TRUE(same_buffers(x, y)) << c.name << " order " << m << " direction " << direction;
      }
}

// An encoding the x87 calls invalid: exponent of 1.0, integer bit clear.
long double unnormal() {
  long double v = 1;
  const std::uint64_t mantissa = std::uint64_t{1} << 62;
  std::memcpy(&v, &mantissa, 8);
  return v;
}

// One value the pairs of doubles cannot hold exactly among samples they can
// (a sample file holds any 10 bytes): the kernel leaves the buffer alone, and
// BPF gives the stages' bits all the same.
TEST(FastKernel, DeclinesWhatItsPairsCannotHold) {
  struct Case {
    const char* name;
    long double value;
  };
  for (const Case& c : {Case{"just over", ldexpl(1.5L, 901)}, Case{"just under", ldexpl(-1.5L, -301)},
                        Case{"huge", ldexpl(1, 16000)}, Case{"tiny", ldexpl(1, -16000)},
                        Case{"subnormal", ldexpl(1, -16440)}, Case{"infinity", std::numeric_limits<long double>::infinity()},
                        Case{"NaN", std::numeric_limits<long double>::quiet_NaN()}, Case{"unnormal", unnormal()}}) {
    for (int16_t direction : {int16_t{-1}, int16_t{1}}) {
      SampleBuffer x = random_buffer(7, true);
      x[500][1] = c.value;
      const SampleBuffer input = x;
      EXPECT_FALSE(BPF_fast(x, direction, 9, 0.75L)) << c.name;
      EXPECT_TRUE(same_buffers(x, input)) << c.name << ": declined, yet changed";
      SampleBuffer y = input;
      BPF(x, direction, 9, 0.75L);
      BPF_stage_by_stage(y, direction, 9, 0.75L);
      EXPECT_TRUE(same_buffers(x, y)) << c.name << " direction " << direction;
    }
  }
}

TEST(Bpf, ConstantGivesOnlyTheZeroLineExactly) {
  for (long double c : {1.0L, -3.75L, 0.1L}) {
    SampleBuffer x{};
    for (auto& e : x) e = {c, 0};
    const long double step = 10.0L / 512;
    BPF(x, -1, 9, step);
    EXPECT_EQ(x[0][0], c * step);
    EXPECT_EQ(x[0][1], 0);
    for (int k = 1; k < 512; ++k) {
      ASSERT_EQ(x[k][0], 0) << k;
      ASSERT_EQ(x[k][1], 0) << k;
    }
  }
}

TEST(Bpf, CosineAndSineLandOnTheirBinsWithTheKernelSign) {
  const long double step = 2.0L / 512;
  const long double tol = 1e-18L;
  SampleBuffer cosine{}, sine{};
  for (int i = 0; i < 512; ++i) {
    cosine[i] = {cosl(kTwoPi * 3 * i / 512), 0};
    sine[i] = {sinl(kTwoPi * i / 512), 0};
  }
  BPF(cosine, -1, 9, step);
  BPF(sine, -1, 9, step);
  for (int k = 0; k < 512; ++k) {
    long double want_cos = (k == 3 || k == 509) ? step / 2 : 0;
    EXPECT_TRUE(Near(cosine[k][0], want_cos, tol)) << k;
    EXPECT_TRUE(Near(cosine[k][1], 0, tol)) << k;
    long double want_sin = k == 1 ? -step / 2 : k == 511 ? step / 2 : 0;
    EXPECT_TRUE(Near(sine[k][0], 0, tol)) << k;
    EXPECT_TRUE(Near(sine[k][1], want_sin, tol)) << k;
  }
}

TEST(Bpf, AgreesWithThePlainSumBothWays) {
  const long double step = 5.0L / 512;
  for (int direction : {-1, 1}) {
    SampleBuffer x = random_buffer(direction < 0 ? 11u : 12u, direction > 0);
    SampleBuffer want = plain_dft(x, 512, direction, step);
    BPF(x, static_cast<int16_t>(direction), 9, step);
    long double err = relative_error(x, want, 512);
    std::printf("BPF direction %+d: largest error / largest coefficient = %.3Le\n", direction, err);
    EXPECT_LE(err, 1e-17L);
  }
}

TEST(Bpf, SmallerOrdersTouchOnlyTheirEntries) {
  for (int16_t m : {int16_t{1}, int16_t{3}, int16_t{6}}) {
    const int n = 1 << m;
    SampleBuffer x = random_buffer(static_cast<unsigned>(m), true);
    SampleBuffer want = plain_dft(x, n, -1, 1.0L);
    const SampleBuffer before = x;
    BPF(x, -1, m, 1.0L);
    EXPECT_LE(relative_error(x, want, n), 1e-17L) << "order " << m;
    for (int k = n; k < 512; ++k) ASSERT_EQ(x[k], before[k]);
  }
}

TEST(Bpf, ForwardThenBackwardGivesTheInputBack) {
  const SampleBuffer input = random_buffer(7u, false);
  SampleBuffer x = input;
  const long double step = 20.0L / 512;
  BPF(x, -1, 9, step);
  BPF(x, +1, 9, step);
  long double err = 0;
  for (int i = 0; i < 512; ++i) {
    err = std::max(err, fabsl(x[i][0] - input[i][0]));
    err = std::max(err, fabsl(x[i][1]));
  }
  EXPECT_LE(err, 1e-17L);
}

TEST(Bpf, NonFiniteInputDoesNotStopIt) {
  SampleBuffer x{};
  x[5] = {std::numeric_limits<long double>::infinity(), 0};
  x[9] = {std::numeric_limits<long double>::quiet_NaN(), 0};
  BPF(x, -1, 9, 1.0L);
  EXPECT_TRUE(std::isnan(x[0][0]));
}

}  // namespace
}  // namespace qv::sp
