// The work directory's lock, an fcntl record lock on a file in it.
#include "workbench/work_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "workbench/config.h"

namespace qv::workbench {

namespace {

struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however long
  return fl;
}

std::string in_use(const std::string& PAT5, pid_t holder) {
  std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
  return "the work directory " + PAT5 + " is in use by " + who +
         "; only one workbench may use it at a time: quit that one first";
}

}  // namespace

WorkLock::~WorkLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string WorkLock::take(const std::string& PAT5) {
  assert(fd_ < 0 && "the work directory's lock is taken once");
  const std::string path = linux_path(PAT5) + "/" + kLockName;
  // Never through a link: the lock file is made or opened here, nowhere else.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  // The holder may end between the failed take and the question who holds
  // it; then the take is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
      fd_ = fd;
      return {};
    }
    if (errno != EACCES && errno != EAGAIN) break;  // a filesystem without locks
    struct flock holder = whole_file(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
      ::close(fd);
      return in_use(PAT5, holder.l_pid);
    }
  }
  bool contended = errno == EACCES || errno == EAGAIN;
  ::close(fd);
  return contended ? in_use(PAT5, 0) : std::string();
}

}  // namespace qv::workbench
