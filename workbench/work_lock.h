// The work directory's lock: while a workbench runs, a second one started on
// the same work directory is refused before it erases the first one's model.
#pragma once

#include <string>

namespace qv::workbench {

// The lock file in the work directory. The lock is an advisory lock (flock)
// on it, which the system drops when the process ends in any way (SIGKILL
// included), so that no stale lock is ever left behind; the file's text is
// only the pid of the holder, for the message of a second start.
inline constexpr const char* kLockName = ".qv5.lock";

// Holds the lock for as long as it lives.
class WorkLock {
 public:
  WorkLock() = default;
  ~WorkLock();
  WorkLock(const WorkLock&) = delete;
  WorkLock& operator=(const WorkLock&) = delete;

  // Takes the lock of the work directory (a DOS path). Returns the empty
  // string when this process holds it, and also when no lock can be made there
  // (a missing or read-only directory): the start-up then says what is wrong
  // with the directory itself. Otherwise one line saying that the directory is
  // in use and by which process, or that what stands at the lock file's name
  // (a link, a FIFO, a directory...) is no lock file; the caller then ends
  // without touching anything.
  std::string take(const std::string& PAT5);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qv::workbench
