// One connection of the network side (see worker.h).
#include "web/lab/helper/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "web/lab/helper/accounts.h"
#include "web/lab/helper/authenticate.h"
#include "web/lab/helper/box.h"
#include "web/lab/helper/workspace.h"
#include "web/lab/fd_passing.h"
#include "web/lab/helper_protocol.h"
#include "web/lab/password_file.h"
#include "web/server/session.h"

namespace qv::lab {

namespace {

// How long the network side has to ask, and a box to make its session.
constexpr unsigned kAskSeconds = 20;
constexpr int kSessionWaitMs = 10000;
// After a hang-up: how long the workbench has to save and end.
constexpr int kHangUpGraceMs = 10000;
// How often the process limit's hits are looked at.
constexpr int kLimitLookMs = 500;
// A refusal takes at least this long, whatever was wrong.
constexpr unsigned kRefusalSeconds = 2;

volatile sig_atomic_t stop_asked = 0;
void on_stop(int) { stop_asked = 1; }

void answer(int socket, const std::string& m) { send(socket, m.data(), m.size(), MSG_NOSIGNAL); }

// The master of a fresh pseudo-terminal (no session has it yet), and its slave.
int slave_of_fresh_master(int master) {
  unsigned number = 0;
  if (ioctl(master, TIOCGPTN, &number) != 0) return -1;
  pid_t sid = 0;
  if (ioctl(master, TIOCGSID, &sid) == 0 || errno != ENOTTY) return -1;
  return ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Who the name is and whether the password is theirs; none with the reason.
// For the password file's students, `hash` is the one the password matched.
std::optional<Account> checked_account(const HelperSetup& setup, const HelperRequest& r, std::string& why,
                                       std::optional<std::string>& hash) {
  const LabConfig& c = setup.config;
  if (c.login == LabConfig::Login::file) {
    const std::optional<std::string> user = student_user(c.student_prefix, r.name);
    hash = file_password_hash(c.password_file, r.name);
    const bool ok = verify_password(r.password, hash.value_or(""));
    if (!user || !ok) return why = user ? "wrong password or not in the password file" : "not a lab name", std::nullopt;
    return student_account(*user, workspace_of(c.workspaces, r.name), why);
  }
  std::optional<Account> a = system_account(r.name);
  std::string not_allowed;
  if (!a) not_allowed = "no such account";
  else if (!may_log_in(*a, setup.lab_group, user_ids_of(read_text("/etc/login.defs")), not_allowed)) a.reset();
  // PAM is not asked about accounts that may not log in (it might lock them).
  if (!a) return why = not_allowed, std::nullopt;
  if (!pam_password_ok(c.pam_service, r.name, r.password)) return why = "PAM refused the password", std::nullopt;
  return a;
}

// The box's session leader, once the start helper has made the session;
// else -1 with what the box said on its terminal in why.
pid_t await_session(int master, pid_t box, std::string& why) {
  for (int waited = 0; waited < kSessionWaitMs; waited += 10) {
    pid_t sid = 0;
    if (ioctl(master, TIOCGSID, &sid) == 0 && sid > 0) return sid;
    int status = 0;
    if (waitpid(box, &status, WNOHANG) == box) {
      char said[512];
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
      const ssize_t n = read(master, said, sizeof said);
      why = "its box ended at once (status " + std::to_string(status) + ")";
      if (n > 0) {
        std::string text(said, static_cast<size_t>(n));
        for (char& c : text)
          if (c == '\r' || c == '\n') c = ' ';
        why += ": " + text;
      }
      return -1;
    }
    usleep(10000);
  }
  why = "its box made no session in time";
  return -1;
}

[[noreturn]] void exec_box(const std::vector<std::string>& argv, int slave, const StudentGroups& groups) {
  for (int fd : {0, 1, 2}) dup2(slave, fd);
  std::string why;
  if (!groups.join(why)) {
    const std::string m = "qv5-lab-helper: " + why + "\r\n";
    (void)!write(2, m.data(), m.size());
    _exit(127);
  }
  close_range(3, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM}) signal(s, SIG_DFL);
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  execv(a[0], a.data());
  const char* m = "qv5-lab-helper: bubblewrap could not be started\r\n";
  (void)!write(2, m, strlen(m));
  _exit(127);
}

// Watches the box until it ends: signals from the network side, its end
// told back; the network side gone (or the helper stopping) hangs it up.
// The saved pictures among a read of inotify events, said to the network side.
void say_pictures(int connection, const char* events, ssize_t n) {
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
    inotify_event ev{};
    std::memcpy(&ev, events + at, sizeof ev);
    const ssize_t next = at + static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
    if (next > n) break;
    std::string_view file(events + at + sizeof(inotify_event), ev.len);
    file = file.substr(0, file.find('\0'));
    if (web::is_picture_name(file)) answer(connection, encode_picture_saved(file));
    at = next;
  }
}

// A picture of the student's, opened as the student would open it (their
// file system ids: a link of theirs to a file they may not read stays
// closed), when it is a plain file of a picture's size; else -1.
int open_as_student(const Account& a, const std::string& path) {
  setfsgid(a.gid);
  setfsuid(a.uid);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  setfsuid(0);
  setfsgid(0);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostPicture)) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Watched {
  pid_t box = -1, leader = -1;
  std::string name;
  Account account;
  std::string work_dir;  // where the workbench saves its pictures
  std::optional<std::string> password_hash;  // the password file's, at the login
};

