// The interpreter in process, its console being the text screen.
#include "platform/testing/interpreter_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exec/console_bytes.h"
#include "platform/exec/posix_system.h"
#include "platform/exec/process.h"

namespace qv::platform {

// The real system, with the console output going to the BIOS teletype.
class InterpreterRunner::CapturingSystem : public PosixSystem {
 public:
  explicit CapturingSystem(Crt& crt) : crt_(crt) {}

  std::optional<int> run(const std::string& path, const std::vector<std::string>& argv) override {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ChildSetup setup;
    setup.stdin_fd = null_in;
    // A redirection takes only the standard output; error output still goes through the pipe to
    // the screen.
    setup.stdout_fd = redirect_fd() >= 0 ? redirect_fd() : pipe_fds[1];
    setup.stderr_fd = pipe_fds[1];
    IgnoreInterrupts while_it_runs;
    StartedChild child = start_child(path, argv, setup);
    // The parent's copy of the write end must go before reading starts, or read would never report
    // the end of the output.
    close(pipe_fds[1]);
    if (null_in >= 0) close(null_in);
    // The pipe is drained before the wait: a child that fills it would block in its write, and
    // wait_child would wait for an exit that cannot come.
    if (child.pid >= 0) show_until_closed(pipe_fds[0]);
    close(pipe_fds[0]);
    if (child.pid < 0) return std::nullopt;
    return wait_child(child.pid);
  }

 protected:
  void write_console(std::string_view text) override { crt_.tty_write(crlf_lines(text)); }

 private:
  void show_until_closed(int fd) {
    ConsoleOutputFilter filter;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Output arrives in pieces of up to 4096 bytes cut anywhere, so one filter serves all the
      // reads and is flushed after the last.
      crt_.tty_write(crlf_lines(filter.feed(std::string_view(buffer, static_cast<size_t>(n)))));
    }
    crt_.tty_write(filter.flush());
  }

  Crt& crt_;
};

InterpreterRunner::InterpreterRunner(Crt& crt) : system_(std::make_unique<CapturingSystem>(crt)) {}

// Defined here because the unique_ptr needs the complete CapturingSystem to delete it, and the
// header only declares that class.
InterpreterRunner::~InterpreterRunner() = default;

int InterpreterRunner::EXECDOS(std::string_view line, ChildKind /*kind*/) {
  last_status_ = run_line(line, *system_);
  return 0;
}

}  // namespace qv::platform
