// The runners with real children: the interpreter on a pseudo-terminal whose
// output lands in the text screen, keys reaching the child, ^C, a missing
// interpreter, and the in-process runner.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/core/cp866.h"
#include "platform/exec/dos_runner.h"
#include "platform/exec/interpreter.h"
#include "platform/testing/interpreter_runner.h"
#include "platform/exec/process.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// The test child as it is started, and as a word of a command line: the build
// tree may lie under a path with blanks.
const std::string kChildPath = QV_TEST_CHILD;
const std::string kChild = dos_word(kChildPath);

// Types its keys once the screen shows a text, as a user answers a prompt.
class TypeWhenShown : public KeyInput {
 public:
  TypeWhenShown(const TextScreen& screen, std::string shown, std::string keys)
      : screen_(screen), shown_(std::move(shown)), keys_(std::move(keys)) {}
  void poll(std::deque<uint8_t>& out, int) override {
    if (done_) return;
    for (int row = 1; row <= TextScreen::kRows; ++row) {
      if (screen_.row_text(row).find(shown_) != std::string::npos) {
        for (char c : keys_) out.push_back(static_cast<uint8_t>(c));
        done_ = true;
        return;
      }
    }
  }

 private:
  const TextScreen& screen_;
  std::string shown_, keys_;
  bool done_ = false;
};

// Types one key after it has been looked at a number of times (a while after
// the child started).
class TypeLater : public KeyInput {
 public:
  TypeLater(int polls, uint8_t key) : polls_(polls), key_(key) {}
  void poll(std::deque<uint8_t>& out, int) override {
    if (--polls_ == 0) out.push_back(key_);
  }

 private:
  int polls_;
  uint8_t key_;
};

class Runners : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMSPEC", QV_COMMAND, 1);
    std::string pattern = (fs::temp_directory_path() / "qv-runner-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    fs::remove_all(dir_);
  }
  std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }
  std::string get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Every key byte waiting in the buffer, without waiting for more.
  std::string waiting_keys() {
    std::string got;
    while (keys_.KEYPRESSED()) got += static_cast<char>(keys_.READKEY());
    return got;
  }

  TextScreen screen_;
  Crt crt_{screen_};
  Keyboard keys_;
  DosRunner runner_{crt_, keys_, nullptr};
  fs::path dir_;
};

TEST_F(Runners, ConsoleChildWritesIntoTheTextScreenAtTheCursor) {
  crt_.GOTOXYABS(5, 10);
  EXPECT_EQ(runner_.EXECDOS(kChild + " args one  two", ChildKind::console), 0);
  EXPECT_EQ(screen_.row_text(10).substr(4, 10), "[one][two]");
  EXPECT_EQ(screen_.row_utf8(9), "");
  // the line end arrives as CR LF: the cursor stands at the start of the next row
  EXPECT_EQ(crt_.cursor_col(), 1);
  EXPECT_EQ(crt_.cursor_row(), 11);
  EXPECT_EQ(runner_.last_exit_status(), 0);
}

TEST_F(Runners, ConsoleChildOutputInUtf8ShowsAsCodePage866WithoutEscapes) {
  EXPECT_EQ(runner_.EXECDOS(kChild + " colour", ChildKind::console), 0);
  EXPECT_EQ(screen_.row_text(1).substr(0, 9), to_cp866("Привет ok"));
}

TEST_F(Runners, TheUsersKeysReachAChildThatReadsALine) {
  TypeWhenShown user(screen_, "name?", "Anm\bn\r");  // a typo taken back with Backspace
  keys_.attach(&user);
  EXPECT_EQ(runner_.EXECDOS(kChild + " readline", ChildKind::console), 0);
  keys_.detach(&user);
  EXPECT_EQ(screen_.row_utf8(1), "name? Ann");  // the pty's echo, the erased letter rubbed out
  EXPECT_EQ(screen_.row_utf8(2), "got Ann");
  EXPECT_EQ(waiting_keys(), "") << "a key the child read came back";
}

