// The graph window's read-back of signal.dat.
#include "graph/sample_restore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::graph {

namespace {

constexpr size_t kRecord = 10;
constexpr size_t kWanted = (1 + sp::kSamples) * kRecord;  // Ta and the samples

RuntimeError runtime_error(int code, const std::string& what, const std::string& path) {
  return {code, "Runtime error " + std::to_string(code) + ": " + what + " (" + path + ")"};
}

// The DOS error code that the Pascal run-time library reports for an open that failed.
RuntimeError open_error(int err, const std::string& path) {
  switch (err) {
    case ENOTDIR: return runtime_error(3, "Path not found", path);
    case EMFILE:
    case ENFILE: return runtime_error(4, "Too many open files", path);
    case EACCES:
    case EPERM: return runtime_error(5, "File access denied", path);
    default: return runtime_error(2, "File not found", path);
  }
}

// Reads up to n bytes; false on a read error.
bool read_all(int fd, unsigned char* out, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string sample_file_path(const std::string& pat5) {
  std::string path = pat5 + "\\signal.dat";
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::optional<RuntimeError> restore_samples(const std::string& path, sp::Signal& s) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_error(errno, path);
  std::array<unsigned char, kWanted> bytes{};
  size_t got = 0;
  bool ok = read_all(fd, bytes.data(), bytes.size(), got);
  ::close(fd);
  if (!ok || got < kWanted) return runtime_error(100, "Disk read error", path);
  for (int i = 0; i < sp::kSamples; ++i) {
    s.X[i][0] = sp::decode_extended(bytes.data() + (i + 1) * kRecord);
    s.X[i][1] = 0;
  }
  return std::nullopt;
}

}  // namespace qv::graph
