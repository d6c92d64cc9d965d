// Runs a check as an ordinary user, so that tests of permissions mean the same
// when the suite runs as root (as CI does): root reads and writes any file.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qv::testing_support {

inline constexpr uid_t kNobody = 65534;

// Runs check in a child process, as the user nobody when this process is root,
// and gives its result: true when the check held, false when it failed or the
// child could not become that user.
inline bool holds_as_ordinary_user(const std::function<bool()>& check) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::testing_support
