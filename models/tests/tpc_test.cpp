// tpc as the workbench runs it: the listing, what it leaves in the work
// directory, and what becomes of signal.exe when a compile fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <thread>

#include "models/tests/model_fixture.h"
#include "models/tpc/listing.h"

namespace qv::models::testing {
namespace {

// Drives tpc as a child process with small Pascal models and judges it from outside: by exit
// status, by the text of its listing and by the names left in the work directory. A test makes its
// own ScratchDir, puts the frame and, where wanted, an include there, and can then compare the
// names with kSources or kBuilt. Two helpers replay how the workbench's error window wraps and
// scrolls a listing, to check that a message stays visible.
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

// These sets are compared whole with names_in(), so a leftover object file or .tpc- scratch
// directory fails a test just as a missing signal.exe does.
const std::set<std::string> kSources = {"signal.inc", "signal.pas"};
const std::set<std::string> kBuilt = {"signal.exe", "signal.inc", "signal.pas"};

TEST(Tpc, ASuccessLeavesOnlySignalExeAndNoErrorEvenUnderADirectoryCalledErrors) {
  ScratchDir scratch;
  // The path holds the word Errors, so a listing that repeated the path could be taken for a
  // failure.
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
  // The samples begin at record 1, so record 512 holds sample 511. With Ta = 10 its t is
  // 9.98046875, and both that and 511/512 are exact in binary, which allows a comparison without
  // tolerance.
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
  // If the backslash were taken as part of a file name, output would turn up here beside work.
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"work"});
}

// fpc keeps file names in Pascal strings: a work directory deeper than 255
// characters, or one with blanks, must still build, and its errors must
// still point into signal.inc.
TEST(Tpc, BuildsInADirectoryOfAnyLengthOrWithBlanks) {
  ScratchDir scratch;
  // 120 + 1 + 120 + 1 + 120 = 362 characters, well past 255, while each single name stays within
  // the usual 255-byte limit of Linux file systems.
  const fs::path deep = scratch / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(120, 'f'));
  const fs::path blanks = scratch / "my lab" / "лаб 2" / "work";
  for (const fs::path& work : {deep, blanks}) {
    fs::create_directories(work);
    const auto typo = build_model(work, kTypoModel);
    EXPECT_EQ(typo.status, 1) << work;
    EXPECT_NE(typo.output.find("signal.inc(3,18) Error:"), std::string::npos) << typo.output;
    // "my" begins the name of the directory with blanks; finding it would mean that the listing
    // quotes the path, or a piece cut off at the blank.
    EXPECT_EQ(typo.output.find("my"), std::string::npos) << typo.output;
    const auto built = build_model(work, kGoodModel);
    EXPECT_EQ(built.status, 0) << work << ": " << built.output;
    EXPECT_EQ(names_in(work), kBuilt);
    const auto run = run_model(work / "signal.exe", {"10", work.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_records(work / "signal.dat").size(), kRecords) << work;
  }
}

// Errors is read before it has a value, so fpc warns and quotes the name. The warning must survive
// without matching mentions_error(); compile_model() calls defuse_error_words() for this, only
// once the program is in place.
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

// The rows of the workbench's error window (4 rows of 59 columns) once it
// has shown the listing: its heading, " Error " and the listing's lines, each
// ending with a line end; a full row moves the cursor to the next one, and the
// window scrolls, so the last rows stay. A UTF-8 listing shows a character
// in each cell.
constexpr size_t kErrorWindowWidth = 59;

