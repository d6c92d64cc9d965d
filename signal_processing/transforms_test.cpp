// The Unit transforms, the carrier choice and the spectrum of the graph window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <unistd.h>

#include "signal_processing/near_test_support.h"
#include "signal_processing/transforms.h"

namespace qv::sp {
namespace {

// Bound for samples and spectrum lines that went through the transform or a carrier. Exact results
// are compared with EXPECT_EQ, values close to one rounding with 1e-18L.
constexpr long double kTol = 1e-15L;

// Calls y with the 1-based sample number and stores the result at X[i - 1]. Only TA and X are set
// here, so a test that reads T, MAX or MIN depends on the transform it calls, or sets them itself.
Signal signal_of(long double TA, const std::function<long double(int)>& y) {
  Signal s;
  s.TA = TA;
  for (int i = 1; i <= 512; ++i) s.X[i - 1] = {y(i), 0};
  return s;
}

long double cycles(long double k, int i) { return cosl(kTwoPi * k * (i - 1) / 512); }

// The inequalities alone would accept stale bounds that are too wide, so some sample must also
// equal each bound exactly.
void expect_bounds_attained(const Signal& s) {
  bool max_seen = false, min_seen = false;
  for (const auto& x : s.X) {
    EXPECT_LE(x[0], s.MAX);
    EXPECT_GE(x[0], s.MIN);
    max_seen = max_seen || x[0] == s.MAX;
    min_seen = min_seen || x[0] == s.MIN;
  }
  EXPECT_TRUE(max_seen && min_seen);
}

void expect_imaginary_zero(const Signal& s) {
  for (const auto& x : s.X) ASSERT_EQ(x[1], 0);
}

TEST(Integr, RunningSumStartsAtZeroAndSeedsTheBounds) {
  Signal ones = signal_of(5, [](int) { return 1.0L; });
  ones.X[100][1] = 4;  // left over from a spectrum
  INTEGR(ones);
  EXPECT_EQ(ones.X[0][0], 0);
  for (int k = 2; k <= 512; ++k) ASSERT_EQ(ones.X[k - 1][0], k) << k;
  EXPECT_EQ(ones.MIN, 0);
  EXPECT_EQ(ones.MAX, 512);
  expect_imaginary_zero(ones);

  // Every later sum is below zero, so MAX = 0 can only come from X[1]. X[2] must be y_1 + y_2 =
  // -3.5, which shows that y_1 is still counted although X[1] is set to 0.
  Signal negative = signal_of(5, [](int i) { return -0.25L - i; });
  INTEGR(negative);
  EXPECT_EQ(negative.MAX, 0);
  EXPECT_EQ(negative.X[1][0], -1.25L - 2.25L);
  expect_bounds_attained(negative);
}

TEST(Hilbert, CosineBecomesSineAndMeanAndHalfRatePassThrough) {
  struct Case {
    const char* name;
    std::function<long double(int)> in, out;
  };
  const Case cases[] = {
      {"cos3 + 0.5", [](int i) { return cycles(3, i) + 0.5L; },
       [](int i) { return sinl(kTwoPi * 3 * (i - 1) / 512) + 0.5L; }},
      {"alternating", [](int i) { return i % 2 ? 1.0L : -1.0L; }, [](int i) { return i % 2 ? 1.0L : -1.0L; }},
      {"sin 7 -> -cos 7", [](int i) { return sinl(kTwoPi * 7 * (i - 1) / 512); },
       [](int i) { return -cycles(7, i); }},
  };
  for (const Case& c : cases) {
    Signal s = signal_of(10, c.in);
    HILBERT(s);
    EXPECT_EQ(s.T, 10.0L / 512) << c.name;
    for (int i = 1; i <= 512; ++i) ASSERT_TRUE(Near(s.X[i - 1][0], c.out(i), kTol)) << c.name << " sample " << i;
    expect_imaginary_zero(s);
    expect_bounds_attained(s);
  }
}

TEST(Fm, ZeroSignalGivesTheBareCarrierFromSampleOne) {
  // 24 cycles over 5 ms is 4.8 kHz, and one step of 5 / 512 ms advances the carrier by 24 / 512 of
  // a cycle. Sample 1 is already one step in, about 0.957 instead of 1.
  const long double FN = carrier_for(2, 5);  // 24 cycles over 5 ms
  Signal s = signal_of(5, [](int) { return 0.0L; });
  FM(s, FN);
  const long double DT = 5.0L / 512;
  EXPECT_TRUE(Near(s.X[0][0], cosl(kTwoPi * FN * DT), kTol));
  EXPECT_LT(s.X[0][0], 1);
  for (int I = 1; I <= 512; ++I) ASSERT_TRUE(Near(s.X[I - 1][0], cosl(kTwoPi * 24 * I / 512), kTol)) << I;
  expect_imaginary_zero(s);
  expect_bounds_attained(s);
}

TEST(Fm, RunningSumShiftsThePhase) {
  // A constant c gives the sums S_1 = 0 and S_I = I c (X[2] keeps y_1), a
  // phase deviation of S_I / (2 pi).
  const long double c = 0.5L;
  Signal s = signal_of(1, [c](int) { return c; });
  FM(s, 12);
  for (int I = 1; I <= 512; ++I) {
    // At I = 2 the sum is 1, a deviation of about 0.159 radians; at I = 512 it is 256, about 40.7
    // radians on top of the carrier's 75.4.
    long double phase = kTwoPi * 12 * I / 512 + (I == 1 ? 0 : I * c) / kTwoPi;
    ASSERT_TRUE(Near(s.X[I - 1][0], cosl(phase), 1e-13L)) << I;
  }
}

class SsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    file_ = (std::filesystem::temp_directory_path() / ("qv_ssb_" + std::to_string(::getpid()) + ".dat")).string();
  }
  void TearDown() override { std::filesystem::remove(file_); }

