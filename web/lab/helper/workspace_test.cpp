// Where the workspaces are, and mount points read from mountinfo.
#include "web/lab/helper/workspace.h"

#include <gtest/gtest.h>

namespace qv::lab {
namespace {

// The root is joined as given, with students/ for the directory and images/ plus .ext4 for its
// image, so one student name leads to both.
TEST(Workspace, PathsUnderTheRoot) {
  EXPECT_EQ(workspace_of("/var/lib/qv5", "anna"), "/var/lib/qv5/students/anna");
  EXPECT_EQ(image_of("/var/lib/qv5", "anna"), "/var/lib/qv5/images/anna.ext4");
}

TEST(Workspace, MountPointsAreFoundByTheirEscapedPath) {
  // The fifth field of each line is the mount point. The kernel writes a space in it as \040, here
  // with a doubled backslash so that the text holds the four characters themselves.
  const std::string info =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "90 22 7:0 / /var/lib/qv5/students/anna rw,nosuid,nodev - ext4 /dev/loop0 rw\n"
      "91 22 7:1 / /srv/a\\040b rw - ext4 /dev/loop1 rw\n";
  EXPECT_TRUE(is_mount_point(info, "/var/lib/qv5/students/anna"));
  EXPECT_TRUE(is_mount_point(info, "/srv/a b"));
  EXPECT_TRUE(is_mount_point(info, "/"));
  // Neither a shorter name nor a parent directory may match: ann is a prefix of anna, and a search
  // by prefix would take one student's mount for another's.
  EXPECT_FALSE(is_mount_point(info, "/var/lib/qv5/students/ann"));
  EXPECT_FALSE(is_mount_point(info, "/var/lib/qv5/students"));
  EXPECT_FALSE(is_mount_point(info, "/srv/a"));
}

}  // namespace
}  // namespace qv::lab
