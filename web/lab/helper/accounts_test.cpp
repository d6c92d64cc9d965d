// Who may log in to the lab.
#include "web/lab/helper/accounts.h"

#include <gtest/gtest.h>

namespace qv::lab {
namespace {

// Tests the login rules on made-up accounts and login.defs text, and the lookup on the machine's
// own user database, where root has to exist. student_account is not run here, since it could
// create a real user.
TEST(Accounts, UserIdsComeFromLoginDefs) {
  const UserIds d = user_ids_of("");
  EXPECT_EQ(d.first, 1000u);
  EXPECT_EQ(d.last, 60000u);
  const UserIds ids = user_ids_of("# UID_MIN 5\nUID_MIN\t\t 2000\nUID_MAX 3000\nUID_MIN_X 7\nSYS_UID_MIN 100\n");
  EXPECT_EQ(ids.first, 2000u);
  EXPECT_EQ(ids.last, 3000u);
}

TEST(Accounts, RootSystemAccountsAndOutsidersNeverLogIn) {
  const gid_t lab = 1500;
  const UserIds ids;
  struct Case {
    Account a;
    bool may;
    const char* why;
  };
  const Case cases[] = {
      {{"anna", 1001, 1001, {1001, 1500}}, true, ""},
      {{"boris", 1002, 1500, {1500}}, true, ""},  // the lab's group as the primary one
      {{"carla", 1003, 1003, {1003, 27}}, false, "not in the lab's group"},
      {{"root", 0, 0, {0, 1500}}, false, "root"},
      {{"www-data", 33, 33, {33, 1500}}, false, "system account"},
      {{"nobody", 65534, 65534, {65534, 1500}}, false, "system account"},
  };
  // An allowed case has "" as its reason, which find meets in any string, so there only the
  // verdict counts.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(may_log_in(c.a, lab, ids, why), c.may) << c.a.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.a.name << ": " << why;
  }
}

TEST(Accounts, PasswordFileStudentsGetSystemUsersOfTheirOwn) {
  EXPECT_EQ(student_user("qv5-", "anna"), "qv5-anna");
  EXPECT_EQ(student_user("qv5-", "a-b_9"), "qv5-a-b_9");
  // The last name has 29 characters, which with the prefix makes 33, one over the limit; the
  // others break the rules on emptiness, first letter or characters.
  for (const char* bad : {"", "Anna", "9lives", "-x", "a.b", "a/b", "abcdefghijklmnopqrstuvwxyz123"})
    EXPECT_FALSE(student_user("qv5-", bad)) << bad;
}

TEST(Accounts, RootsAccountIsFoundWithItsGroups) {
  const std::optional<Account> root = system_account("root");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->uid, 0u);
  EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), 0u), root->groups.end());
  EXPECT_FALSE(system_account("no-such-user-of-qv5"));
}

}  // namespace
}  // namespace qv::lab
