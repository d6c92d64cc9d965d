// Running DOS command lines: EXECDOS hands a line to the command interpreter
// and waits; EXC reports a failure to run it in one line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/text_screen.h"

namespace qv::platform {

// What the line starts: a console child (a model program, vorn, copy, erase,
// tpc) writes into the text screen at the cursor and reads the user's keys; a
// full-screen child (ne, look, Mouse_qv) gets the whole terminal.
enum class ChildKind { console, full_screen };

// What a console line that runs long is said with: once it has run after_ms
// without ending, the runner calls notice, once, from its wait for the child
// (the screen as the caller left it, the child's output around it). Empty: none.
struct LongRunNotice {
  int after_ms = 0;
  std::function<void()> notice;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the line through a second command interpreter ("/C" and the line) and
  // waits for it. 0 when the interpreter ran (whatever its child's exit code),
  // -1 ... -4 for memory failures, else the error code of starting it
  // (2: the interpreter was not found).
  virtual int EXECDOS(std::string_view line, ChildKind kind) = 0;
  // The exit status of the program that the interpreter ran for the last line
  // (0 where the runner cannot tell).
  virtual int last_exit_status() const { return 0; }
  // The end of what a full-screen line wrote to standard error (the child's
  // complaints and the interpreter's own), for saying why it failed; empty
  // where the runner cannot tell.
  virtual std::string last_error_output() const { return {}; }
  // The notice for the console lines run from now on, until another is set.
  void set_long_run_notice(LongRunNotice notice) { long_run_ = std::move(notice); }
  const LongRunNotice& long_run_notice() const { return long_run_; }

 private:
  LongRunNotice long_run_;
};

// Runs the line, whatever its length (a cut path would name another file);
// any result but 0 writes its one-line message at the cursor in the current
// window and attributes, then tells on_failure (when given). Returns
// EXECDOS's result.
int EXC(CommandRunner& runner, Crt& crt, std::string_view line, ChildKind kind = ChildKind::console,
        const std::function<void()>& on_failure = {});

// The message EXC writes for a result ("DOS reports error code of 2").
std::string exc_message(int result);

}  // namespace qv::platform