  // File and returned signal hold the same samples, because SSB transforms the signal in place and
  // takes the untransformed samples from the file. The bounds 7 and -7 lie outside a unit cosine,
  // so bounds left over from the file are noticed.
  Signal written(long double TA, const std::function<long double(int)>& y) {
    Signal s = signal_of(TA, y);
    std::vector<long double> samples;
    for (const auto& x : s.X) samples.push_back(x[0]);
    EXPECT_TRUE(write_sample_file(file_, TA, samples, 7, -7));
    s.MAX = 7;
    s.MIN = -7;
    return s;
  }

  std::string file_;
};

TEST_F(SsbTest, BothSidebandsOfACosine) {
  struct Case {
    int16_t J;
    std::function<long double(int)> want;
  };
  const Case cases[] = {
      {+1, [](int I) { return cosl(kTwoPi * (9 * I + 3) / 512); }},
      {-1, [](int I) { return cosl(kTwoPi * (15 * I - 3) / 512); }},
  };
  for (const Case& c : cases) {
    Signal s = written(10, [](int i) { return cycles(3, i); });
    // 515 records are TA, the 512 samples and the two bounds.
    EXPECT_EQ(SSB(s, carrier_for(1, 10), c.J, file_), 515);
    for (int I = 1; I <= 512; ++I) ASSERT_TRUE(Near(s.X[I - 1][0], c.want(I), kTol)) << "J " << c.J << " I " << I;
    expect_imaginary_zero(s);
    expect_bounds_attained(s);  // the file's bounds 7 and -7 are replaced
  }
}

