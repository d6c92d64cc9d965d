// The build-and-run pipeline: the error scan, the command lines, a failed run.
#include "workbench/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workbench/test_bench.h"

namespace qv::workbench {
namespace {

using testing::Bench;

TEST(ErrorScan, FindsErrorAsTheCompilerListingIsRead) {
  struct Case {
    std::string listing;
    bool error;
  } cases[] = {
      {"", false},
      {"Compiling signal.pas\r\n", false},
      {"signal.inc(3,12) Error: Identifier not found\r\n", true},
      {"Error", true},                  // the last five characters, no line end
      {"xError", true},
      {"EError", false},                // the first E takes the second as its mismatch
      {"EEError", true},                // ... and the third E starts afresh
      {"ERROR error", false},
      {"Errors", true},
      {"Erro", false},
      {"ErrErrorr", false},             // the mismatching E is used up
      {"Err Error", true},
      {"Fatal: Linking Errors/work\r\n", true},
  };
  for (const Case& k : cases) EXPECT_EQ(scan_for_error(k.listing), k.error) << "\"" << k.listing << "\"";
}

TEST(Round, HalvesToEvenAndTheTwoCharacterField) {
  struct Case {
    long double x;
    int width;
    std::string text;
  } cases[] = {
      {5, 0, "5"}, {10, 0, "10"}, {2.5L, 0, "2"}, {3.5L, 0, "4"}, {85.5L, 0, "86"}, {52.5L, 0, "52"},
      {5, 2, " 5"}, {1, 2, " 1"}, {20, 2, "20"}, {0.4L, 2, " 0"},
      {std::numeric_limits<long double>::quiet_NaN(), 0, "0"},
      {std::numeric_limits<long double>::infinity(), 2, " 0"},
      {1e30L, 0, "0"},
  };
  for (const Case& k : cases) EXPECT_EQ(round_text(k.x, k.width), k.text) << static_cast<double>(k.x);
}

TEST(Pipeline, EditBuildsItsLinesExactly) {
  Bench b;
  b.st.signal.TA = 20;
  EDIT(b.sv, b.st);
  const std::string& w = b.st.cfg.PAT5;
  EXPECT_EQ(b.lines(), (std::vector<std::string>{"ne " + w + "\\signal.inc",
                                                 b.st.cfg.PAT3 + "\\tpc  " + w + "\\signal.pas > " + w + "\\tp.dat",
                                                 w + "\\signal 20 " + w}));
  EXPECT_EQ(b.runner.calls[0].kind, platform::ChildKind::full_screen);
  EXPECT_EQ(b.runner.calls[1].kind, platform::ChildKind::console);
  EXPECT_EQ(b.runner.calls[2].kind, platform::ChildKind::console);
  EXPECT_TRUE(b.st.FLAG_EXE);
}

TEST(Pipeline, LinesLongerThanAPascalStringAreCut) {
  Bench b;
  b.st.cfg.PAT5 = "/" + std::string(260, 'w');
  EDIT(b.sv, b.st);
  ASSERT_FALSE(b.runner.calls.empty());
  EXPECT_EQ(b.runner.calls[0].line, ("ne " + b.st.cfg.PAT5).substr(0, 255));
  for (const auto& call : b.runner.calls) EXPECT_LE(call.line.size(), 255u);
}

// tp.dat a directory: the interpreter cannot make the redirection and runs no
// compiler; the build must not pass for a good one and run the old program.
TEST(Pipeline, AListingThatCannotBeWrittenIsAFailedBuild) {
  Bench b;
  std::filesystem::create_directories(b.root / "work" / "tp.dat");
  b.runner.handler = [&](const std::string& line, platform::ChildKind) {
    b.runner.status = line.find("tpc") != std::string::npos ? 1 : 0;
    return 0;
  };
  EDIT(b.sv, b.st);
  EXPECT_TRUE(b.st.FLAG_E);
  EXPECT_EQ(b.lines().size(), 2u) << "no model run after the compile line";
}

TEST(Pipeline, TaItemsAndRunAgain) {
  struct Case {
    int32_t code;
    std::string args;
    long double ta;
  } cases[] = {
      {kTa1, "  1 ", 1}, {kTa2, " 2 ", 2}, {kTa5, " 5 ", 5}, {kTa10, " 10 ", 10}, {kTa20, " 20 ", 20},
  };
  for (const Case& k : cases) {
    Bench b;
    TA_ITEM(b.sv, b.st, k.code);
    ASSERT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(b.lines()[0], b.st.cfg.PAT5 + "\\signal" + k.args + b.st.cfg.PAT5);
    EXPECT_EQ(b.st.signal.TA, k.ta);
    EXPECT_FALSE(b.st.FLAG_M);
  }
  Bench again;
  again.st.signal.TA = 10;
  again.st.FLAG_M = false;
  RUN_AGAIN(again.sv, again.st);
  EXPECT_EQ(again.lines()[0], again.st.cfg.PAT5 + "\\signal 10 " + again.st.cfg.PAT5);
  EXPECT_TRUE(again.st.FLAG_M);
}

TEST(Pipeline, AFailedModelRunSaysSoAndKeepsThePreviousSamples) {
  Bench b;
  b.samples(10);
  rebuild_main_screen(b.sv, b.st);
  b.runner.handler = [&](const std::string&, platform::ChildKind) {
    b.crt.tty_write("Runtime error 200 at $0000000000401234\r\n");
    b.runner.status = 200;
    return 0;
  };
  bool waited = false;
  b.script.then([&] {
    // The model wrote after the Ta field, as a console child writes at the cursor.
    EXPECT_NE(b.row(23).find("Runtime error 200"), std::string::npos);
    EXPECT_NE(b.row(24).find("показаны прежние отсчёты"), std::string::npos);
    EXPECT_EQ(b.attr(1, 24), 0x4F);
    waited = true;
  });
  b.script.text(" ");
  TA_ITEM(b.sv, b.st, kTa1);
  EXPECT_TRUE(waited) << "the user reads the message before the screen changes";
  EXPECT_TRUE(b.st.FLAG_M);
  EXPECT_TRUE(b.st.FLAG_EXE);
  rebuild_main_screen(b.sv, b.st);
  EXPECT_EQ(b.cols(23, 13, 27), "Ta = 10.00 [ms]") << "the samples shown are those of the file";
}

TEST(Pipeline, AGoodModelRunWaitsForNothing) {
  Bench b;
  TA_ITEM(b.sv, b.st, kTa5);  // a key wait would throw ScriptEnded
  EXPECT_FALSE(b.st.FLAG_M);
  EXPECT_EQ(b.st.FLAG_EXE, true) << "start-up value, untouched";
}

}  // namespace
}  // namespace qv::workbench
