/*
 * Turns backslashes into slashes on a copy, leaving the caller's text untouched.
 */
#include "platform/core/dos_path.h"

#include <algorithm>

namespace qv::platform {

std::string linux_path(std::string_view dos_path) {
  std::string path(dos_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace qv::platform
