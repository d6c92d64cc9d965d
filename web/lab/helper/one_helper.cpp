/*
 * Takes a non-blocking exclusive flock on a file beside the socket and writes the process number
 * into it, so that a later caller that fails to get the lock can read who holds it and name that
 * process.
 */
#include "web/lab/helper/one_helper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::lab {

int hold_helper_lock(const std::string& socket_path, std::string& why) {
  const std::string path = socket_path + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before pread and close, which may overwrite errno.
    const int error = errno;
    char number[32] = {};
    const ssize_t n = ::pread(fd, number, sizeof number - 1, 0);
    ::close(fd);
    std::string holder(number, n > 0 ? static_cast<size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    why = error == EWOULDBLOCK
              ? "another qv5-lab-helper" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                    " serves this lab on " + socket_path + ": stop it first"
              : "cannot lock " + path + ": " + std::strerror(error);
    return -1;
  }
  const std::string mine = std::to_string(::getpid()) + "\n";
  // Written only once the lock is held, so a refused caller never wipes the holder's number; the
  // truncation removes a longer old one.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mine.data(), mine.size(), 0) != static_cast<ssize_t>(mine.size())) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qv::lab
