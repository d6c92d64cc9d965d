// Console children on a pseudo-terminal whose output lands in the text screen
// and whose input is the user's keys; full-screen children on the terminal.
#include "platform/exec/dos_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/dos_path.h"
#include "platform/exec/console_bytes.h"
#include "platform/exec/process.h"

extern char** environ;

namespace qv::platform {

namespace {

// How often the screen is presented and the keys are looked at while a
// console child runs.
constexpr int kPumpMs = 15;
// What is shown between two presentations of the screen, at most, so that a
// child that floods its output still lets the screen and the keys be seen to.
constexpr size_t kMaxRead = 64 * 1024;
// After the child ended: how long to wait for the last of its output on its
// way through the pseudo-terminal, and how much of it to take at most (a
// grandchild that goes on writing must not keep the workbench waiting).
constexpr int kDrainWaitMs = 100;
constexpr int kMaxDrainRounds = 16;
// What is kept of a full-screen child's standard error: its last lines are
// what say why it failed.
constexpr size_t kErrorTail = 4096;

bool is_runnable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A start that failed for want of memory or process slots, or because the
// program could not be executed.
int start_failure(int error) { return error == ENOMEM || error == EAGAIN ? -4 : 2; }

// The environment of a console child: it writes to a teletype, so it is told
// the terminal can do nothing but print.
std::vector<std::string> console_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
  }
  env.emplace_back("TERM=dumb");
  return env;
}

// A fresh pty behaves as a Linux console: canonical input with echo, DEL
// erases, ^C interrupts, CR becomes LF on input and LF becomes CR LF on output.
void set_line_discipline(int slave) {
  termios t {};
  if (tcgetattr(slave, &t) != 0) return;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ISIG | ICANON | ECHO | ECHOE;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VINTR] = 0x03;
  tcsetattr(slave, TCSANOW, &t);
}

// A descriptor that turns readable when the process ends (-1 on a kernel
// without them, where the pump's wait sees the end instead). Called by its
// number: glibc 2.36's header declares the wrapper without C linkage.
int process_end_fd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void set_close_on_exec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// What waits in the child's input queue, unread: the line discipline is
// switched to raw so that a line not yet ended can be read as well.
std::string unread_input(int slave) {
  termios t {};
  if (tcgetattr(slave, &t) != 0) return {};
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(slave, TCSANOW, &t) != 0) return {};
  std::string got;
  char buffer[256];
  for (;;) {
    ssize_t n = read(slave, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return got;
    }
  }
}

}  // namespace

DosRunner::DosRunner(Crt& crt, Keyboard& keys, Terminal* terminal) : crt_(crt), keys_(keys), terminal_(terminal) {
  set_child_stopper(&end_running_child);
}

std::string DosRunner::interpreter_path() {
  if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr && *comspec != '\0') {
    return linux_path(comspec);
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "command";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "command";
}

unsigned long DosRunner::console_cpu_seconds() {
  const char* text = std::getenv("QV_CHILD_CPU_SECONDS");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  return *end == '\0' && n <= 86400 ? n : 0;
}

int DosRunner::EXECDOS(std::string_view line, ChildKind kind) {
  last_status_ = 0;
  last_errors_.clear();
  std::string interpreter = interpreter_path();
  if (!is_runnable(interpreter)) return 2;
  return kind == ChildKind::console ? run_console(interpreter, line) : run_full_screen(interpreter, line);
}

// ---------------------------------------------------------------------------
// Console children

void DosRunner::forward_keys(int master, KeyEncoder& encoder, TypedAhead& typed) {
  while (keys_.KEYPRESSED()) {
    uint8_t key = keys_.READKEY();
    std::string sent = encoder.feed(key);
    write_all(master, sent);
    typed.note(key, std::move(sent));
  }
}

bool DosRunner::show_output(int master, ConsoleOutputFilter& filter) {
  char buffer[4096];
  for (size_t shown = 0; shown < kMaxRead;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      crt_.tty_write(filter.feed(std::string_view(buffer, static_cast<size_t>(n))));
      shown += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    crt_.tty_write(filter.flush());
    return false;  // EIO: every slave descriptor is closed
  }
  return true;
}

