// The build-and-run pipeline: the error scan, the command lines, a failed run,
// the samples after a Ta item.
#include "workbench/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <numbers>
#include <sstream>

#include "graph/layout.h"
#include "platform/core/cp866.h"
#include "platform/graphics/scale.h"
#include "workbench/test_bench.h"
#include "workbench/unit.h"

namespace qv::workbench {
namespace {

using testing::Bench;
namespace fs = std::filesystem;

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

TEST(Pipeline, AStoppedModelSaysWhatStoppedIt) {
  struct Case {
    int status;
    bool lab;
    const char* says;
  };
  const Case cases[] = {{128 + SIGXCPU, true, "(время ЦП вышло)"}, {128 + SIGXFSZ, true, "(большой файл)"},
                        {128 + SIGKILL, true, "(сверх предела)"},  {128 + SIGKILL, false, "(остановлена)"},
                        {101, false, "(диск полон)"},              {203, false, "(мало памяти)"},
                        {3, true, "(код 3)"}};
  for (const Case& c : cases) {
    const std::string text = run_failure_text(c.status, c.lab);
    EXPECT_EQ(text.rfind("Модель не досчитала", 0), 0u) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("показаны прежние отсчёты"), std::string::npos) << text;
    EXPECT_LE(platform::to_cp866(text).size(), 80u) << text;
  }
}

TEST(Pipeline, EditBuildsItsLinesExactly) {
  Bench b;
  b.st.signal.TA = 20;
  EDIT(b.services, b.st);
  const std::string& w = b.st.cfg.PAT5;
  EXPECT_EQ(b.lines(), (std::vector<std::string>{"ne " + w + "\\signal.inc",
                                                 b.st.cfg.PAT3 + "\\tpc  " + w + "\\signal.pas > " + w + "\\tp.dat",
                                                 w + "\\signal 20 " + w}));
  EXPECT_EQ(b.runner.calls[0].kind, platform::ChildKind::full_screen);
  EXPECT_EQ(b.runner.calls[1].kind, platform::ChildKind::console);
  EXPECT_EQ(b.runner.calls[2].kind, platform::ChildKind::console);
  EXPECT_TRUE(b.st.FLAG_EXE);
}

// The editor fails in the ways a student meets: the report stands on the
// bottom rows until a key, before the compile runs.
TEST(Pipeline, AFailedEditorIsReportedBeforeTheCompile) {
  struct Case {
    const char* what;
    bool ne_in_path;
    const char* term;  // nullptr: unset
    int status;
    std::string errors;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"ne missing", false, "xterm", 1, "Bad command or file name\n",
       {"Bad command or file name", "пакет Debian ne"}},
      {"TERM=dumb", true, "dumb", 1, "", {"TERM=dumb"}},
      {"TERM unset, ne crashes", true, nullptr, 139, "", {"задайте TERM"}},
      {"a complaint on standard error", true, "xterm", 2,
       "\x1b[1mne:\x1b[0m first\nsecond line\nthird line\n", {"second line", "third line", "кодом 2"}},
  };
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  const char* old_term = std::getenv("TERM");
  const std::string saved_term = old_term ? old_term : "";
  for (const Case& k : cases) {
    Bench b;
    fs::create_directories(b.root / "bin");
    if (k.ne_in_path) {
      b.put("bin/ne", "#!/bin/sh\n");
      fs::permissions(b.root / "bin/ne", fs::perms::owner_all);
    }
    setenv("PATH", (b.root / "bin").c_str(), 1);
    if (k.term) setenv("TERM", k.term, 1); else unsetenv("TERM");
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      const bool editor = line.starts_with("ne ");
      b.runner.status = editor ? k.status : 0;
      b.runner.errors = editor ? k.errors : "";
      return 0;
    };
    bool waited = false;
    b.keys.then([&] {
      std::string bottom;
      for (int r = 18; r <= 25; ++r) bottom += b.row(r) + "\n";
      for (const std::string& text : k.shown) EXPECT_NE(bottom.find(text), std::string::npos) << k.what << ":\n" << bottom;
      EXPECT_EQ(bottom.find("first"), std::string::npos) << k.what << ": two lines of the complaint are enough";
      EXPECT_EQ(bottom.find("\x1b"), std::string::npos) << k.what;
      EXPECT_NE(b.row(25).find("Нажмите клавишу"), std::string::npos) << k.what;
      EXPECT_EQ(b.attr(1, 25), 0x4F) << k.what;
      EXPECT_EQ(b.runner.calls.size(), 1u) << k.what << ": nothing was compiled yet";
      waited = true;
    });
    b.keys.text(" ");
    EDIT(b.services, b.st);
    EXPECT_TRUE(waited) << k.what;
    EXPECT_EQ(b.runner.calls.size(), 3u) << k.what << ": the build goes on as before";
  }
  setenv("PATH", saved_path.c_str(), 1);
  if (old_term) setenv("TERM", saved_term.c_str(), 1); else unsetenv("TERM");
}

