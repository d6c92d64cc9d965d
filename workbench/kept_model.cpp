// Keeping the student's model across the start-up's erase.
#include "workbench/kept_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/exec/process.h"
#include "workbench/qv5.h"

namespace qv::workbench {

namespace {

bool ends_with(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool same_as(const std::string& path, const std::string& source) {
  auto file = platform::read_regular_file(path, kWorkTextBound);
  return file && !file->cut && file->bytes == source;
}

// A model that the library holds (the demo, or one that Load copied) can be
// had again from there; keeping it would only replace the student's own.
bool in_library(const std::string& library, const std::string& source) {
  DIR* d = ::opendir(library.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!ends_with(name, ".inc")) continue;
    if (same_as(library + "/" + name, source)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// A new file beside `to`, made exclusively so that nothing planted under its
// name is written through; its name is left in temp.
int create_beside(const std::string& to, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = to + ".keep-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    size_t slash = temp.rfind('/');
    temp.insert(slash + 1, ".");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool replace_with(const std::string& to, const std::string& bytes) {
  std::string temp;
  int fd = create_beside(to, temp);
  if (fd < 0) return false;
  bool written = platform::write_all(fd, bytes);
  bool ok = ::close(fd) == 0 && written && std::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// What the installation gives again: a model of the library, or what the
// drawing editor puts for the source of a drawn signal (the pass-through
// program's own), which without its samples is no model at all.
bool from_installation(const Config& c, const std::string& source) {
  return in_library(platform::linux_path(c.PAT2), source) || same_as(platform::linux_path(c.PAT1 + "\\vorn.pas"), source);
}

}  // namespace

Keeping keep_last_model(const Config& c) {
  const std::string work = platform::linux_path(c.PAT5);
  std::optional<platform::FileBytes> source = platform::read_regular_file_itself(work + "/signal.inc", kWorkTextBound);
  if (!source) return Keeping::nothing;
  // Kept cut, it would pass for the model and compile as something else.
  if (source->cut) return Keeping::failed;
  if (from_installation(c, source->bytes)) return Keeping::nothing;
  return replace_with(work + "/" + kKeptModel, source->bytes) ? Keeping::kept : Keeping::failed;
}

}  // namespace qv::workbench
