// tpc as the workbench runs it: the listing, what it leaves in the work
// directory, and what becomes of signal.exe when a compile fails.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <thread>

#include "models/tests/model_fixture.h"
#include "models/tpc/listing.h"

namespace qv::models::testing {
namespace {

const char* const kGoodModel =
    "function SIGNALF(t: extended): extended;\n"
    "begin\n"
    "  SIGNALF := t / TA;\n"
    "end;\n";

// The typo: "x" at line 3, column 18 of the include.
const char* const kTypoModel =
    "function SIGNALF(t: extended): extended;\n"
    "begin\n"
    "  SIGNALF := t / x;\n"
    "end;\n";

const std::set<std::string> kSources = {"signal.inc", "signal.pas"};
const std::set<std::string> kBuilt = {"signal.exe", "signal.inc", "signal.pas"};

TEST(Tpc, ASuccessLeavesOnlySignalExeAndNoErrorEvenUnderADirectoryCalledErrors) {
  ScratchDir scratch;
  const fs::path work = scratch / "Errors" / "work";
  fs::create_directories(work);
  const auto built = build_model(work, kGoodModel);
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_FALSE(mentions_error(built.output)) << built.output;
  EXPECT_EQ(names_in(work), kBuilt);

  // The program is the model: t / Ta at t = 0 ... 511/512 Ta.
  const auto run = run_model(work / "signal.exe", {"10", work.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  const auto records = read_records(work / "signal.dat");
  ASSERT_EQ(records.size(), kRecords);
  EXPECT_EQ(records[512], 511.0L / 512.0L);
}

TEST(Tpc, TakesTheSourcePathWithBackslashes) {
  ScratchDir scratch;
  fs::create_directories(scratch / "work");
  fs::copy_file(kFrameSource, scratch / "work" / "signal.pas");
  write_bytes(scratch / "work" / "signal.inc", kGoodModel);
  RunRequest request{kTpc.string(), {"work\\signal.pas"}, scratch.path().string()};
  const auto built = run_program(request);
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_EQ(names_in(scratch / "work"), kBuilt);
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"work"});
}

// fpc keeps file names in Pascal strings: a work directory deeper than 255
// characters, or one with blanks, must still build, and its errors must
// still point into signal.inc.
TEST(Tpc, BuildsInADirectoryOfAnyLengthOrWithBlanks) {
  ScratchDir scratch;
  const fs::path deep = scratch / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(120, 'f'));
  const fs::path blanks = scratch / "my lab" / "лаб 2" / "work";
  for (const fs::path& work : {deep, blanks}) {
    fs::create_directories(work);
    const auto typo = build_model(work, kTypoModel);
    EXPECT_EQ(typo.status, 1) << work;
    EXPECT_NE(typo.output.find("signal.inc(3,18) Error:"), std::string::npos) << typo.output;
    EXPECT_EQ(typo.output.find("my"), std::string::npos) << typo.output;
    const auto built = build_model(work, kGoodModel);
    EXPECT_EQ(built.status, 0) << work << ": " << built.output;
    EXPECT_EQ(names_in(work), kBuilt);
    const auto run = run_model(work / "signal.exe", {"10", work.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_records(work / "signal.dat").size(), kRecords) << work;
  }
}

TEST(Tpc, AWarningThatNamesAnErrorIdentifierStillReadsAsSuccess) {
  ScratchDir scratch;
  const auto built = build_model(scratch.path(),
                                 "function SIGNALF(t: extended): extended;\n"
                                 "var Errors: extended;\n"
                                 "begin\n"
                                 "  SIGNALF := Errors;\n"
                                 "end;\n");
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_NE(built.output.find("Warning:"), std::string::npos) << built.output;
  EXPECT_FALSE(mentions_error(built.output)) << built.output;
}

TEST(Tpc, ATypoGivesErrorWithItsLineAndColumnInTheIncludeAndNoDroppings) {
  ScratchDir scratch;
  const auto built = build_model(scratch.path(), kTypoModel);
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.output.find("signal.inc(3,18) Error:"), std::string::npos) << built.output;
  EXPECT_NE(built.output.find("\"x\""), std::string::npos) << built.output;
  EXPECT_EQ(built.output.find(scratch.path().string()), std::string::npos) << built.output;
  EXPECT_EQ(names_in(scratch.path()), kSources);
}

TEST(Tpc, AFailedCompileKeepsThePreviousProgram) {
  ScratchDir scratch;
  ASSERT_EQ(build_model(scratch.path(), kGoodModel).status, 0);
  const std::string before = read_bytes(scratch / "signal.exe");

  for (const char* broken : {kTypoModel, "{$linklib qv_no_such_library}\nfunction SIGNALF(t: extended): extended;\n"
                                         "begin\n  SIGNALF := t;\nend;\n"}) {
    const auto built = build_model(scratch.path(), broken);
    EXPECT_EQ(built.status, 1) << broken;
    EXPECT_TRUE(mentions_error(built.output)) << built.output;
    EXPECT_EQ(read_bytes(scratch / "signal.exe"), before) << broken;
    EXPECT_EQ(names_in(scratch.path()), kBuilt) << broken;
  }
}

TEST(Tpc, EveryOtherFailureSaysErrorToo) {
  ScratchDir scratch;
  fs::copy_file(kFrameSource, scratch / "signal.pas");
  const std::string source = (scratch / "signal.pas").string();

  // fpc's only word on a missing include is a fatal one.
  const auto no_include = run_program(RunRequest{kTpc.string(), {source}});
  EXPECT_EQ(no_include.status, 1);
  EXPECT_TRUE(mentions_error(no_include.output)) << no_include.output;

  const auto no_source = run_program(RunRequest{kTpc.string(), {(scratch / "absent.pas").string()}});
  EXPECT_EQ(no_source.status, 1);
  EXPECT_TRUE(mentions_error(no_source.output)) << no_source.output;

  const auto no_argument = run_program(RunRequest{kTpc.string(), {}});
  EXPECT_EQ(no_argument.status, 1);
  EXPECT_TRUE(mentions_error(no_argument.output)) << no_argument.output;
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"signal.pas"});
}