TEST(Pipeline, AnEditorThatEndsWellAndAMouseLineThatIsHiddenSayNothing) {
  Bench b;
  b.runner.errors = "noise that a good run left\n";
  EDIT(b.services, b.st);  // a key wait would throw ScriptEnded
  EXPECT_EQ(b.runner.calls.size(), 3u);
  b.runner.status = 1;
  b.runner.errors = "";
  report_child_failure(b.services);  // "> nul" hid the interpreter's complaint
}

// A compile line that failed is a failed build whatever its listing holds:
// tpc missing (the interpreter's complaint is all the listing holds), tp.dat
// a directory (the interpreter cannot make the redirection and runs no
// compiler). The old program must not run as if it had been built, and the
// error window shows what the listing says.
TEST(Pipeline, ACompileLineThatFailedIsAFailedBuild) {
  struct Case {
    const char* what;
    int status;           // of the compile line
    const char* listing;  // nullptr: tp.dat is a directory
    bool failed;
    const char* shown;    // in the error window, when failed
  } cases[] = {
      {"tpc missing", 1, "Bad command or file name\r\n", true, "Bad command or file name"},
      {"tp.dat a directory", 1, nullptr, true, ""},
      {"errors in the listing", 1, "signal.inc(3,9) Error: Identifier not found \"x\"\n", true, "Error: Identifier"},
      {"a clean build", 0, "", false, ""},
      {"a warning of a clean build", 0, "signal.inc(2,5) Warning: Local variable \"a\" not used\n", false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bench b;
    if (k.listing == nullptr) std::filesystem::create_directories(b.root / "work" / "tp.dat");
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      const bool compile = line.find("tpc") != std::string::npos;
      b.runner.status = compile ? k.status : 0;
      if (compile && k.listing != nullptr) b.put("work/tp.dat", k.listing);
      return 0;
    };
    EDIT(b.services, b.st);
    EXPECT_EQ(b.st.FLAG_E, k.failed);
    EXPECT_EQ(b.lines().size(), k.failed ? 2u : 3u) << "a model run after the compile line only when it was built";
    if (!k.failed) continue;
    rebuild_main_screen(b.services, b.st);
    EXPECT_EQ(b.cols(18, 2, 34), "----------- error ---------------");
    EXPECT_EQ(b.cols(19, 2, 8), " Error ");
    EXPECT_NE(b.row(19).find(k.shown), std::string::npos) << b.row(19);
  }
}

