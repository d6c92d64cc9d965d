// The launcher's rules for a place no other user can change, path by path.
#include "qvdat/safe_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvdat/shown.h"

namespace qv::qvdat {

namespace {

constexpr size_t kPathShown = 300;  // bytes of a path that a message shows

std::string named(const std::string& path) { return shown(path, kPathShown); }
std::string word(const std::string& path) { return shown(shell_word(path), kPathShown); }

std::string user_name(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

std::string mode_text(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

class Judge {
 public:
  Judge(Keeper keeper, const Elsewhere& elsewhere) : me_(::getuid()), keeper_(keeper), elsewhere_(elsewhere) {}

  // The path and what lies above it, as named and as they really are: a link
  // on the way may lead elsewhere.
  std::optional<std::string> place(const std::string& path) const {
    if (auto why = above(path)) return why;
    if (auto why = itself(path, false)) return why;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return named(path) + " cannot be read: " + std::strerror(errno);
    if (auto why = above(real.get())) return why;
    return itself(real.get(), false);
  }

 private:
  // Every directory above the path, from the root down.
  std::optional<std::string> above(const std::string& path) const {
    if (auto why = itself("/", true)) return why;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (path[slash - 1] == '/') continue;  // an empty part of "a//b"
      if (auto why = itself(path.substr(0, slash), true)) return why;
    }
    return std::nullopt;
  }

  std::optional<std::string> itself(const std::string& path, bool sticky_allowed) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return named(path) + " cannot be read: " + std::strerror(errno);
    // A link of another user's could lead anywhere once the checks have passed.
    if (S_ISLNK(st.st_mode) && st.st_uid != 0 && st.st_uid != me_) {
      return named(path) + " is a link of user " + user_name(st.st_uid) + ", not yours; " + elsewhere_(path);
    }
    if (::stat(path.c_str(), &st) != 0) return named(path) + " cannot be read: " + std::strerror(errno);
    if (st.st_uid != 0 && (keeper_ == Keeper::root || st.st_uid != me_)) return not_theirs(path, st.st_uid);
    if ((st.st_mode & 022) == 0) return std::nullopt;
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (sticky && sticky_allowed) return std::nullopt;
    const std::string open = "other users can write in " + named(path) + " (mode " + mode_text(st.st_mode) + "); ";
    // A shared directory such as /tmp is not the user's to close.
    if (sticky && st.st_uid != me_) return open + elsewhere_(path);
    return open + "close it: " + (st.st_uid == me_ ? "" : "sudo ") + "chmod go-w " + word(path);
  }

  std::string not_theirs(const std::string& path, uid_t owner) const {
    if (keeper_ == Keeper::root) {
      return named(path) + " belongs to user " + user_name(owner) +
             ", not root; give it back to root: sudo chown root:root " + word(path);
    }
    const std::string theirs = named(path) + " belongs to user " + user_name(owner) + ", not you; ";
    // In a directory of the user's own it can be put out of the way.
    struct stat dir {};
    const std::string parent = parent_of(path);
    if (::stat(parent.c_str(), &dir) == 0 && dir.st_uid == me_ && (dir.st_mode & S_ISVTX) == 0) {
      return theirs + "move it out of the way: mv " + word(path) + " " + word(path + ".old");
    }
    return theirs + elsewhere_(path);
  }

  uid_t me_;
  Keeper keeper_;
  const Elsewhere& elsewhere_;
};

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  return here ? std::string(here.get()) + "/" + path : path;
}

}  // namespace

std::optional<std::string> unsafe_place(const std::string& path, Keeper keeper, const Elsewhere& elsewhere) {
  return Judge(keeper, elsewhere).place(absolute(path));
}

std::string shell_word(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                            "0123456789_./+=:,@%-") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qv::qvdat