// The cells a UTF-8 text takes, one a character.
size_t cells_of(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A line as the window shows it: after a place in the model the workbench
// says which row of its source window that is, in at most 19 columns.
std::string noted(std::string line) {
  if (const size_t place = line.find(") "); line.starts_with("signal.inc(") && place != std::string::npos)
    line.insert(place + 1, " [в окне строка 12]");
  return line;
}

std::vector<std::string> error_window_rows(const std::vector<std::string>& listing) {
  constexpr size_t kRows = 4;
  std::vector<std::string> rows{"----------- error ---------------", " Error "};
  for (const std::string& listed : listing) {
    const std::string line = noted(listed);
    for (size_t i = 0; i < line.size(); ++i) {
      rows.back() += line[i];
      const bool whole = i + 1 == line.size() || cells_of(line.substr(i + 1, 1)) == 1;  // no byte of it follows
      if (whole && cells_of(rows.back()) == kErrorWindowWidth) rows.emplace_back();  // the cursor wraps at once
    }
    rows.emplace_back();
  }
  return {rows.end() - static_cast<std::ptrdiff_t>(std::min(kRows, rows.size())), rows.end()};
}

// Whether the window shows a whole line of the listing (wrapped over its rows).
bool window_shows(const std::vector<std::string>& rows, const std::string& line) {
  std::string text;
  for (const std::string& r : rows) text += cells_of(r) == kErrorWindowWidth ? r : r + "\n";
  return text.find(noted(line)) != std::string::npos;
}

// Mistakes in the model that fpc finds only in the frame around it, or that
// clash with the frame's own names: the listing says them against signal.inc
// with what to do, keeps the word the workbench scans for, names no line of
// the frame, and its last line, the one that says what to do, is whole in the
// error window.
TEST(Tpc, MistakesThatSurfaceInTheFrameAreSaidAgainstTheInclude) {
  const std::string body = "begin\n  SIGNALF := cos(2 * pi * t);\n";
  const std::string model = "function SIGNALF(t: extended): extended;\n" + body + "end;\n";
  const std::string must_define = "Error: the model must define function SIGNALF(t: extended): extended";
  const std::string clash = "Error: the name \"%\" is already used by the frame: rename yours";
  auto named = [&](const char* name) { return std::string(clash).replace(clash.find('%'), 1, name); };
  struct Case {
    const char* mistake;
    std::string include;
    std::vector<std::string> listing;
  };
  const Case cases[] = {
      {"no final end", "function SIGNALF(t: extended): extended;\n" + body + "\n",
       {"signal.inc(3,30) Error: the model's function has no final \"end;\""}},
      {"end without its semicolon", "function SIGNALF(t: extended): extended;\r\n" + body + "end",
       {"signal.inc(4,4) Error: the model's function has no final \"end;\""}},
      {"a comment left open", "function SIGNALF(t: extended): extended;\n" + body + "  { to do\nend;\n",
       {"signal.inc(5,5) Error: the model's text runs on into the frame: close its comments and strings, and end "
        "its function with \"end;\""}},
      {"variables named as the frame's", "var\n  Counter, SAMPLES: integer;\n" + model,
       {"signal.inc(2,3) Error: the names \"SAMPLES\" and \"COUNTER\" are already used by the frame: rename yours"}},
      {"a function named as the frame's",
       "{ MODEL_VALUE }\nfunction MODEL_VALUE(t: extended): extended;\nbegin\n  MODEL_VALUE := t;\nend;\n" + model,
       {"signal.inc(2,10) " + named("MODEL_VALUE")}},
      {"a function named as the frame's program, and used",
       "function Signal(t: extended): extended;\nbegin\n  Signal := t;\nend;\n\n"
       "function SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := Signal(t);\nend;\n",
       {"signal.inc(1,10) " + named("SIGNAL")}},
      {"a variable named as the analysis time", "var ta: extended;\n" + model, {"signal.inc(1,5) " + named("TA")}},
      {"a function named as a system call of the frame",
       "function fpOpen(t: extended): extended;\nbegin\n  fpOpen := t;\nend;\n" + model,
       {"signal.inc(1,10) " + named("FPOPEN")}},
      {"a clash after a typo: the clash is said last",
       "var signal: extended;\nfunction SIGNALF(t: extended): extended;\nbegin\n  SIGNALF := t / x;\nend;\n",
       {"signal.inc(4,18) Error: Identifier not found \"x\"", "signal.inc(1,5) " + named("SIGNAL")}},
      {"a name twice in the model stays fpc's", "var a, a: extended;\n" + model,
       {"signal.inc(1,9) Error: Duplicate identifier \"a\""}},
      {"the function renamed", "function F(t: extended): extended;\nbegin\n  F := t;\nend;\n",
       {"signal.inc(1,1) " + must_define}},
      {"a parameter of another type", "\nfunction SIGNALF(t: integer): extended;\nbegin\n  SIGNALF := t;\nend;\n",
       {"signal.inc(2,1) " + must_define}},
      {"no model at all", "", {"signal.inc(1,1) " + must_define}},
      {"a formula without its function, as in Octave", "SIGNALF := cos(2 * pi * t / TA);\n",
       {"signal.inc Error: модель - это функция:", "function SIGNALF(t: extended): extended;",
        "begin SIGNALF := cos(2 * pi * t / TA); end;"}},
      {"Octave's assignment after a comment, over two lines", "{ a cosine }\ny = cos(2*pi*t /\n  TA)\n",
       {"signal.inc Error: модель - это функция:", "function SIGNALF(t: extended): extended;",
        "begin SIGNALF := cos(2*pi*t / TA); end;"}},
      {"a bare expression", "  cos(t)\n",
       {"signal.inc Error: модель - это функция:", "function SIGNALF(t: extended): extended;",
        "begin SIGNALF := cos(t); end;"}},
      {"two assignments", "a := 2;\nSIGNALF := a * t;\n",
       {"signal.inc Error: модель - это функция:", "function SIGNALF(t: extended): extended;",
        "begin SIGNALF := <формула от t>; end;"}},
      {"a typo stays where fpc puts it", kTypoModel, {"signal.inc(3,18) Error: Identifier not found \"x\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mistake);
    ScratchDir scratch;
    const auto built = build_model(scratch.path(), c.include);
    EXPECT_EQ(built.status, 1);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = built.output.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(built.output.substr(at, nl - at));
    EXPECT_EQ(lines, c.listing);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(window_shows(error_window_rows(lines), lines.back()))
        << "the error window has scrolled away the line that says what to do";
    if (lines.size() == 3) {
      for (const std::string& line : lines) EXPECT_TRUE(window_shows(error_window_rows(lines), line)) << line;
    }
    EXPECT_EQ(names_in(scratch.path()), kSources);
  }
}

TEST(Tpc, AFailedCompileKeepsThePreviousProgram) {
  ScratchDir scratch;
  ASSERT_EQ(build_model(scratch.path(), kGoodModel).status, 0);
  const std::string before = read_bytes(scratch / "signal.exe");

  // The typo stops fpc while compiling, the unknown library only at linking. Either way the new
  // program belongs in the scratch directory and is renamed over signal.exe on success alone, so
  // the old bytes stay.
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
  // no-bin is never created, so posix_spawnp() gives ENOENT, the error that compile_model()
  // answers with the package to install. The scratch directory exists by then and is removed on
  // return.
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
  // A file made by write_bytes() is not executable. The script's exec turns the shell itself into
  // sleep, so the forwarded signal ends the process that holds the pipe; a surviving sleep would
  // keep collect_listing() reading.
  fs::permissions(scratch / "bin" / "fpc", fs::perms::owner_all);
  fs::copy_file(kFrameSource, scratch / "work" / "signal.pas");
  write_bytes(scratch / "work" / "signal.inc", kGoodModel);

  RunRequest request{kTpc.string(), {(scratch / "work" / "signal.pas").string()}};
  request.path_env = (scratch / "bin").string() + ":/usr/bin:/bin";
  ChildProcess tpc(request);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A third name in work is the scratch directory, which is made before the compiler starts. A
  // signal caught in between is kept in g_stop_signal, and spawn_compiler() passes it on once it
  // has a process.
  while (names_in(scratch / "work").size() == kSources.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(names_in(scratch / "work").size(), kSources.size()) << "tpc made no scratch directory";
  tpc.signal(SIGTERM);
  const auto stopped = tpc.wait();
  // The handler passes SIGTERM to the compiler instead of ending tpc. The pipe then closes and
  // compile_model() returns a failure in the ordinary way, which runs the destructor that clears
  // the scratch directory.
  EXPECT_EQ(stopped.status, 1);
  EXPECT_TRUE(mentions_error(stopped.output)) << stopped.output;
  EXPECT_EQ(names_in(scratch / "work"), kSources);
}

}  // namespace
}  // namespace qv::models::testing