TEST_F(Runners, KeysAChildLeavesUnreadAreTheCallersAfterIt) {
  // A line for the child, then keys for the workbench typed ahead: a letter
  // and an arrow key.
  TypeWhenShown user(screen_, "name?", std::string("Ann\rQ\0\x48", 7));
  keys_.attach(&user);
  EXPECT_EQ(runner_.EXECDOS(kChild + " readline", ChildKind::console), 0);
  keys_.detach(&user);
  EXPECT_NE(screen_.row_utf8(2).find("got Ann"), std::string::npos);  // after the pty's echo of Q
  EXPECT_EQ(waiting_keys(), std::string("Q\0\x48", 3));

  // A child that reads nothing leaves every key.
  TypeLater later(5, 'G');
  keys_.attach(&later);
  EXPECT_EQ(runner_.EXECDOS("/bin/sleep 0.3", ChildKind::console), 0);
  keys_.detach(&later);
  EXPECT_EQ(waiting_keys(), "G");
}

// Without the resume the wait would last for good; after ten seconds the
// test resumes the child itself and fails.
TEST_F(Runners, AChildThatSuspendsItselfGoesOnAndIsWaitedFor) {
  const std::string pid_file = in_dir("pid");
  StartedChild child = start_child(kChildPath, {kChildPath, "suspend", pid_file}, ChildSetup{});
  ASSERT_GT(child.pid, 0);
  std::future<int> status = std::async(std::launch::async, [&] { return wait_child(child.pid); });
  bool rescued = status.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  if (rescued) kill(child.pid, SIGCONT);
  EXPECT_FALSE(rescued) << "the suspended child was left stopped";
  EXPECT_EQ(status.get(), 7);
  EXPECT_FALSE(get("pid").empty());
}

// A lab bounds each model run's processor time (QV_CHILD_CPU_SECONDS); the
// workbench, which has no limit of its own, goes on.
TEST_F(Runners, AConsoleChildThatNeverEndsIsStoppedAndLeavesNothingRunning) {
  setenv("QV_CHILD_CPU_SECONDS", "1", 1);
  EXPECT_EQ(runner_.EXECDOS("/bin/sh -c \"while :; do :; done\"", ChildKind::console), 0);
  unsetenv("QV_CHILD_CPU_SECONDS");
  EXPECT_EQ(runner_.last_exit_status(), 128 + SIGXCPU);
  rlimit own{};
  getrlimit(RLIMIT_CPU, &own);
  EXPECT_EQ(own.rlim_cur, RLIM_INFINITY) << "the limit is the child's, not the caller's";
  // What a line leaves running in its session goes with it.
  const std::string pid_file = in_dir("left");
  EXPECT_EQ(runner_.EXECDOS("/bin/sh -c \"sleep 100 & echo $! > " + pid_file + "\"", ChildKind::console), 0);
  const pid_t left = std::atoi(get("left").c_str());
  ASSERT_GT(left, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) gone = kill(left, 0) != 0, usleep(10000);
  EXPECT_TRUE(gone) << "a process the line started in the background lives on";
  for (const char* bad : {"", "x", "-1", "99999999"}) {
    setenv("QV_CHILD_CPU_SECONDS", bad, 1);
    EXPECT_EQ(DosRunner::console_cpu_seconds(), 0u) << bad;
  }
  unsetenv("QV_CHILD_CPU_SECONDS");
}

TEST_F(Runners, CtrlCStopsTheChildAndNotTheCaller) {
  TypeLater user(40, 3);
  keys_.attach(&user);
  EXPECT_EQ(runner_.EXECDOS("/bin/sleep 100", ChildKind::console), 0);
  keys_.detach(&user);
  EXPECT_EQ(runner_.last_exit_status(), 128 + SIGINT);
}