int DosRunner::run_console(const std::string& interpreter, std::string_view line) {
  int master = -1, slave = -1;
  winsize size {};
  size.ws_row = TextScreen::kRows;
  size.ws_col = TextScreen::kCols;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return -4;
  set_close_on_exec(master);
  set_close_on_exec(slave);
  set_line_discipline(slave);

  ChildSetup setup;
  setup.stdin_fd = setup.stdout_fd = setup.stderr_fd = slave;
  setup.new_session = true;
  setup.end_with_caller = true;
  setup.environment = console_environment();
  setup.cpu_seconds = console_cpu_seconds();
  StartedChild child = start_child(interpreter, {interpreter, "/C", std::string(line)}, setup);
  // The slave stays open here until the child has ended: the last close
  // would drop the keys typed ahead that it never read.
  if (child.pid < 0) {
    close(slave);
    close(master);
    return start_failure(child.error);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // Keys go over only now: the child has its session, so a ^C finds it. A
  // SIGINT that reaches this process meanwhile is not for it either.
  IgnoreInterrupts while_it_runs;
  KeyEncoder encoder;
  TypedAhead typed;
  ConsoleOutputFilter filter;
  bool hung_up = false;
  int wait_status = 0;
  // The slave held open here means the master never hangs up while the
  // child runs: its end is seen through a descriptor of the process itself,
  // at once, rather than at the next look after up to a pump's wait.
  const int ended = process_end_fd(child.pid);
  const auto started = std::chrono::steady_clock::now();
  bool noticed = !long_run_notice().notice;
  for (;;) {
    if (!noticed && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(long_run_notice().after_ms)) {
      noticed = true;
      long_run_notice().notice();
    }
    forward_keys(master, encoder, typed);
    pollfd p[2] = {{hung_up ? -1 : master, POLLIN, 0}, {ended, POLLIN, 0}};
    int ready = poll(p, 2, kPumpMs);
    if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) hung_up = !show_output(master, filter);
    if (ready == 0) crt_.tty_write(filter.flush());  // a pause: a prompt may end in a PC byte
    keys_.pump(0);  // lets the terminal present what arrived
    pid_t done = waitpid(child.pid, &wait_status, WNOHANG | WUNTRACED);
    if (done == child.pid && resume_if_suspended(child.pid, wait_status)) continue;
    if (done == child.pid || (done < 0 && errno != EINTR)) break;
  }
  if (ended >= 0) close(ended);
  forget_child(child.pid);
  // What the line left running in its session (a model that forked, and
  // went on forking) ends with it.
  kill(-child.pid, SIGKILL);
  keys_.unread(typed.unread(unread_input(slave)));
  close(slave);  // with the child gone the pseudo-terminal hangs up, unless a grandchild holds it
  for (int round = 0; !hung_up && round < kMaxDrainRounds; ++round) {
    pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, kDrainWaitMs) <= 0) break;
    hung_up = !show_output(master, filter);
  }
  crt_.tty_write(filter.flush());
  keys_.pump(0);
  close(master);
  last_status_ = exit_status_of(wait_status);
  return 0;
}

// ---------------------------------------------------------------------------
// Full-screen children

int DosRunner::wait_keeping_errors(pid_t pid, int errors, int tty) {
  fcntl(errors, F_SETFL, fcntl(errors, F_GETFL) | O_NONBLOCK);
  auto take = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(errors, buffer, sizeof buffer)) > 0) last_errors_.append(buffer, static_cast<size_t>(n));
    if (last_errors_.size() > kErrorTail) last_errors_.erase(0, last_errors_.size() - kErrorTail);
    return n == 0;  // the end: every writer has closed it
  };
  bool open = true;
  bool held_back = false;  // stopped off the terminal, until this program has it again
  termios child_mode {};   // the terminal's mode while the child had it
  bool mode_known = false;
  int wait_status = 0;
  for (;;) {
    // The terminal is the child's: when this program finds it has it (the
    // shell's fg after a stop), it goes back to the child at once, before the
    // child's next key is read in the shell's mode.
    if (tty >= 0 && hand_back_foreground(pid, tty, mode_known ? &child_mode : nullptr)) held_back = false;
    else if (tty >= 0 && !held_back && tcgetpgrp(tty) == getpgid(pid)) mode_known = tcgetattr(tty, &child_mode) == 0;
    // A child that writes much to its standard error must never wait for
    // room in the pipe while this program waits for the child.
    if (open) {
      pollfd p {errors, POLLIN, 0};
      if (poll(&p, 1, kPumpMs) > 0) open = !take();
    } else if (held_back) {
      const timespec moment {0, kPumpMs * 1'000'000L};
      nanosleep(&moment, nullptr);
    }
    // A child stopped by its own Ctrl+Z would be waited for for good; so
    // would one stopped off the terminal while this program was stopped.
    pid_t done = waitpid(pid, &wait_status, (open || held_back ? WNOHANG : 0) | WUNTRACED);
    if (done == pid && tty >= 0 && stopped_off_the_terminal(wait_status)) {
      held_back = true;
      continue;
    }
    if (done == pid && resume_if_suspended(pid, wait_status)) continue;
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return 1;
  }
  forget_child(pid);
  if (open) take();  // what a grandchild that lives on has written so far
  return exit_status_of(wait_status);
}

int DosRunner::run_full_screen(const std::string& interpreter, std::string_view line) {
  int tty = terminal_ != nullptr ? terminal_->fd() : -1;
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return -4;
  if (terminal_ != nullptr) terminal_->suspend();

  ChildSetup setup;
  if (tty >= 0) {
    // The workbench's own standard output may be redirected: the child gets the terminal.
    setup.stdin_fd = setup.stdout_fd = tty;
    // Only a foreground program can hand the terminal's foreground on.
    if (tcgetpgrp(tty) == getpgrp()) setup.foreground_tty = tty;
  }
  setup.stderr_fd = errors[1];
  setup.own_group = true;
  setup.end_with_caller = true;
  int result = 0;
  {
    IgnoreInterrupts while_it_runs;
    StartedChild child = start_child(interpreter, {interpreter, "/C", std::string(line)}, setup);
    close(errors[1]);
    if (child.pid < 0) {
      result = start_failure(child.error);
    } else {
      last_status_ = wait_keeping_errors(child.pid, errors[0], setup.foreground_tty);
      if (setup.foreground_tty >= 0) take_foreground(tty);
    }
  }
  close(errors[0]);
  if (terminal_ != nullptr) terminal_->resume();
  return result;
}

}  // namespace qv::platform
