// Starting and waiting for child processes.
#include "platform/exec/process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace qv::platform {

namespace {

// The child that end_running_child ends, and the terminal whose foreground
// it holds (-1: none). Plain data: a signal handler reads them.
volatile std::sig_atomic_t g_child = 0;
volatile std::sig_atomic_t g_child_tty = -1;

// PassOnStops: the child the stop signals go on to, and the one that came.
volatile std::sig_atomic_t g_pass_to = 0;
volatile std::sig_atomic_t g_stop_seen = 0;

extern "C" void pass_on_stop(int signal_number) {
  g_stop_seen = signal_number;
  const pid_t child = g_pass_to;
  if (child > 0) kill(child, signal_number);
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child could not become the program: the parent learns why through the pipe.
[[noreturn]] void child_failed(int error_pipe) {
  int e = errno;
  (void)!write(error_pipe, &e, sizeof e);
  _exit(127);
}

// In the child between vfork and exec, on the caller's memory while the caller
// waits: only system calls, no writes but to this frame.
[[noreturn]] void become_child(const char* path, char* const* argv, char* const* envp, const ChildSetup& setup,
                               int error_pipe, const sigset_t& none) {
  auto fail = [error_pipe] { child_failed(error_pipe); };
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  // No handler of the caller may run here, on its memory: every caught
  // signal goes back to its default (exec would do so anyway).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      sigaction(sig, &by_default, nullptr);
    }
  }
  // The caller's ignored interrupts, job-control signals and file size
  // signal are not the child's; a SIGTERM or SIGHUP that the caller ignores (nohup) stays ignored.
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGXFSZ})
    sigaction(sig, &by_default, nullptr);

  if (setup.new_session) {
    if (setsid() < 0) fail();
    if (ioctl(setup.stdin_fd, TIOCSCTTY, 0) < 0) fail();
  }
  if (setup.cpu_seconds > 0) {
    const rlimit cpu{setup.cpu_seconds, setup.cpu_seconds + 1};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) fail();
  }
  const bool own_group = setup.own_group || setup.foreground_tty >= 0;
  if (own_group && !setup.new_session && setpgid(0, 0) == 0 && setup.foreground_tty >= 0) {
    (void)tcsetpgrp(setup.foreground_tty, getpid());  // SIGTTOU is still blocked here
  }
  // Move the sources out of 0..2 first, so that no dup2 overwrites a source.
  const int sources[3] = {setup.stdin_fd, setup.stdout_fd, setup.stderr_fd};
  int moved[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (sources[i] >= 0 && (moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 10)) < 0) fail();
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] >= 0 && dup2(moved[i], i) < 0) fail();
  }
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(path, argv, envp);
  child_failed(error_pipe);
}

// The vfork alone, so that nothing of the caller's frame lives across it.
[[gnu::noinline]] pid_t vfork_child(const char* path, char* const* argv, char* const* envp, const ChildSetup& setup,
                                    int error_pipe, const sigset_t& none) {
  pid_t pid = vfork();
  if (pid == 0) become_child(path, argv, envp, setup, error_pipe, none);
  return pid;
}

}  // namespace

StartedChild start_child(const std::string& path, const std::vector<std::string>& argv, const ChildSetup& setup) {
  std::string path_copy = path;
  std::vector<std::string> args = argv;
  std::vector<char*> c_args = c_strings(args);
  std::vector<std::string> env_strings = setup.environment.value_or(std::vector<std::string>{});
  std::vector<char*> c_env = c_strings(env_strings);
  char* const* envp = setup.environment ? c_env.data() : environ;

  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) < 0) return {-1, errno};

  // Every signal waits until the child has its own dispositions; vfork, not
  // fork: the child execs at once, so copying the caller's page tables (a
  // millisecond for QV_5 with its libraries) would be wasted.
  sigset_t blocked, old, none;
  sigemptyset(&none);
  sigfillset(&blocked);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  pid_t pid = vfork_child(path_copy.c_str(), c_args.data(), envp, setup, error_pipe[1], none);
  int fork_error = errno;
  close(error_pipe[1]);
  if (pid > 0 && !setup.new_session && (setup.own_group || setup.foreground_tty >= 0)) {
    // Either side may get here first; both set the group so the other finds it.
    (void)setpgid(pid, pid);
    if (setup.foreground_tty >= 0) (void)tcsetpgrp(setup.foreground_tty, pid);
  }
  if (pid > 0 && setup.end_with_caller) {
    g_child_tty = setup.foreground_tty;
    g_child = pid;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    close(error_pipe[0]);
    return {-1, fork_error};
  }

  int exec_error = 0;
  ssize_t n;
  do n = read(error_pipe[0], &exec_error, sizeof exec_error);
  while (n < 0 && errno == EINTR);
  close(error_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    wait_child(pid);
    forget_child(pid);
    if (setup.foreground_tty >= 0) take_foreground(setup.foreground_tty);
    return {-1, exec_error};
  }
  return {pid, 0};
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

