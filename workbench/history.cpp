// The history of the student's own models: entries written beside and renamed
// into place, found again by their fingerprints, listed by their titles.
#include "workbench/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "platform/core/cp866.h"
#include "platform/core/dos_path.h"
#include "platform/core/file_bytes.h"
#include "platform/core/number_text.h"
#include "platform/exec/process.h"
#include "signal_processing/signal.h"

namespace qv::workbench {

namespace {

// What is read of each file of a set at most: a model program many times the
// size of any (fpc's are some 200 KB), the source as much (a source past the
// 4 MiB that the editor and the source window read is the student's all the
// same, and the start's erase would take it for good), the sample file many
// times its 5160 bytes. The sources of the installation are compared within
// the readers' bound: none of them is longer.
constexpr size_t kSourceBound = 4 << 20;
constexpr size_t kProgramBound = 64 << 20;
constexpr size_t kKeptSourceBound = kProgramBound;
constexpr size_t kSamplesBound = 1 << 20;

constexpr const char* kSource = "signal.inc";
constexpr const char* kProgram = "signal.exe";
constexpr const char* kSamples = "signal.dat";
// Beside the set in its entry; no "signal.*", so that the copy that brings
// the set back leaves it there.
constexpr const char* kFingerprint = "set.sum";
// In an entry kept as an unsaved edit.
constexpr const char* kUnsavedMark = "unsaved-edit";
// A directory being written, before its rename into place.
constexpr std::string_view kNewPrefix = ".new-";
// A directory of that kind older than this was left by a program that ended
// half-way (a crash, a full disk); younger ones may be another's at work.
constexpr std::time_t kStaleSeconds = 3600;

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// The file `name` of the directory dirfd, when it is a regular file itself,
// up to bound bytes; nullopt otherwise. `cut` is set when it holds more. With
// `seen`, only a file of this user's, which it then describes.
std::optional<std::string> read_at(int dirfd, const char* name, size_t bound, bool& cut,
                                   struct stat* seen = nullptr) {
  Fd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (seen != nullptr && st.st_uid != ::geteuid()) return std::nullopt;
  if (seen != nullptr) *seen = st;
  std::string bytes;
  char piece[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > bound) {
      cut = true;
      return std::nullopt;
    }
    bytes.append(piece, static_cast<size_t>(n));
  }
  return bytes;
}

// The set of a directory; without its program where `program` is false (a
// listing needs only what names the model).
std::optional<ModelSet> read_set_at(int dirfd, bool& too_big, bool program = true) {
  std::optional<std::string> inc = read_at(dirfd, kSource, kKeptSourceBound, too_big);
  if (!inc) return std::nullopt;
  ModelSet set{*inc, program ? read_at(dirfd, kProgram, kProgramBound, too_big) : std::nullopt,
               read_at(dirfd, kSamples, kSamplesBound, too_big)};
  return set;
}

bool same_set(const ModelSet& a, const ModelSet& b) { return a.inc == b.inc && a.exe == b.exe && a.dat == b.dat; }

// FNV-1a over the three files, each with whether it is there and its length,
// as 16 hexadecimal digits.
std::string fingerprint(const ModelSet& s) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&](std::string_view bytes) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  };
  auto part = [&](const std::optional<std::string>& p) {
    add(p ? "+" + std::to_string(p->size()) + ":" : "-");
    if (p) add(*p);
  };
  part(s.inc);
  part(s.exe);
  part(s.dat);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS-NN".
bool entry_name(std::string_view n) {
  return n.size() == 18 && digits(n.substr(0, 8)) && n[8] == '-' && digits(n.substr(9, 6)) && n[15] == '-' &&
         digits(n.substr(16, 2));
}

