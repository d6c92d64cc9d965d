// The work directory's lock between processes: a second taker is refused with
// the holder's pid, and the lock goes with its holder, even one killed.
#include "workbench/work_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qv::workbench {
namespace {

namespace fs = std::filesystem;

class WorkLockTest : public ::testing::Test {
 protected:
  fs::path work = fs::temp_directory_path() / ("qv_lock_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(work);
    fs::create_directories(work);
  }
  void TearDown() override { fs::remove_all(work); }
};

// What a take says in a process of its own (record locks are per process).
std::string take_elsewhere(const std::string& dir) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    WorkLock lock;
    std::string said = lock.take(dir);
    if (!lock.held() && said.empty()) said = "<not held, nothing said>";
    [[maybe_unused]] ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

TEST_F(WorkLockTest, ASecondTakerIsToldWhoHoldsTheDirectory) {
  WorkLock lock;
  EXPECT_EQ(lock.take(work.string()), "");
  EXPECT_TRUE(lock.held());
  std::string said = take_elsewhere(work.string());
  EXPECT_NE(said.find("in use by process " + std::to_string(::getpid()) + ","), std::string::npos) << said;
  EXPECT_NE(said.find(work.string()), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), std::string::npos) << "one line";
}

TEST_F(WorkLockTest, TheLockGoesWithAHolderThatIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    WorkLock lock;
    bool took = lock.take(work.string()).empty() && lock.held();
    [[maybe_unused]] ssize_t n = ::write(ready[1], took ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char took = 0;
  ASSERT_EQ(::read(ready[0], &took, 1), 1);
  ASSERT_EQ(took, 'y');
  WorkLock mine;
  std::string said = mine.take(work.string());
  EXPECT_NE(said.find("process " + std::to_string(holder)), std::string::npos) << said;
  EXPECT_FALSE(mine.held());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  WorkLock after;
  EXPECT_EQ(after.take(work.string()), "");
  EXPECT_TRUE(after.held());
}

TEST_F(WorkLockTest, WhereNoLockCanBeMadeTheStartGoesOnAndWritesNothingElsewhere) {
  WorkLock missing;
  EXPECT_EQ(missing.take((work / "missing").string()), "");
  EXPECT_FALSE(missing.held());
  EXPECT_FALSE(fs::exists(work / "missing"));

  fs::path elsewhere = work / "elsewhere";
  fs::create_symlink(elsewhere, work / kLockName);  // a planted link
  WorkLock linked;
  EXPECT_EQ(linked.take(work.string()), "");
  EXPECT_FALSE(linked.held());
  EXPECT_FALSE(fs::exists(elsewhere)) << "the link was followed";
}

}  // namespace
}  // namespace qv::workbench
