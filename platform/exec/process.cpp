// Starting and waiting for child processes.
#include "platform/exec/process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qv::platform {

namespace {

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

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_child(const char* path, char* const* argv, char* const* envp, const ChildSetup& setup,
                               int error_pipe, const sigset_t& none) {
  auto fail = [error_pipe] { child_failed(error_pipe); };
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) sigaction(sig, &by_default, nullptr);

  if (setup.new_session) {
    if (setsid() < 0) fail();
    if (ioctl(setup.stdin_fd, TIOCSCTTY, 0) < 0) fail();
  }
  if (setup.foreground_tty >= 0 && setpgid(0, 0) == 0) {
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

  sigset_t blocked, old, none;
  sigemptyset(&none);
  sigemptyset(&blocked);
  for (int sig : {SIGINT, SIGQUIT, SIGTTOU, SIGCHLD}) sigaddset(&blocked, sig);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  pid_t pid = fork();
  if (pid == 0) become_child(path_copy.c_str(), c_args.data(), envp, setup, error_pipe[1], none);
  int fork_error = errno;
  close(error_pipe[1]);
  if (pid > 0 && setup.foreground_tty >= 0) {
    // Either side may get here first; both set the group so the other finds it.
    (void)setpgid(pid, pid);
    (void)tcsetpgrp(setup.foreground_tty, pid);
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

void take_foreground(int tty_fd) {
  // A background group that sets the foreground gets SIGTTOU unless it blocks it.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  (void)tcsetpgrp(tty_fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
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
