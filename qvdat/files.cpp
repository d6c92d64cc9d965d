// qvdat's file handling over the sample module's reader and writer.
#include "qvdat/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/number_text.h"
#include "qvdat/shown.h"

namespace qv::qvdat {

namespace {

constexpr size_t kNameShown = 300;  // bytes of a file name that an error line shows

std::string why(int err) { return std::strerror(err); }

// Reads fd to its end or past limit; false on a read error.
bool read_to_end(int fd, size_t limit, std::string& text) {
  char buffer[65536];
  // The test is "<=" so that an input of exactly limit bytes gets one more read, which returns 0
  // and ends it as complete. A longer one leaves the loop with text.size() > limit, which is how
  // read_bounded tells the two apart. The excess is at most one buffer, so memory stays near limit
  // + 65536 bytes.
  while (text.size() <= limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before a byte has moved; that is no error of the input, so
    // the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A character device or a pipe: the bytes are written into it, as cp does.
// The open never creates: a target that went away meanwhile is an error. A
// FIFO that nobody reads would keep the open waiting for good: it is refused.
std::optional<std::string> write_into(const std::string& target, const sp::SampleFileBytes& bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) {
    return shown_name(target) + " is a FIFO that no process reads; start its reader first";
  }
  // Written as a blocking file, so that a slow reader is waited for.
  const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return "cannot write " + shown_name(target) + ": " + why(err);
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return "cannot write " + shown_name(target) + ": " + why(err);
  return std::nullopt;
}

// A regular file, or a new one: replaced whole through the sample module's
// writer, at the file a link names rather than over the link.
std::optional<std::string> replace_file(const std::string& target, bool exists, long double ta,
                                        const std::vector<long double>& values, long double max, long double min) {
  std::string path = target;
  if (exists) {
    // As cp: a file the user may not write is not written, although its
    // directory would let a new file take its place.
    if (::access(target.c_str(), W_OK) != 0) return "cannot write " + shown_name(target) + ": " + why(errno);
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // With a null second argument realpath allocates the result with malloc, hence free as the
      // deleter.
      std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr), &std::free);
      if (!resolved) return "cannot follow " + shown_name(target) + ": " + why(errno);
      path = resolved.get();
      // The caller checked the link's own name; the name behind it is the one that gets written
      // and may hold a backslash that the link's name lacks.
      if (auto refused = refused_name(path)) return refused;
    }
  }
  if (!sp::write_sample_file(path, ta, values, max, min)) return "cannot write " + shown_name(target) + ": " + why(errno);
  return std::nullopt;
}

}  // namespace

std::string shown_name(const std::string& name) { return shown(name, kNameShown); }

std::optional<std::string> refused_name(const std::string& name) {
  if (name.find('\\') == std::string::npos) return std::nullopt;
  return shown_name(name) + ": a backslash in a file name is a directory separator to the workbench; rename the file";
}

std::optional<std::string> read_bounded(const std::string& name, size_t limit, std::string& text,
                                        std::string_view too_long) {
  text.clear();
  const bool standard_input = name == "-";
  int fd = standard_input ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "cannot open " + shown_name(name) + ": " + why(errno);
  const bool ok = read_to_end(fd, limit, text);
  const int err = errno;
  if (!standard_input) ::close(fd);
  if (!ok) return "cannot read " + shown_name(name) + ": " + why(err);
  if (text.size() > limit) {
    text.clear();
    return shown_name(name) + ": more than " + std::to_string(limit >> 20) + " MB; " + std::string(too_long);
  }
  return std::nullopt;
}

std::optional<std::string> load_checked(const std::string& name, LoadedFile& loaded) {
  if (auto refused = refused_name(name)) return refused;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return "cannot open " + shown_name(name) + ": " + why(errno);
  if (!S_ISREG(st.st_mode)) return shown_name(name) + " is not a regular file";
  loaded.records = static_cast<long long>(st.st_size) / sp::kRecordBytes;
  loaded.extra_bytes = static_cast<long long>(st.st_size) % sp::kRecordBytes;
  if (loaded.records < sp::kLoadedRecords) {
    return shown_name(name) + ": " + std::to_string(st.st_size) + " bytes, " + std::to_string(loaded.records) +
           " records; a sample file has at least 515 records of 10 bytes (Ta, 512 samples, two bounds)";
  }
  const sp::SampleRecords r = sp::read_sample_records(name, sp::kLoadedRecords);
  if (r.error != 0) {
    return "cannot read " + shown_name(name) + ": " + sp::dos_error_text(r.error) + " (error " +
           std::to_string(r.error) + ")";
  }
  sp::load_sample_records(r, loaded.s);
  const long double ta = loaded.s.TA;
  if (!std::isfinite(ta) || ta <= 0) {
    return shown_name(name) + ": Ta is " + platform::round_trip_text(ta) + ", not a positive time in ms";
  }
  // Printed, they would pass for numbers ("-nan", "inf"); every transform and
  // the spectrum would spread them over every value.
  for (int i = 0; i < sp::kSamples; ++i) {
    if (const char* kind = sp::not_a_number_kind(loaded.s.X[i][0])) {
      return shown_name(name) + ": sample " + std::to_string(i + 1) + " is " + kind +
             "; a sample file holds finite numbers";
    }
  }
  return std::nullopt;
}

std::optional<std::string> write_target(const std::string& target, long double ta, const std::vector<long double>& values,
                                        long double max, long double min, std::string& out) {
  const sp::SampleFileBytes bytes = sp::sample_file_bytes(ta, values, max, min);
  if (target == "-") {
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::nullopt;
  }
  if (auto refused = refused_name(target)) return refused;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    // ENOENT has three causes: a free name, a missing directory or a link to nothing. lstat, which
    // does not follow links, succeeds just for the last. With a missing directory the writer in
    // replace_file fails and its error is reported.
    if (errno != ENOENT) return "cannot write " + shown_name(target) + ": " + why(errno);
    if (::lstat(target.c_str(), &st) == 0) return "not writing through the dangling link " + shown_name(target);
    return replace_file(target, false, ta, values, max, min);
  }
  // stat has followed links, so the mode is that of what target leads to: /dev/stdout counts as a
  // pipe when standard output is one and as a regular file when it is redirected into one.
  if (S_ISREG(st.st_mode)) return replace_file(target, true, ta, values, max, min);
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return write_into(target, bytes);
  if (S_ISDIR(st.st_mode)) return shown_name(target) + " is a directory";
  return shown_name(target) + " is neither a regular file nor a character device nor a pipe (\"-\" is standard output)";
}

}  // namespace qv::qvdat
