// The ten demo models and the model library: each shipped program run afresh
// with Ta = 10 ms, its samples against the formulas, its ready sample file and
// the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>

#include "models/tests/model_fixture.h"

namespace qv::models::testing {
namespace {

// Runs the demo programs with Ta = 10 and checks the signal.dat they write against the shipped
// sample file, the bounds and the formulas. run_demo does the run and returns the records; the
// parameterised suite applies common checks to each name in this list, and the plain tests look at
// values peculiar to one model. The library tests compare files on disk. The order of this list
// counts, because the catalogue must give the same names in the same order.
const std::vector<std::string> kDemoModels = {"pm_tone",  "two_tone", "am_tone", "sinc",  "sin2gate",
                                              "step",     "cosine",   "exp2a",   "exp2b", "gauss"};

// The L suffix matters: a double literal would carry an error of about 1e-16 into checks that
// allow only 1e-15.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Agreement within tol, in the full extended precision.
::testing::AssertionResult close_to(long double got, long double want, long double tol) {
  // A NaN on either side makes this comparison false, so it counts as a failure. The 21 digits
  // below are enough to tell any two 80-bit values apart.
  if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::setprecision(21) << got << " differs from " << want << " by more than "
                                       << tol;
}

// The samples y[1] ... y[512] (y[0] is Ta) and the bounds of one model's file.
struct ModelFile {
  std::vector<long double> y;
  long double upper() const { return y[513]; }
  long double lower() const { return y[514]; }
};

// Runs the library's program of a model into a fresh directory.
ModelFile run_demo(const std::string& name) {
  ScratchDir scratch;
  const auto run = run_model(kModelLibrary / (name + ".exe"), {"10", scratch.path().string()});
  EXPECT_EQ(run.status, 0) << name << ": " << run.output;
  EXPECT_EQ(run.output, "") << name;
  ModelFile file{read_records(scratch / "signal.dat")};
  EXPECT_EQ(file.y.size(), kRecords) << name;
  // The size check above does not end the test, so a short file is filled up with zeros here and
  // the fixed indices 513 to 515 stay within the vector.
  file.y.resize(kRecords);
  return file;
}

class DemoModel : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoModel, WritesTaTheSamplesAndTheirBoundsLikeItsReadyFile) {
  const std::string& name = GetParam();
  const ModelFile file = run_demo(name);
  EXPECT_EQ(file.y[0], 10.0L);
  const auto first = file.y.begin() + 1;
  // One past y[512], so the stored bounds in y[513] and y[514] take no part in the search that
  // checks them.
  const auto last = file.y.begin() + 1 + kSamples;
  EXPECT_EQ(file.upper(), *std::max_element(first, last));
  EXPECT_EQ(file.lower(), *std::min_element(first, last));
  EXPECT_EQ(file.y[515], file.y[514]);

