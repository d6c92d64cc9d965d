// The model frame: its command line, sampling grid and bounds, and how it
// stops on a floating-point fault or a file error without touching the old file.
#include <sys/mount.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

#include "models/tests/model_fixture.h"

namespace qv::models::testing {
namespace {

// A model compiled once into its own directory; each run writes where it is told.
class BuiltModel {
 public:
  // Compiles the include text into dir_ under the frame. A constructor cannot use ASSERT, so a
  // failed build is reported with the compiler's output and the test goes on to its runs, which
  // then fail too.
  explicit BuiltModel(std::string_view include) {
    const auto built = build_model(dir_.path(), include);
    EXPECT_EQ(built.status, 0) << built.output;
  }
  fs::path program() const { return dir_ / "signal.exe"; }

 private:
  ScratchDir dir_;
};

// Returns its argument, so the samples in the file are the sampling times themselves.
const char* const kTime = "function SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := t;\nend;\n";
// Never divides by Ta and never faults, which suits the tests that look only at arguments and
// files.
const char* const kConstant = "function SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := 1.0;\nend;\n";

TEST(Frame, SamplesTheModelAtIMinusOneTimesTaOver512) {
  BuiltModel model(kTime);
  // Leading blanks are accepted in the number; a trailing blank is not, as a later test shows.
  for (const std::string ta : {"10", "  10", "20"}) {
    ScratchDir out;
    const auto run = run_model(model.program(), {ta, out.path().string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const auto r = read_records(out / "signal.dat");
    ASSERT_EQ(r.size(), kRecords) << ta;
    const long double ta_value = std::stoi(ta);
    EXPECT_EQ(r[0], ta_value);
    // Equality can be exact because dividing by 512, a power of two, loses no bits: with Ta = 10,
    // sample 2 is 10 / 512 = 0.01953125.
    for (int i = 1; i <= kSamples; ++i) EXPECT_EQ(r[i], (i - 1) * ta_value / 512) << "sample " << i;
    // The upper bound is the last sample, 9.98046875 for Ta = 10, since the model rises with t.
    EXPECT_EQ(r[513], 511 * ta_value / 512) << "the last sample lies before Ta";
    EXPECT_EQ(r[514], 0.0L);
    EXPECT_EQ(r[515], 0.0L);
  }
}

TEST(Frame, TurnsBackslashesOfTheDirectoryIntoSeparators) {
  BuiltModel model(kConstant);
  ScratchDir cwd;
  fs::create_directories(cwd / "work" / "sub");
  // The directory argument is relative and holds one backslash, so it can only reach work/sub
  // under the child's cwd if the frame converts it.
  RunRequest request{model.program().string(), {"5", "work\\sub"}, cwd.path().string()};
  const auto run = run_program(request);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_records(cwd / "work" / "sub" / "signal.dat").size(), kRecords);
  // A backslash kept as part of a name would leave a second entry beside work.
  EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"work"});
}

TEST(Frame, WritesIntoADirectoryOfAnyLengthOrWithBlanks) {
  BuiltModel model(kConstant);
  ScratchDir out;
  // The first path has more than 600 characters, far beyond the 255 a Pascal short string holds,
  // while each component stays below the usual limit of 255 bytes for a file name. The second has
  // blanks and letters outside ASCII.
  for (const fs::path& dir : {out / (std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c')),
                              out / "my lab" / "лаб 2"}) {
    fs::create_directories(dir);
    const auto run = run_model(model.program(), {"10", dir.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_records(dir / "signal.dat").size(), kRecords) << dir;
    // No signal.new may be left beside the result.
    EXPECT_EQ(names_in(dir), std::set<std::string>{"signal.dat"});
  }
}

// Links planted as signal.new and signal.dat are replaced, and the files they
// point to stay as they were; what cannot be replaced ends the run.
TEST(Frame, NeverWritesThroughALinkPlantedInTheDirectory) {
  BuiltModel model(kConstant);
  ScratchDir out;
  const fs::path work = out / "work";
  fs::create_directory(work);
  write_bytes(out / "outside.new", "keep new");
  write_bytes(out / "outside.dat", "keep dat");
  fs::create_symlink(out / "outside.new", work / "signal.new");
  fs::create_symlink(out / "outside.dat", work / "signal.dat");
  auto run = run_model(model.program(), {"10", work.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_bytes(out / "outside.new"), "keep new");
  EXPECT_EQ(read_bytes(out / "outside.dat"), "keep dat");
  // Together with the unchanged outside.dat this shows that the link itself was replaced by a
  // regular file, not followed.
  EXPECT_FALSE(fs::is_symlink(work / "signal.dat"));
  EXPECT_EQ(read_records(work / "signal.dat").size(), kRecords);
  EXPECT_EQ(names_in(work), std::set<std::string>{"signal.dat"});

  // A directory under the name cannot be made fresh: the run stops with the
  // system's error code and the samples there stay.
  const std::string before = read_bytes(work / "signal.dat");
  fs::create_directory(work / "signal.new");
  // Ta differs from the first run on purpose. The model is constant, so a second run with 10 would
  // write the same bytes and the comparison below could not notice it.
  run = run_model(model.program(), {"20", work.string()});
  EXPECT_EQ(run.status, EEXIST) << run.output;
  EXPECT_NE(run.output.find("Runtime error " + std::to_string(EEXIST)), std::string::npos) << run.output;
  EXPECT_EQ(read_bytes(work / "signal.dat"), before);
}

TEST(Frame, AnythingButAWholeSixteenBitNumberGivesTaZero) {
  BuiltModel model(kConstant);
  // In turn: no number, a fraction, a trailing blank, one value above 32767, one just below
  // -32768, and nothing at all.
  for (const std::string ta : {"x", "5.5", "10 ", "40000", "-32769", ""}) {
    ScratchDir out;
    const auto run = run_model(model.program(), {ta, out.path().string()});
    EXPECT_EQ(run.status, 0) << ta << ": " << run.output;
    const auto r = read_records(out / "signal.dat");
    ASSERT_EQ(r.size(), kRecords) << ta;
    EXPECT_EQ(r[0], 0.0L) << "'" << ta << "'";
    // Records 513 to 515 are the bounds, which equal the constant too. A Ta of zero is not an
    // error to the frame; it is only written as record 0.
    for (int i = 1; i <= 515; ++i) EXPECT_EQ(r[i], 1.0L) << ta << " record " << i;
  }
  ScratchDir out;
  // The lowest 16-bit value is still accepted, one step away from the refused -32769.
  ASSERT_EQ(run_model(model.program(), {"-32768", out.path().string()}).status, 0);
  EXPECT_EQ(read_records(out / "signal.dat")[0], -32768.0L);
}

// CALLS is a typed constant, which in Pascal keeps its value between calls. The seeding call
// returns 1, so sample 1 gets 2 and sample 512 gets 513. The lower bound is 1 although no sample
// holds it, which shows that the bounds start from the seeding call and not from the first sample.
TEST(Frame, CallsTheModel513TimesAndTheFirstCallOnlySeedsTheBounds) {
  // Each call returns its own number: 1 for the seeding call, 2 ... 513 for the samples.
  BuiltModel model(
      "const CALLS: integer = 0;\n"
      "function SIGNALF(t: extended): extended;\n"
      "begin\n"
      "  CALLS := CALLS + 1;\n"
      "  SIGNALF := CALLS;\n"
      "end;\n");
  ScratchDir out;
  ASSERT_EQ(run_model(model.program(), {"10", out.path().string()}).status, 0);
  const auto r = read_records(out / "signal.dat");
  ASSERT_EQ(r.size(), kRecords);
  for (int i = 1; i <= kSamples; ++i) EXPECT_EQ(r[i], i + 1.0L) << "sample " << i;
  EXPECT_EQ(r[513], 513.0L);
  EXPECT_EQ(r[514], 1.0L);
  EXPECT_EQ(r[515], 1.0L);
}

// What a demo model does with Ta = 0: n / 0 traps as a division by zero, but
// 0 / 0 is an invalid operation, and the step divides nothing by Ta at all.
TEST(Frame, ABadTaStopsTheDemoModelsThatDivideByItAndWritesNothing) {
  struct Case {
    const char* model;
    int status;
  };
  // Both bad arguments give Ta = 0. The expected status is the Pascal run-time error: 200 for a
  // division by zero, 207 for an invalid operation.
  for (const Case c : {Case{"am_tone", 200}, Case{"pm_tone", 200}, Case{"two_tone", 200}, Case{"cosine", 200},
                       Case{"sinc", 207}, Case{"sin2gate", 207}, Case{"exp2a", 207}, Case{"gauss", 207}}) {
    for (const char* ta : {"x", "5.5"}) {
      ScratchDir out;
      const auto run = run_model(kModelLibrary / (std::string(c.model) + ".exe"), {ta, out.path().string()});
      EXPECT_EQ(run.status, c.status) << c.model << " " << ta;
      EXPECT_NE(run.output.find("Runtime error " + std::to_string(c.status)), std::string::npos) << run.output;
      // The run must leave neither a signal.dat nor a partly written file under another name.
      EXPECT_TRUE(names_in(out.path()).empty()) << c.model;
    }
  }
  ScratchDir out;
  ASSERT_EQ(run_model(kModelLibrary / "step.exe", {"x", out.path().string()}).status, 0);
  const auto r = read_records(out / "signal.dat");
  ASSERT_EQ(r.size(), kRecords);
  EXPECT_EQ(r[0], 0.0L);
  // With Ta = 0 each sampling time is 0, which lies on the upper level of the step, so the samples
  // and both bounds are 2.
  for (int i = 1; i <= 515; ++i) EXPECT_EQ(r[i], 2.0L) << "record " << i;
}

// One fault to provoke inside SIGNALF. The text in what serves both the failure messages and,
// through fault_name, the name of the test; status is expected as exit status and in the printed
// message.
struct FaultCase {
  const char* what;
  const char* body;  // the statements of SIGNALF; X is an extended, K an integer
  int status;
};

// GoogleTest finds this by its argument type; without it a case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// GoogleTest allows only letters, digits and underscores in a parameter name and wants each one
// unique, so "square root of -1" becomes square_root_of__1. Two cases whose texts differ only in
// punctuation would clash.
std::string fault_name(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class FrameFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FrameFault, StopsWithTheErrorCodeAndLeavesThePreviousFileAlone) {
  const auto& c = GetParam();
  // The faulty statements run only for t > TA / 2. With Ta = 10, sample 257 is t = 5 and still
  // returns 1, so the fault first strikes at sample 258, after half the samples have been
  // computed.
  BuiltModel model(std::string("function SIGNALF(t: extended): extended;\n"
                               "var X: extended; K: integer;\n"
                               "begin\n"
                               "  X := 0; K := 0;\n"
                               "  SIGNALF := 1;\n"
                               "  if t > TA / 2 then\n"
                               "  begin\n") +
                   c.body +
                   "\n  end;\n"
                   "end;\n");
  ScratchDir out;
  const std::string previous = "the previous signal.dat\n";
  // This text is not a valid sample file, so any rewriting of signal.dat shows up in the
  // comparison at the end.
  write_bytes(out / "signal.dat", previous);
  const auto run = run_model(model.program(), {"10", out.path().string()});
  EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
  EXPECT_NE(run.output.find("Runtime error " + std::to_string(c.status)), std::string::npos)
      << c.what << ": " << run.output;
  EXPECT_EQ(read_bytes(out / "signal.dat"), previous) << c.what;
}

// Status 200 is division by zero, 205 overflow and 207 an invalid operation. The overflow case
// squares 1E4000, and 1E8000 is beyond the extended range of about 1E4932. The last two cases
// build the 80-bit value from its parts, the mantissa in the low eight bytes and the exponent
// $7FFF above them. Merely passing on such a NaN or infinity raises no trap, so the frame has to
// notice it in the result.
INSTANTIATE_TEST_SUITE_P(
    Faults, FrameFault,
    ::testing::Values(FaultCase{"division by zero", "SIGNALF := 1 / X;", 200},
                      FaultCase{"integer division by zero", "SIGNALF := 1 div K;", 200},
                      FaultCase{"overflow", "X := 1E4000; SIGNALF := X * X;", 205},
                      FaultCase{"exp overflow", "SIGNALF := exp(20000 + X);", 205},
                      // fpc folds this call into an infinity that arrives without a trap.
                      FaultCase{"exp of a constant overflow", "SIGNALF := exp(20000);", 205},
                      FaultCase{"square root of -1", "X := -1; SIGNALF := sqrt(X);", 207},
                      FaultCase{"logarithm of -1", "X := -1; SIGNALF := ln(X);", 207},
                      FaultCase{"zero over zero", "SIGNALF := X / X;", 207},
                      FaultCase{"quiet NaN",
                                "X := 1; PQWord(@X)^ := QWord($C000000000000000); PWord(PChar(@X) + 8)^ := $7FFF;"
                                " SIGNALF := X;",
                                207},
                      FaultCase{"quiet infinity",
                                "X := 1; PQWord(@X)^ := QWord($8000000000000000); PWord(PChar(@X) + 8)^ := $7FFF;"
                                " SIGNALF := X;",
                                205}),
    fault_name);

TEST(FrameFileErrors, AMissingDirectoryEndsWithThePathError) {
  BuiltModel model(kConstant);
  ScratchDir out;
  const auto run = run_model(model.program(), {"10", (out / "absent").string()});
  // Either code passes: 2 is file not found, 3 is path not found.
  EXPECT_TRUE(run.status == 2 || run.status == 3) << run.status << ": " << run.output;
  EXPECT_NE(run.output.find("Runtime error " + std::to_string(run.status)), std::string::npos) << run.output;
  EXPECT_TRUE(names_in(out.path()).empty());
}

TEST(FrameFileErrors, AReadOnlyDirectoryEndsWithTheAccessErrorAndKeepsTheFile) {
  BuiltModel model(kConstant);
  ScratchDir out;
  const fs::path locked = out / "locked";
  fs::create_directory(locked);
  const std::string previous = "kept";
  write_bytes(locked / "signal.dat", previous);
  chmod((locked / "signal.dat").c_str(), 0444);
  // The mode of the directory is what counts: replacing a file needs write permission on its
  // directory, so a read-only file alone would not prevent it.
  chmod(locked.c_str(), 0555);
  // Root writes anywhere: the run then drops to nobody.
  const auto run = run_model(model.program(), {"10", locked.string()}, /*unprivileged=*/true);
  // 5 is Pascal's code for access denied, 13 is the system's EACCES.
  EXPECT_TRUE(run.status == 5 || run.status == 13) << run.status << ": " << run.output;
  EXPECT_NE(run.output.find("Runtime error " + std::to_string(run.status)), std::string::npos) << run.output;
  EXPECT_EQ(read_bytes(locked / "signal.dat"), previous);
}


// A disk that fills up halfway through the records: the run fails, the old
// file is as it was and nothing half-written stays beside it.
TEST(FrameFileErrors, AFullDiskEndsWithTheWriteErrorAndKeepsTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root";
  BuiltModel model(kConstant);
  ScratchDir out;
  const fs::path disk = out / "disk";
  fs::create_directory(disk);
  // Root may still be refused a mount, for instance in a container; the test is then skipped, not
  // failed. The tmpfs keeps the full disk apart from the real one.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
  const std::string previous = "the previous signal.dat\n";
  // Written before the filler, while there is still room for it.
  write_bytes(disk / "signal.dat", previous);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(512, '\0');
    // The flush in the condition sends each block to the disk at once; otherwise the stream's
    // buffer would go on accepting data and the full disk would show only later.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const auto run = run_model(model.program(), {"10", disk.string()});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Runtime error "), std::string::npos) << run.output;
  const std::string kept = read_bytes(disk / "signal.dat");
  // Compares inside EXPECT_TRUE so that a failure reports the size and does not print binary
  // records.
  EXPECT_TRUE(kept == previous) << "signal.dat now holds " << kept.size() << " bytes";
  // The filler must still be there and no signal.new may remain.
  EXPECT_EQ(names_in(disk), (std::set<std::string>{"filler", "signal.dat"}));
  ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace qv::models::testing
