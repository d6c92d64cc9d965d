// Child processes: starting a program with the descriptors, session and
// foreground group it needs, and waiting for it the way system() does.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

struct ChildSetup {
  // Standard input, output and error of the child; -1 keeps the caller's.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A session of its own with its standard input (a pty slave) as controlling terminal.
  bool new_session = false;
  // A process group of its own, made the foreground group of this terminal.
  int foreground_tty = -1;
  // A process group of its own even without the terminal's foreground, so
  // that the child and whatever it starts can be ended together.
  bool own_group = false;
  // The caller ends this child on its way out (end_running_child): it is
  // recorded before any stop signal can arrive, until forget_child.
  bool end_with_caller = false;
  // The child's processor time in seconds, at most (0: the caller's limit):
  // past it SIGXCPU, a second later SIGKILL. For a lab's model runs and
  // compiles, which must not run for ever.
  unsigned long cpu_seconds = 0;
  // "NAME=value" entries; nullopt keeps the caller's environment.
  std::optional<std::vector<std::string>> environment;
};

struct StartedChild {
  pid_t pid = -1;
  int error = 0;  // errno of the fork or the exec when pid is -1
};

// Forks and executes path with argv. The child starts with default signal
// handling and an empty signal mask, so that an interrupt typed at once is
// not lost between the fork and the exec.
StartedChild start_child(const std::string& path, const std::vector<std::string>& argv, const ChildSetup& setup);

// The status of a waitpid: the exit code, or 128 + the signal that killed it.
int exit_status_of(int wait_status);

// Waits for the child to end; its exit status as exit_status_of gives it.
// A child that suspends itself is resumed (see resume_if_suspended).
int wait_child(pid_t pid);

// After a waitpid with WUNTRACED: a child stopped by SIGTSTP (an editor's
// Ctrl+Z) goes on at once, with its process group, since nothing in the
// workbench could bring it back and the workbench would wait for it for good.
// True when the status was such a stop.
bool resume_if_suspended(pid_t pid, int wait_status);

// A write past the file size limit (ulimit -f) fails with EFBIG instead of
// ending the program with SIGXFSZ half-way through a copy or a rewrite, whose
// scratch file would be left behind; the failure is then said as any other
// write's. The programs it starts get the default again (start_child).
void fail_writes_past_the_size_limit();

// Makes the caller's process group the terminal's foreground group again.
void take_foreground(int tty_fd);

// After a waitpid with WUNTRACED: a child stopped for reading or writing the
// terminal from the background (SIGTTIN, SIGTTOU). A child given the terminal
// gets there when its caller is stopped (kill -TSTP) and the shell takes the
// terminal back from both.
bool stopped_off_the_terminal(int wait_status);

// Once the caller is the terminal's foreground again (the shell's fg), the
// child, stopped so or not yet, gets the terminal back, in `mode` (the one it had set, when
// known; the shell set its own meanwhile), and goes on, told to redraw its
// screen (SIGWINCH), which the shell wrote on; as the shell's fg would have
// done for it. False while the caller does not hold the terminal.
bool hand_back_foreground(pid_t pid, int tty_fd, const termios* mode);

// Ends the child started with end_with_caller, if it still runs, for a
// program on its way out (a fatal signal, whichever): its whole process
// group gets SIGTERM, the signal on which an editor saves its unsaved text,
// again every tenth of a second while it lives, and SIGKILL if it has not
// gone within a second and a half; the child is waited for and the
// terminal's foreground comes back. Async-signal-safe. True when there was a
// child to end.
bool end_running_child(int signal_number);

// The recorded child has been waited for: there is nothing left to end.
void forget_child(pid_t pid);

// While it lives, SIGINT and SIGQUIT are ignored (as system() ignores them
// while it waits), so that an interrupt meant for the child spares the caller.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts();
  ~IgnoreInterrupts();
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// While it lives, SIGTERM and SIGHUP do not end the caller at once: they are
// passed on to the watched child, which the caller goes on waiting for, and
// the guard ends the caller by that signal when it goes away. So a program
// told to stop is waited for by its own parent, which then stops too, and
// whoever waits for the parent knows the program is done.
class PassOnStops {
 public:
  PassOnStops();
  ~PassOnStops();
  PassOnStops(const PassOnStops&) = delete;
  PassOnStops& operator=(const PassOnStops&) = delete;
  // The child to pass the signals on to (a signal that came before goes now).
  void watch(pid_t child);

 private:
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
};

// Writes all of text to fd, retrying short writes; false on an error.
bool write_all(int fd, std::string_view text);

}  // namespace qv::platform
