// The catalogue's line offsets, and the lines of one block read through them.
#include "workbench/catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/core/dos_path.h"
#include "workbench/config.h"

namespace qv::workbench {

namespace {

// One catalogue line from pos on; false when no line begins there.
bool next_line(std::string_view bytes, size_t& pos, std::string* line) {
  if (line != nullptr) line->clear();
  if (pos >= bytes.size()) return false;
  while (pos < bytes.size()) {
    char c = bytes[pos++];
    if (c == '\r') {
      if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
      break;
    }
    if (c == '\n') break;
    if (line != nullptr && line->size() < kMaxString) *line += c;
  }
  return true;
}

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool same_file(const CatalogueIndex& index, const std::string& path, const struct stat& st) {
  return index.path == path && index.dev == st.st_dev && index.ino == st.st_ino && index.size == st.st_size &&
         index.mtime_ns == nanoseconds(st.st_mtim) && index.ctime_ns == nanoseconds(st.st_ctim);
}

// Reads up to `want` bytes at `offset`; what it got (short at the end of the file).
std::optional<std::string> read_at(int fd, off_t offset, size_t want) {
  std::string out(want, '\0');
  size_t have = 0;
  while (have < want) {
    ssize_t n = ::pread(fd, out.data() + have, want - have, offset + static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

// The whole file (up to the bound, whole lines only) read into the index.
bool rebuild(CatalogueIndex& index, int fd, const std::string& path, const struct stat& st) {
  // The size read with the file's identity: a file that grows meanwhile is
  // another one at the next read.
  const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  std::optional<std::string> bytes = read_at(fd, 0, std::min(size, kCatalogueBound + 1));
  if (!bytes) return false;
  std::string_view b = *bytes;
  if (b.size() > kCatalogueBound) {
    b = b.substr(0, kCatalogueBound);
    size_t last = b.find_last_of("\r\n");
    b = last == std::string_view::npos ? std::string_view() : b.substr(0, last + 1);
  }
  index.path = path;
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.size = st.st_size;
  index.mtime_ns = nanoseconds(st.st_mtim);
  index.ctime_ns = nanoseconds(st.st_ctim);
  index.starts.clear();
  size_t pos = 0;
  for (size_t start = pos; next_line(b, pos, nullptr); start = pos) index.starts.push_back(static_cast<uint32_t>(start));
  index.end = static_cast<uint32_t>(b.size());
  ++index.rebuilds;
  return true;
}

void forget(CatalogueIndex& index) {
  size_t rebuilds = index.rebuilds;
  index = CatalogueIndex{};
  index.rebuilds = rebuilds;
}

// The bytes of lines first ... last - 1 and the one before them, which must
// end a line: a file rewritten to the same size within one tick of the file
// system's clock keeps its times, and then only its bytes tell.
std::optional<std::string> block_bytes(const CatalogueIndex& index, int fd, size_t first, size_t last, bool& moved) {
  const uint32_t from = index.starts[first];
  const uint32_t to = last < index.starts.size() ? index.starts[last] : index.end;
  const uint32_t lead = from > 0 ? 1 : 0;
  std::optional<std::string> bytes = read_at(fd, from - lead, to - from + lead);
  if (!bytes) return std::nullopt;
  auto ends_line = [](char c) { return c == '\n' || c == '\r'; };
  moved = bytes->size() != to - from + lead || (lead == 1 && !ends_line(bytes->front())) ||
          (to < index.end && !ends_line(bytes->back()));
  if (lead == 1 && !moved) bytes->erase(0, 1);
  return bytes;
}

}  // namespace

std::vector<std::string> catalogue_lines(CatalogueIndex& index, const std::string& dos_path, int first, int count,
                                         int& total) {
  total = 0;
  std::vector<std::string> lines;
  const std::string path = platform::linux_path(dos_path);
  // O_NONBLOCK: a FIFO without a writer would keep the open waiting for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Only a regular file is a catalogue: a link to /dev/zero would never end,
    // a FIFO never answer, and a directory holds no lines.
    if (fd >= 0) ::close(fd);
    forget(index);
    return lines;
  }
  std::optional<std::string> bytes;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if ((attempt > 0 || !same_file(index, path, st)) && !rebuild(index, fd, path, st)) break;
    const size_t from = static_cast<size_t>(std::max(first, 0));
    const size_t to = std::min(index.starts.size(), from + static_cast<size_t>(std::max(count, 0)));
    if (from >= to) {
      bytes = std::string();
      break;
    }
    bool moved = false;
    bytes = block_bytes(index, fd, from, to, moved);
    if (!bytes || !moved) break;
    bytes.reset();
  }
  ::close(fd);
  if (!bytes) {
    forget(index);
    return lines;
  }
  total = static_cast<int>(index.starts.size());
  size_t pos = 0;
  std::string line;
  while (static_cast<int>(lines.size()) < count && next_line(*bytes, pos, &line)) lines.push_back(line);
  return lines;
}

}  // namespace qv::workbench