TEST_F(SsbTest, UnreadableFileLeavesOnlyTheQuadratureTerm) {
  Signal s = signal_of(10, [](int i) { return cycles(3, i); });
  s.MAX = 1;
  s.MIN = -1;
  const long double FN = carrier_for(1, 10);
  EXPECT_EQ(SSB(s, FN, -1, file_ + ".absent"), 0);
  EXPECT_EQ(s.TA, 10);
  for (int I = 1; I <= 512; ++I) {
    // With no samples read the in-phase product is zero, and what is left is J times the Hilbert
    // transform times the carrier's sine, here with J = -1.
    long double phase = kTwoPi * 12 * I / 512;
    long double hilbert = sinl(kTwoPi * 3 * (I - 1) / 512);
    ASSERT_TRUE(Near(s.X[I - 1][0], -hilbert * sinl(phase), kTol)) << I;
  }
  expect_bounds_attained(s);
}

TEST_F(SsbTest, TaComesFromTheFileButTheCarrierStepDoesNot) {
  // Only the file is wanted, so the returned signal is dropped: the file says 20 ms while s starts
  // with 10.
  written(20, [](int) { return 0.0L; });
  Signal s = signal_of(10, [](int) { return 0.0L; });
  SSB(s, 1, 1, file_);
  EXPECT_EQ(s.TA, 20);
  for (const auto& x : s.X) ASSERT_EQ(x[0], 0);
}

TEST(Carrier, CyclesOverTheAnalysisTime) {
  EXPECT_EQ(carrier_for(1, 10), 1.2L);
  EXPECT_EQ(carrier_for(2, 1), 24);
  EXPECT_EQ(carrier_for(3, 20), 2.5L);
}

TEST(Arctan2, QuadrantsAndTheNearZeroRealPart) {
  struct Case {
    long double re, im, want;
  };
  // An im of 0 counts as positive, so (0, 0) gives pi/2. A negative zero does too: (-1, -0.0)
  // gives pi, where atan2l would give -pi.
  const Case cases[] = {
      {0, 0, kPi / 2},        {0, -1, -kPi / 2},        {1e-11L, -5, -kPi / 2}, {-1e-11L, 5, kPi / 2},
      {-1, 0, kPi},           {-1, -0.0L, kPi},         {1, 1, kPi / 4},        {-1, 1, 3 * kPi / 4},
      {-1, -1, -3 * kPi / 4}, {1, -1, -kPi / 4},        {2, 0, 0},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(ARCTAN2(c.re, c.im), c.want, 1e-18L)) << c.re << " " << c.im;
  // re < 0 with the smallest negative im: just above -pi, never below it.
  long double r = ARCTAN2(-1, -1e-30L);
  EXPECT_GT(r, -kPi);
  EXPECT_LE(r, kPi);
}

TEST(Arctan2, TheNearZeroBoundIsTheExtendedOneTenBillionthAndStrict) {
  // Below the bound the phase is +-pi/2 whatever im says; from the bound on,
  // atan(im / re), which lies 1E-10 (im = 1) away from pi/2 and so far
  // beyond the tolerance. The neighbours of 1E-10L tell a bound written as a
  // double (1e-10, off by far more than one extended step) or as <=.
  const long double bound = 1E-10L;
  const long double below = std::nextafter(bound, 0.0L);
  const long double above = std::nextafter(bound, 1.0L);
  struct Case {
    long double re, im;
    bool near_zero;
  };
  const Case cases[] = {
      {below, 1, true},   {-below, 1, true},  {below, -3, true}, {-below, -3, true},
      {bound, 1, false},  {-bound, 1, false}, {bound, -3, false}, {-bound, -3, false},
      {above, 1, false},  {-above, -1, false}, {2e-10L, 1, false}, {5e-11L, 1, true},
  };
  for (const Case& c : cases) {
    // atan covers only the right half plane, so re < 0 adds pi, and a negative im then takes off a
    // full turn: (-1, -1) would give pi/4 + pi - 2 pi = -3 pi/4.
    const long double want = c.near_zero ? (c.im >= 0 ? kPi / 2 : -kPi / 2)
                             : c.re > 0  ? atanl(c.im / c.re)
                             : c.im >= 0 ? atanl(c.im / c.re) + kPi
                                         : atanl(c.im / c.re) + kPi - 2 * kPi;
    const long double got = ARCTAN2(c.re, c.im);
    EXPECT_TRUE(Near(got, want, 1e-18L)) << static_cast<double>(c.re) << " " << static_cast<double>(c.im);
    if (!c.near_zero) {
      // The closest atan case is im = -3 at the bound, about 3.3e-11 from pi/2, so a floor of
      // 1e-11 holds for all of them.
      EXPECT_GT(fabsl(fabsl(got) - kPi / 2), 1e-11L) << "the atan branch, not +-pi/2";
    }
  }
}

