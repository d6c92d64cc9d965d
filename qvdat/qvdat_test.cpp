// qvdat: each command on files made here, the bad inputs, and a CSV round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <unistd.h>

#include "qvdat/qvdat.h"
#include "qvdat/qvdat_test_support.h"
#include "signal_processing/signal.h"
#include "signal_processing/transforms.h"
#include "tests/support/temp_dir.h"

namespace qv::qvdat {
namespace {

using namespace qv::sp;

namespace fs = std::filesystem;
using namespace qv::qvdat::test_helpers;

// getline takes the last newline as an end, not as the start of another line, so a text of 513
// terminated lines gives 513 entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty field at the end of a line is not returned: "a," gives one field. The callers therefore
// check the number of fields before they use one.
std::vector<std::string> fields_of(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, sep);) fields.push_back(f);
  return fields;
}

// Text that is no number gives 0 without a complaint, so this serves for comparing output, not for
// validating it.
long double number(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

constexpr long double kMenuTa[] = {1, 2, 5, 10, 20};

// Samples no short decimal form holds, so a lost digit shows.
std::vector<long double> awkward_samples() {
  std::vector<long double> v(kSamples);
  for (int i = 0; i < kSamples; ++i) v[i] = sinl(0.37L * i) / 3 + 1.0L / (i + 7);
  // Equal to 0.0 under ==, so a lost sign shows just through signbit.
  v[5] = -0.0L;
  // Below the smallest normal value of the 80-bit format, 2^-16382, but above its smallest
  // subnormal, 2^-16445. strtold may set ERANGE for such a value although it reads it correctly.
  v[9] = 0x1p-16440L;  // subnormal
  return v;
}

class QvdatTest : public testing_support::TempDirTest {
 protected:
  // A sample file as a model program writes it: bounds are the extremes.
  std::string sample_file(const std::vector<long double>& samples, long double ta, const std::string& name = "s.dat") {
    // write_sample_file takes the maximum before the minimum, the reverse of what minmax_element
    // returns.
    auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_TRUE(write_sample_file(path(name), ta, samples, *hi, *lo));
    return path(name);
  }

  // The first count records of a file whose record r holds value(r).
  template <typename F>
  std::string raw_file(int count, F value, const std::string& name = "raw.dat") {
    // Goes around write_sample_file so that a test can make files which that writer is not asked
    // for: too few records, a Ta of zero or NaN, or bounds that the samples do not reach. Record 0
    // is Ta, 1 to 512 are the samples, 513 and 514 the bounds.
    std::ofstream out(path(name), std::ios::binary);
    for (int r = 0; r < count; ++r) {
      auto b = encode_extended(value(r));
      out.write(reinterpret_cast<const char*>(b.data()), 10);
    }
    return path(name);
  }

  std::string text_file(const std::string& name, const std::string& text) {
    // Binary mode writes the text as it is, so the "\r\n" of a case reaches the parser.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

};

// The CSV lines of a reading command: header, then t_ms,value for every sample.
void expect_samples_csv(const std::string& out, long double ta, const Signal& expected) {
  auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 513u);
  EXPECT_EQ(lines[0], "t_ms,value");
  for (int i = 0; i < kSamples; ++i) {
    auto f = fields_of(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 2u) << lines[i + 1];
    // Ta / 512 is a power-of-two fraction of Ta: every instant is exact.
    EXPECT_EQ(number(f[0]), i * (ta / 512)) << "sample " << i + 1;
    // Compared with ==, not within a tolerance, since 21 digits must bring the same value back.
    // The next check is needed for -0.0, which == does not tell from 0.0.
    EXPECT_EQ(number(f[1]), expected.X[i][0]) << "sample " << i + 1;
    EXPECT_EQ(std::signbit(number(f[1])), std::signbit(expected.X[i][0])) << "sample " << i + 1;
  }
}

TEST_F(QvdatTest, CsvGivesEveryInstantAndValueToTheLastBit) {
  auto samples = awkward_samples();
  std::string file = sample_file(samples, 20);
  Result r = qvdat({"csv", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Signal expected;
  // The real parts are enough here, as they are what expect_samples_csv compares.
  for (int i = 0; i < kSamples; ++i) expected.X[i][0] = samples[i];
  expect_samples_csv(r.out, 20, expected);
  EXPECT_EQ(fields_of(lines_of(r.out)[512], ',')[0], "19.9609375");  // 511 * 20 / 512, not Ta
}

TEST_F(QvdatTest, ShowGivesTaBoundsRecordsAndSamples) {
  // A file of 515 records loads as a full one; bounds need not be attained.
  std::string file = raw_file(515, [](int r) { return r == 0 ? 5.0L : r == 513 ? 4.0L : r == 514 ? -3.0L : r * 0.25L; });
  Result r = qvdat({"show", file});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 5u + 512u);
  EXPECT_EQ(lines[0], "Ta 5 ms");
  EXPECT_EQ(lines[1], "upper bound 4");
  EXPECT_EQ(lines[2], "lower bound -3");
  EXPECT_EQ(lines[3], "records 515");
  EXPECT_EQ(lines[5], "1 0 0.25");
  // The second instant is 1 * 5 / 512 = 0.009765625.
  EXPECT_EQ(lines[6], "2 0.009765625 0.5");
  // Five lines stand before the samples, so sample n is at index n + 4. The last instant is 511 *
  // 5 / 512 = 4.990234375.
  EXPECT_EQ(lines[516], "512 4.990234375 128");

  // Bytes after the last whole record are said, records beyond 514 never read.
  std::string longer = raw_file(600, [](int k) { return k == 0 ? 1.0L : 1.5L; }, "long.dat");
  { std::ofstream(longer, std::ios::binary | std::ios::app) << "abc"; }
  r = qvdat({"show", longer});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file has 600 * 10 + 3 = 6003 bytes; the quotient and the remainder by 10 give the two
  // numbers.
  EXPECT_EQ(lines_of(r.out)[3], "records 600 and 3 bytes");
}

TEST_F(QvdatTest, SpectrumIsTheGraphWindowsLinesZeroTo256) {
  // 3 cos(2 pi 5 t / Ta - pi/3) + 1: line 5 has amplitude 3 and phase -pi/3, line 0 amplitude 1.
  std::vector<long double> samples(kSamples);
  for (int i = 0; i < kSamples; ++i) samples[i] = 3 * cosl(kTwoPi * 5 * i / kSamples - kPi / 3) + 1;
  std::string file = sample_file(samples, 10);
  Result r = qvdat({"spectrum", file});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  // The header and the 257 lines from 0 to 256.
  ASSERT_EQ(lines.size(), 258u);
  EXPECT_EQ(lines[0], "k,f_khz,amplitude,phase_rad");

  // The expected spectrum comes from the same library functions called directly, so the printed
  // values must match it to the last bit. The comparison with the known amplitudes further down
  // needs a tolerance, for rounding in the transform.
  Signal s;
  ASSERT_EQ(load_sample_file(file, s), 515);
  const Spectrum expected = compute_spectrum(s);
  for (int k = 0; k <= 256; ++k) {
    auto f = fields_of(lines[k + 1], ',');
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], std::to_string(k));
    EXPECT_EQ(number(f[1]), k / 10.0L);
    EXPECT_EQ(number(f[2]), expected.A[k]) << "line " << k;
    EXPECT_EQ(number(f[3]), expected.PHI[k]) << "line " << k;
    const long double amplitude = k == 0 ? 1 : k == 5 ? 3 : 0;
    EXPECT_NEAR(static_cast<double>(number(f[2])), static_cast<double>(amplitude), 1e-12) << "line " << k;
  }
  EXPECT_NEAR(static_cast<double>(number(fields_of(lines[6], ',')[3])), -M_PI / 3, 1e-12);
}

