// A student's workspace: one directory of their own under the lab's root
// (students/NAME, theirs alone), made at the first login and kept; where
// the lab bounds its size, a file system of that size of its own (an ext4
// image in images/, loop-mounted there), so that a full workspace fills no
// one else's disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/lab/helper/accounts.h"
#include "web/lab/lab_config.h"

namespace qv::lab {

// Where the workspaces live under the root, and the image of one.
std::string workspaces_dir(const std::string& root);
std::string workspace_of(const std::string& root, const std::string& student);
std::string image_of(const std::string& root, const std::string& student);

// Whether path is a mount point in the text of /proc/self/mountinfo.
bool is_mount_point(std::string_view mountinfo, const std::string& path);

// The student's workspace, ready and theirs (made, its file system made and
// mounted where the size is bounded); none with the reason in why.
std::optional<std::string> ready_workspace(const LabConfig& config, const std::string& student, const Account& owner,
                                           std::string& why);

}  // namespace qv::lab
