// The lab's password file (see password_file.h).
#include "web/lab/password_file.h"

#include <crypt.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "web/lab/helper_protocol.h"
#include "web/lab/lab_config.h"

namespace qv::lab {

namespace {

// A hash of the same method and cost as the real ones, for names that have
// none: checked against it, a wrong name costs what a wrong password does.
const std::string& stand_in_hash() {
  // Made once, at first use, and kept for the life of the process, since a hash is slow to make on
  // purpose.
  static const std::string hash = hash_password("no such student");
  return hash;
}

bool is_crypt_hash(std::string_view h) {
  if (h.size() < 8 || h.size() > 512 || h[0] != '$') return false;
  // The length 5 is given because the set holds a NUL, at which a plain literal would end. A colon
  // or line break inside a hash would break the "name:hash" lines.
  return h.find_first_of(std::string_view(":\n\r\0 ", 5)) == std::string_view::npos;
}

}  // namespace

std::string hash_password(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // yescrypt at libxcrypt's default cost, salted from the kernel's randomness.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  // The struct is large, so it lives on the heap; make_unique also zeroes it, as crypt_r needs
  // before its first use.
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password);
  const char* out = crypt_r(pw.c_str(), salt, data.get());
  // On failure crypt_r may return a string that starts with '*' instead of null, so only a '$'
  // counts. The copy is taken before data, which out points into, is zeroed.
  std::string hash = out != nullptr && out[0] == '$' ? out : "";
  explicit_bzero(data.get(), sizeof *data);
  return hash;
}

bool verify_password(std::string_view password, const std::string& hash) {
  const bool real = is_crypt_hash(hash);
  const std::string& against = real ? hash : stand_in_hash();
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  // Given a whole hash as its setting, crypt_r takes method, cost and salt from it, so the right
  // password gives back the same string.
  const char* out = crypt_r(pw.c_str(), against.c_str(), data.get());
  wipe(pw);
  bool same = false;
  if (out != nullptr && out[0] == '$' && strlen(out) == against.size()) {
    unsigned char diff = 0;
    // Differences are gathered over the full length with no early stop, so the time does not tell
    // how many characters agree.
    for (size_t i = 0; i < against.size(); ++i) diff |= static_cast<unsigned char>(out[i] ^ against[i]);
    same = diff == 0;
  }
  explicit_bzero(data.get(), sizeof *data);
  return real && same;
}

std::optional<PasswordEntries> parse_password_file(std::string_view text, std::string& error) {
  PasswordEntries entries;
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Blank and comment lines count too, so that the number in an error is the one an editor
    // shows.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    const std::string_view hash = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!is_login_name(name) || !is_crypt_hash(hash)) {
      error = "line " + std::to_string(number) + ": not a name and a password hash";
      return std::nullopt;
    }
    // emplace keeps the first entry; a repeated name is refused rather than one of two hashes
    // winning unseen.
    if (!entries.emplace(std::string(name), std::string(hash)).second) {
      error = "line " + std::to_string(number) + ": " + std::string(name) + " a second time";
      return std::nullopt;
    }
  }
  return entries;
}

std::string format_password_file(const PasswordEntries& entries) {
  std::string out = "# The lab's students and their password hashes: written by qv5-lab-passwd.\n";
  for (const auto& [name, hash] : entries) out += name + ":" + hash + "\n";
  return out;
}

std::optional<PasswordEntries> read_password_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is an empty one, so that the first add can make it. Other errors must not
    // pass as empty, or the next write would replace all the students.
    if (errno == ENOENT) return PasswordEntries{};
    error = "cannot read " + path + ": " + strerror(errno);
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  std::optional<PasswordEntries> e = parse_password_file(s.str(), error);
  if (!e) error = path + ", " + error;
  return e;
}

bool write_password_file(const std::string& path, const PasswordEntries& entries, std::string& error) {
  const std::string tmp = path + ".new";
  // The name is fixed, so callers must not write at the same time. It lies in the same directory,
  // as rename needs one file system to swap the file in a single step.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot write " + tmp + ": " + strerror(errno);
    return false;
  }
  const std::string text = format_password_file(entries);
  size_t done = 0;
  // The mode given to open holds only for a file it creates, not for one left from a broken run.
  bool ok = fchmod(fd, 0600) == 0;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace qv::lab
