// Starting a program on a pseudo-terminal as a browser's workbench is started.
#include "web/server/spawner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv::web {
namespace {

// Checks browser_environment on given lists, then starts real child programs with start_on_pty and
// judges them by what they print, and last reads a config.tps written to a temporary directory.
// The terminal tests follow one order: the master is made blocking, read_all drains it, it is
// closed, and waitpid reaps the child, which is this process's own.
bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(BrowserEnvironment, KeepsTheUsersNamesAndDropsTheDisplay) {
  const std::vector<std::string> from = {"HOME=/home/s", "USER=s", "PATH=/bin", "DISPLAY=:0", "WAYLAND_DISPLAY=w",
                                         "COLORTERM=truecolor", "TERM=screen", "LANG=ru_RU.UTF-8", "QV_GRAPHICS=window",
                                         "XDG_DATA_HOME=/data"};
  const std::vector<std::string> env = browser_environment(from, true);
  for (const char* e : {"HOME=/home/s", "USER=s", "PATH=/bin", "LANG=ru_RU.UTF-8", "TERM=xterm-256color",
                        "XDG_DATA_HOME=/data", "QV_SIXEL_CELLS=whole"})
    EXPECT_TRUE(has(env, e)) << e;
  // rfind from position 0 finds a prefix and nothing further in, so WAYLAND_DISPLAY=w does not
  // match DISPLAY= and needs a check of its own.
  for (const std::string& e : env) {
    EXPECT_NE(e.rfind("DISPLAY=", 0), 0u) << e;
    EXPECT_NE(e.rfind("WAYLAND_DISPLAY=", 0), 0u) << e;
    EXPECT_NE(e.rfind("QV_GRAPHICS=", 0), 0u) << e;
    EXPECT_NE(e, "TERM=screen");
  }
}

TEST(BrowserEnvironment, ALocaleThatIsNoUtf8BecomesCUtf8) {
  const std::vector<std::string> env = browser_environment({"LANG=ru_RU.KOI8-R", "LC_ALL=ru_RU.KOI8-R"}, false);
  EXPECT_TRUE(has(env, "LANG=C.UTF-8"));
  EXPECT_FALSE(has(env, "LC_ALL=ru_RU.KOI8-R"));
  // The list passed in has no PATH, so this is the fallback.
  EXPECT_TRUE(has(env, "PATH=/usr/local/bin:/usr/bin:/bin"));
}

// Everything the child wrote until it closed the terminal.
std::string read_all(int master) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Ten seconds of silence end the loop, so a child that hangs cannot block the test here.
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    // On Linux a read from the master fails with EIO once the last descriptor of the child's side
    // is closed, so an error is the usual end here.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(StartOnPty, ChildHasTheTerminalItsSizeAndDefaultSignals) {
  // The test's own ignored signal and blocked mask must not reach the child.
  signal(SIGINT, SIG_IGN);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  // Inherited, this descriptor would survive exec and raise the child's count below from 4 to 5.
  const int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ChildProgram child{{"/bin/sh", "-c",
                  "stty size; echo term=$TERM; grep -E '^(SigBlk|SigIgn)' /proc/self/status; "
                  "ls /proc/self/fd | wc -l; test -t 0 && echo tty; pwd"},
                 {"TERM=xterm-256color", "PATH=/bin:/usr/bin"},
                 "/tmp"};
  std::string why;
  std::optional<Started> s = start_on_pty(child, WinSize{100, 30, 1000, 570}, why);
  // The signal state is put back before the first ASSERT, which leaves the test on failure.
  signal(SIGINT, SIG_DFL);
  sigprocmask(SIG_UNBLOCK, &block, nullptr);
  close(leaked);
  ASSERT_TRUE(s) << why;
  EXPECT_NE(fcntl(s->master, F_GETFL) & O_NONBLOCK, 0);
  const int flags = fcntl(s->master, F_GETFL);
  fcntl(s->master, F_SETFL, flags & ~O_NONBLOCK);
  const std::string out = read_all(s->master);
  close(s->master);
  int status = 0;
  ASSERT_EQ(waitpid(s->pid, &status, 0), s->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // stty prints rows before columns, the reverse of WinSize: {100, 30} comes back as 30 100.
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;
  EXPECT_NE(out.find("term=xterm-256color"), std::string::npos) << out;
  // Signal n is bit n - 1 of these hexadecimal masks: a blocked SIGTERM (15) would show as 4000,
  // an ignored SIGINT (2) as 2.
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
  // stdin, stdout, stderr and the descriptor ls itself opens.
  EXPECT_NE(out.find("\r\n4\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tty"), std::string::npos) << out;
  EXPECT_NE(out.find("/tmp"), std::string::npos) << out;
}

TEST(StartOnPty, AProgramThatCannotStartSaysWhyAndEnds127) {
  std::string why;
  std::optional<Started> s = start_on_pty({{"/nonexistent/QV_5"}, {}, "/"}, WinSize{}, why);
  // The start succeeds even so: the failure shows in the terminal's text and in exit status 127.
  ASSERT_TRUE(s) << why;
  fcntl(s->master, F_SETFL, fcntl(s->master, F_GETFL) & ~O_NONBLOCK);
  const std::string out = read_all(s->master);
  close(s->master);
  int status = 0;
  ASSERT_EQ(waitpid(s->pid, &status, 0), s->pid);
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_NE(out.find("could not be started"), std::string::npos) << out;
}

TEST(WorkDir, IsLineSixOfConfig) {
  char dir[] = "/tmp/qv5-web-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string config = std::string(dir) + "/config.tps";
  FILE* f = fopen(config.c_str(), "wb");
  // The sixth line holds a blank, which must stay in the result while the CR LF goes.
  fputs("title\r\n/p\r\n/m\r\n/t\r\n/b\r\n/w ork\r\n20 998\r\n", f);
  fclose(f);
  EXPECT_EQ(work_dir_of(config), "/w ork");
  EXPECT_EQ(work_dir_of(std::string(dir) + "/none"), "");
  unlink(config.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace qv::web