  // The ready sample file of the set is this run's file, byte for byte.
  ScratchDir scratch;
  // A second run, because run_demo hands back parsed records and the comparison below needs the
  // raw bytes.
  ASSERT_EQ(run_model(kModelLibrary / (name + ".exe"), {"10", scratch.path().string()}).status, 0);
  EXPECT_EQ(read_bytes(kModelLibrary / (name + ".dat")), read_bytes(scratch / "signal.dat")) << name;
}

INSTANTIATE_TEST_SUITE_P(Library, DemoModel, ::testing::ValuesIn(kDemoModels));

TEST(DemoModels, ModulatedTonesAndTheSumOfTwoTones) {
  const ModelFile pm = run_demo("pm_tone");
  // Sample 1 lies at t = 0, which leaves only the constant phases: 1.6 * cos(pi/4) = 1.131371, and
  // its cosine is 0.425420. The decimal on the next line checks the formula itself, to fewer
  // digits.
  EXPECT_TRUE(close_to(pm.y[1], std::cos(1.6L * std::cos(kPi / 4)), 1e-15L));
  EXPECT_TRUE(close_to(pm.y[1], 0.425420L, 1e-6L));

  const ModelFile two = run_demo("two_tone");
  EXPECT_TRUE(close_to(two.y[1], -2.0L / 3.0L, 1e-15L));

  const ModelFile am = run_demo("am_tone");
  EXPECT_TRUE(close_to(am.y[1], 2.0L + 1.6L * std::cos(kPi / 4), 1e-15L));
  EXPECT_TRUE(close_to(am.y[1], 3.131371L, 1e-6L));
  EXPECT_TRUE(close_to(am.upper(), 3.565431L, 1e-6L));
  EXPECT_TRUE(close_to(am.lower(), -3.565431L, 1e-6L));
}

TEST(DemoModels, SincPulseMeetsItsCentreWithoutDividing) {
  const ModelFile sinc = run_demo("sinc");
  // Sample 257 lies at t = 256 * 10 / 512 = 5, where x is 0 and sin(x)/x would be 0/0; the model
  // has to give exactly 1 there.
  EXPECT_EQ(sinc.y[257], 1.0L);
  EXPECT_EQ(sinc.upper(), 1.0L);
  // Elsewhere sin(x)/x with x = (t - 5) * pi / 1.25.
  const long double x = (100 * 10.0L / 512 - 5) * kPi / 1.25L;
  EXPECT_TRUE(close_to(sinc.y[101], std::sin(x) / x, 1e-15L));
}

TEST(DemoModels, SineSquaredGateIsNonZeroOnSamples206To308Only) {
  const ModelFile gate = run_demo("sin2gate");
  for (int i = 1; i <= kSamples; ++i) {
    // Sample 206 is t = 4.0039 and sample 308 is t = 5.9961, both 51 steps from the centre at
    // sample 257. The centre is left out because the sine is zero there.
    const bool inside = i >= 206 && i <= 308 && i != 257;
    EXPECT_EQ(gate.y[i] != 0, inside) << "sample " << i;
  }
  EXPECT_TRUE(close_to(gate.y[206], 0.999962L, 1e-6L));
  EXPECT_EQ(gate.y[308], gate.y[206]);
  // The squared sine grows away from the centre, so the largest value sits at the edges of the
  // gate.
  EXPECT_EQ(gate.upper(), gate.y[206]);
  EXPECT_EQ(gate.lower(), 0.0L);
}

TEST(DemoModels, StepFallsAfterSample449WhereTMinusEEqualsE) {
  const ModelFile step = run_demo("step");
  // Sample 449 is t = 448 * 10 / 512 = 8.75 exactly and still belongs to the upper level; sample
  // 450, at about 8.77, is the first on the lower one.
  for (int i = 1; i <= kSamples; ++i) EXPECT_EQ(step.y[i], i <= 449 ? 2.0L : -1.8L) << "sample " << i;
  EXPECT_EQ(step.upper(), 2.0L);
  EXPECT_EQ(step.lower(), -1.8L);
}

TEST(DemoModels, CosineExponentialPulsesAndHalfGaussian) {
  const ModelFile cosine = run_demo("cosine");
  EXPECT_TRUE(close_to(cosine.y[1], 0.5L, 1e-15L));

  const ModelFile a = run_demo("exp2a");
  const ModelFile b = run_demo("exp2b");
  // Compares whole vectors, so Ta and the bounds must agree as well as the samples.
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.y[257], 1.0L);
  EXPECT_TRUE(close_to(a.y[1], std::exp(-2.5L), 1e-15L));
  EXPECT_EQ(read_bytes(kModelLibrary / "exp2a.dat"), read_bytes(kModelLibrary / "exp2b.dat"));

  const ModelFile gauss = run_demo("gauss");
  EXPECT_EQ(gauss.y[1], 1.0L);
  EXPECT_EQ(gauss.upper(), 1.0L);
  EXPECT_TRUE(close_to(gauss.y[257], 0.001930L, 1e-6L));
  // Sample 257 is t = 5, and 6.25 is (5 / 2) squared.
  EXPECT_TRUE(close_to(gauss.y[257], std::exp(-6.25L), 1e-15L));
}

TEST(ModelLibrary, CatalogueNamesTenSetsWithIncludeProgramAndSamples) {
  const std::string catalogue = read_bytes(kModelLibrary / "infor.mod");
  std::vector<std::string> names;
  // Each pass takes one line and steps over its CR LF. A last line without the pair fails, and a
  // blank line would add an empty name that breaks the comparison below.
  for (std::size_t at = 0; at < catalogue.size();) {
    const auto end = catalogue.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    names.push_back(catalogue.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(names, kDemoModels);
  for (const auto& name : names) {
    EXPECT_LE(name.size(), 8u) << name;
    // The lambda takes unsigned char because isupper is undefined for negative values other than
    // EOF.
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); })) << name;
    for (const char* ext : {".inc", ".exe", ".dat"}) EXPECT_TRUE(fs::exists(kModelLibrary / (name + ext))) << name << ext;
    EXPECT_FALSE(fs::exists(kModelLibrary / (name + ".pas"))) << "a set's .pas would only be replaced by the frame";
  }
}

TEST(ModelLibrary, StartUpSetIsACopyOfOneDemoModelAndTheFrameIsThere) {
  for (const char* ext : {".inc", ".exe", ".dat"}) {
    EXPECT_EQ(read_bytes(kModelLibrary / (std::string("demo") + ext)),
              read_bytes(kModelLibrary / (std::string(kStartModel) + ext)))
        << ext;
  }
  EXPECT_EQ(read_bytes(kModelLibrary / "signal.pas"), read_bytes(kFrameSource));
}

}  // namespace
}  // namespace qv::models::testing
