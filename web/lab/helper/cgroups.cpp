// A student's control groups (see cgroups.h).
#include "web/lab/helper/cgroups.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::lab {

namespace {

// Plans a student's control groups as plain paths and values, then carries the plan out on the
// cgroup filesystem. prepare_groups comes first, as it finds the helper's own groups and, on the
// unified hierarchy, frees their base of processes. StudentGroups::make then creates group_plan's
// directories and writes its limits in order, and join puts the calling process in. The counters
// and remove work from the same stored plan, whose paths are all relative to root_.
constexpr long kCpuPeriodUs = 100000;

// Opened without O_CREAT, so a file the kernel does not offer is an error and not a new file. The
// value goes in one write, and errno is saved before close can change it.
bool write_file(const std::string& path, const std::string& value, std::string& why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return why = "cannot open " + path + ": " + strerror(errno), false;
  const ssize_t n = write(fd, value.data(), value.size());
  const int e = errno;
  close(fd);
  if (n != static_cast<ssize_t>(value.size())) return why = "cannot write " + value + " to " + path + ": " + strerror(e), false;
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be read gives empty text, which the callers' number parsing turns into 0 or
// an empty list.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The processor time allowed in each period: 1.5 cores give 150000 of every 100000 microseconds.
std::string quota_of(double cores) {
  return std::to_string(std::lround(cores * kCpuPeriodUs));
}

}  // namespace

std::vector<OwnGroup> own_groups(std::string_view text) {
  std::vector<OwnGroup> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // "ID:CONTROLLERS:PATH"
    const size_t a = line.find(':');
    // Only the first two colons separate fields, so a path may hold colons of its own.
    const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string path(line.substr(b + 1));
    if (controllers.empty()) {
      out.push_back({"", path});
      continue;
    }
    while (!controllers.empty()) {
      const size_t comma = controllers.find(',');
      // Controllers mounted together share a path: "3:cpu,cpuacct:/c" becomes two entries, both
      // with "/c".
      out.push_back({std::string(controllers.substr(0, comma)), path});
      if (comma == std::string_view::npos) break;
      controllers.remove_prefix(comma + 1);
    }
  }
  return out;
}

GroupPlan group_plan(const std::vector<OwnGroup>& own, bool unified, const std::string& student, const Limits& limits) {
  GroupPlan plan;
  // The root path "/" becomes "", so that adding "/qv5" makes no double slash; a controller that
  // is not listed also gives "".
  auto base_of = [&](const std::string& controller) -> std::string {
    for (const OwnGroup& g : own)
      if (g.controller == controller) return g.path == "/" ? "" : g.path;
    return "";
  };
  const std::string memory = std::to_string(limits.memory), pids = std::to_string(limits.processes);
  if (unified) {
    const std::string base = base_of("");
    plan.dirs = {base + "/qv5", base + "/qv5/" + student};
    // This write has to come first: the limit files below appear in the student's group only once
    // its parent hands the controllers down.
    plan.writes = {{base + "/qv5/cgroup.subtree_control", "+memory +pids +cpu"},
                   {base + "/qv5/" + student + "/memory.max", memory},
                   {base + "/qv5/" + student + "/memory.swap.max", "0"},
                   {base + "/qv5/" + student + "/pids.max", pids},
                   {base + "/qv5/" + student + "/cpu.max", quota_of(limits.cores) + " " + std::to_string(kCpuPeriodUs)}};
    plan.procs = {base + "/qv5/" + student + "/cgroup.procs"};
    plan.pids_events = base + "/qv5/" + student + "/pids.events";
    plan.pids_current = base + "/qv5/" + student + "/pids.current";
    return plan;
  }
  for (const char* c : {"memory", "pids", "cpu"}) {
    // With memory at "/a" this is "/memory/a/qv5", and the student's group goes below it.
    const std::string dir = "/" + std::string(c) + base_of(c) + "/qv5";
    plan.dirs.push_back(dir);
    plan.dirs.push_back(dir + "/" + student);
    plan.procs.push_back(dir + "/" + student + "/cgroup.procs");
  }
  const std::string m = "/memory" + base_of("memory") + "/qv5/" + student;
  const std::string p = "/pids" + base_of("pids") + "/qv5/" + student;
  const std::string c = "/cpu" + base_of("cpu") + "/qv5/" + student;
  plan.pids_events = p + "/pids.events";
  plan.pids_current = p + "/pids.current";
  // memsw (memory and swap together) only where swap is accounted; it must
  // follow the memory limit, which it may not be below.
  plan.writes = {{m + "/memory.limit_in_bytes", memory},   {m + "/memory.memsw.limit_in_bytes?", memory},
                 {p + "/pids.max", pids},                   {c + "/cpu.cfs_period_us", std::to_string(kCpuPeriodUs)},
                 {c + "/cpu.cfs_quota_us", quota_of(limits.cores)}};
  return plan;
}