// The source window's bottom line says when the samples shown are not the
// source's: an edited model that failed to build or run left those of the
// model before it. A run of the source, or a Load that replaced the model,
// takes the mark away; a road that changed neither leaves it as it was.
TEST(Pipeline, TheMainScreenMarksSamplesOfAnEarlierModel) {
  Bench b;
  b.samples(10);
  b.put("work/signal.inc", "A\n");
  b.put("models/infor.mod", "cosine\r\n");
  struct Step {
    const char* what;
    int32_t command;
    const char* edited;  // what the editor leaves in signal.inc; nullptr: no change
    int compile, run, copy;  // statuses of the lines
    bool marked;
  } steps[] = {
      {"an unchanged model that fails to run", kEdit, nullptr, 0, 200, 0, false},
      {"an edited model that fails to run", kEdit, "B\n", 0, 200, 0, true},
      {"a Ta item that runs it", kTa2, nullptr, 0, 0, 0, false},
      {"an edited model that does not build", kEdit, "C\n", 1, 0, 0, true},
      {"a Load whose copy failed", kLoad, nullptr, 0, 0, 1, true},
      {"a Load of a model", kLoad, nullptr, 0, 0, 0, false},
  };
  const std::string mark = " показаны отсчёты прежней модели ";
  std::string frame_line = "╘";
  for (int i = 0; i < 57; ++i) frame_line += "═";
  frame_line += "╛";
  const int mark_col = 3 + (57 - static_cast<int>(platform::to_cp866(mark).size())) / 2;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    b.runner.handler = [&](const std::string& line, platform::ChildKind) {
      const bool model = line.starts_with(b.st.cfg.PAT5 + "\\signal ");
      if (line.starts_with("ne ") && s.edited) b.put("work/signal.inc", s.edited);
      if (model && s.run == 0) b.samples(s.command == kTa2 ? 2 : 10);
      b.runner.status = line.find("tpc") != std::string::npos ? s.compile
                        : model                                ? s.run
                        : line.starts_with("copy ") && line.find("cosine") != std::string::npos ? s.copy
                                                                                                 : 0;
      return 0;
    };
    if (s.run != 0) b.keys.text(" ");  // the key after the failed run's message
    if (s.command == kLoad) b.keys.ext(platform::kDown).text("\r");
    if (s.copy != 0) b.keys.text(" ");  // the key after the failed copy's notice
    b.st.FLAG_E = false;
    rebuild_main_screen(b.services, b.st);
    dispatch(b.services, b.st, s.command);
    EXPECT_TRUE(b.keys.empty());
    EXPECT_EQ(b.st.samples_of_earlier_model, s.marked);
    if (s.command == kTa2) {
      EXPECT_FALSE(b.st.FLAG_M) << "no rebuild after a Ta item: the mark goes in place";
    } else {
      b.st.FLAG_E = false;  // the error window would cover the bottom line
      rebuild_main_screen(b.services, b.st);
    }
    EXPECT_EQ(b.text_at(21, mark_col, mark) == mark, s.marked) << b.row(21);
    EXPECT_EQ(b.attr(mark_col, 21), s.marked ? 0x4F : 0x04);
    if (!s.marked) {
      EXPECT_EQ(b.cols(21, 2, 60), frame_line);
    }
  }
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
    TA_ITEM(b.services, b.st, k.code);
    ASSERT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(b.lines()[0], b.st.cfg.PAT5 + "\\signal" + k.args + b.st.cfg.PAT5);
    EXPECT_EQ(b.st.signal.TA, k.ta);
    EXPECT_FALSE(b.st.FLAG_M);
  }
  Bench again;
  again.st.signal.TA = 10;
  again.st.FLAG_M = false;
  RUN_AGAIN(again.services, again.st);
  EXPECT_EQ(again.lines()[0], again.st.cfg.PAT5 + "\\signal 10 " + again.st.cfg.PAT5);
  EXPECT_TRUE(again.st.FLAG_M);
}