TEST(Tpc, WithoutFpcOnThePathItSaysWhatToInstall) {
  ScratchDir scratch;
  fs::copy_file(kFrameSource, scratch / "signal.pas");
  write_bytes(scratch / "signal.inc", kGoodModel);
  RunRequest request{kTpc.string(), {(scratch / "signal.pas").string()}};
  request.path_env = (scratch / "no-bin").string();
  const auto built = run_program(request);
  EXPECT_EQ(built.status, 1);
  EXPECT_TRUE(mentions_error(built.output)) << built.output;
  EXPECT_NE(built.output.find("fp-compiler"), std::string::npos) << built.output;
  EXPECT_EQ(names_in(scratch.path()), kSources);
}

TEST(Tpc, AStoppedCompileLeavesNothingInTheWorkDirectory) {
  ScratchDir scratch;
  fs::create_directories(scratch / "bin");
  fs::create_directories(scratch / "work");
  // A compiler that never ends, so that the stop lands while it runs.
  write_bytes(scratch / "bin" / "fpc", "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(scratch / "bin" / "fpc", fs::perms::owner_all);
  fs::copy_file(kFrameSource, scratch / "work" / "signal.pas");
  write_bytes(scratch / "work" / "signal.inc", kGoodModel);

  RunRequest request{kTpc.string(), {(scratch / "work" / "signal.pas").string()}};
  request.path_env = (scratch / "bin").string() + ":/usr/bin:/bin";
  ChildProcess tpc(request);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (names_in(scratch / "work").size() == kSources.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(names_in(scratch / "work").size(), kSources.size()) << "tpc made no scratch directory";
  tpc.signal(SIGTERM);
  const auto stopped = tpc.wait();
  EXPECT_EQ(stopped.status, 1);
  EXPECT_TRUE(mentions_error(stopped.output)) << stopped.output;
  EXPECT_EQ(names_in(scratch / "work"), kSources);
}

}  // namespace
}  // namespace qv::models::testing
