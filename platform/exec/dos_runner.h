// The real CommandRunner: hands each line to our command interpreter, on a
// pseudo-terminal that feeds the text screen (console children) or on the
// real terminal (full-screen children).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/core/keyboard.h"
#include "platform/exec/command_runner.h"
#include "platform/exec/console_bytes.h"
#include "platform/text/terminal.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

class DosRunner : public CommandRunner {
 public:
  // terminal may be null (tests): full-screen children then run with this
  // process's own standard input and output. Every child runs in a process
  // group of its own, which a fatal signal to this program ends (and waits
  // for) before the terminal is put back.
  DosRunner(Crt& crt, Keyboard& keys, Terminal* terminal);

  // Starts the interpreter with "/C" and the line and waits for it: 0 once it
  // ran, 2 when it does not exist or cannot be executed, -4 when the system
  // has no room for another process or pseudo-terminal.
  int EXECDOS(std::string_view line, ChildKind kind) override;
  // The interpreter's exit status for the last line: the status of the program
  // it ran (128 + signal for one stopped by a signal), 1 for its complaints.
  int last_exit_status() const override { return last_status_; }
  // The last few KB that the last full-screen line wrote to standard error.
  std::string last_error_output() const override { return last_errors_; }

  // The interpreter: COMSPEC when it is set, else `command` beside this program.
  static std::string interpreter_path();
  // The processor time each console line (a model run, a compile) may take,
  // in seconds, from QV_CHILD_CPU_SECONDS (a lab server sets it); 0: no limit.
  static unsigned long console_cpu_seconds();

 private:
  int run_console(const std::string& interpreter, std::string_view line);
  int run_full_screen(const std::string& interpreter, std::string_view line);
  void forward_keys(int master, KeyEncoder& encoder, TypedAhead& typed);
  // Shows what the child wrote; false once the pseudo-terminal has hung up.
  bool show_output(int master, ConsoleOutputFilter& filter);
  // Waits for a full-screen child, keeping the end of what it writes to its
  // standard error; its exit status. A child given the terminal `tty` (or
  // -1) that was stopped off it gets it back once this program has it again.
  int wait_keeping_errors(pid_t pid, int errors, int tty);

  Crt& crt_;
  Keyboard& keys_;
  Terminal* terminal_;
  int last_status_ = 0;
  std::string last_errors_;
};

}  // namespace qv::platform