TEST(Pipeline, AFailedModelRunSaysSoAndKeepsThePreviousSamples) {
  Bench b;
  b.samples(10);
  rebuild_main_screen(b.services, b.st);
  b.runner.handler = [&](const std::string&, platform::ChildKind) {
    b.crt.tty_write("Runtime error 200 at $0000000000401234\r\n");
    b.runner.status = 200;
    return 0;
  };
  bool waited = false;
  b.keys.then([&] {
    // The model wrote after the Ta field, as a console child writes at the cursor.
    EXPECT_NE(b.row(23).find("Runtime error 200"), std::string::npos);
    EXPECT_NE(b.row(24).find("показаны прежние отсчёты"), std::string::npos);
    EXPECT_EQ(b.attr(1, 24), 0x4F);
    waited = true;
  });
  b.keys.text(" ");
  TA_ITEM(b.services, b.st, kTa1);
  EXPECT_TRUE(waited) << "the user reads the message before the screen changes";
  EXPECT_TRUE(b.st.FLAG_M);
  EXPECT_TRUE(b.st.FLAG_EXE);
  EXPECT_EQ(b.st.signal.TA, 10) << "the previous samples keep their Ta";
  rebuild_main_screen(b.services, b.st);
  EXPECT_EQ(b.cols(23, 13, 27), "Ta = 10.00 [ms]") << "the samples shown are those of the file";
}

