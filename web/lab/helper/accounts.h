// Whose account a login name is, and whether it may use the lab: through
// PAM the machine's accounts in the lab's group, never root nor a system
// account; through the password file a system user of the student's own,
// which the helper makes at the first login.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/lab/lab_config.h"

namespace qv::lab {

struct Account {
  std::string name;  // the account's own name (for a password-file student: their system user)
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // all of them, the primary one too
};

// The range of ordinary users' ids, from /etc/login.defs (UID_MIN, UID_MAX;
// Debian's 1000 and 60000 where it says nothing).
struct UserIds {
  uid_t first = 1000, last = 60000;
};
UserIds user_ids_of(std::string_view login_defs);

// Whether an account may log in: not root, an ordinary user's id, and a
// member of the group; why says which it is not.
bool may_log_in(const Account& a, gid_t lab_group, const UserIds& ids, std::string& why);

// The system user of a password-file student ("qv5-" and the name), or
// none for a name that cannot be one (lower case letters, digits, "_" and
// "-", starting with a letter, 32 characters in all).
std::optional<std::string> student_user(std::string_view prefix, std::string_view name);

// The account of that name from the system's user database, or none.
std::optional<Account> system_account(const std::string& name);

// The system user of a password-file student, made (useradd --system, no
// login shell, its home the workspace) when it is not there yet; none with
// the reason in why.
std::optional<Account> student_account(const std::string& user, const std::string& home, std::string& why);

}  // namespace qv::lab