// A console line that runs longer than the notice's time gets it once, while
// it runs; a line that ends before gets none, and so does a full-screen one.
TEST_F(Runners, ALongConsoleLineGetsItsNoticeOnceWhileItRuns) {
  struct Case {
    const char* line;
    ChildKind kind;
    int after_ms;
    int notices;
  } cases[] = {
      {"/bin/sleep 0.5", ChildKind::console, 100, 1},
      {"/bin/true", ChildKind::console, 5000, 0},
      {"/bin/sleep 0.5", ChildKind::full_screen, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int notices = 0;
    runner_.set_long_run_notice({c.after_ms, [&] { ++notices; }});
    EXPECT_EQ(runner_.EXECDOS(c.line, c.kind), 0);
    EXPECT_EQ(notices, c.notices);
  }
  runner_.set_long_run_notice({});
  EXPECT_EQ(runner_.EXECDOS("/bin/sleep 0.2", ChildKind::console), 0) << "no notice set, none called";
}

TEST_F(Runners, AMissingInterpreterIsErrorCode2) {
  setenv("COMSPEC", in_dir("no-such-command").c_str(), 1);
  EXPECT_EQ(runner_.EXECDOS(kChild + " args x", ChildKind::console), 2);
  EXPECT_EQ(runner_.EXECDOS(kChild + " args x", ChildKind::full_screen), 2);

  std::ofstream(dir_ / "not-a-program") << "text";
  setenv("COMSPEC", in_dir("not-a-program").c_str(), 1);
  EXPECT_EQ(runner_.EXECDOS(kChild + " args x", ChildKind::console), 2);

  crt_.GOTOXYABS(1, 3);
  int failures = 0;
  EXPECT_EQ(EXC(runner_, crt_, kChild + " args x", ChildKind::console, [&] { ++failures; }), 2);
  EXPECT_EQ(screen_.row_utf8(3), "DOS reports error code of 2");
  EXPECT_EQ(failures, 1) << "the failure hook hears of it once";

  unsetenv("COMSPEC");
  EXPECT_EQ(EXC(runner_, crt_, kChild + " args x", ChildKind::console, [&] { ++failures; }), 0);
  EXPECT_EQ(failures, 1) << "a line that ran is no failure";
}

TEST_F(Runners, WithoutComspecTheInterpreterBesideTheProgramRuns) {
  unsetenv("COMSPEC");
  EXPECT_EQ(fs::path(DosRunner::interpreter_path()), fs::canonical("/proc/self/exe").parent_path() / "command");
  EXPECT_EQ(runner_.EXECDOS(kChild + " args beside", ChildKind::console), 0);
  EXPECT_EQ(screen_.row_utf8(1), "[beside]");
}

// Without /C the interpreter takes its lines from its standard input, one at
// a time, until "exit"; a last line without its end still runs.
TEST_F(Runners, WithoutASwitchTheInterpreterRunsItsInputUntilExit) {
  // popen's shell reads the interpreter's path: quoted, as it may hold blanks.
  std::string quoted = "'";
  for (char c : std::string(QV_COMMAND)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  auto feed = [&quoted](const std::string& text) {
    std::FILE* in = popen(quoted.c_str(), "w");
    ASSERT_NE(in, nullptr);
    std::fputs(text.c_str(), in);
    EXPECT_EQ(pclose(in), 0);
  };
  feed(kChild + " args one > " + in_dir("a") + "\n\n" + kChild + " args two >> " + in_dir("a") + "\nEXIT\n" +
       kChild + " args three >> " + in_dir("a") + "\n");
  EXPECT_EQ(get("a"), "[one]\n[two]\n");
  feed(kChild + " args last > " + in_dir("b"));
  EXPECT_EQ(get("b"), "[last]\n");
}

TEST_F(Runners, ALineStartsOneProgramAndNoShell) {
  const std::string marker = in_dir("X");
  EXPECT_EQ(runner_.EXECDOS(kChild + " args ; touch " + marker, ChildKind::console), 0);
  EXPECT_EQ(runner_.EXECDOS(kChild + " args && touch " + marker + " | touch " + marker, ChildKind::console), 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(screen_.row_utf8(1), "[;][touch][" + marker + "]");
}

TEST_F(Runners, TheProgramsStatusAndTheInterpretersComplaints) {
  EXPECT_EQ(runner_.EXECDOS(kChild + " status 3", ChildKind::console), 0);
  EXPECT_EQ(runner_.last_exit_status(), 3);

  EXPECT_EQ(runner_.EXECDOS(in_dir("Mouse_qv") + " > nul", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 1);
  EXPECT_EQ(runner_.EXECDOS(in_dir("missing") + " > nul", ChildKind::console), 0);
  EXPECT_EQ(screen_.row_utf8(1), "") << "> nul hides the complaint";

  EXPECT_EQ(runner_.EXECDOS(in_dir("missing"), ChildKind::console), 0);
  EXPECT_EQ(screen_.row_utf8(1), "Bad command or file name");
}

// A program's end is its line's status on either kind of line: its exit
// code, or 128 + the signal that ended it.
TEST_F(Runners, ALinesStatusIsItsProgramsExitOrEndingSignal) {
  const struct {
    std::string args;
    int status;
  } cases[] = {{"status 0", 0}, {"status 5", 5}, {"signal 15", 128 + 15}, {"signal 9", 128 + 9}};
  for (ChildKind kind : {ChildKind::console, ChildKind::full_screen}) {
    for (const auto& c : cases) {
      EXPECT_EQ(runner_.EXECDOS(kChild + " " + c.args + " > " + in_dir("out"), kind), 0) << c.args;
      EXPECT_EQ(runner_.last_exit_status(), c.status) << c.args;
    }
  }
}

// A file that passes for a program (executable) but is none is a bad
// command, said where the line's output goes, and the next line runs.
TEST_F(Runners, AnExecutableFileThatIsNoProgramIsABadCommand) {
  {
    std::ofstream(in_dir("notes.exe")) << "just text\n";
  }
  fs::permissions(in_dir("notes.exe"), fs::perms::owner_all);
  EXPECT_EQ(runner_.EXECDOS(in_dir("notes") + " > " + in_dir("said"), ChildKind::console), 0);
  EXPECT_EQ(runner_.last_exit_status(), 1);
  EXPECT_EQ(get("said"), "Bad command or file name\n");
  EXPECT_EQ(runner_.EXECDOS(in_dir("notes"), ChildKind::console), 0);
  EXPECT_EQ(screen_.row_utf8(1), "Bad command or file name");
  EXPECT_EQ(runner_.EXECDOS(kChild + " args next", ChildKind::console), 0);
  EXPECT_EQ(screen_.row_utf8(2), "[next]");
}

TEST_F(Runners, AFullScreenChildWithoutATerminalKeepsTheCallersStdio) {
  EXPECT_EQ(runner_.EXECDOS(kChild + " args fs > " + in_dir("out"), ChildKind::full_screen), 0);
  EXPECT_EQ(get("out"), "[fs]\n");
  EXPECT_EQ(runner_.EXECDOS(kChild + " status 4", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 4);
}

TEST_F(Runners, AFullScreenLineKeepsTheEndOfWhatWentToStandardError) {
  EXPECT_EQ(runner_.EXECDOS(kChild + " complain 100", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 3);
  EXPECT_TRUE(runner_.last_error_output().ends_with("\nthe last line\n")) << runner_.last_error_output();

  // far more than a pipe holds: the child is never left waiting for room
  EXPECT_EQ(runner_.EXECDOS(kChild + " complain 2000000", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 3);
  EXPECT_LE(runner_.last_error_output().size(), 4096u);
  EXPECT_TRUE(runner_.last_error_output().ends_with("x\nthe last line\n"));

  // the interpreter's own complaint, unless "> nul" hides it
  EXPECT_EQ(runner_.EXECDOS(in_dir("ne") + " " + in_dir("signal.inc"), ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 1);
  EXPECT_EQ(runner_.last_error_output(), "Bad command or file name\n");
  EXPECT_EQ(runner_.EXECDOS(in_dir("Mouse_qv") + " > nul", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_error_output(), "");

  EXPECT_EQ(runner_.EXECDOS(kChild + " args ok", ChildKind::full_screen), 0);
  EXPECT_EQ(runner_.last_exit_status(), 0);
  EXPECT_EQ(runner_.last_error_output(), "");
}

// A process that has not ended (one that has, but is not yet reaped, is a zombie).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The children that a program on its way out must end: the whole group,
// also a grandchild and one that ignores SIGTERM.
// The workbench and its interpreter let writes past the file size limit fail;
// the programs they start (the compiler, a model) get the signal's default
// back, whether started as a child or by the interpreter replacing itself.
TEST_F(Runners, ProgramsStartedGetTheFileSizeSignalBack) {
  std::ofstream(dir_ / "ignored.sh") << "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status)\n"
                                     << "echo $(( 0x$ign >> " << (SIGXFSZ - 1) << " & 1 )) > \"$1\"\n";
  fail_writes_past_the_size_limit();
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  const std::string script = in_dir("ignored.sh");
  StartedChild direct = start_child("/bin/sh", {"sh", script, in_dir("direct")}, ChildSetup{});
  ASSERT_GT(direct.pid, 0);
  EXPECT_EQ(wait_child(direct.pid), 0);
  std::string line = "/bin/sh " + script + " " + in_dir("replaced");
  StartedChild interpreted = start_child(QV_COMMAND, {QV_COMMAND, "/C", line}, ChildSetup{});
  ASSERT_GT(interpreted.pid, 0);
  EXPECT_EQ(wait_child(interpreted.pid), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(get("direct"), "0\n") << "a child of the workbench";
  EXPECT_EQ(get("replaced"), "0\n") << "the program of an interpreter's line";
}

TEST_F(Runners, EndingTheRunningChildEndsItsWholeGroupAndWaitsForIt) {
  struct Case {
    const char* script;
    int signal_number;
  };
  for (const Case& c : {Case{"sleep 100 & echo $! > \"$0\"; wait", SIGTERM},
                        Case{"trap '' TERM HUP; sleep 100 & echo $! > \"$0\"; wait", SIGHUP}}) {
    const std::string pid_file = in_dir("grandchild");
    fs::remove(pid_file);
    ChildSetup setup;
    setup.own_group = true;
    setup.end_with_caller = true;
    StartedChild child = start_child("/bin/sh", {"sh", "-c", c.script, pid_file}, setup);
    ASSERT_GT(child.pid, 0);
    for (int i = 0; i < 500 && get("grandchild").empty(); ++i) usleep(10000);
    const pid_t grandchild = std::atoi(get("grandchild").c_str());
    ASSERT_GT(grandchild, 0) << c.script;

    EXPECT_TRUE(end_running_child(c.signal_number)) << c.script;
    EXPECT_EQ(kill(child.pid, 0), -1) << c.script << ": the child was waited for";
    // The group's last SIGKILL is sent, not waited for: on a busy machine the
    // grandchild may take a moment to die of it, never 100 s.
    for (int i = 0; i < 300 && running(grandchild); ++i) usleep(10000);
    EXPECT_FALSE(running(grandchild)) << c.script << ": the grandchild lives on";
    EXPECT_FALSE(end_running_child(c.signal_number)) << "nothing is left to end";
  }
}

// An editor that ignores SIGHUP and saves its text on SIGTERM (ne) is told
// to end by SIGTERM whatever ends the workbench, hang-up or not, and is given
// the time to save before it is ended; started as the workbench starts ne,
// by the interpreter's line.
TEST_F(Runners, AProgramOnItsWayOutLetsTheEditorSaveFirst) {
  for (int signal_number : {SIGHUP, SIGTERM, SIGQUIT}) {
    const std::string note = in_dir("note");
    fs::remove(note);
    ChildSetup setup;
    setup.own_group = true;
    setup.end_with_caller = true;
    StartedChild child = start_child(QV_COMMAND, {QV_COMMAND, "/C", kChild + " editor " + note}, setup);
    ASSERT_GT(child.pid, 0);
    for (int i = 0; i < 500 && !fs::exists(note); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(note)) << "the editor never started";

    EXPECT_TRUE(end_running_child(signal_number));
    EXPECT_EQ(kill(child.pid, 0), -1) << signal_number << ": the editor was waited for";
    // Saved on the first SIGTERM, ended by the next, before any SIGKILL.
    EXPECT_EQ(get("note"), "saved\nended\n") << signal_number;
  }
}

TEST_F(Runners, TheInProcessRunnerCopiesAndShowsOutputInTheTextScreen) {
  InterpreterRunner runner(crt_);
  std::ofstream(dir_ / "demo.inc") << "model";
  EXPECT_EQ(runner.EXECDOS("copy " + in_dir("demo.*") + " " + in_dir("signal.*") + " > nul", ChildKind::console), 0);
  EXPECT_EQ(get("signal.inc"), "model");
  EXPECT_EQ(screen_.row_utf8(1), "");

  EXPECT_EQ(runner.EXECDOS(kChild + " colour", ChildKind::console), 0);
  EXPECT_EQ(runner.EXECDOS("erase " + in_dir("none"), ChildKind::console), 0);
  EXPECT_EQ(runner.last_exit_status(), 1);
  EXPECT_EQ(screen_.row_text(1).substr(0, 9), to_cp866("Привет ok"));
  EXPECT_EQ(screen_.row_utf8(2), "File not found - " + in_dir("none"));

  EXPECT_EQ(runner.EXECDOS(kChild + " args to-file >" + in_dir("out"), ChildKind::console), 0);
  EXPECT_EQ(get("out"), "[to-file]\n");
  EXPECT_EQ(screen_.row_utf8(3), "");
}

}  // namespace
}  // namespace qv::platform
