// One helper a lab: the lock beside the socket, held by the first, refused
// to a second with the first's number, free again once the first ends.
#include "web/lab/helper/one_helper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::lab {
namespace {

namespace fs = std::filesystem;

TEST(OneHelper, ASecondHelperIsRefusedWhileTheFirstHoldsTheLab) {
  char dir_template[] = "/tmp/qv5-one-helper-XXXXXX";
  const fs::path dir = ::mkdtemp(dir_template);
  const std::string socket = (dir / "helper.sock").string();
  std::string why;
  const int first = hold_helper_lock(socket, why);
  ASSERT_GE(first, 0) << why;
  std::stringstream held;
  held << std::ifstream(socket + ".lock").rdbuf();
  EXPECT_EQ(held.str(), std::to_string(::getpid()) + "\n");

  // Another process, as a second helper started by hand is.
  const pid_t child = ::fork();
  if (child == 0) {
    std::string said;
    const int second = hold_helper_lock(socket, said);
    const bool right = second < 0 && said == "another qv5-lab-helper (process " + std::to_string(::getppid()) +
                                                 ") serves this lab on " + socket + ": stop it first";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second helper was not refused as it should be";

  ::close(first);
  const int again = hold_helper_lock(socket, why);
  EXPECT_GE(again, 0) << why;
  ::close(again);

  EXPECT_EQ(hold_helper_lock((dir / "missing/helper.sock").string(), why), -1);
  EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::lab