// Whether the password file no longer holds the hash the login was checked
// against: the teacher reset or removed the student's password. The file is
// read again only when it was changed or replaced since `seen`; one that
// cannot be read (an edit under way) is looked at again after its next change.
bool password_replaced(const std::string& path, const std::string& name, const std::string& hash, struct stat& seen) {
  struct stat now {};
  if (stat(path.c_str(), &now) != 0) return false;
  if (now.st_dev == seen.st_dev && now.st_ino == seen.st_ino && now.st_size == seen.st_size &&
      now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec)
    return false;
  const std::optional<std::string> listed = file_password_hash(path, name);
  if (!listed) return false;
  seen = now;
  return *listed != hash;
}

int watch(const HelperSetup& setup, int connection, int master, const Watched& w, const StudentGroups& groups) {
  const pid_t box = w.box, leader = w.leader;
  const std::string& name = w.name;
  const int box_end = static_cast<int>(syscall(SYS_pidfd_open, box, 0));
  // The launcher makes the work directory: watched once it is there.
  const int pictures = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  bool watching = false;
  bool hung_up = false;
  long grace_left = kHangUpGraceMs;
  long hits = groups.process_limit_hits();
  struct stat password_file_seen {};
  int status = 0;
  for (;;) {
    if (!watching && pictures >= 0)
      watching = inotify_add_watch(pictures, w.work_dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DONT_FOLLOW) >= 0;
    pollfd p[3] = {{hung_up ? -1 : connection, POLLIN, 0}, {box_end, POLLIN, 0}, {watching ? pictures : -1, POLLIN, 0}};
    const int ready = poll(p, 3, hung_up ? 100 : kLimitLookMs);
    if (waitpid(box, &status, WNOHANG) == box) break;
    if (ready > 0 && (p[2].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(pictures, events, sizeof events);
      if (got > 0) say_pictures(connection, events, got);
    }
    // A fork refused at the limit while the processes fill it: something forks for ever.
    const long now = groups.process_limit_hits();
    const bool refused = now != hits;
    hits = now;
    if (refused && groups.at_process_limit(setup.config.limits)) {
      stop_forking_programs(groups, leader);
      setup.log(name + "'s programs reached the process limit: those outside the workbench were stopped");
    }
    // What the old password opened ends with it: the workbench, and with it
    // (the network side ends the logins when the workbench ends) every cookie.
    if (!hung_up && w.password_hash &&
        password_replaced(setup.config.password_file, name, *w.password_hash, password_file_seen)) {
      setup.log(name + "'s password was reset or removed: the workbench is hung up, its logins end");
      hung_up = true;
      kill(leader, SIGHUP);
    }
    if (stop_asked && !hung_up) {
      hung_up = true;
      kill(leader, SIGHUP);
    }
    if (hung_up) {
      grace_left -= 100;
      if (grace_left <= 0) kill(box, SIGKILL);  // its PID namespace goes with it
      continue;
    }
    if (ready <= 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buf[64];
    const ssize_t n = recv(connection, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      hung_up = true;
      kill(leader, SIGHUP);
      continue;
    }
    const std::string_view m(buf, static_cast<size_t>(n));
    if (const std::optional<std::string> picture = parse_picture_asked(m)) {
      const int fd = open_as_student(w.account, w.work_dir + "/" + *picture);
      send_message(connection, encode_picture_answer(), fd);
      if (fd >= 0) close(fd);
      continue;
    }
    const std::optional<SignalRequest> s = parse_signal(m);
    const pid_t foreground = tcgetpgrp(master);
    if (s && signal_allowed(s->target, s->sig, leader, foreground)) kill(s->target, s->sig);
    else setup.log("refused a signal for " + name + "'s session");
  }
  if (box_end >= 0) close(box_end);
  if (pictures >= 0) close(pictures);
  answer(connection, encode_end(status));
  return status;
}

}  // namespace

void stop_forking_programs(const StudentGroups& groups, pid_t leader) {
  // A fork bomb refills the places of those killed: rounds until none is left.
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    for (pid_t pid : groups.processes()) {
      const pid_t sid = getsid(pid);
      if (sid < 0 || sid == leader || pid == leader) continue;
      // bwrap's own init in the box (pid 1 there) is the box's parent of all, outside every session of the box.
      if (sid != getsid(0) && kill(pid, SIGKILL) == 0) any = true;
    }
    if (!any) break;
    usleep(10000);
  }
}

