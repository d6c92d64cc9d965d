// Accounts and who may log in (see accounts.h).
#include "web/lab/helper/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace qv::lab {

// Decides who may use the lab, from the text of login.defs and the system's user database.
// may_log_in checks an account, its groups gathered by system_account, against the uid range that
// user_ids_of reads. For a password-file student, student_user builds the system name, and
// student_account looks it up, runs useradd when it is missing and looks it up again. Nothing is
// kept between calls; refusals with a reason put it in why.
UserIds user_ids_of(std::string_view defs) {
  UserIds ids;
  while (!defs.empty()) {
    const size_t nl = defs.find('\n');
    std::string_view line = defs.substr(0, nl);
    defs = nl == std::string_view::npos ? std::string_view() : defs.substr(nl + 1);
    for (auto [key, into] : {std::pair<std::string_view, uid_t*>{"UID_MIN", &ids.first}, {"UID_MAX", &ids.last}}) {
      // A space or tab must follow the key, so "UID_MIN_X 7" does not count as UID_MIN; the size
      // test comes first so that line[key.size()] exists.
      if (line.substr(0, key.size()) != key || line.size() == key.size() ||
          (line[key.size()] != ' ' && line[key.size()] != '\t'))
        continue;
      std::string_view v = line.substr(key.size());
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      unsigned long n = 0;
      const auto [end, e] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Zero, an overflow or 0xffffffff (uid_t's "no id") leaves the earlier value standing.
      if (e == std::errc() && n > 0 && n < 0xffffffffUL) *into = static_cast<uid_t>(n);
    }
  }
  return ids;
}

bool may_log_in(const Account& a, gid_t lab_group, const UserIds& ids, std::string& why) {
  if (a.uid == 0) return why = "root never logs in to the lab", false;
  if (a.uid < ids.first || a.uid > ids.last) return why = "a system account (uid " + std::to_string(a.uid) + ")", false;
  if (std::find(a.groups.begin(), a.groups.end(), lab_group) == a.groups.end())
    return why = "not in the lab's group", false;
  return true;
}

std::optional<std::string> student_user(std::string_view prefix, std::string_view name) {
  const std::string user = std::string(prefix) + std::string(name);
  // The 32 characters include the prefix: "qv5-" leaves 28 for the name.
  if (name.empty() || user.size() > 32 || !(name[0] >= 'a' && name[0] <= 'z')) return std::nullopt;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return std::nullopt;
  return user;
}

std::optional<Account> system_account(const std::string& name) {
  passwd pw{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
  Account a;
  a.name = pw.pw_name;
  a.uid = pw.pw_uid;
  a.gid = pw.pw_gid;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // When 64 places are too few, the call fails and puts the needed count in n, so the second call
  // has room.
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) n = 0;
  }
  groups.resize(static_cast<size_t>(n));
  // may_log_in searches only this list, so the primary group has to be in it even when both calls
  // failed.
  if (std::find(groups.begin(), groups.end(), pw.pw_gid) == groups.end()) groups.push_back(pw.pw_gid);
  a.groups = groups;
  return a;
}

std::optional<Account> student_account(const std::string& user, const std::string& home, std::string& why) {
  if (std::optional<Account> a = system_account(user)) return a;
  const pid_t pid = fork();
  if (pid == 0) {
    const char* argv[] = {"useradd", "--system",  "--no-create-home", "--home-dir", home.c_str(),
                          "--shell", "/usr/sbin/nologin", "--user-group", "--comment", "QV-5 lab student",
                          user.c_str(), nullptr};
    execv("/usr/sbin/useradd", const_cast<char* const*>(argv));
    // _exit keeps the forked child from running the helper's exit handlers or flushing its copied
    // buffers.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "useradd could not make the system user " + user;
    return std::nullopt;
  }
  std::optional<Account> a = system_account(user);
  if (!a) why = "useradd made no system user " + user;
  return a;
}

}  // namespace qv::lab