long max_events(std::string_view text) {
  const size_t at = text.find("max ");
  // The match has to start a line, and the space in it keeps "max.imposed 3" from counting.
  if (at == std::string_view::npos || (at > 0 && text[at - 1] != '\n')) return 0;
  return std::strtol(std::string(text.substr(at + 4, 20)).c_str(), nullptr, 10);
}

long StudentGroups::process_limit_hits() const { return max_events(read_text(root_ + plan_.pids_events)); }

bool StudentGroups::at_process_limit(const Limits& limits) const {
  // With a limit of 50 this holds from 46 processes on.
  return std::strtol(read_text(root_ + plan_.pids_current).c_str(), nullptr, 10) >= limits.processes - 4;
}

std::vector<pid_t> StudentGroups::processes() const {
  std::vector<pid_t> out;
  // One list is enough, since join enters every group of the plan: on v1 this is the memory
  // group's, on v2 the only one.
  std::istringstream in(read_text(root_ + plan_.procs.front()));
  for (long pid; in >> pid;) out.push_back(static_cast<pid_t>(pid));
  return out;
}

bool is_unified(const std::string& root) { return exists(root + "/cgroup.controllers"); }

std::optional<std::vector<OwnGroup>> prepare_groups(const std::string& root, std::string& why) {
  // Read before the move below, so the paths name the helper's original group and not its leaf;
  // the students' groups then stand beside "helper".
  std::vector<OwnGroup> own = own_groups(read_text("/proc/self/cgroup"));
  if (!is_unified(root)) return own;
  std::string base;
  for (const OwnGroup& g : own)
    if (g.controller.empty()) base = g.path == "/" ? "" : g.path;
  const std::string leaf = root + base + "/helper";
  if (mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST)
    return why = "cannot make " + leaf + ": " + strerror(errno), std::nullopt;
  // The move has to precede the next write: the kernel refuses to enable these controllers for the
  // children of a non-root group that still holds processes.
  if (!write_file(leaf + "/cgroup.procs", std::to_string(getpid()), why)) return std::nullopt;
  if (!write_file(root + base + "/cgroup.subtree_control", "+memory +pids +cpu", why)) return std::nullopt;
  return own;
}

std::optional<StudentGroups> StudentGroups::make(const std::string& root, const std::vector<OwnGroup>& own,
                                                 const std::string& student, const Limits& limits, std::string& why) {
  StudentGroups g;
  g.root_ = root;
  g.plan_ = group_plan(own, is_unified(root), student, limits);
  for (const std::string& d : g.plan_.dirs) {
    // A group left from before is used again, and its limits are written anew.
    if (mkdir((root + d).c_str(), 0755) != 0 && errno != EEXIST)
      return why = "cannot make the control group " + root + d + ": " + strerror(errno), std::nullopt;
  }
  // A copy, because the "?" that marks an optional file is cut off before use while the stored
  // plan keeps it.
  for (GroupWrite w : g.plan_.writes) {
    const bool optional = !w.file.empty() && w.file.back() == '?';
    if (optional) w.file.pop_back();
    if (optional && !exists(root + w.file)) continue;
    if (!write_file(root + w.file, w.value, why)) return std::nullopt;
  }
  return g;
}

bool StudentGroups::join(std::string& why) const {
  // A failure part way leaves the process in the groups already joined.
  for (const std::string& p : plan_.procs)
    if (!write_file(root_ + p, std::to_string(getpid()), why)) return false;
  return true;
}

void StudentGroups::remove() const {
  // The student's own groups only: "qv5" stays for the next.
  for (const std::string& d : plan_.dirs) {
    const size_t slash = d.rfind('/');
    if (d.compare(slash + 1, std::string::npos, "qv5") == 0) continue;
    // A group stays busy until its last process is gone, so this tries up to 50 times, 20 ms
    // apart, about one second in all. Any other error ends the tries at once.
    for (int tries = 0; tries < 50 && rmdir((root_ + d).c_str()) != 0 && errno == EBUSY; ++tries) usleep(20000);
  }
}

}  // namespace qv::lab
