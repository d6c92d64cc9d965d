// Starting workbenches on pseudo-terminals (see spawner.h).
#include "web/server/spawner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace qv::web {

namespace {

// The pointers borrow the strings' memory: v must outlive the result and stay unchanged. The null
// at the end is what execve stops at.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become(const char* dir, char* const* argv, char* const* envp) {
  // A blocked signal stays blocked and an ignored one stays ignored across exec, so both are
  // reset; otherwise the workbench could miss the hang-up that is to end it. SIGKILL and SIGSTOP
  // refuse the change, which does no harm.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int s = 1; s < NSIG; ++s) sigaction(s, &by_default, nullptr);
  // Only the terminal on 0, 1 and 2 is kept; the server's sockets and other terminals must not
  // stay open in the workbench.
  close_range(3, ~0U, 0);
  // execve returns only when it fails, so what follows serves a failed chdir as well. It does not
  // search PATH.
  if (chdir(dir) == 0) execve(argv[0], argv, envp);
  // Descriptor 2 is the new terminal, so the message arrives as ordinary output.
  const char* what = "qv5-web: the workbench could not be started: ";
  (void)!write(2, what, strlen(what));
  (void)!write(2, strerror(errno), strlen(strerror(errno)));
  (void)!write(2, "\r\n", 2);
  // Not exit(): that would run the server's exit handlers and flush its copied buffers in the
  // child.
  _exit(127);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The '=' must follow the name directly, so HOME does not match HOMEDIR=x. The first match wins;
// unset and set to nothing look the same to the caller.
std::string value_of(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return {};
}

}  // namespace

// On success the caller owns the master descriptor and has the child to reap. A program that
// cannot be executed still counts as started: it shows as exit status 127, not in why. The work
// directory is left for the caller to fill in.
std::optional<Started> start_on_pty(const ChildProgram& child, const WinSize& size, std::string& why) {
  if (child.argv.empty()) {
    why = "no program to start";
    return std::nullopt;
  }
  // Built before the fork, since allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv = c_strings(child.argv);
  std::vector<char*> envp = c_strings(child.env);
  winsize ws{size.rows, size.cols, size.px_w, size.px_h};
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    why = std::string("no pseudo-terminal: ") + strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) become(child.dir.c_str(), argv.data(), envp.data());
  // Children started later must not inherit the master: a copy held elsewhere would keep the
  // terminal from hanging up when the session closes its own.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  Started s;
  s.pid = pid;
  s.master = master;
  return s;
}

// Only the names listed here are passed on, so the rest of the server's environment, its own TERM
// included, stays behind.
std::vector<std::string> browser_environment(const std::vector<std::string>& from, bool locale_is_utf8) {
  std::vector<std::string> env;
  for (const char* name : {"HOME", "USER", "LOGNAME", "PATH", "SHELL", "XDG_DATA_HOME", "TZ"}) {
    const std::string v = value_of(from, name);
    if (!v.empty()) env.push_back(std::string(name) + "=" + v);
  }
  if (value_of(from, "PATH").empty()) env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  bool locale_given = false;
  if (locale_is_utf8) {
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) {
      const std::string v = value_of(from, name);
      if (v.empty()) continue;
      env.push_back(std::string(name) + "=" + v);
      locale_given = true;
    }
  }
  // Also reached when the locale is UTF-8 but none of its variables is set.
  if (!locale_given) env.push_back("LANG=C.UTF-8");
  env.push_back("TERM=xterm-256color");
  // The page's terminal replaces a cell's picture rather than drawing over
  // it: picture updates come as whole cells, whatever the page answers.
  env.push_back("QV_SIXEL_CELLS=whole");
  return env;
}

OwnInstallation own_installation(const std::string& self, const std::string& launcher) {
  OwnInstallation where;
  where.launcher = launcher;
  // Two steps up from the program: /opt/qv5/prog/qv5-web gives prog /opt/qv5/prog and root
  // /opt/qv5. Unless both files are found there, installation stays empty and OwnWorkbench::start
  // takes the launcher.
  const size_t slash = self.rfind('/');
  const std::string prog = slash == std::string::npos ? "." : self.substr(0, slash);
  const std::string root = prog.substr(0, prog.rfind('/') == std::string::npos ? 0 : prog.rfind('/'));
  where.page_dir = root + "/web";
  if (is_file(root + "/config.tps") && is_file(prog + "/QV_5")) where.installation = root;
  return where;
}

// The sixth line of the file, without the carriage return of a DOS line end. A missing or shorter
// file gives an empty string, and the session then neither watches a directory nor reads pictures
// from one.
std::string work_dir_of(const std::string& config_tps) {
  std::ifstream in(config_tps, std::ios::binary);
  std::string line;
  for (int i = 1; i <= 6 && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (i == 6) return line;
  }
  return {};
}

std::string OwnWorkbench::launcher_home() const {
  std::string data = value_of(env_, "XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over like an unset one.
  if (data.empty() || data[0] != '/') data = value_of(env_, "HOME") + "/.local/share";
  return data + "/qv5";
}

std::optional<Started> OwnWorkbench::start(const std::string&, const WinSize& size, std::string& why) {
  ChildProgram child;
  child.env = env_;
  std::string config;
  if (!where_.installation.empty()) {
    // As `cd qv5-home && prog/QV_5`.
    child.argv = {where_.installation + "/prog/QV_5"};
    child.dir = where_.installation;
    config = where_.installation + "/config.tps";
  } else {
    child.argv = {where_.launcher};
    // chdir to an empty path fails and the workbench would not start, hence the root directory.
    child.dir = value_of(env_, "HOME").empty() ? "/" : value_of(env_, "HOME");
    config = launcher_home() + "/config.tps";
  }
  std::optional<Started> s = start_on_pty(child, size, why);
  if (s) s->work_dir = where_.installation.empty() ? launcher_home() + "/work" : work_dir_of(config);
  return s;
}

}  // namespace qv::web
