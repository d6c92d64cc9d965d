// The bubblewrap command line of a student's box.
#include "web/lab/helper/box.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace qv::lab {
namespace {

BoxPlan plan() {
  BoxPlan p;
  p.start_helper = "/usr/lib/qv5/prog/qv5-box-start";
  p.account = {"anna", 1001, 1001, {1001, 1500}};
  p.workspace = "/var/lib/qv5/students/anna";
  p.workspaces_root = "/var/lib/qv5";
  p.hidden = {"/home", "/etc/qv5"};
  p.tmp_size = 64u << 20;
  p.file_size = 1u << 20;
  p.environment = box_environment("anna", p.workspace, std::chrono::seconds(30));
  p.command = {"/usr/bin/qv5"};
  return p;
}

// Where an argument stands, or -1.
long at(const std::vector<std::string>& a, const std::vector<std::string>& seq) {
  auto it = std::search(a.begin(), a.end(), seq.begin(), seq.end());
  return it == a.end() ? -1 : it - a.begin();
}

TEST(Box, OnlyTheWorkspaceIsWritableAndTheOthersAreNotThere) {
  const std::vector<std::string> a = box_command(plan());
  EXPECT_EQ(a[0], "/usr/bin/bwrap");
  for (const char* opt : {"--unshare-net", "--unshare-pid", "--unshare-ipc", "--die-with-parent", "--clearenv"})
    EXPECT_GE(at(a, {opt}), 0) << opt;
  const long root = at(a, {"--ro-bind", "/", "/"});
  const long cover = at(a, {"--tmpfs", "/var/lib/qv5"});
  const long own = at(a, {"--bind", "/var/lib/qv5/students/anna", "/var/lib/qv5/students/anna"});
  ASSERT_GE(root, 0);
  // The workspaces' root is covered after the system is bound, and the own one bound back after.
  EXPECT_LT(root, cover);
  EXPECT_LT(cover, own);
  EXPECT_GE(at(a, {"--tmpfs", "/home"}), 0);
  EXPECT_GE(at(a, {"--tmpfs", "/etc/qv5"}), 0);
  EXPECT_GE(at(a, {"--tmpfs", "/run"}), 0);
  EXPECT_GE(at(a, {"--perms", "1777", "--size", std::to_string(64u << 20), "--tmpfs", "/tmp"}), 0);
  // Only the one bind is writable.
  EXPECT_EQ(std::count(a.begin(), a.end(), "--bind"), 1);
  // Root's capabilities, all but the two the start helper needs, are gone.
  EXPECT_GE(at(a, {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"}), 0);
  EXPECT_GE(at(a, {"--", "/usr/lib/qv5/prog/qv5-box-start", "1001", "1001", "1001,1500", "1048576", "--",
                   "/usr/bin/qv5"}),
            0);
  EXPECT_EQ(a.back(), "/usr/bin/qv5");
}

TEST(Box, TheEnvironmentIsTheBrowsersInTheWorkspace) {
  const std::vector<std::string> a = box_command(plan());
  for (const std::vector<std::string>& e :
       {std::vector<std::string>{"--setenv", "HOME", "/var/lib/qv5/students/anna"},
        {"--setenv", "XDG_DATA_HOME", "/var/lib/qv5/students/anna"},
        {"--setenv", "TERM", "xterm-256color"},
        {"--setenv", "QV_CHILD_CPU_SECONDS", "30"},
        {"--setenv", "USER", "anna"}})
    EXPECT_GE(at(a, e), 0) << e[1];
  EXPECT_EQ(at(a, {"--setenv", "DISPLAY"}), -1);
}

}  // namespace
}  // namespace qv::lab
