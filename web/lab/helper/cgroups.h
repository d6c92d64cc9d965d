// A student's control groups: memory, processes and processor share for
// everything of theirs together. On the cgroup v1 (or hybrid) hierarchies
// one group in each of the memory, pids and cpu controllers; on the unified
// hierarchy one group, in the subtree the helper was given (systemd's
// Delegate=yes, where systemd runs). Both under the helper's own groups.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/lab/lab_config.h"

namespace qv::lab {

// The helper's own group paths by controller ("memory" → "/a/b"; "" for the
// unified hierarchy), from /proc/self/cgroup's text.
struct OwnGroup {
  std::string controller;
  std::string path;
};
std::vector<OwnGroup> own_groups(std::string_view proc_self_cgroup);

// The files to write for a student's limits, in order, as path (from the
// cgroup filesystem's root) and value. `unified`: the v2 hierarchy; else
// the v1 controllers by name.
struct GroupWrite {
  std::string file;
  std::string value;
};
struct GroupPlan {
  std::vector<std::string> dirs;       // the groups to make, parents first
  std::vector<GroupWrite> writes;      // limits, and for v2 the controllers of the subtree
  std::vector<std::string> procs;      // the cgroup.procs files to join
  std::string pids_events;             // where the process limit's hits are counted
  std::string pids_current;            // and how many processes there are now
};
GroupPlan group_plan(const std::vector<OwnGroup>& own, bool unified, const std::string& student, const Limits& limits);

// The count of "max" in a pids.events file's text.
long max_events(std::string_view pids_events);

// Whether root (normally /sys/fs/cgroup) is the unified hierarchy.
bool is_unified(const std::string& root);

// At the helper's start: its own groups, and on the unified hierarchy the
// helper moved to a leaf of its own ("helper") below them, since a group
// whose children get controllers holds no processes; none with the reason
// in why.
std::optional<std::vector<OwnGroup>> prepare_groups(const std::string& root, std::string& why);

class StudentGroups {
 public:
  // Made under root with the limits, below the helper's own groups; none
  // with the reason in why where the controllers are not there or not writable.
  static std::optional<StudentGroups> make(const std::string& root, const std::vector<OwnGroup>& own,
                                           const std::string& student, const Limits& limits, std::string& why);
  // Puts the calling process in the groups.
  bool join(std::string& why) const;
  // Removes the groups, once nothing is left in them.
  void remove() const;
  // How often a fork has failed on the process limit so far.
  long process_limit_hits() const;
  // Whether the processes now fill the limit (a few places left at most).
  bool at_process_limit(const Limits& limits) const;
  // The processes in the groups now.
  std::vector<pid_t> processes() const;

 private:
  std::string root_;
  GroupPlan plan_;
};

}  // namespace qv::lab
