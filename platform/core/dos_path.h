// Paths as the programs write them (backslashes, as DOS has them) and as Linux
// opens them.
#pragma once

#include <string>
#include <string_view>

namespace qv::platform {

// The path with every backslash turned into a slash; nothing else changes, so
// a relative path stays relative and a drive letter stays where it is.
std::string linux_path(std::string_view dos_path);

}  // namespace qv::platform
