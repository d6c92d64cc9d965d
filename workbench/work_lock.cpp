// The work directory's lock: flock on a file in it, which also names its holder.
#include "workbench/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/core/dos_path.h"
#include "workbench/config.h"

namespace qv::workbench {

namespace {

std::string in_use(const std::string& PAT5, long holder) {
  std::string who = holder > 0 ? "процесс " + std::to_string(holder) : "другой процесс";
  return "рабочий каталог " + PAT5 + " занят: его использует " + who + ", другое рабочее место; сначала выйдите из него";
}

// A lock file that is there but that this user may not open: another user's
// workbench may be using the directory, and nobody can tell.
std::string unreadable_lock(const std::string& PAT5, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // none there: nothing to take
  return "в рабочем каталоге " + PAT5 + " файл блокировки " + std::string(kLockName) +
         " другого пользователя, который этому не открыть: каталогом может пользоваться другое рабочее место; "
         "сначала выйдите из него или попросите владельца открыть файл для чтения";
}

// What stands at the lock file's name when it is no regular file, in the words
// of the refusal; empty for a regular file.
const char* kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISLNK(mode)) return "символическая ссылка";
  if (S_ISDIR(mode)) return "каталог";
  if (S_ISFIFO(mode)) return "канал FIFO";
  if (S_ISSOCK(mode)) return "сокет";
  return "файл устройства";
}

// The lock holds whatever stands at its name: a link, a FIFO or a directory
// there is no lock, and two workbenches would both go on past it and each
// erase the other's model. Such a thing is refused, and left as it is.
std::string not_a_lock_file(const std::string& path, mode_t mode) {
  return std::string("файл блокировки ") + path + " — " + kind_of(mode) + ", а не обычный файл: удалите его";
}

// The pid the holder wrote into the lock file; 0 when there is none (yet).
long written_pid(int fd) {
  char text[32] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  long pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i) pid = pid * 10 + (text[i] - '0');
  return pid;
}

// The holder writes its pid just after it took the lock: a second start that
// comes in between waits a moment for it.
long holder_of(int fd) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (long pid = written_pid(fd); pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Writes this process's pid into the lock file, the one that fd holds (a file
// put in its place meanwhile is left alone). A file that cannot be written
// keeps the lock all the same; only the name of its holder is missing then.
// The pid is written over the old one and the file then cut to its length:
// emptied first, the file would give its block back (on ext4 mounted with
// discard, a discard the start waited for, up to milliseconds) only to take
// one again. A reader in between reads the new pid up to its line end.
void write_pid(const std::string& path, int locked) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat a {}, b {};
  if (::fstat(fd, &a) == 0 && ::fstat(locked, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
      [[maybe_unused]] int cut = ::ftruncate(fd, static_cast<off_t>(text.size()));
    }
  }
  ::close(fd);  // the lock belongs to the other descriptor and stays
}

}  // namespace

WorkLock::~WorkLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string WorkLock::take(const std::string& PAT5) {
  assert(fd_ < 0 && "the work directory's lock is taken once");
  const std::string path = platform::linux_path(PAT5) + "/" + kLockName;
  // Held open for reading only, so that the work directory's filesystem can
  // still be remounted read-only; never through a link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  struct stat st {};
  if (fd < 0) {
    const int err = errno;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_a_lock_file(path, st.st_mode);
    return err == EACCES ? unreadable_lock(PAT5, path) : std::string();
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_a_lock_file(path, st.st_mode);
  }
  // Made under a umask of 077, the lock would be no lock to the other users
  // of a shared work directory: everyone may open it (its only content is a pid).
  if (st.st_uid == ::geteuid() && (st.st_mode & 0444) != 0444) (void)::fchmod(fd, (st.st_mode & 07777) | 0444);
  int taken;
  do taken = ::flock(fd, LOCK_EX | LOCK_NB);
  while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    fd_ = fd;
    write_pid(path, fd);
    return {};
  }
  bool contended = errno == EWOULDBLOCK;
  std::string said = contended ? in_use(PAT5, holder_of(fd)) : std::string();  // else: no locks there
  ::close(fd);
  return said;
}

}  // namespace qv::workbench