TEST(Spectrum, CosineGivesItsAmplitudeAndPhase) {
  struct Case {
    int k;
    long double amplitude, phase;
  };
  const Case cases[] = {{1, 1, 0}, {3, 1, 0.75L}, {40, 2.5L, -2}, {255, 0.5L, 3}};
  for (const Case& c : cases) {
    Signal s = signal_of(2, [&](int i) { return c.amplitude * cosl(kTwoPi * c.k * (i - 1) / 512 + c.phase); });
    Spectrum sp = compute_spectrum(s);
    EXPECT_TRUE(Near(sp.A[c.k], c.amplitude, 1e-15L)) << c.k;
    EXPECT_TRUE(Near(sp.PHI[c.k], c.phase, 1e-15L)) << c.k;
    // A real signal has a mirror line at 512 - k with the same amplitude.
    EXPECT_TRUE(Near(sp.A[512 - c.k], c.amplitude, 1e-15L)) << "mirror of " << c.k;
    // Rounding may make the two mirror lines differ in the last digits, so Amax is compared with
    // the larger.
    EXPECT_EQ(sp.Amax, std::max(sp.A[c.k], sp.A[512 - c.k]));
    for (int j = 0; j < 512; ++j) {
      if (j == c.k || j == 512 - c.k) continue;
      ASSERT_LT(sp.A[j], 1e-15L) << c.k << " line " << j + 1;
    }
  }
}

// These two lines have no mirror partner, so the scale that gives a cosine its full amplitude
// elsewhere would double them: 0.75 would read 1.5. A negative constant shows as a positive
// amplitude with phase pi.
TEST(Spectrum, ConstantAndHalfRateLinesAreHalved) {
  for (long double c : {0.75L, -2.0L}) {
    Spectrum sp = compute_spectrum(signal_of(10, [c](int) { return c; }));
    EXPECT_TRUE(Near(sp.A[0], fabsl(c), 1e-18L));
    EXPECT_TRUE(Near(sp.PHI[0], c > 0 ? 0 : kPi, 1e-18L));
    EXPECT_EQ(sp.Amax, sp.A[0]);
    for (int j = 1; j < 512; ++j) ASSERT_EQ(sp.A[j], 0);
  }
  Spectrum alt = compute_spectrum(signal_of(1, [](int i) { return i % 2 ? 0.5L : -0.5L; }));
  EXPECT_TRUE(Near(alt.A[256], 0.5L, 1e-18L));
}

TEST(Spectrum, ZeroAndNonFiniteSignalsDoNotFail) {
  Spectrum zero = compute_spectrum(signal_of(5, [](int) { return 0.0L; }));
  EXPECT_EQ(zero.Amax, 0);
  // Both parts are zero, so the near-zero rule of ARCTAN2 gives pi/2.
  EXPECT_TRUE(Near(zero.PHI[7], kPi / 2, 1e-18L));
  Signal odd = signal_of(5, [](int i) { return i == 3 ? std::numeric_limits<long double>::quiet_NaN() : 1.0L; });
  odd.X[9][0] = std::numeric_limits<long double>::infinity();
  // There is nothing to compare here; the calls only have to return. The spectrum works on a copy,
  // while the three transforms change odd in place, so each gets the non-finite output of the one
  // before.
  compute_spectrum(odd);
  INTEGR(odd);
  HILBERT(odd);
  FM(odd, 6);
}

}  // namespace
}  // namespace qv::sp
