// qv5-box-start: the first program in a student's box (started by the lab's
// helper through bwrap, as root in the box with only CAP_SETUID and
// CAP_SETGID). It makes a session of its own whose controlling terminal is
// the pseudo-terminal on its standard input, so that the workbench and what
// it starts keep their terminal inside the box's PID namespace and nothing
// outside the box shares it (a program in the box can type into its own
// terminal only); sets the file size limit; becomes the student for good;
// lets nothing in the box make a user namespace; and executes the workbench.
//   qv5-box-start UID GID GROUPS FILE_SIZE -- COMMAND [ARG]...
// It starts in $HOME, the workspace.
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "web/lab/box_start/user_namespaces.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "qv5-box-start: %s: %s\r\n", what, std::strerror(errno));
  _exit(126);
}

bool number(std::string_view s, unsigned long long& out) {
  const auto [end, e] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && e == std::errc() && end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::string_view(argv[5]) != "--") {
    std::fprintf(stderr, "usage: qv5-box-start UID GID GROUPS FILE_SIZE -- COMMAND [ARG]...\n");
    return 2;
  }
  unsigned long long uid = 0, gid = 0, file_size = 0;
  if (!number(argv[1], uid) || !number(argv[2], gid) || !number(argv[4], file_size) || uid == 0) {
    std::fprintf(stderr, "qv5-box-start: not a student's ids: %s %s\n", argv[1], argv[2]);
    return 2;
  }
  std::vector<gid_t> groups;
  for (std::string_view g = argv[3]; !g.empty();) {
    const size_t comma = g.find(',');
    unsigned long long n = 0;
    if (!number(g.substr(0, comma), n)) {
      std::fprintf(stderr, "qv5-box-start: not a list of groups: %s\n", argv[3]);
      return 2;
    }
    groups.push_back(static_cast<gid_t>(n));
    g = comma == std::string_view::npos ? std::string_view() : g.substr(comma + 1);
  }

  // bwrap may have made a session already; then this process leads it.
  if (setsid() < 0 && getsid(0) != getpid()) fail("no session of its own");
  if (ioctl(0, TIOCSCTTY, 0) != 0) fail("the terminal does not become the session's");

  const rlimit size{file_size, file_size};
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_FSIZE, &size) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0) fail("no limits");

  if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
      setuid(static_cast<uid_t>(uid)) != 0)
    fail("cannot become the student");
  // For good: root, and whatever capability, cannot come back.
  if (setuid(0) == 0 || getuid() != uid || geteuid() != uid) {
    std::fprintf(stderr, "qv5-box-start: still privileged\n");
    return 126;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no_new_privs");
  if (!qv::lab::forbid_user_namespaces()) fail("no filter against user namespaces");
  // Only the student may enter their workspace, so only now.
  const char* home = getenv("HOME");
  if (home == nullptr || chdir(home) != 0) fail("the workspace cannot be entered");
  execv(argv[6], argv + 6);
  fail(argv[6]);
}
