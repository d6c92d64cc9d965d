// A student's box (see box.h).
#include "web/lab/helper/box.h"

#include "web/server/spawner.h"

namespace qv::lab {

std::vector<std::string> box_command(const BoxPlan& p) {
  std::vector<std::string> a = {p.bwrap,
                                // Everything in the box dies with the helper's watch over it.
                                "--die-with-parent",
                                "--unshare-ipc", "--unshare-net", "--unshare-uts", "--unshare-pid",
                                "--unshare-cgroup-try",
                                // Root in the box only long enough for the start helper to become the student.
                                "--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID",
                                "--ro-bind", "/", "/",
                                "--dev", "/dev", "--proc", "/proc",
                                // Sockets stay reachable through a read-only bind: /run goes.
                                "--size", "1048576", "--tmpfs", "/run"};
  for (const char* tmp : {"/tmp", "/var/tmp", "/dev/shm"}) {
    a.insert(a.end(), {"--perms", "1777", "--size", std::to_string(p.tmp_size), "--tmpfs", tmp});
  }
  for (const std::string& h : p.hidden) a.insert(a.end(), {"--size", "4096", "--tmpfs", h});
  // bwrap would make the directories on the way to the workspace for root alone.
  const std::string above = p.workspace.substr(0, p.workspace.rfind('/'));
  a.insert(a.end(), {"--size", "4096", "--tmpfs", p.workspaces_root});
  if (above.size() > p.workspaces_root.size()) a.insert(a.end(), {"--perms", "0711", "--dir", above});
  a.insert(a.end(), {"--bind", p.workspace, p.workspace,
                     "--clearenv"});
  for (const std::string& e : p.environment) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos) a.insert(a.end(), {"--setenv", e.substr(0, eq), e.substr(eq + 1)});
  }
  std::string groups;
  for (gid_t g : p.account.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
  a.insert(a.end(), {"--", p.start_helper, std::to_string(p.account.uid), std::to_string(p.account.gid),
                     groups.empty() ? std::to_string(p.account.gid) : groups, std::to_string(p.file_size), "--"});
  a.insert(a.end(), p.command.begin(), p.command.end());
  return a;
}

std::vector<std::string> box_environment(const std::string& user, const std::string& workspace,
                                         std::chrono::seconds cpu_time) {
  std::vector<std::string> env = web::browser_environment(
      {"HOME=" + workspace, "USER=" + user, "LOGNAME=" + user, "SHELL=/bin/sh", "XDG_DATA_HOME=" + workspace,
       "PATH=/usr/local/bin:/usr/bin:/bin"},
      false);
  env.push_back("QV_CHILD_CPU_SECONDS=" + std::to_string(cpu_time.count()));
  return env;
}

}  // namespace qv::lab