bool signal_allowed(pid_t target, int sig, pid_t leader, pid_t foreground) {
  const bool known = target == leader || target == -leader || (foreground > 0 && target == -foreground);
  const bool sent = sig == SIGHUP || sig == SIGTERM || sig == SIGCONT || sig == SIGWINCH || sig == SIGKILL ||
                    sig == SIGINT;
  return leader > 1 && known && sent;
}

int serve_connection(const HelperSetup& setup, int connection) {
  signal(SIGTERM, on_stop);
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  alarm(kAskSeconds);
  char buf[kMostHelperMessage + 1];
  int fd = -1;
  const ssize_t n = receive_message(connection, buf, sizeof buf, fd);
  std::optional<HelperRequest> r =
      n > 0 ? parse_request(std::string_view(buf, static_cast<size_t>(n))) : std::nullopt;
  explicit_bzero(buf, sizeof buf);
  const bool start = r && r->ask == Ask::start;
  const int slave = start && fd >= 0 ? slave_of_fresh_master(fd) : -1;
  if (!r || (start && slave < 0) || (!start && fd >= 0)) {
    setup.log("refused a question that is not one (" + std::to_string(n) + " bytes)");
    return 1;
  }
  const time_t began = time(nullptr);
  std::string why;
  std::optional<std::string> password_hash;
  std::optional<Account> account = checked_account(setup, *r, why, password_hash);
  wipe(r->password);
  if (!account) {
    const time_t spent = time(nullptr) - began;
    if (spent < static_cast<time_t>(kRefusalSeconds)) sleep(kRefusalSeconds - static_cast<unsigned>(spent));
    setup.log("refused " + r->name + ": " + why);
    answer(connection, encode_answer(false));
    return 0;
  }
  if (!start) {
    setup.log("checked " + r->name + "'s password for a second login");
    answer(connection, encode_answer(true));
    return 0;
  }
  const std::optional<std::string> workspace = ready_workspace(setup.config, r->name, *account, why);
  std::optional<StudentGroups> groups;
  // Named after the account: another lab on the machine may have a student
  // of the same name, never the same account.
  if (workspace)
    groups = StudentGroups::make(setup.cgroup_root, setup.own_groups, account->name, setup.config.limits, why);
  if (!workspace || !groups) {
    setup.log("no workbench for " + r->name + ": " + why);
    answer(connection, encode_start_failed());
    if (groups) groups->remove();
    return 1;
  }
  alarm(0);
  BoxPlan plan;
  plan.start_helper = setup.start_helper;
  plan.account = *account;
  plan.workspace = *workspace;
  plan.workspaces_root = setup.config.workspaces;
  struct stat st {};
  for (const std::string& h : setup.config.hidden)
    if (stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) plan.hidden.push_back(h);
  if (stat("/etc/qv5", &st) == 0) plan.hidden.push_back("/etc/qv5");
  plan.tmp_size = setup.config.limits.tmp_size;
  plan.file_size = setup.config.limits.file_size;
  plan.environment = box_environment(r->name, *workspace, setup.config.limits.cpu_time);
  plan.command = {setup.config.workbench};
  const std::vector<std::string> argv = box_command(plan);
  const pid_t box = fork();
  if (box == 0) exec_box(argv, slave, *groups);
  close(slave);
  const pid_t leader = box > 0 ? await_session(fd, box, why) : -1;
  if (leader <= 0) {
    setup.log("no workbench for " + r->name + ": " + why);
    answer(connection, encode_start_failed());
    if (box > 0) kill(box, SIGKILL), waitpid(box, nullptr, 0);
    groups->remove();
    return 1;
  }
  answer(connection, encode_answer(true, leader));
  setup.log("started " + r->name + "'s workbench as uid " + std::to_string(account->uid) + " in " + *workspace +
            ", session " + std::to_string(leader));
  const int status =
      watch(setup, connection, fd, Watched{box, leader, r->name, *account, *workspace + "/qv5/work", password_hash},
            *groups);
  close(fd);
  groups->remove();
  setup.log(r->name + "'s workbench has ended (" +
            (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status))) +
            ")");
  return 0;
}

}  // namespace qv::lab
