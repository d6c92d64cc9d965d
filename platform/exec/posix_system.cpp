// The interpreter's file, environment, output and process services on Linux.
#include "platform/exec/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/exec/process.h"

extern char** environ;

namespace qv::platform {

namespace {

// A name for the new copy beside its destination, so that the destination is
// replaced in one rename: a failed copy leaves it as it was, and a program
// that is running (a model program still open) can be replaced all the same.
int create_beside(const std::string& to, mode_t mode, std::string& temp) {
  size_t slash = to.rfind('/');
  std::string dir = slash == std::string::npos ? "" : to.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "." + name + ".copy-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A file made for the redirection where nothing stands (or where a link or a
// second name of another file stood): created exclusively, so that a link
// planted meanwhile is refused rather than followed.
int create_fresh(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return -1;
    unlink(path.c_str());
  }
  return -1;
}

// Opens an existing file for writing, where it is: a device (the null device,
// a terminal) or a regular file (emptied, or appended to). A pipe opens only
// when something reads it, since nothing else would ever let the line end.
// -1 when the path no longer names the file that `seen` describes.
int open_in_place(const std::string& path, const struct stat& seen, bool append) {
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (S_ISREG(seen.st_mode)) flags |= append ? O_APPEND : O_TRUNC;
  int fd = open(path.c_str(), flags);
  if (fd < 0) return -1;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) {
    close(fd);  // replaced between the look and the open
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens the file that "> path" writes. A symbolic link, or a file with a
// second name elsewhere, is replaced by a new file, so that nothing outside
// is written through it; anything else but a directory is written in place.
int open_redirection(const std::string& path, bool append) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? create_fresh(path) : -1;
  if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    if (unlink(path.c_str()) != 0) return -1;
    return create_fresh(path);
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return open_in_place(path, st, append);
}

// Holds back, for its lifetime, the signals by which a terminal or a user
// ends a program; one that arrived meanwhile is taken when it ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

bool copy_bytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!write_all(out, std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
}

}  // namespace

PosixSystem::~PosixSystem() { end_redirection(); }

System::Entry PosixSystem::entry(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Entry::none;
  if (S_ISREG(st.st_mode)) return Entry::file;
  if (S_ISDIR(st.st_mode)) return Entry::directory;
  return Entry::other;
}

bool PosixSystem::is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixSystem::executable(const std::string& path) {
  return entry(path) == Entry::file && access(path.c_str(), X_OK) == 0;
}

std::optional<std::vector<std::string>> PosixSystem::list(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

bool PosixSystem::same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The bytes and permissions of `from` in a new file beside `to`, its name in
// temp; a device or a pipe at `to` takes them where it is (temp empty).
System::CopyResult write_copy(const std::string& from, const std::string& to, std::string& temp) {
  temp.clear();
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return System::CopyResult::source_failed;
  struct stat st {};
  fstat(in, &st);
  struct stat dest {};
  if (lstat(to.c_str(), &dest) == 0 && !S_ISREG(dest.st_mode) && !S_ISDIR(dest.st_mode) && !S_ISLNK(dest.st_mode)) {
    int out = open_in_place(to, dest, false);
    bool read_ok = out >= 0 && copy_bytes(in, out);
    bool ok = out >= 0 && close(out) == 0 && read_ok;
    close(in);
    if (ok) return System::CopyResult::copied;
    return out < 0 ? System::CopyResult::destination_failed : System::CopyResult::source_failed;
  }
  // The source's permissions (less the umask), as cp gives them: a copied
  // program stays executable.
  int out = create_beside(to, st.st_mode & 0777, temp);
  if (out < 0) {
    temp.clear();
    close(in);
    return System::CopyResult::destination_failed;
  }
  bool read_ok = copy_bytes(in, out);
  bool ok = read_ok && close(out) == 0;
  if (!read_ok) close(out);
  close(in);
  if (ok) return System::CopyResult::copied;
  unlink(temp.c_str());
  temp.clear();
  return read_ok ? System::CopyResult::destination_failed : System::CopyResult::source_failed;
}

}  // namespace

System::CopyResult PosixSystem::copy_file(const std::string& from, const std::string& to) {
  return copy_files({{from, to}}).front();
}

std::vector<System::CopyResult> PosixSystem::copy_files(const CopyPlan& plan) {
  // Ctrl+C (or a hang-up) that ends the interpreter between a scratch copy's
  // creation and its rename would leave it in the work directory for good:
  // the signals that end it wait until the copies are in place or gone.
  SignalsHeld held;
  // What is not tried after a failure is left as it was, as what is undone.
  std::vector<CopyResult> results(plan.size(), CopyResult::undone);
  std::vector<std::string> temps(plan.size());
  bool failed = false;
  for (size_t i = 0; i < plan.size() && !failed; ++i) {
    results[i] = write_copy(plan[i].first, plan[i].second, temps[i]);
    failed = results[i] != CopyResult::copied;
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (temps[i].empty()) continue;
    if (failed) {
      unlink(temps[i].c_str());
      results[i] = CopyResult::undone;
    } else if (rename(temps[i].c_str(), plan[i].second.c_str()) != 0) {
      unlink(temps[i].c_str());
      results[i] = CopyResult::destination_failed;
    }
  }
  return results;
}

bool PosixSystem::remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

std::optional<std::string> PosixSystem::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool PosixSystem::redirect_output(const std::string& path, bool append) {
  end_redirection();
  redirect_fd_ = open_redirection(path, append);
  return redirect_fd_ >= 0;
}

void PosixSystem::end_redirection() {
  if (redirect_fd_ >= 0) close(redirect_fd_);
  redirect_fd_ = -1;
}

void PosixSystem::write_output(std::string_view text) {
  if (redirect_fd_ >= 0) {
    write_all(redirect_fd_, text);
  } else {
    write_console(text);
  }
}

void PosixSystem::write_console(std::string_view text) { write_all(STDERR_FILENO, text); }

std::optional<int> PosixSystem::replace_with(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (std::string& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  const int saved_output = redirect_fd_ >= 0 ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10) : -1;
  if (redirect_fd_ >= 0 && (saved_output < 0 || dup2(redirect_fd_, STDOUT_FILENO) < 0)) {
    if (saved_output >= 0) close(saved_output);
    return std::nullopt;
  }
  // The signals as a child started by the interpreter gets them: interrupts,
  // job control and the file size limit at their defaults, nothing blocked.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGXFSZ})
    sigaction(sig, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(path.c_str(), c_args.data(), environ);
  fail_writes_past_the_size_limit();  // still the interpreter
  if (saved_output >= 0) {
    dup2(saved_output, STDOUT_FILENO);
    close(saved_output);
  }
  return std::nullopt;
}

std::optional<int> PosixSystem::run(const std::string& path, const std::vector<std::string>& argv) {
  if (replace_with_program_) return replace_with(path, argv);
  IgnoreInterrupts while_it_runs;
  PassOnStops until_it_ends;
  ChildSetup setup;
  setup.stdout_fd = redirect_fd_;
  StartedChild child = start_child(path, argv, setup);
  if (child.pid < 0) return std::nullopt;
  until_it_ends.watch(child.pid);
  return wait_child(child.pid);
}

}  // namespace qv::platform
