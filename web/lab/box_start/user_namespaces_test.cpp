// The box's filter against user namespaces, tried in children of the test.
#include "web/lab/box_start/user_namespaces.h"

#include <gtest/gtest.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace qv::lab {
namespace {

// The status of a child that sets the filter and then runs `then`, which
// gives its exit code.
int filtered_child(const std::function<int()>& then) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !forbid_user_namespaces()) _exit(100);
    _exit(then());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int refused_with(long result, int want) { return result == -1 && errno == want ? 0 : 1; }

TEST(UserNamespaces, NoCallMakesOne) {
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"unshare", [] { return refused_with(unshare(CLONE_NEWUSER), EPERM); }},
      {"unshare with more", [] { return refused_with(unshare(CLONE_NEWUSER | CLONE_NEWNET), EPERM); }},
      {"clone", [] { return refused_with(syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0), EPERM); }},
      {"clone3", [] {
         clone_args args{};
         args.flags = CLONE_NEWUSER;
         args.exit_signal = SIGCHLD;
         return refused_with(syscall(SYS_clone3, &args, sizeof args), ENOSYS);
       }},
  };
  for (const Case& c : cases) {
    const int status = filtered_child(c.call);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
  }
}

TEST(UserNamespaces, OrdinaryCallsGoOn) {
  const int status = filtered_child([] {
    if (unshare(0) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) _exit(7);
    int s = 0;
    return child > 0 && waitpid(child, &s, 0) == child && WIFEXITED(s) && WEXITSTATUS(s) == 7 ? 0 : 2;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#if defined(__x86_64__)
TEST(UserNamespaces, ThirtyTwoBitCallsKillTheProcess) {
  // i386's unshare through int 0x80 would pass a filter of 64-bit numbers.
  const int status = filtered_child([] {
    long r = 310;  // unshare in i386's table
    long flags = CLONE_NEWUSER;
    asm volatile("int $0x80" : "+a"(r) : "b"(flags) : "memory");
    return 3;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
}
#endif

}  // namespace
}  // namespace qv::lab
