// One connection of the network side to the helper, in a process of its own
// (forked by the helper for it, as sshd forks for a connection): the
// question read and checked, the password checked, and for a start the
// student's workspace, control groups and box made and then watched until
// the box ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "web/lab/helper/cgroups.h"
#include "web/lab/lab_config.h"

namespace qv::lab {

struct HelperSetup {
  LabConfig config;
  std::string cgroup_root = "/sys/fs/cgroup";
  std::vector<OwnGroup> own_groups;
  std::string start_helper;  // qv5-box-start
  gid_t lab_group = 0;       // for PAM logins
  std::function<void(const std::string&)> log;
};

// Serves the connection and returns the process's exit status.
int serve_connection(const HelperSetup& setup, int connection);

// After the student's programs hit the process limit: every process of the
// student's groups outside the workbench's own session (the model runs and
// compiles, each a session of its own, and whatever they started) is killed.
void stop_forking_programs(const StudentGroups& groups, pid_t leader);

// Whether a signal the network side asks for may go to that target: the
// session's leader or its group, or the terminal's foreground group, and
// only the signals a session sends.
bool signal_allowed(pid_t target, int sig, pid_t leader, pid_t foreground);

}  // namespace qv::lab
