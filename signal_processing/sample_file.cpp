// The sample file signal.dat: 10-byte extended records, read into the shared
// signal variables and written whole through a file beside the target.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "signal_processing/signal.h"

namespace qv::sp {

// The in-memory long double of x86-64 is the x87 extended format, little-endian,
// in the first 10 of its 16 bytes; the file holds exactly those 10 bytes.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the 80-bit extended format");
static_assert(std::endian::native == std::endian::little, "the extended records are little-endian");

namespace {

constexpr size_t kRecordBytes = 10;

std::string slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Reads the next whole record; false at the end of the file or on a short read.
bool read_record(std::FILE* f, long double& v) {
  unsigned char bytes[kRecordBytes];
  if (std::fread(bytes, 1, kRecordBytes, f) != kRecordBytes) return false;
  v = decode_extended(bytes);
  return true;
}

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file beside target, made with the permissions a plain create would give.
int create_beside(const std::string& target, std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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

int load_sample_file(const std::string& path, Signal& s) {
  int records = 0;
  std::FILE* f = std::fopen(slashed(path).c_str(), "rb");
  bool readable = f != nullptr;
  // Each read stops at the first record that is missing: from there on the
  // variables keep what they held, but the imaginary parts are cleared anyway.
  auto next = [&](long double& target) {
    if (readable && read_record(f, target)) {
      ++records;
    } else {
      readable = false;
    }
  };
  next(s.TA);
  for (auto& entry : s.X) {
    next(entry[0]);
    entry[1] = 0;
  }
  next(s.MAX);
  next(s.MIN);
  if (f != nullptr) std::fclose(f);
  return records;
}

bool write_sample_file(const std::string& path, long double ta, const std::vector<long double>& samples,
                       long double max, long double min) {
  assert(samples.size() == static_cast<size_t>(kSamples) && "a sample file holds exactly 512 samples");
  if (samples.size() != static_cast<size_t>(kSamples)) return false;

  std::vector<unsigned char> image;
  image.reserve(kRecords * kRecordBytes);
  auto put = [&image](long double v) {
    auto bytes = encode_extended(v);
    image.insert(image.end(), bytes.begin(), bytes.end());
  };
  put(ta);
  for (long double v : samples) put(v);
  put(max);
  put(min);
  put(min);

  // The records go to a file beside the target, which replaces it only when
  // complete: a full disk or a killed writer never leaves half a signal.
  std::string target = slashed(path);
  std::string temporary;
  int fd = create_beside(target, temporary);
  if (fd < 0) return false;
  bool ok = write_all(fd, image.data(), image.size());
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace qv::sp
