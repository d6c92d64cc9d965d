// One connection of the network side (see worker.h).
#include "web/lab/helper/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "web/lab/helper_protocol.h"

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

// One message, with the descriptor that came with it (or -1).
ssize_t receive(int socket, char* buf, size_t size, int& fd) {
  fd = -1;
  iovec iov{buf, size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR && !stop_asked);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got = -1;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (fd < 0) fd = got;
      else close(got);  // one is all a question brings
    }
  }
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return -1;
  return n;
}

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
std::optional<Account> checked_account(const HelperSetup& setup, const HelperRequest& r, std::string& why) {
  const LabConfig& c = setup.config;
  if (c.login == LabConfig::Login::file) {
    const std::optional<std::string> user = student_user(c.student_prefix, r.name);
    const bool ok = file_password_ok(c.password_file, r.name, r.password);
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
int watch(const HelperSetup& setup, int connection, int master, pid_t box, pid_t leader, const std::string& name,
          const StudentGroups& groups) {
  const int box_end = static_cast<int>(syscall(SYS_pidfd_open, box, 0));
  bool hung_up = false;
  long grace_left = kHangUpGraceMs;
  long hits = groups.process_limit_hits();
  int status = 0;
  for (;;) {
    pollfd p[2] = {{hung_up ? -1 : connection, POLLIN, 0}, {box_end, POLLIN, 0}};
    const int ready = poll(p, 2, hung_up ? 100 : kLimitLookMs);
    if (waitpid(box, &status, WNOHANG) == box) break;
    if (const long now = groups.process_limit_hits(); now != hits) {
      hits = now;
      stop_forking_programs(groups, leader);
      setup.log(name + "'s programs reached the process limit: those outside the workbench were stopped");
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
    const std::optional<SignalRequest> s = parse_signal(std::string_view(buf, static_cast<size_t>(n)));
    const pid_t foreground = tcgetpgrp(master);
    if (s && signal_allowed(s->target, s->sig, leader, foreground)) kill(s->target, s->sig);
    else setup.log("refused a signal for " + name + "'s session");
  }
  if (box_end >= 0) close(box_end);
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
  const ssize_t n = receive(connection, buf, sizeof buf, fd);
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
  std::optional<Account> account = checked_account(setup, *r, why);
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
  if (workspace) groups = StudentGroups::make(setup.cgroup_root, setup.own_groups, r->name, setup.config.limits, why);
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
  const int status = watch(setup, connection, fd, box, leader, r->name, *groups);
  close(fd);
  groups->remove();
  setup.log(r->name + "'s workbench has ended (" +
            (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status))) +
            ")");
  return 0;
}

}  // namespace qv::lab