// A model that runs long: the help row says after a second that it runs and
// that Ctrl+C stops it, and a stop by Ctrl+C is said as such. vorn in the
// model's place waits for its key: no such word over its prompt.
TEST(Pipeline, AModelThatRunsLongSaysHowToStopIt) {
  struct Case {
    const char* what;
    bool vorn;
    int status;
    const char* after;  // the line after the run; nullptr: none
  } cases[] = {
      {"a model stopped with Ctrl+C", false, 128 + 2, "Модель остановлена клавишами Ctrl+C: показаны прежние отсчёты."},
      {"a model that ends well", false, 0, nullptr},
      {"vorn waiting for its key", true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.samples(10);
    b.put("prog/vorn", "vorn's program");
    b.put("work/signal.exe", c.vorn ? "vorn's program" : "a model's program");
    rebuild_main_screen(b.services, b.st);
    std::string help_row;
    int notice_after = 0;
    b.runner.handler = [&](const std::string&, platform::ChildKind) {
      const platform::LongRunNotice& n = b.runner.long_run_notice();
      notice_after = n.notice ? n.after_ms : -1;
      if (n.notice) n.notice();  // the run has lasted that long
      help_row = b.row(25);
      b.runner.status = c.status;
      return 0;
    };
    if (c.after) b.keys.text(" ");
    TA_ITEM(b.services, b.st, kTa5);
    EXPECT_TRUE(b.keys.empty());
    EXPECT_EQ(notice_after, c.vorn ? -1 : 1000);
    EXPECT_EQ(help_row, c.vorn ? "" : " Модель считает отсчёты... Остановить её: Ctrl+C");
    if (!c.vorn) {
      EXPECT_EQ(b.attr(1, 25), platform::kMenuColors.help);
    }
    EXPECT_FALSE(b.runner.long_run_notice().notice) << "the notice is for the model's line alone";
    if (c.after) {
      EXPECT_NE(b.row(24).find(c.after), std::string::npos) << b.row(24);
    }
  }
}

TEST(Pipeline, AGoodModelRunWaitsForNothing) {
  Bench b;
  TA_ITEM(b.services, b.st, kTa5);  // a key wait would throw ScriptEnded
  EXPECT_FALSE(b.st.FLAG_M);
  EXPECT_EQ(b.st.FLAG_EXE, true) << "start-up value, untouched";
}

// The model cos(2 pi 1.0 t): 1 kHz whatever Ta, so its samples change with Ta
// (the demo models, written per Ta, hide a stale buffer). It writes signal.dat
// as the model program does for the Ta of its command line.
struct KilohertzModel {
  Bench& b;
  static long double at(int i, long double ta) {
    return std::cos(2 * std::numbers::pi_v<long double> * 1.0L * (i * ta / 512));
  }
  void write(long double ta) const {
    std::vector<long double> y(sp::kSamples);
    for (int i = 0; i < sp::kSamples; ++i) y[static_cast<size_t>(i)] = at(i, ta);
    ASSERT_TRUE(sp::write_sample_file(b.work("signal.dat"), ta, y, 1, -1));
  }
  // Runs as the runner's model program: Ta follows "\signal" on the line.
  int run(const std::string& line) const {
    long double ta = 0;
    std::istringstream(line.substr((b.st.cfg.PAT5 + "\\signal").size())) >> ta;
    write(ta);
    return 0;
  }
};

// Logical columns 300 ... 630 of the spectrum panel that hold a pixel of the
// spectrum lines' colour in the amplitude half (rows 79 ... 178).
std::vector<int> line_columns(const platform::Framebuffer& fb, int colour) {
  platform::Scale sc;
  sc.from_screen(static_cast<int16_t>(fb.width - 1), static_cast<int16_t>(fb.height - 1));
  std::vector<int> found;
  for (int col = 300; col <= 630; ++col) {
    for (int y = sc.GY(79); y <= sc.GY(178); ++y) {
      if (fb.at(sc.GX(static_cast<int16_t>(col)), y) != colour) continue;
      found.push_back(col);
      break;
    }
  }
  return found;
}

TEST(Pipeline, AfterATaItemGraphAndTheUnitItemsWorkOnTheNewSamples) {
  constexpr int kLineColour = 12;
  Bench b;
  for (auto* c : {&b.st.colors.COLOR1, &b.st.colors.COLOR2, &b.st.colors.COLOR3, &b.st.colors.COLOR4})
    *c = {0, 1, 2, 3, 3, 3, 4, 4, 5};
  b.st.colors.COLOR2.G1 = kLineColour;
  KilohertzModel model{b};
  model.write(10);
  rebuild_main_screen(b.services, b.st);
  b.runner.handler = [&](const std::string& line, platform::ChildKind) { return model.run(line); };

  const struct {
    int32_t code;
    long double ta;
  } items[] = {{kTa5, 5}, {kTa2, 2}};
  for (const auto& item : items) {
    SCOPED_TRACE(::testing::Message() << "Ta " << double(item.ta));
    TA_ITEM(b.services, b.st, item.code);
    EXPECT_FALSE(b.st.FLAG_M) << "the screen is not rebuilt";
    EXPECT_EQ(b.st.signal.TA, item.ta);
    for (int i : {0, 100, 256, 511}) EXPECT_EQ(b.st.signal.X[static_cast<size_t>(i)][0], KilohertzModel::at(i, item.ta)) << i;

    // Graph, Y, the lowest upper frequency: the one line stands at 1 kHz.
    platform::Framebuffer shot;
    b.keys.text("Y");
    for (int k = 1; k < 6; ++k) b.keys.ext(platform::kUp);
    b.keys.ch(13).then([&] { shot = b.graph.framebuffer(); }).ch(13).ch(13);
    dispatch(b.services, b.st, kGraph);
    const int one_khz = graph::line_column(1 + static_cast<int>(item.ta), graph::upper_frequency(1, item.ta).xs);
    EXPECT_EQ(line_columns(shot, kLineColour), std::vector<int>{one_khz});
  }

  // A Unit item transforms the samples of the new Ta, not the old buffer.
  const sp::SampleBuffer before = b.st.signal.X;
  b.keys.text("N");
  dispatch(b.services, b.st, kSsbPlus);
  Bench fresh;
  KilohertzModel{fresh}.write(2);
  load_samples(fresh.st);
  fresh.st.FN = b.st.FN;
  UNIT(fresh.st, kSsbPlus);
  EXPECT_NE(before, fresh.st.signal.X);
  EXPECT_EQ(b.st.signal.X, fresh.st.signal.X);
}

}  // namespace
}  // namespace qv::workbench
