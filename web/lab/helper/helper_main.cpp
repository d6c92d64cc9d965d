// qv5-lab-helper: the lab server's privileged part. It listens on a local
// socket that only the network side's user may use, and for each question
// forks a worker (see worker.h): the one place that checks passwords and
// starts a student's workbench under the student's uid, in a box.
//   qv5-lab-helper [SETTINGS]   (default /etc/qv5/lab.conf)
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "web/lab/helper/cgroups.h"
#include "web/lab/helper/one_helper.h"
#include "web/lab/helper/worker.h"
#include "web/lab/lab_config.h"

namespace {

// Workers (questions being answered, workbenches being watched) at most: a
// network side that floods the socket gets no more processes than this.
constexpr size_t kMostWorkers = 512;

void log_line(const std::string& line) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s qv5-lab-helper[%d]: %s\n", when, static_cast<int>(getpid()), line.c_str());
  std::fflush(stderr);
}

std::string own_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  return self.substr(0, self.rfind('/'));
}

int listen_on(const std::string& path, gid_t group) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  if (path.size() >= sizeof at.sun_path) return -1;
  std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The lab's lock is held: a socket there is a dead helper's.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return -1;
  // Only root and the network side's group reach it; the peer is checked too.
  if (chown(path.c_str(), 0, group) != 0 || chmod(path.c_str(), 0660) != 0 || listen(s, 64) != 0) return -1;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: qv5-lab-helper [SETTINGS]\nThe lab server's privileged helper (default settings /etc/qv5/lab.conf).\n");
    return 2;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "qv5-lab-helper: runs as root: it checks passwords and starts students' workbenches\n");
    return 2;
  }
  std::string error;
  const std::string path = argc == 2 ? argv[1] : "/etc/qv5/lab.conf";
  std::optional<qv::lab::LabConfig> config = qv::lab::read_lab_config(path, error);
  if (!config) {
    std::fprintf(stderr, "qv5-lab-helper: %s\n", error.c_str());
    return 2;
  }
  qv::lab::HelperSetup setup;
  setup.config = *config;
  setup.log = log_line;
  setup.start_helper = own_dir() + "/qv5-box-start";
  const passwd* server = getpwnam(config->server_user.c_str());
  if (server == nullptr || server->pw_uid == 0) {
    std::fprintf(stderr, "qv5-lab-helper: no system user %s for the network side\n", config->server_user.c_str());
    return 2;
  }
  const uid_t server_uid = server->pw_uid;
  const gid_t server_gid = server->pw_gid;
  if (config->login == qv::lab::LabConfig::Login::pam) {
    const group* g = getgrnam(config->group.c_str());
    if (g == nullptr) {
      std::fprintf(stderr, "qv5-lab-helper: no group %s of the lab's students (%s, group =)\n", config->group.c_str(),
                   path.c_str());
      return 2;
    }
    setup.lab_group = g->gr_gid;
  }
  // The socket's directory, as systemd's RuntimeDirectory= makes it where
  // systemd runs, and in it the lab's lock: before the control groups and
  // the socket, which a second helper would take from the one that serves.
  const std::string socket_dir = config->helper_socket.substr(0, config->helper_socket.rfind('/'));
  if (!socket_dir.empty() && mkdir(socket_dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "qv5-lab-helper: cannot make %s: %s\n", socket_dir.c_str(), strerror(errno));
    return 1;
  }
  const int lock = qv::lab::hold_helper_lock(config->helper_socket, error);
  if (lock < 0) {
    std::fprintf(stderr, "qv5-lab-helper: %s\n", error.c_str());
    return 1;
  }
  std::optional<std::vector<qv::lab::OwnGroup>> own = qv::lab::prepare_groups(setup.cgroup_root, error);
  if (!own) {
    std::fprintf(stderr, "qv5-lab-helper: no control groups for the students' limits: %s\n", error.c_str());
    return 1;
  }
  setup.own_groups = *own;

  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, s);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  const int listener = listen_on(config->helper_socket, server_gid);
  if (listener < 0 || signals < 0) {
    std::fprintf(stderr, "qv5-lab-helper: cannot listen on %s: %s\n", config->helper_socket.c_str(), strerror(errno));
    return 1;
  }
  log_line("listening on " + config->helper_socket + " for " + config->server_user);

  std::set<pid_t> all;
  bool stopping = false;
  while (!stopping || !all.empty()) {
    pollfd p[2] = {{signals, POLLIN, 0}, {stopping ? -1 : listener, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    signalfd_siginfo si{};
    while (read(signals, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
      if (si.ssi_signo == SIGCHLD) continue;
      if (!stopping) log_line("stopping: every workbench is hung up");
      stopping = true;
      for (pid_t w : all) kill(w, SIGTERM);
    }
    int status = 0;
    for (pid_t done; (done = waitpid(-1, &status, WNOHANG)) > 0;) {
      all.erase(done);
    }
    if (stopping || (p[1].revents & POLLIN) == 0) continue;
    const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != server_uid) {
      log_line("refused a connection of uid " + std::to_string(peer.uid) + ": only " + config->server_user + " may ask");
      close(c);
      continue;
    }
    if (all.size() >= kMostWorkers) {
      log_line("refused a question: " + std::to_string(all.size()) + " workbenches and questions already");
      close(c);
      continue;
    }
    const pid_t w = fork();
    if (w == 0) {
      close(listener);
      close(signals);
      close(lock);
      sigprocmask(SIG_UNBLOCK, &mask, nullptr);
      _exit(qv::lab::serve_connection(setup, c));
    }
    close(c);
    if (w > 0) all.insert(w);
  }
  unlink(config->helper_socket.c_str());
  return 0;
}
