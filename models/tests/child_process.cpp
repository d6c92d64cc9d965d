// fork and exec for the tests, with pipes for stdin and for stdout + stderr.
#include "models/tests/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>

namespace qv::models::testing {

namespace {

// Starts a program with one pipe on its stdin and another for its output, and turns its end into a
// single number. The constructor forks; the parent then works through send, read_until and wait,
// which share the pipe ends, the caught text and status_. Once status_ is set the child has been
// reaped, and its pid is not used again.
constexpr uid_t kNobody = 65534;

// A child ended by SIGKILL (9) gives 128 + 9 = 137, as in a shell.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

[[noreturn]] void exec_child(const RunRequest& request, int input, int output) {
  dup2(input, 0);
  if (request.stdout_file) {
    // Opened before chdir and before the drop to nobody, so a relative name counts from the test's
    // own directory.
    const int fd = open(request.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
  } else {
    dup2(output, 1);
  }
  dup2(output, 2);
  if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(126);
  if (request.path_env) setenv("PATH", request.path_env->c_str(), 1);
  if (request.unprivileged && geteuid() == 0) {
    // setuid comes last: once root is given up, the other two calls would be refused.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(request.program.c_str(), argv.data());
  // Reached only if execv fails; 126 above stands for a failed preparation.
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const RunRequest& request) {
  int in[2];
  int out[2];
  const bool piped = pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0;
  assert(piped && "the tests need two pipes for a child");
  (void)piped;
  pid_ = fork();
  assert(pid_ >= 0 && "fork failed");
  if (pid_ == 0) exec_child(request, in[0], out[1]);
  close(in[0]);
  // While the parent held this write end, reading the output would never meet its end.
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void ChildProcess::send(std::string_view text) {
  while (!text.empty() && input_ >= 0) {
    const ssize_t n = write(input_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A child that has closed its stdin gives EPIPE here, and the rest of the text is dropped.
    if (n <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

bool ChildProcess::read_some(int timeout_ms) {
  if (output_ < 0) return false;
  pollfd p{output_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(output_, buffer, sizeof buffer);
  if (n <= 0) {
    close(output_);
    output_ = -1;
    return false;
  }
  caught_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

const std::string& ChildProcess::read_until(std::string_view marker, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so output that trickles in cannot extend it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (caught_.find(marker) == std::string::npos && output_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    read_some(static_cast<int>(left.count()));
  }
  return caught_;
}

bool ChildProcess::running() {
  if (status_) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = decode_status(raw);
  return !status_;
}

void ChildProcess::signal(int signal_number) {
  if (!status_) kill(pid_, signal_number);
}

RunResult ChildProcess::wait() {
  // Closing stdin lets a child that reads to the end finish; draining the output before waitpid
  // keeps it from blocking on a full pipe.
  close_input();
  while (output_ >= 0) read_some(-1);
  if (!status_) {
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = decode_status(raw);
  }
  return RunResult{*status_, caught_};
}

RunResult run_program(const RunRequest& request, std::string_view input) {
  ChildProcess child(request);
  child.send(input);
  return child.wait();
}

}  // namespace qv::models::testing
