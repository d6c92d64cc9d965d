// A student's box: the bubblewrap command line that runs their workbench
// with the system read-only, their workspace the one writable place, a
// private /tmp of bounded size, no network, and the other students'
// workspaces and the homes not there at all; inside it the start helper
// (qv5-box-start) makes the session on the pseudo-terminal and becomes the
// student.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "web/lab/helper/accounts.h"
#include "web/lab/lab_config.h"

namespace qv::lab {

struct BoxPlan {
  std::string bwrap = "/usr/bin/bwrap";
  std::string start_helper;  // qv5-box-start, outside the workspaces
  Account account;
  std::string workspace;
  std::string workspaces_root;     // covered whole, the workspace bound back
  std::vector<std::string> hidden;  // more roots covered (those that are there)
  uint64_t tmp_size = 0;
  uint64_t file_size = 0;
  std::vector<std::string> environment;  // NAME=value, the whole of it
  std::vector<std::string> command;
};

// bwrap's arguments, the program first.
std::vector<std::string> box_command(const BoxPlan& plan);

// The environment of a student's workbench: the browser's (see
// web/server/spawner.h) for an account whose home is the workspace, and the
// processor time of each model run and compile.
std::vector<std::string> box_environment(const std::string& user, const std::string& workspace,
                                         std::chrono::seconds cpu_time);

}  // namespace qv::lab