std::string stamp(std::time_t now) {
  std::tm t{};
  ::localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &t);
  return text;
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> names_in(int dirfd) {
  std::vector<std::string> names;
  int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (d == nullptr) {
    if (dup >= 0) ::close(dup);
    return names;
  }
  // The copy shares its position with dirfd, which an earlier listing left at the end.
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// The entries' names, oldest first (by name, which is by time).
std::vector<std::string> entry_names(int hfd) {
  std::vector<std::string> names = names_in(hfd);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !entry_name(n); }),
              names.end());
  std::sort(names.begin(), names.end());
  return names;
}

// The time of an entry's name, local as stamp writes it.
std::time_t time_of(std::string_view name) {
  std::tm t{};
  auto number = [&](size_t at, size_t length) { return std::stoi(std::string(name.substr(at, length))); };
  t.tm_year = number(0, 4) - 1900;
  t.tm_mon = number(4, 2) - 1;
  t.tm_mday = number(6, 2);
  t.tm_hour = number(9, 2);
  t.tm_min = number(11, 2);
  t.tm_sec = number(13, 2);
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A name later than every entry's: the time now, or, where an entry is as
// late or later (kept in the same second, or a clock set back), that entry's
// time with the next number; past number 99, the second after it (a clock
// that once ran far ahead would otherwise stop every keep after 99 more).
std::string next_name(const std::vector<std::string>& names, std::time_t now, int step) {
  std::string base = stamp(now);
  int serial = step;
  if (!names.empty() && base <= names.back().substr(0, 15)) {
    base = names.back().substr(0, 15);
    serial += std::stoi(names.back().substr(16)) + 1;
    if (serial > 99) {
      const std::time_t newest = time_of(names.back());
      // Where local time repeats an hour, the second after may read earlier.
      for (std::time_t later = newest + 1; later < newest + 7200 && base <= names.back().substr(0, 15); ++later)
        base = stamp(later);
      serial -= 100;
    }
  }
  serial = std::min(serial, 99);
  return base + (serial < 10 ? "-0" : "-") + std::to_string(serial);
}

// Removes an entry directory and its files, never following a link.
bool remove_entry(int hfd, const std::string& name) {
  Fd efd(::openat(hfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (efd.fd < 0) return false;
  std::vector<std::string> files = names_in(efd.fd);
  for (const std::string& f : files) ::unlinkat(efd.fd, f.c_str(), 0);
  return ::unlinkat(hfd, name.c_str(), AT_REMOVEDIR) == 0;
}

// The history's directory of a work directory, made when `make` is set. A
// link in its place is replaced by a directory when making it, and counts as
// no history when only reading.
int open_history(const std::string& work, bool make, int& error) {
  Fd wfd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (wfd.fd < 0) {
    error = errno;
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (make && ::mkdirat(wfd.fd, kHistoryDir, 0777) != 0 && errno != EEXIST) break;
    int hfd = ::openat(wfd.fd, kHistoryDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hfd >= 0) return hfd;
    struct stat st {};
    if (!make || ::fstatat(wfd.fd, kHistoryDir, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) break;
    if (::unlinkat(wfd.fd, kHistoryDir, 0) != 0) break;
  }
  error = errno;
  return -1;
}

bool write_new_file(int dirfd, const char* name, const std::string& bytes, mode_t mode) {
  Fd fd(::openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.fd < 0) return false;
  bool written = platform::write_all(fd.fd, bytes);
  int saved = errno;
  int closed = ::close(fd.fd);
  fd.fd = -1;
  if (!written) errno = saved;
  return written && closed == 0;
}

// A new directory beside the entries holding the set; its name in `temp`.
bool write_entry_beside(int hfd, const ModelSet& set, EntryKind kind, std::string& temp) {
  for (int attempt = 0;; ++attempt) {
    temp = std::string(kNewPrefix) + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::mkdirat(hfd, temp.c_str(), 0777) == 0) break;
    if (errno != EEXIST || attempt == 99) return false;
  }
  Fd efd(::openat(hfd, temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool ok = efd.fd >= 0 && write_new_file(efd.fd, kSource, set.inc, 0666) &&
            (!set.exe || write_new_file(efd.fd, kProgram, *set.exe, 0777)) &&
            (!set.dat || write_new_file(efd.fd, kSamples, *set.dat, 0666)) &&
            write_new_file(efd.fd, kFingerprint, fingerprint(set), 0666) &&
            (kind != EntryKind::unsaved_edit || write_new_file(efd.fd, kUnsavedMark, "", 0666));
  if (!ok) {
    int saved = errno;
    remove_entry(hfd, temp);
    errno = saved;
  }
  return ok;
}

// Renames `from` to the next free name after every entry's.
bool rename_to_newest(int hfd, const std::string& from, std::time_t now, std::string& name) {
  for (int step = 0; step < 100; ++step) {
    name = next_name(entry_names(hfd), now, step);
    if (name == from) return true;
    if (::renameat2(hfd, from.c_str(), hfd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The entry that already holds the set, if any.
std::optional<std::string> entry_holding(int hfd, const ModelSet& set) {
  const std::string sum = fingerprint(set);
  for (const std::string& name : entry_names(hfd)) {
    Fd efd(::openat(hfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (efd.fd < 0) continue;
    bool cut = false;
    if (read_at(efd.fd, kFingerprint, 64, cut) != sum) continue;
    std::optional<ModelSet> held = read_set_at(efd.fd, cut);
    if (held && same_set(*held, set)) return name;
  }
  return std::nullopt;
}

// Drops the oldest entries beyond the bound but `spare`, and what a program
// that ended while writing one left long ago.
void prune(int hfd, std::time_t now, std::string_view spare) {
  std::vector<std::string> names = entry_names(hfd);
  size_t excess = names.size() > kHistoryEntries ? names.size() - kHistoryEntries : 0;
  for (size_t i = 0; excess > 0 && i < names.size(); ++i) {
    if (names[i] == spare) continue;
    remove_entry(hfd, names[i]);
    --excess;
  }
  for (const std::string& name : names_in(hfd)) {
    struct stat st {};
    if (name.rfind(kNewPrefix, 0) == 0 && ::fstatat(hfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && st.st_mtime + kStaleSeconds < now) {
      remove_entry(hfd, name);
    }
  }
}

std::string trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(blanks);
  std::string out;
  for (char c : s.substr(a, b - a + 1)) {
    bool blank = c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 32;
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

// The first line with text of the first comment of a Pascal source (a
// compiler directive such as {$mode tp} is none), or of the line that sets
// SIGNALF; empty when there is neither.
std::string title_text(std::string_view src) {
  auto first_line_of = [](std::string_view text) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      std::string line = trimmed(text.substr(pos, end - pos));
      if (!line.empty()) return line;
      pos = end + 1;
    }
    return std::string();
  };
  for (size_t i = 0; i < src.size(); ++i) {
    std::string_view rest = src.substr(i);
    size_t open = 0;
    std::string_view close;
    if (rest[0] == '\'') {
      size_t end = src.find('\'', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (rest[0] == '{') open = 1, close = "}";
    else if (rest.rfind("(*", 0) == 0) open = 2, close = "*)";
    else if (rest.rfind("//", 0) == 0) open = 2, close = "\n";
    else continue;
    size_t end = rest.find(close, open);
    std::string_view body = rest.substr(open, end == std::string_view::npos ? std::string_view::npos : end - open);
    if (!body.empty() && body[0] == '$') {
      i += end == std::string_view::npos ? rest.size() : end;
      continue;
    }
    std::string line = first_line_of(body);
    if (!line.empty()) return line;
    if (end == std::string_view::npos) break;
    i += end;
  }
  // No comment: the assignment that gives the model's value.
  size_t pos = 0;
  while (pos < src.size()) {
    size_t end = src.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = src.size();
    std::string line = trimmed(src.substr(pos, end - pos));
    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper.rfind("SIGNALF", 0) == 0 && upper.find(":=") != std::string::npos) return line;
    pos = end + 1;
  }
  return {};
}

// At most width characters of a code page 866 text.
std::string cut_to(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Ta of a sample file's bytes, or empty.
std::string ta_of(const std::optional<std::string>& dat) {
  if (!dat || dat->size() < static_cast<size_t>(sp::kRecordBytes)) return {};
  return ta_text(sp::decode_extended(reinterpret_cast<const unsigned char*>(dat->data())));
}

}  // namespace

std::optional<ModelSet> read_model_set(const std::string& dir, bool& too_big) {
  too_big = false;
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.fd < 0) return std::nullopt;
  return read_set_at(dfd.fd, too_big);
}

bool own_model(const Config& c, const ModelSet& set) {
  const std::string drawing_source = platform::linux_path(c.PAT1 + "\\vorn.pas");
  auto same_as = [&](const std::string& path) {
    std::optional<platform::FileBytes> f = platform::read_regular_file(path, kSourceBound);
    return f && !f->cut && f->bytes == set.inc;
  };
  if (same_as(drawing_source)) return set.dat.has_value();
  for (const std::string& library : {c.PAT2, c.CLASSES}) {
    if (library.empty()) continue;
    const std::string dir = platform::linux_path(library);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".inc" && same_as(dir + "/" + std::string(name))) {
        found = true;
        break;
      }
    }
    ::closedir(d);
    if (found) return false;
  }
  return true;
}

Kept keep_in_history(const std::string& work, const ModelSet& set, std::time_t now, std::string_view spare,
                     EntryKind kind) {
  Kept k;
  k.keeping = Keeping::failed;
  Fd hfd(open_history(work, true, k.error));
  if (hfd.fd < 0) return k;
  std::optional<std::string> held = entry_holding(hfd.fd, set);
  // Renamed, the entry to be brought back would be gone from under its copy.
  if (held && *held == spare) {
    k.keeping = Keeping::kept;
    k.entry = *held;
    return k;
  }
  std::string temp;
  if (!held && !write_entry_beside(hfd.fd, set, kind, temp)) {
    k.error = errno;
    return k;
  }
  if (!rename_to_newest(hfd.fd, held ? *held : temp, now, k.entry)) {
    k.error = errno;
    if (!held) remove_entry(hfd.fd, temp);
    return k;
  }
  k.keeping = Keeping::kept;
  prune(hfd.fd, now, spare);
  return k;
}

Kept keep_current_model(const Config& c, std::time_t now, std::string_view spare) {
  bool too_big = false;
  std::optional<ModelSet> set = read_model_set(platform::linux_path(c.PAT5), too_big);
  Kept k;
  // Kept cut, it would pass for the model and be something else.
  if (too_big) {
    k.keeping = Keeping::failed;
    k.error = EFBIG;
    return k;
  }
  if (!set || !own_model(c, *set)) return k;
  return keep_in_history(platform::linux_path(c.PAT5), *set, now, spare);
}

Kept keep_unsaved_edit(const std::string& dir, const std::string& work, std::time_t now) {
  Kept k;
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.fd < 0) return k;
  bool too_big = false;
  struct stat seen {};
  std::optional<std::string> text = read_at(dfd.fd, kSavedAsideName, kKeptSourceBound, too_big, &seen);
  if (too_big) {
    k.keeping = Keeping::failed;
    k.error = EFBIG;
    return k;
  }
  if (!text) return k;
  k = keep_in_history(work, ModelSet{*text, std::nullopt, std::nullopt}, now, {}, EntryKind::unsaved_edit);
  // Only the file that was kept goes: one the editor wrote meanwhile stays.
  struct stat now_there {};
  if (k.keeping == Keeping::kept && ::fstatat(dfd.fd, kSavedAsideName, &now_there, AT_SYMLINK_NOFOLLOW) == 0 &&
      now_there.st_dev == seen.st_dev && now_there.st_ino == seen.st_ino && now_there.st_size == seen.st_size &&
      now_there.st_mtim.tv_sec == seen.st_mtim.tv_sec && now_there.st_mtim.tv_nsec == seen.st_mtim.tv_nsec) {
    ::unlinkat(dfd.fd, kSavedAsideName, 0);
  }
  return k;
}

std::string ta_text(long double ta) {
  if (!(ta > 0) || !std::isfinite(ta)) return {};
  // The unit in which Ta reads from 1 on: a recording's 512 samples at a high
  // rate or a fast scope's record last microseconds, a slow logger's hours.
  struct Unit {
    long double per_ms;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1e-3L, "с"}, {1, "мс"}, {1e3L, "мкс"}, {1e6L, "нс"}};
  const Unit& unit = ta >= 1e6L ? kUnits[0] : ta >= 1 ? kUnits[1] : ta >= 1e-3L ? kUnits[2] : kUnits[3];
  const long double v = ta * unit.per_ms;
  std::string text;
  if (v >= 1 && v < 1e9L) {
    text = platform::fixed_text(v, 1, 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  } else {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3Lg", v);
    text = digits;
  }
  return text + " " + unit.name;
}

std::string kept_time_text(std::string_view n) {
  if (!entry_name(n)) return {};
  return std::string(n.substr(6, 2)) + "." + std::string(n.substr(4, 2)) + " " + std::string(n.substr(9, 2)) + ":" +
         std::string(n.substr(11, 2));
}

std::string model_title(const Config& c, const ModelSet& set, size_t width) {
  std::optional<platform::FileBytes> drawing =
      platform::read_regular_file(platform::linux_path(c.PAT1 + "\\vorn.pas"), kSourceBound);
  std::string title;
  if (drawing && !drawing->cut && drawing->bytes == set.inc) {
    std::string ta = ta_of(set.dat);
    title = platform::to_cp866(ta.empty() ? "рисунок" : "рисунок, Ta " + ta);
  } else {
    std::string text = title_text(set.inc);
    title = text.empty() ? platform::to_cp866("без комментария") : is_utf8(text) ? platform::text_to_cp866(text) : text;
  }
  return cut_to(title, width);
}

std::vector<HistoryEntry> history_entries(const Config& c) {
  std::vector<HistoryEntry> entries;
  int error = 0;
  Fd hfd(open_history(platform::linux_path(c.PAT5), false, error));
  if (hfd.fd < 0) return entries;
  constexpr size_t kLabel = 48;  // what a menu item may take of the 80 columns
  const std::string mine = platform::to_cp866("Моя ");
  const std::string unsaved = platform::to_cp866("несохранённая: ");
  std::vector<std::string> names = entry_names(hfd.fd);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    Fd efd(::openat(hfd.fd, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool too_big = false;
    std::optional<ModelSet> set = efd.fd >= 0 ? read_set_at(efd.fd, too_big, false) : std::nullopt;
    if (!set) continue;
    struct stat st {};
    const EntryKind kind = ::fstatat(efd.fd, kUnsavedMark, &st, AT_SYMLINK_NOFOLLOW) == 0 ? EntryKind::unsaved_edit
                                                                                         : EntryKind::model;
    const bool has_program = ::fstatat(efd.fd, kProgram, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    std::string label = mine + kept_time_text(*it) + " " + (kind == EntryKind::unsaved_edit ? unsaved : "");
    entries.push_back({*it, label + model_title(c, *set, kLabel - label.size()), kind, has_program});
  }
  return entries;
}

bool delete_history_entry(const Config& c, const std::string& name) {
  if (!entry_name(name)) return false;
  int error = 0;
  Fd hfd(open_history(platform::linux_path(c.PAT5), false, error));
  return hfd.fd >= 0 && remove_entry(hfd.fd, name);
}

}  // namespace qv::workbench
