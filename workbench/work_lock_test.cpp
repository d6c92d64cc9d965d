// The work directory's lock between processes: a second taker is refused with
// the holder's pid, and the lock goes with its holder, even one killed.
#include "workbench/work_lock.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/unprivileged.h"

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

// The lock file of an earlier holder (a longer pid) holds this one's alone.
TEST_F(WorkLockTest, ASecondTakerIsToldWhoHoldsTheDirectory) {
  std::ofstream(work / kLockName) << "123456789012\n";
  WorkLock lock;
  EXPECT_EQ(lock.take(work.string()), "");
  EXPECT_TRUE(lock.held());
  std::ifstream file(work / kLockName);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::to_string(::getpid()) + "\n");
  std::string said = take_elsewhere(work.string());
  EXPECT_NE(said.find("его использует процесс " + std::to_string(::getpid()) + ","), std::string::npos) << said;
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
  EXPECT_NE(said.find("процесс " + std::to_string(holder)), std::string::npos) << said;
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
}

// Whatever stands at the lock file's name and is no regular file is no lock:
// each start is refused in one line naming it, and what was planted stays.
TEST_F(WorkLockTest, ALockFileThatIsNoRegularFileRefusesEveryStart) {
  const fs::path lock = work / kLockName, target = work / "elsewhere";
  struct Planted {
    const char* kind;
    std::function<void()> plant;
  };
  const Planted cases[] = {
      {"символическая ссылка", [&] { fs::create_symlink(target, lock); }},  // dangling
      {"символическая ссылка",
       [&] {
         std::ofstream(target) << "text of another file\n";
         fs::create_symlink(target, lock);
       }},
      {"канал FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }},
      {"каталог", [&] { fs::create_directory(lock); }},
      {"сокет",
       [&] {
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         std::snprintf(at.sun_path, sizeof at.sun_path, "%s", lock.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << lock;
         ::close(s);
       }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(work);
    fs::create_directories(work);
    c.plant();
    const auto listing = [&] {
      std::string all = "kind:" + std::to_string(static_cast<int>(fs::symlink_status(lock).type())) + " ";
      for (const auto& e : fs::directory_iterator(work)) all += e.path().filename().string() + " ";
      return all + (fs::exists(target) ? "target:" + std::to_string(fs::file_size(target)) : "");
    };
    const std::string before = listing();
    const std::string first = take_elsewhere(work.string()), second = take_elsewhere(work.string());
    const std::string said = "файл блокировки " + lock.string() + " — " + c.kind + ", а не обычный файл";
    EXPECT_NE(first.find(said), std::string::npos) << first;
    EXPECT_EQ(second, first);
    EXPECT_EQ(first.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(listing(), before);
  }
}

// A work directory shared by a group: one user's umask must not make the lock
// one that the others cannot open, and one they cannot open refuses them
// rather than letting a second workbench erase the model under the first.
TEST_F(WorkLockTest, InASharedDirectoryEveryUserMeetsTheLock) {
  fs::permissions(work, fs::perms::all);  // others may come in and create files
  const mode_t old_mask = ::umask(077);
  WorkLock lock;
  std::string taken = lock.take(work.string());
  ::umask(old_mask);
  ASSERT_EQ(taken, "");
  ASSERT_TRUE(lock.held());
  struct stat st {};
  ASSERT_EQ(::stat((work / kLockName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0444, 0444u) << "the lock file is open to every user";
  const std::string holder = "его использует процесс " + std::to_string(::getpid()) + ",";
  EXPECT_TRUE(testing_support::holds_as_ordinary_user(
      [&] { return take_elsewhere(work.string()).find(holder) != std::string::npos; }))
      << "another user is told who holds the directory";
}

TEST_F(WorkLockTest, ALockFileAnotherUserCannotOpenRefusesThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own a file the user nobody cannot open";
  fs::permissions(work, fs::perms::all);
  std::ofstream(work / kLockName) << "1\n";
  fs::permissions(work / kLockName, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(testing_support::holds_as_ordinary_user([&] {
    std::string said = take_elsewhere(work.string());
    return said.find("файл блокировки .qv5.lock другого пользователя") != std::string::npos &&
           said.find(work.string()) != std::string::npos && said.find('\n') == std::string::npos;
  }));
  // Where there is no lock file and none can be made, nothing is refused:
  // nothing can be written there either.
  fs::remove(work / kLockName);
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(testing_support::holds_as_ordinary_user(
      [&] { return take_elsewhere(work.string()) == "<not held, nothing said>"; }));
}

}  // namespace
}  // namespace qv::workbench
