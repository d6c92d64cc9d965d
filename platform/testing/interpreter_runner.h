// A CommandRunner that runs the interpreter inside the calling process: the
// built-ins and redirections act on real files, programs run as children
// whose output lands in the text screen. Made for tests of the programs that
// need real copies in a directory of their own, with no terminal around.
#pragma once

#include <memory>
#include <string_view>

#include "platform/exec/command_runner.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

class InterpreterRunner : public CommandRunner {
 public:
  explicit InterpreterRunner(Crt& crt);
  ~InterpreterRunner() override;

  // Runs the line at once (whatever the kind): always 0, as the interpreter
  // is always there. Children read nothing (their input is /dev/null).
  int EXECDOS(std::string_view line, ChildKind kind) override;
  int last_exit_status() const override { return last_status_; }

 private:
  class CapturingSystem;
  std::unique_ptr<CapturingSystem> system_;
  int last_status_ = 0;
};

}  // namespace qv::platform