TEST_F(QvdatTest, TransformsAreTheUnitCommandsOnTheLoadedSignal) {
  auto samples = awkward_samples();
  std::string file = sample_file(samples, 10);
  // args holds the name of the transform and then its options; the name goes before the file and
  // the options after it. apply also gets the path, because SSB reads the samples from the file
  // again.
  struct Case {
    std::vector<std::string> args;
    void (*apply)(Signal&, const std::string&);
  };
  const Case cases[] = {
      {{"integr"}, [](Signal& s, const std::string&) { INTEGR(s); }},
      {{"hilbert"}, [](Signal& s, const std::string&) { HILBERT(s); }},
      {{"fm"}, [](Signal& s, const std::string&) { FM(s, 6.0L); }},
      {{"fm", "--fc", "2.4"}, [](Signal& s, const std::string&) { FM(s, 2.4L); }},
      {{"ssb+", "--fc=5"}, [](Signal& s, const std::string& f) { SSB(s, 5.0L, 1, f); }},
      {{"ssb-"}, [](Signal& s, const std::string& f) { SSB(s, 6.0L, -1, f); }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"transform", c.args[0], file};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    Result r = qvdat(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    Signal expected;
    // Loaded anew for each case, since the transforms change the signal in place. A load counts
    // 515 records although the written file has 516.
    ASSERT_EQ(load_sample_file(file, expected), 515);
    c.apply(expected, file);
    SCOPED_TRACE(c.args.back());
    expect_samples_csv(r.out, 10, expected);
  }
  // The carrier matters: a different Fc gives a different FM signal.
  EXPECT_NE(qvdat({"transform", "fm", file}).out, qvdat({"transform", "fm", file, "--fc", "2.4"}).out);
}

TEST_F(QvdatTest, FromCsvWritesTheFileAModelProgramWould) {
  std::string values_only, with_t = "t,value\r\n";
  for (int i = 0; i < kSamples; ++i) {
    // The values rise from -100 to 411, so the first is the lowest and the last the highest.
    values_only += std::to_string(i - 100) + "\n";
    char t[32];
    // Multiples of 5 / 512 below 5 need at most nine decimals, so twelve digits write the grid
    // exactly, for example 511 * 5 / 512 as 4.990234375.
    std::snprintf(t, sizeof t, "%.12g", i * 5.0 / 512);  // the grid of Ta = 5 ms
    with_t += std::string(t) + "," + std::to_string(i - 100) + ".5\r\n";
  }
  struct Case {
    std::string csv;
    long double lo, hi;
  };
  // The three forms are values followed by blank lines, values under a header, and a t column with
  // CRLF endings. In the last one ".5" is added to the digits, so -100 becomes -100.5 and 411
  // becomes 411.5.
  const Case cases[] = {{values_only + "\n\n", -100, 411}, {"value\n" + values_only, -100, 411}, {with_t, -100.5L, 411.5L}};
  for (const Case& c : cases) {
    std::string target = path("out.dat");
    Result r = qvdat({"from-csv", text_file("in.csv", c.csv), target, "--ta", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string bytes = bytes_of(target);
    ASSERT_EQ(bytes.size(), 5160u);
    // Record k starts at byte 10 * k: 0 is Ta, 1 and 512 are the first and last sample, 513 is the
    // upper bound and 514 the lower. Record 515 lies past those that a load reads.
    auto rec = [&](int k) { return decode_extended(reinterpret_cast<const unsigned char*>(bytes.data()) + 10 * k); };
    EXPECT_EQ(rec(0), 5.0L);
    EXPECT_EQ(rec(1), c.lo);
    EXPECT_EQ(rec(512), c.hi);
    EXPECT_EQ(rec(513), c.hi);
    EXPECT_EQ(rec(514), c.lo);
    EXPECT_EQ(rec(515), c.lo);
  }
}

TEST_F(QvdatTest, RoundTripCsvFromCsvCsvKeepsEveryBit) {
  std::string original = sample_file(awkward_samples(), 2);
  Result first = qvdat({"csv", original});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string copy = path("copy.dat");
  Result made = qvdat({"from-csv", text_file("s.csv", first.out), copy, "--ta=2"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The whole files can be equal because sample_file and from-csv both store the extreme values as
  // bounds and --ta repeats the Ta of the original. The samples include -0.0 and a subnormal,
  // which must survive the way through text.
  EXPECT_EQ(bytes_of(copy), bytes_of(original));
  EXPECT_EQ(qvdat({"csv", copy}).out, first.out);
}

TEST_F(QvdatTest, BadInputGetsOneLineStatusTwoAndNoFile) {
  std::vector<long double> ones(kSamples, 1.0L);
  std::string good = sample_file(ones, 10);
  std::string short_file = raw_file(514, [](int) { return 1.0L; }, "short.dat");
  std::string zero_ta = raw_file(516, [](int r) { return r == 0 ? 0.0L : 1.0L; }, "zero.dat");
  std::string negative_ta = raw_file(516, [](int r) { return r == 0 ? -10.0L : 1.0L; }, "neg.dat");
  std::string nan_ta = raw_file(516, [](int r) { return r == 0 ? NAN : 1.0L; }, "nan.dat");
  std::string csv_512(512 * 2, '\0');
  for (int i = 0; i < 512; ++i) csv_512.replace(2 * i, 2, "1\n");
  std::string good_csv = text_file("good.csv", csv_512);
  std::string csv_511 = text_file("511.csv", csv_512.substr(2));
  std::string csv_513 = text_file("513.csv", csv_512 + "1\n");
  std::string csv_word = text_file("word.csv", "value\n" + csv_512.substr(0, 200) + "x1\n" + csv_512.substr(202));
  std::string csv_three = text_file("three.csv", "1,2,3\n" + csv_512);
  std::string csv_inf = text_file("inf.csv", "inf\n" + csv_512.substr(2));
  std::string target = path("target.dat");
  std::string missing = path("missing.dat");

  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", good},
      {"csv"},
      {"csv", missing},
      {"csv", dir_.string()},
      {"show", short_file},
      {"csv", zero_ta},
      {"spectrum", negative_ta},
      {"show", nan_ta},
      {"csv", good, "--verbose"},
      {"csv", good, "--ta", "10"},
      {"transform", "integr", good, "--fc", "3"},
      {"transform", "fm", good, "--fc", "0"},
      {"transform", "fm", good, "--fc", "fast"},
      {"transform", "fm", good, "--fc"},
      {"transform", "fm", good, "--fc", "1e4000"},  // finite in extended, but no frequency
      {"transform", "fm", good, "--fc", "0x10"},
      {"transform", "fm", good, "--fc", "inf"},
      {"transform", "fm", good, "--fc", "2", "--fc", "3"},
      {"transform", "fm"},
      {"transform", "square", good},
      {"transform", "ssb+", short_file},
      {"from-csv", good_csv, target},
      {"from-csv", good_csv, target, "--ta", "3"},
      {"from-csv", good_csv, target, "--ta", "-5"},
      {"from-csv", good_csv, target, "--ta", "ten"},
      {"from-csv", good_csv, target, "--ta", "0x1"},
      {"from-csv", good_csv, target, "--ta", "10", "--ta", "5"},
      {"from-csv", good_csv, target, "--ta=5", "--ta", "5"},
      {"from-csv", path("none.csv"), target, "--ta", "10"},
      {"from-csv", csv_511, target, "--ta", "10"},
      {"from-csv", csv_513, target, "--ta", "10"},
      {"from-csv", csv_word, target, "--ta", "10"},
      {"from-csv", csv_three, target, "--ta", "10"},
      {"from-csv", csv_inf, target, "--ta", "10"},
      {"from-csv", good_csv, path("no/such/dir/s.dat"), "--ta", "10"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Result r = qvdat(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    ASSERT_FALSE(r.err.empty()) << shown;
    EXPECT_EQ(r.err.rfind("qvdat: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(target)) << shown;
  }

  // A failed import leaves the file it would have replaced as it was, and
  // nothing beside it.
  std::set<std::string> names_before;
  for (const auto& entry : fs::directory_iterator(dir_)) names_before.insert(entry.path().filename().string());
  std::string before = bytes_of(good);
  EXPECT_EQ(qvdat({"from-csv", csv_word, good, "--ta", "10"}).status, 2);
  EXPECT_EQ(bytes_of(good), before);
  std::set<std::string> names_after;
  for (const auto& entry : fs::directory_iterator(dir_)) names_after.insert(entry.path().filename().string());
  EXPECT_EQ(names_after, names_before);
}

// Many files in one call: each table as one file's call writes it, headed by
// a line naming the file; a file that cannot be read has its one error line,
// in its turn, and the others go on; the status then says so.
TEST_F(QvdatTest, ManyFilesInOneCallEachTableUnderItsName) {
  std::vector<long double> ramp(kSamples);
  for (int i = 0; i < kSamples; ++i) ramp[i] = i / 7.0L;
  const std::string a = sample_file(awkward_samples(), 10, "a.dat"), b = sample_file(ramp, 5, "b dat\ttab");
  const std::string missing = path("missing.dat");
  const std::string broken = raw_file(516, [](int r) { return r == 40 ? INFINITY : 1.0L; }, "broken.dat");
  const std::vector<std::vector<std::string>> commands = {
      {"show"}, {"csv"}, {"spectrum"}, {"transform", "hilbert"}, {"transform", "ssb-", "--fc", "2"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
    auto with = [&command](std::vector<std::string> files) {
      std::vector<std::string> args = command;
      args.insert(args.begin() + (command[0] == "transform" ? 2 : 1), files.begin(), files.end());
      return qvdat(args);
    };
    const Result alone_a = with({a}), alone_b = with({b});
    ASSERT_EQ(alone_a.status, 0) << alone_a.err;
    ASSERT_EQ(alone_b.status, 0) << alone_b.err;

    const Result all = with({missing, a, broken, b, a});
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(all.out, "==> " + a + " <==\n" + alone_a.out + "\n==> " + path("b dat\\x09tab") + " <==\n" +
                           alone_b.out + "\n==> " + a + " <==\n" + alone_a.out);
    const auto errors = lines_of(all.err);
    ASSERT_EQ(errors.size(), 2u) << all.err;
    EXPECT_EQ(errors[0], "qvdat: cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(errors[1].rfind("qvdat: " + broken + ": sample 40 is infinite", 0), 0u) << errors[1];

    const Result good = with({a, b});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.err, "");
  }
}

// A hundred and more files are made on several threads: the tables and the
// error lines still come in the order of the files, and a standard output
// that fails stops the call at once.
TEST_F(QvdatTest, ManyFilesKeepTheirOrderAndAFailedOutputStopsTheCall) {
  std::vector<std::string> files, expected_errors;
  std::string expected;
  for (int n = 0; n < 150; ++n) {
    if (n % 7 == 3) {
      files.push_back(path("missing" + std::to_string(n)));
      expected_errors.push_back("qvdat: cannot open " + files.back() + ": No such file or directory");
      continue;
    }
    std::vector<long double> v(kSamples);
    for (int i = 0; i < kSamples; ++i) v[i] = sinl(0.01L * n * i) + n;
    files.push_back(sample_file(v, kMenuTa[n % 5], "f" + std::to_string(n) + ".dat"));
    const Result alone = qvdat({"spectrum", files.back()});
    ASSERT_EQ(alone.status, 0) << alone.err;
    expected += std::string(expected.empty() ? "" : "\n") + "==> " + files.back() + " <==\n" + alone.out;
  }
  std::vector<std::string> args = {"spectrum"};
  args.insert(args.end(), files.begin(), files.end());
  const Result all = qvdat(args);
  EXPECT_EQ(all.status, 2);
  EXPECT_TRUE(all.out == expected) << "the tables differ from those of one call a file";
  EXPECT_EQ(lines_of(all.err), expected_errors);

  class FailingAtThird : public Output {
   public:
    bool out(std::string_view) override { return ++writes < 3; }
    void err(std::string_view line) override { said += line; }
    int writes = 0;
    std::string said;
  } failing;
  EXPECT_EQ(run_qvdat(args, failing), 2);
  EXPECT_EQ(failing.writes, 3) << "nothing more was written after the failed write";
  EXPECT_EQ(failing.said, "qvdat: cannot write the standard output\n");
}

// What the x87 and printf make of encodings that are no numbers ("-nan",
// "inf") would pass for a sample's value, and a transform spreads them over
// every value: such a file gets one line naming its first one.
TEST_F(QvdatTest, SamplesThatAreNoNumbersAreRefusedAtTheFirst) {
  struct Case {
    const char* kind;
    unsigned char sign_exponent[2];
    uint64_t significand;
  };
  const Case cases[] = {
      {"not a number (NaN)", {0xFF, 0x7F}, 0xC000000000000000u},
      {"not a number (NaN)", {0xFF, 0xFF}, 0xC000000000000001u},  // -nan
      {"not a number (NaN)", {0xFF, 0x7F}, 0x0000000000000001u},  // a pseudo-NaN
      {"infinite", {0xFF, 0x7F}, 0x8000000000000000u},
      {"infinite", {0xFF, 0xFF}, 0x8000000000000000u},
      {"an unnormal", {0xFF, 0x3F}, 0x4000000000000000u},  // 0.5 with its integer bit cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string bytes = bytes_of(sample_file(std::vector<long double>(kSamples, 1.5L), 10));
    for (int sample : {300, 17}) {
      std::memcpy(&bytes[10 * sample], &c.significand, 8);
      std::memcpy(&bytes[10 * sample + 8], c.sign_exponent, 2);
    }
    const std::string file = text_file("odd.dat", bytes);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"show", file}, {"csv", file}, {"spectrum", file}, {"transform", "fm", file}}) {
      Result r = qvdat(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, "qvdat: " + file + ": sample 17 is " + c.kind + "; a sample file holds finite numbers\n");
    }
  }
}

// What the reader of --help needs: each command the program takes on a line
// of its own, "  qvdat COMMAND ...", and no line naming one it does not take
// (a wrong call of a listed command gives that command's usage, not "unknown
// command"); the text on standard output, in a terminal's 80 columns.
TEST_F(QvdatTest, HelpListsEachCommandOnALineOfItsOwn) {
  Result help = qvdat({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  std::set<std::string> listed;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;  // the help text is ASCII: a byte a column
    if (line.rfind("  qvdat ", 0) != 0) continue;
    std::string command = line.substr(8, line.find(' ', 8) - 8);
    listed.insert(command);
    if (command == "--help") continue;
    Result wrong = qvdat({command});
    EXPECT_EQ(wrong.status, 2) << command;
    EXPECT_EQ(wrong.err.rfind("qvdat: usage: qvdat " + command + " ", 0), 0u) << wrong.err;
  }
  EXPECT_EQ(listed, (std::set<std::string>{"show", "csv", "from-csv", "from-scope", "from-wav", "spectrum", "transform",
                                           "--help"}));
}

}  // namespace
}  // namespace qv::qvdat
