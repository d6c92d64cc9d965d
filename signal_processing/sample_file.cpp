// The sample file signal.dat: 10-byte extended records, read into the shared
// signal variables and written whole through a file beside the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/core/dos_path.h"
#include "signal_processing/signal.h"

namespace qv::sp {

// The in-memory long double of x86-64 is the x87 extended format, little-endian,
// in the first 10 of its 16 bytes; the file holds exactly those 10 bytes.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the 80-bit extended format");
static_assert(std::endian::native == std::endian::little, "the extended records are little-endian");

namespace {

// The error code the Pascal run-time library gives for an open that failed.
int open_error(int err) {
  switch (err) {
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM: return kFileAccessDenied;
    default: return kFileNotFound;
  }
}

// Reads up to n bytes; stops early at the end, on an error, or where a pipe
// or terminal has nothing to give at once.
size_t read_some(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file in the target's directory under a short hidden name, so that a
// target whose name is as long as a name may be still gets its companion.
int create_beside(const std::string& target, std::string& made) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = dir + ".sample-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file takes the owner and permissions of the regular file it is to
// replace; a new name keeps those the create gave it (0666 less the umask).
void take_attributes_of(const std::string& target, int fd) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Only root may give a file away; anyone else keeps the owner the create
  // gave. The owner goes first, since a change of owner clears the set-id bits.
  [[maybe_unused]] const int given = ::fchown(fd, st.st_uid, st.st_gid);
  [[maybe_unused]] const int kept = ::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

std::array<unsigned char, 10> encode_extended(long double v) {
  std::array<unsigned char, 10> bytes{};
  std::memcpy(bytes.data(), &v, kRecordBytes);
  return bytes;
}

long double decode_extended(const unsigned char* bytes) {
  long double v = 0;  // the six padding bytes stay zero
  std::memcpy(&v, bytes, kRecordBytes);
  return v;
}

const char* not_a_number_kind(long double v) {
  const std::array<unsigned char, 10> bytes = encode_extended(v);
  uint64_t significand = 0;
  std::memcpy(&significand, bytes.data(), 8);
  const unsigned exponent = (bytes[8] | static_cast<unsigned>(bytes[9]) << 8) & 0x7FFF;
  const bool integer_bit = (significand >> 63) != 0;
  if (exponent == 0x7FFF) return (significand << 1) == 0 ? "infinite" : "not a number (NaN)";
  if (exponent != 0 && !integer_bit) return "an unnormal";
  return nullptr;
}

const char* dos_error_text(int code) {
  switch (code) {
    case 0: return "No error";
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kDiskReadError: return "Disk read error";
    default: return "I/O error";
  }
}

SampleRecords read_sample_records(const std::string& path, int wanted) {
  assert(wanted >= 1 && wanted <= kLoadedRecords && "a sample file is read from record 0 up to record 514 at most");
  SampleRecords r;
  // Without O_NONBLOCK a pipe put in the file's place would hold the open
  // until a writer came, and a terminal the read until a line was typed.
  int fd = ::open(platform::linux_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    r.error = open_error(errno);
    return r;
  }
  std::array<unsigned char, kLoadedRecords * kRecordBytes> bytes;
  const size_t got = read_some(fd, bytes.data(), static_cast<size_t>(wanted) * kRecordBytes);
  ::close(fd);
  r.count = static_cast<int>(got / kRecordBytes);
  for (int i = 0; i < r.count; ++i) r.value[i] = decode_extended(bytes.data() + i * kRecordBytes);
  if (r.count < wanted) r.error = kDiskReadError;
  return r;
}

void load_sample_records(const SampleRecords& r, Signal& s) {
  // From the first record that is missing on, the variables keep what they
  // held, but the imaginary parts are cleared anyway.
  auto take = [&r](int record, long double& target) {
    if (record < r.count) target = r.value[record];
  };
  take(0, s.TA);
  for (int i = 0; i < kSamples; ++i) {
    take(i + 1, s.X[i][0]);
    s.X[i][1] = 0;
  }
  take(kSamples + 1, s.MAX);
  take(kSamples + 2, s.MIN);
}

int load_sample_file(const std::string& path, Signal& s) {
  const SampleRecords r = read_sample_records(path, kLoadedRecords);
  load_sample_records(r, s);
  return r.count;
}

SampleFileBytes sample_file_bytes(long double ta, const std::vector<long double>& samples, long double max,
                                  long double min) {
  assert(samples.size() == static_cast<size_t>(kSamples) && "a sample file holds exactly 512 samples");
  SampleFileBytes image{};
  size_t at = 0;
  auto put = [&image, &at](long double v) {
    auto bytes = encode_extended(v);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += kRecordBytes;
  };
  put(ta);
  for (size_t i = 0; i < static_cast<size_t>(kSamples); ++i) put(i < samples.size() ? samples[i] : 0);
  put(max);
  put(min);
  put(min);
  return image;
}

bool write_sample_file(const std::string& path, long double ta, const std::vector<long double>& samples,
                       long double max, long double min) {
  if (samples.size() != static_cast<size_t>(kSamples)) {
    assert(false && "a sample file holds exactly 512 samples");
    errno = EINVAL;
    return false;
  }
  const SampleFileBytes image = sample_file_bytes(ta, samples, max, min);

  // The records go to a file beside the target, which replaces it only when
  // complete: a full disk or a killed writer never leaves half a signal.
  const std::string target = platform::linux_path(path);
  std::string temporary;
  int fd = create_beside(target, temporary);
  if (fd < 0) return false;
  take_attributes_of(target, fd);
  bool ok = write_all(fd, image.data(), image.size());
  int why = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    errno = why;
  }
  return ok;
}

}  // namespace qv::sp
