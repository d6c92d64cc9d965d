// How a session's workbench is started, and for whom: a spawner gives each
// session a QV_5 of its own on a pseudo-terminal. The server's own user's
// workbench is one kind; a lab's (a box and a uid of each student's) is
// another behind the same interface.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::web {

// The browser's terminal: cells and pixels.
struct WinSize {
  uint16_t cols = 80, rows = 25, px_w = 0, px_h = 0;
};

// How a session reaches its workbench's processes. The server's own children
// are signalled directly and reaped by the server (the default, when a
// Started has no link); a lab's, started by a privileged helper under a
// student's uid, are signalled through that helper, which also says when the
// session leader has ended.
class ProcessLink {
 public:
  virtual ~ProcessLink() = default;
  // As kill(target, sig): a process (> 0) or a process group (< 0) of the session.
  virtual void signal(pid_t target, int sig) = 0;
  // Where to say, once, the waitpid status of the session leader; only links
  // of processes that are not the server's children call it.
  virtual void on_exit(std::function<void(int status)> ended) { (void)ended; }
  // For a work directory the server may not read (Started::work_dir empty):
  // where to say that the workbench saved a picture (its file name), and a
  // saved picture's bytes (none when there is no such picture).
  virtual void on_picture(std::function<void(const std::string& name)> saved) { (void)saved; }
  virtual void picture(const std::string& name, std::function<void(std::optional<std::string> bytes)> done) {
    (void)name;
    done(std::nullopt);
  }
};

// A workbench running on a pseudo-terminal: the first process (the session
// leader, whose process group the server signals), the terminal's master
// side, owned by the caller, the work directory where its pictures go (empty:
// none the server may read), and how its processes are reached (null: they
// are the server's own children).
struct Started {
  pid_t pid = -1;
  int master = -1;
  std::string work_dir;
  std::shared_ptr<ProcessLink> link;
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  // Starts the workbench of `who` at the browser's size; none with one line
  // in `why` when it cannot be started.
  virtual std::optional<Started> start(const std::string& who, const WinSize& size, std::string& why) = 0;
};

// A program to start on a new pseudo-terminal: its arguments, its whole
// environment and its current directory.
struct ChildProgram {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string dir;
};

// Starts the child on a new pseudo-terminal of that size, in a new session
// whose controlling terminal it is, with default signal handling, an empty
// signal mask and no descriptors but the terminal's; the master is
// non-blocking and closed on exec. None with the reason in `why`.
std::optional<Started> start_on_pty(const ChildProgram& child, const WinSize& size, std::string& why);

// The environment a workbench gets in the browser: the user's own names
// (HOME, USER, LOGNAME, PATH, SHELL, XDG_DATA_HOME, TZ) from `from`, a UTF-8
// locale (the user's where it is one, else C.UTF-8), TERM=xterm-256color,
// and nothing of a display, so that its graphics come to the page as whole
// cells of pictures (QV_SIXEL_CELLS=whole).
std::vector<std::string> browser_environment(const std::vector<std::string>& from, bool locale_is_utf8);

// Where the server's user's workbench is: an installation tree of its own (the
// server lies in its prog/, beside QV_5, with config.tps above), else the
// system-wide one started through the qv5 launcher, which makes the user's
// own directory.
struct OwnInstallation {
  std::string page_dir;        // the page's files
  std::string installation;    // the tree with config.tps, or empty: the launcher's road
  std::string launcher;        // the qv5 launcher
};
// The installation of the program at `self` (its own path).
OwnInstallation own_installation(const std::string& self, const std::string& launcher);

// Line 6 of a config.tps (the work directory), or empty.
std::string work_dir_of(const std::string& config_tps);

// The server's user's own workbench, as `qv5` would start it in a terminal.
class OwnWorkbench : public Spawner {
 public:
  OwnWorkbench(OwnInstallation where, std::vector<std::string> environment)
      : where_(std::move(where)), env_(std::move(environment)) {}
  std::optional<Started> start(const std::string& who, const WinSize& size, std::string& why) override;

 private:
  // The directory the launcher makes for this user ($XDG_DATA_HOME/qv5).
  std::string launcher_home() const;
  OwnInstallation where_;
  std::vector<std::string> env_;
};

}  // namespace qv::web