bool resume_if_suspended(pid_t pid, int wait_status) {
  if (!WIFSTOPPED(wait_status)) return false;
  if (WSTOPSIG(wait_status) != SIGTSTP) return true;  // stopped by someone else: theirs to resume
  pid_t group = getpgid(pid);
  (void)kill(group > 0 && group != getpgrp() ? -group : pid, SIGCONT);
  return true;
}

int wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno != EINTR) return 1;
      continue;
    }
    if (!resume_if_suspended(pid, status)) return exit_status_of(status);
  }
}

namespace {

void pause_ms(long ms) {
  timespec t{0, ms * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// A child told to end gets SIGTERM again every tenth of a second, a second
// and a half in all, before SIGKILL.
constexpr int kTermRounds = 15;
constexpr int kTermRoundTicks = 10;

// Waits up to rounds x 10 ms for the child to end; true once it was reaped.
bool reaped_within(pid_t child, int rounds) {
  for (int i = 0;; ++i) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno == ECHILD)) return true;
    if (i == rounds) return false;
    pause_ms(10);
  }
}

}  // namespace

bool end_running_child(int) {
  const pid_t child = g_child;
  if (child <= 0) return false;
  const int saved_errno = errno;
  // SIGTERM whatever ends the caller: a hang-up's SIGHUP is ignored by the
  // editor ne, and by every child of a program started with nohup, while ne
  // takes SIGTERM to save an unsaved text aside ("#name"). ne then goes on
  // reading its terminal; its handler put SIGTERM back to its default,
  // blocked until the save is done, so the next one ends it once it is.
  kill(-child, SIGTERM);
  kill(-child, SIGCONT);  // a stopped child acts on the signal only once it runs
  // The interpreter waits for its own child before it ends, so once it is
  // reaped its program has put the terminal back as it wanted.
  bool reaped = false;
  for (int round = 0; round < kTermRounds && !reaped; ++round) {
    reaped = reaped_within(child, kTermRoundTicks);
    if (!reaped) kill(-child, SIGTERM);
  }
  if (!reaped) {
    kill(-child, SIGKILL);
    reaped_within(child, 1000);
  }
  kill(-child, SIGKILL);  // whatever of the group lives on has had its chance
  if (g_child_tty >= 0) take_foreground(g_child_tty);
  g_child = 0;
  errno = saved_errno;
  return true;
}

void forget_child(pid_t pid) {
  if (g_child == pid) g_child = 0;
}

void fail_writes_past_the_size_limit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void take_foreground(int tty_fd) {
  // A background group that sets the foreground gets SIGTTOU unless it blocks it.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  (void)tcsetpgrp(tty_fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool stopped_off_the_terminal(int wait_status) {
  return WIFSTOPPED(wait_status) && (WSTOPSIG(wait_status) == SIGTTIN || WSTOPSIG(wait_status) == SIGTTOU);
}

bool hand_back_foreground(pid_t pid, int tty_fd, const termios* mode) {
  if (tcgetpgrp(tty_fd) != getpgrp()) return false;
  if (mode != nullptr) (void)tcsetattr(tty_fd, TCSANOW, mode);
  pid_t group = getpgid(pid);
  if (group <= 0 || group == getpgrp()) group = pid;
  (void)tcsetpgrp(tty_fd, group);
  (void)kill(-group, SIGCONT);
  (void)kill(-group, SIGWINCH);
  return true;
}

IgnoreInterrupts::IgnoreInterrupts() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int_);
  sigaction(SIGQUIT, &ignore, &old_quit_);
}

IgnoreInterrupts::~IgnoreInterrupts() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGQUIT, &old_quit_, nullptr);
}

PassOnStops::PassOnStops() {
  g_pass_to = 0;
  g_stop_seen = 0;
  struct sigaction pass {};
  pass.sa_handler = pass_on_stop;
  sigemptyset(&pass.sa_mask);
  sigaction(SIGTERM, &pass, &old_term_);
  sigaction(SIGHUP, &pass, &old_hup_);
  // A signal the caller ignores (nohup) stays ignored.
  if (old_term_.sa_handler == SIG_IGN) sigaction(SIGTERM, &old_term_, nullptr);
  if (old_hup_.sa_handler == SIG_IGN) sigaction(SIGHUP, &old_hup_, nullptr);
}

void PassOnStops::watch(pid_t child) {
  g_pass_to = child;
  const int seen = g_stop_seen;
  if (seen != 0 && child > 0) kill(child, seen);
}

PassOnStops::~PassOnStops() {
  g_pass_to = 0;
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGHUP, &old_hup_, nullptr);
  if (g_stop_seen != 0) raise(g_stop_seen);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace qv::platform
