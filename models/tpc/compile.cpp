// Running fpc for tpc: a scratch directory beside the source, an argument
// vector for posix_spawnp (never a shell), the filtered listing, the rename.
#include "models/tpc/compile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "models/tpc/frame_messages.h"
#include "models/tpc/listing.h"
#include "platform/core/dos_path.h"

extern char** environ;

namespace qv::models {

namespace fs = std::filesystem;

namespace {

// A signal handler can reach nothing else: the running compiler and the
// stop signal that arrived, if any.
volatile std::sig_atomic_t g_compiler_pid = 0;
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  const pid_t pid = g_compiler_pid;
  if (pid > 0) kill(pid, signal_number);
}

std::string reason(int error_number) { return std::strerror(error_number); }

// The scratch directory lies beside the source, in the installation's work
// directory, so that the finished program is renamed into place, not copied.
struct ScratchDir {
  fs::path path;
  explicit ScratchDir(const fs::path& beside) {
    std::string pattern = (beside / ".tpc-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

struct Child {
  pid_t pid = -1;
  int output = -1;  // the read end of the compiler's stdout and stderr
  int spawn_error = 0;
};

// The compiler runs in `dir`: fpc keeps file names in Pascal strings and cuts
// a path past 255 characters, so it is given names relative to it.
Child spawn_compiler(const std::string& compiler, std::vector<std::string>& args, const fs::path& dir) {
  Child child;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    child.spawn_error = errno;
    return child;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, compiler.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    child.spawn_error = rc;
    return child;
  }
  child.pid = pid;
  child.output = pipe_fds[0];
  g_compiler_pid = pid;
  if (g_stop_signal != 0) kill(pid, g_stop_signal);
  return child;
}

// Reads the compiler's output to its end, keeping the lines for the listing.
void collect_listing(int fd, std::vector<std::string>& listing) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      if (auto line = listing_line(std::string_view(pending).substr(0, nl))) listing.push_back(*line);
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) {
    if (auto line = listing_line(pending)) listing.push_back(*line);
  }
  close(fd);
}

bool wait_succeeded(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  g_compiler_pid = 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A whole file's bytes (none when it cannot be read). Plain reads, not
// streams: tpc then sets up no standard streams or locale at its start.
std::string file_text(const fs::path& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// fpc's errors inside the frame, said against the model's include. A build
// that said nothing (the usual good one) has nothing to point anywhere, so
// the frame and the include are not read for it.
std::vector<std::string> said_against_include(std::vector<std::string> listing, const fs::path& frame,
                                              const fs::path& dir) {
  if (listing.empty()) return listing;
  const std::string frame_source = file_text(frame);
  const std::string include = included_name(frame_source);
  if (include.empty()) return listing;
  return point_into_include(listing, frame.filename().string(), frame_source, file_text(dir / include));
}

CompileOutcome failed(std::vector<std::string> listing, const std::string& why) {
  if (!why.empty()) listing.push_back(why);
  return CompileOutcome{false, std::move(listing)};
}

}  // namespace

CompileOutcome compile_model(std::string_view source_path, const CompileOptions& options) {
  const fs::path source = platform::linux_path(source_path);
  if (source.empty()) return failed({}, "Error: no source file given (tpc NAME.pas)");
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return failed({}, "Error: cannot open " + source.filename().string());

  const fs::path dir = source.has_parent_path() ? source.parent_path() : fs::path(".");
  const std::string program = source.stem().string() + ".exe";
  ScratchDir scratch(dir);
  if (scratch.path.empty()) {
    return failed({}, "Error: cannot write beside " + source.filename().string() + " (" + reason(errno) + ")");
  }
  const fs::path built = scratch.path / program;
  const fs::path scratch_name = scratch.path.filename();

  // -l- drops the banner and -v0ew keeps errors and warnings; the unit and
  // program output, link.res included, go to the scratch directory.
  std::vector<std::string> args = {options.compiler,
                                   "-l-",
                                   "-v0ew",
                                   "-FE" + scratch_name.string(),
                                   "-FU" + scratch_name.string(),
                                   "-o" + (scratch_name / program).string(),
                                   source.filename().string()};
  // A compiler named by a relative path is found from here, not from `dir`.
  std::string compiler = options.compiler;
  if (compiler.find('/') != std::string::npos) compiler = fs::absolute(compiler, ec).string();
  Child child = spawn_compiler(compiler, args, dir);
  if (child.pid < 0) {
    if (child.spawn_error == ENOENT) {
      return failed({}, "Error: " + options.compiler + " not found - install the Debian package fp-compiler");
    }
    return failed({}, "Error: " + options.compiler + " cannot be started (" + reason(child.spawn_error) + ")");
  }

  CompileOutcome outcome;
  collect_listing(child.output, outcome.listing);
  const bool compiled = wait_succeeded(child.pid) && fs::is_regular_file(built, ec);
  outcome.listing = said_against_include(std::move(outcome.listing), source, dir);
  if (g_stop_signal != 0) return failed(std::move(outcome.listing), "Error: compilation interrupted");
  if (!compiled) {
    const bool said = std::any_of(outcome.listing.begin(), outcome.listing.end(),
                                  [](const std::string& l) { return mentions_error(l); });
    return failed(std::move(outcome.listing), said ? "" : "Error: compilation failed");
  }
  if (std::rename(built.c_str(), (dir / program).c_str()) != 0) {
    return failed(std::move(outcome.listing), "Error: cannot replace " + program + " (" + reason(errno) + ")");
  }
  outcome.ok = true;
  defuse_error_words(outcome.listing);
  return outcome;
}

void forward_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

}  // namespace qv::models
