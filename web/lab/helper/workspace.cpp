// Students' workspaces (see workspace.h).
#include "web/lab/helper/workspace.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace qv::lab {

namespace {

// A directory of that owner and mode, made where it is missing; one that is
// there must be a directory, not a link.
bool ready_dir(const std::string& path, uid_t uid, gid_t gid, mode_t mode, std::string& why) {
  // The umask may narrow the mode mkdir gives, so owner and mode are compared and set below for
  // new and existing directories alike.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return why = "cannot make " + path + ": " + strerror(errno), false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return why = path + " is not a directory", false;
  if ((st.st_uid != uid || st.st_gid != gid) && lchown(path.c_str(), uid, gid) != 0)
    return why = "cannot give " + path + " its owner: " + strerror(errno), false;
  if ((st.st_mode & 07777) != mode && chmod(path.c_str(), mode) != 0)
    return why = "cannot set the mode of " + path + ": " + strerror(errno), false;
  return true;
}

// Runs a program without a shell and waits for it; execv searches no PATH, so argv[0] must be a
// full path. A failed fork, death by a signal, a non-zero exit and a failed exec (127) all give
// false, with the last argument named in why.
bool run(const std::vector<std::string>& argv, std::string& why) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return why = argv[0] + " failed for " + argv.back(), false;
  return true;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The image's file system: made once, of the configured size, its root the student's.
bool ready_image(const std::string& image, uint64_t size, const Account& owner, std::string& why) {
  // An image already there is kept as it is: a later change of the configured size does not resize
  // it.
  struct stat st {};
  if (lstat(image.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return why = image + " is not a plain file", false;
    return true;
  }
  // Built under another name and renamed when complete, so an interrupted mkfs leaves no half-made
  // file that the check above would accept. O_TRUNC empties such a leftover on the next try.
  const std::string fresh = image + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) close(fd);
    return why = "cannot make " + fresh + ": " + strerror(errno), false;
  }
  close(fd);
  const std::string root_owner = "root_owner=" + std::to_string(owner.uid) + ":" + std::to_string(owner.gid);
  // No blocks kept for root: the student's file system is all the student's.
  if (!run({"/sbin/mkfs.ext4", "-q", "-F", "-m", "0", "-E", root_owner, "-L", "qv5-work", fresh}, why)) {
    unlink(fresh.c_str());
    return false;
  }
  if (rename(fresh.c_str(), image.c_str()) != 0) return why = "cannot name " + image + ": " + strerror(errno), false;
  return true;
}

}  // namespace

std::string workspaces_dir(const std::string& root) { return root + "/students"; }
std::string workspace_of(const std::string& root, const std::string& student) {
  return workspaces_dir(root) + "/" + student;
}
std::string image_of(const std::string& root, const std::string& student) {
  return root + "/images/" + student + ".ext4";
}

// Compares the whole field, so /w/students/ann does not match a mount at /w/students/anna.
bool is_mount_point(std::string_view mountinfo, const std::string& path) {
  // Field 5 is the mount point, with blanks and backslashes as octal escapes.
  std::string escaped;
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      // Room for a backslash, three octal digits and the closing zero: a blank (32) becomes \040.
      char b[5];
      snprintf(b, sizeof b, "\\%03o", static_cast<unsigned char>(c));
      escaped += b;
    } else {
      escaped += c;
    }
  }
  while (!mountinfo.empty()) {
    const size_t nl = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, nl);
    mountinfo = nl == std::string_view::npos ? std::string_view() : mountinfo.substr(nl + 1);
    // Drops the mount id, parent id, device and root fields; a line with too few fields ends up
    // empty.
    for (int field = 0; field < 4 && !line.empty(); ++field) {
      const size_t sp = line.find(' ');
      line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    }
    if (line.substr(0, line.find(' ')) == escaped) return true;
  }
  return false;
}

// With a workspace_size above 0 the directory is the mount point of the student's own image, whose
// size caps what it can hold; with 0 it is a plain directory without that cap. The first step that
// fails ends the work, with its reason in why.
std::optional<std::string> ready_workspace(const LabConfig& config, const std::string& student, const Account& owner,
                                           std::string& why) {
  const std::string& root = config.workspaces;
  // Others may pass through to their own, never list or enter another's.
  if (!ready_dir(root, 0, 0, 0755, why) || !ready_dir(workspaces_dir(root), 0, 0, 0711, why)) return std::nullopt;
  const std::string dir = workspace_of(root, student);
  if (config.limits.workspace_size > 0) {
    if (!ready_dir(root + "/images", 0, 0, 0700, why)) return std::nullopt;
    const std::string image = image_of(root, student);
    // A mount left from an earlier start is used again; mounting once more would lay a second one
    // over it.
    if (!is_mount_point(read_text("/proc/self/mountinfo"), dir)) {
      // The mount point is root's until the student's file system covers it.
      if (!ready_dir(dir, 0, 0, 0700, why)) return std::nullopt;
      if (!ready_image(image, config.limits.workspace_size, owner, why)) return std::nullopt;
      // Set-uid bits and device nodes inside the student's file system have no effect under these
      // options.
      if (!run({"/bin/mount", "-o", "loop,nosuid,nodev", image, dir}, why)) return std::nullopt;
    }
  }
  // After a mount this same path is the root of the student's file system, so owner and mode are
  // set there, while the covered mount point stays root's.
  if (!ready_dir(dir, owner.uid, owner.gid, 0700, why)) return std::nullopt;
  return dir;
}

}  // namespace qv::lab
