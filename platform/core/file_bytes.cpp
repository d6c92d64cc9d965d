// Bounded reads of regular files.
#include "platform/core/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qv::platform {

namespace {

// Appends up to `want` bytes of the file to out, a piece at a time so that a
// large bound costs nothing for a small file; false on a read error.
bool read_up_to(int fd, size_t want, std::string& out) {
  constexpr size_t kPiece = 64 * 1024;
  while (want > 0) {
    size_t have = out.size();
    size_t piece = std::min(want, kPiece);
    out.resize(have + piece);
    ssize_t n = ::read(fd, out.data() + have, piece);
    out.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    want -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<FileBytes> read_opened(const std::string& path, int extra_flags, size_t bound) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever;
  // on a regular file it changes nothing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  FileBytes file;
  // The size is a hint only: the file may grow or shrink while it is read.
  file.bytes.reserve(std::min(bound, static_cast<size_t>(std::max<off_t>(st.st_size, 0))));
  bool ok = read_up_to(fd, bound, file.bytes);
  if (ok && file.bytes.size() == bound) {
    std::string one;
    ok = read_up_to(fd, 1, one);
    file.cut = !one.empty();
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return file;
}

}  // namespace

std::optional<FileBytes> read_regular_file(const std::string& path, size_t bound) {
  return read_opened(path, 0, bound);
}

std::optional<FileBytes> read_regular_file_itself(const std::string& path, size_t bound) {
  return read_opened(path, O_NOFOLLOW, bound);
}

bool replace_file(const std::string& path, std::string_view bytes, unsigned mode) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "." + base + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int why = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = why;
  }
  return ok;
}

std::string_view whole_lines(const FileBytes& file) {
  std::string_view b = file.bytes;
  if (!file.cut) return b;
  size_t end = b.find_last_of("\r\n");
  return end == std::string_view::npos ? std::string_view() : b.substr(0, end + 1);
}

}  // namespace qv::platform
