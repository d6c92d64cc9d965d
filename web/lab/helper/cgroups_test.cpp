// A student's control groups, on a directory laid out as the cgroup
// filesystems are (the real ones are tried by the lab's whole-server tests).
#include "web/lab/helper/cgroups.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qv::lab {
namespace {

// Checks the parsing and the planning of control groups as pure functions on text, then runs make
// and remove on a temporary directory with ordinary files in place of the kernel's. The plans are
// compared by path and value for both hierarchies, so those tests need no cgroup filesystem.
// Joining a group and moving the helper are not tried here.
std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Cgroups, OwnGroupsAreReadPerController) {
  const std::vector<OwnGroup> g = own_groups("12:pids:/\n4:memory:/a/b\n3:cpu,cpuacct:/c\n0::/d.service\n");
  // Four lines give five entries, because "cpu,cpuacct" is split in two.
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[1].controller, "memory");
  EXPECT_EQ(g[1].path, "/a/b");
  EXPECT_EQ(g[2].controller, "cpu");
  EXPECT_EQ(g[3].controller, "cpuacct");
  EXPECT_EQ(g[3].path, "/c");
  EXPECT_EQ(g[4].controller, "");
  EXPECT_EQ(g[4].path, "/d.service");
}

TEST(Cgroups, ProcessLimitHitsAreCounted) {
  EXPECT_EQ(max_events("max 0\n"), 0);
  EXPECT_EQ(max_events("max 17\n"), 17);
  EXPECT_EQ(max_events("max.imposed 3\nmax 5\n"), 5) << "only the line of its own name";
  EXPECT_EQ(max_events(""), 0);
}

TEST(Cgroups, V1PlanLimitsEachControllerBelowTheHelpersOwnGroup) {
  Limits l;
  l.memory = 256u << 20;
  l.processes = 50;
  l.cores = 1.5;
  // Only memory has a path of its own, "/a"; the "/" of pids and cpu must add nothing, which gives
  // "/pids/qv5/anna" without a double slash.
  const GroupPlan p = group_plan(own_groups("8:pids:/\n4:memory:/a\n1:cpu:/\n"), false, "anna", l);
  EXPECT_EQ(p.procs, (std::vector<std::string>{"/memory/a/qv5/anna/cgroup.procs", "/pids/qv5/anna/cgroup.procs",
                                               "/cpu/qv5/anna/cgroup.procs"}));
  auto value_of = [&](const std::string& file) {
    for (const GroupWrite& w : p.writes)
      if (w.file == file) return w.value;
    // A file the plan lacks shows up as "missing" in the failed comparison.
    return std::string("missing");
  };
  EXPECT_EQ(value_of("/memory/a/qv5/anna/memory.limit_in_bytes"), "268435456");
  EXPECT_EQ(value_of("/pids/qv5/anna/pids.max"), "50");
  // 1.5 cores times the period of 100000.
  EXPECT_EQ(value_of("/cpu/qv5/anna/cpu.cfs_quota_us"), "150000");
  EXPECT_EQ(value_of("/cpu/qv5/anna/cpu.cfs_period_us"), "100000");
  EXPECT_EQ(p.pids_events, "/pids/qv5/anna/pids.events");
  EXPECT_EQ(p.pids_current, "/pids/qv5/anna/pids.current");
}

TEST(Cgroups, V2PlanIsOneGroupInTheDelegatedSubtree) {
  Limits l;
  l.memory = 1u << 30;
  l.processes = 99;
  l.cores = 2;
  const GroupPlan p = group_plan(own_groups("0::/system.slice/qv5-lab-helper.service\n"), true, "anna", l);
  const std::string g = "/system.slice/qv5-lab-helper.service/qv5/anna";
  // Parents come first in dirs, so the student's own group is the last.
  EXPECT_EQ(p.dirs.back(), g);
  EXPECT_EQ(p.procs, std::vector<std::string>{g + "/cgroup.procs"});
  std::map<std::string, std::string> w;
  // The map loses the order of the writes, so what follows checks the values alone.
  for (const GroupWrite& x : p.writes) w[x.file] = x.value;
  EXPECT_EQ(w[g + "/memory.max"], "1073741824");
  EXPECT_EQ(w[g + "/memory.swap.max"], "0");
  EXPECT_EQ(w[g + "/pids.max"], "99");
  // Quota and period share one file on v2: 2 cores give 200000 in each 100000.
  EXPECT_EQ(w[g + "/cpu.max"], "200000 100000");
  EXPECT_EQ(w["/system.slice/qv5-lab-helper.service/qv5/cgroup.subtree_control"], "+memory +pids +cpu");
}

class CgroupTree : public testing_support::TempDirTest {};

TEST_F(CgroupTree, MakeWritesTheLimitsAndRemoveTakesOnlyTheStudentsGroups) {
  // A v1 layout with the controllers' files as plain files; no memsw here.
  const std::string root = path("cg");
  // The groups are there beforehand, so make also has to accept directories that exist.
  for (const char* c : {"memory", "pids", "cpu"}) std::filesystem::create_directories(root + "/" + c + "/qv5/anna");
  // These files have to exist already, since make opens them without creating them. With
  // memory.memsw.limit_in_bytes left out, the test also covers skipping an optional file.
  for (const char* f : {"memory/qv5/anna/memory.limit_in_bytes", "pids/qv5/anna/pids.max",
                        "cpu/qv5/anna/cpu.cfs_period_us", "cpu/qv5/anna/cpu.cfs_quota_us"})
    std::ofstream(root + "/" + f) << "";
  std::string why;
  Limits l;
  l.processes = 40;
  const std::optional<StudentGroups> g = StudentGroups::make(root, own_groups("1:memory:/\n2:pids:/\n3:cpu:/\n"),
                                                             "anna", l, why);
  ASSERT_TRUE(g) << why;
  EXPECT_EQ(read(root + "/pids/qv5/anna/pids.max"), "40");
  EXPECT_EQ(read(root + "/memory/qv5/anna/memory.limit_in_bytes"), std::to_string(l.memory));
  // The real groups' files go with them; here they are removed first.
  for (const char* c : {"memory", "pids", "cpu"})
    for (const auto& f : std::filesystem::directory_iterator(root + "/" + c + "/qv5/anna")) std::filesystem::remove(f);
  // rmdir takes only empty directories, hence the clearing above.
  g->remove();
  EXPECT_FALSE(std::filesystem::exists(root + "/pids/qv5/anna"));
  // The shared "qv5" level has to outlive the student's group.
  EXPECT_TRUE(std::filesystem::exists(root + "/pids/qv5"));
  // A controller that is not there is said, not passed over.
  std::filesystem::remove_all(root + "/pids");
  // The plan makes memory's groups first and then pids', where mkdir fails because the parent
  // directory is gone; so the reason names a path with "pids" in it.
  EXPECT_FALSE(StudentGroups::make(root, own_groups("1:memory:/\n"), "boris", l, why));
  EXPECT_NE(why.find("pids"), std::string::npos) << why;
}

}  // namespace
}  // namespace qv::lab
