// Running the built programs (tpc, model programs, vorn) from the tests: a
// child with its own arguments, directory, PATH and input, its output caught.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::models::testing {

struct RunRequest {
  RunRequest(std::string program_path, std::vector<std::string> arguments = {}, std::string directory = {})
      : program(std::move(program_path)), args(std::move(arguments)), cwd(std::move(directory)) {}
  std::string program;
  std::vector<std::string> args;
  std::string cwd;                       // empty: the test's own
  std::optional<std::string> path_env;   // PATH for the child, else inherited
  std::optional<std::string> stdout_file;  // stdout into this file, else caught with stderr
  bool unprivileged = false;             // when the test runs as root, run as nobody
};

struct RunResult {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // stdout and stderr together
};

// A started child: its input is a pipe that stays open until closed or waited for.
class ChildProcess {
 public:
  explicit ChildProcess(const RunRequest& request);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void send(std::string_view text);
  void close_input();
  // Reads output until it holds marker or the time is up; returns all output so far.
  const std::string& read_until(std::string_view marker, std::chrono::milliseconds limit);
  bool running();
  void signal(int signal_number);
  // Closes the input, reads the rest of the output and reaps the child.
  RunResult wait();

 private:
  bool read_some(int timeout_ms);
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string caught_;
  std::optional<int> status_;
};

// Runs the request to its end with input on stdin.
RunResult run_program(const RunRequest& request, std::string_view input = {});

}  // namespace qv::models::testing
