// The interpreter's view of Linux: real files, the process environment, its
// standard output (or a file it was redirected into) and child processes.
#pragma once

#include "platform/exec/interpreter.h"

namespace qv::platform {

class PosixSystem : public System {
 public:
  PosixSystem() = default;
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  Entry entry(const std::string& path) override;
  bool is_link(const std::string& path) override;
  bool executable(const std::string& path) override;
  std::optional<std::vector<std::string>> list(const std::string& dir) override;
  bool same_file(const std::string& a, const std::string& b) override;
  CopyResult copy_file(const std::string& from, const std::string& to) override;
  std::vector<CopyResult> copy_files(const CopyPlan& plan) override;
  bool remove_file(const std::string& path) override;
  std::optional<std::string> environment(const std::string& name) override;

  bool redirect_output(const std::string& path, bool append) override;
  void end_redirection() override;
  void write_output(std::string_view text) override;
  // The child inherits the standard input and error; its output goes where
  // the interpreter's goes.
  std::optional<int> run(const std::string& path, const std::vector<std::string>& argv) override;

  // For "command /C": the line's program takes the interpreter's place (its
  // process, its status) rather than being waited for by it, since the
  // interpreter has nothing left to do once the program runs; a process
  // start and a wait fewer on every line. A program that cannot be executed
  // leaves the interpreter as it was, to say so.
  void let_program_replace_interpreter() { replace_with_program_ = true; }

 protected:
  // The interpreter's own messages while nothing redirects them: its standard
  // error. On a console that is the screen its standard output shows too; a
  // full-screen child keeps the terminal as its standard output, and the
  // caller reads its standard error to say why it failed.
  virtual void write_console(std::string_view text);
  // The file the output is redirected into, or -1.
  int redirect_fd() const { return redirect_fd_; }

 private:
  std::optional<int> replace_with(const std::string& path, const std::vector<std::string>& argv);

  int redirect_fd_ = -1;
  bool replace_with_program_ = false;
};

}  // namespace qv::platform
