// The lab's page targets and the names its log lines show.
#include "web/lab/lab_front.h"

#include <gtest/gtest.h>

namespace qv::lab {
namespace {

// Checks the two pure functions of the front door: how a request target is split or refused, and
// what a log line shows for a name. Neither needs a gate, a server or a helper.
TEST(PageTarget, IsThePathAfterTheRootAndItsQuery) {
  struct Case {
    const char* target;
    bool ok;
    const char* rest;
    const char* query;
  };
  const Case cases[] = {
      {"/", true, "", ""},
      {"/login.js", true, "login.js", ""},
      {"/session?cols=80&rows=25", true, "session", "cols=80&rows=25"},
      {"/pictures/qv5-0001.png", true, "pictures/qv5-0001.png", ""},
      {"login.js", false, "", ""},
      {"", false, "", ""},
      {"/%2e%2e/etc/passwd", false, "", ""},
      {"/..\\\\etc", false, "", ""},
      {"/a%00b", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<PageTarget> t = page_target(c.target);
    EXPECT_EQ(t.has_value(), c.ok) << c.target;
    if (!t || !c.ok) continue;
    EXPECT_EQ(t->rest, c.rest) << c.target;
    EXPECT_EQ(t->query, c.query) << c.target;
  }
  // The length is given because a plain C string would end at the NUL and pass as "/a".
  EXPECT_FALSE(page_target(std::string_view("/a\0b", 4)));
}

TEST(PageTarget, ALogShowsALoginNameAndOnlyTheSizeOfAnythingElse) {
  EXPECT_EQ(name_for_log("anna"), "anna");
  // The name is 30 bytes long and would forge a second log line if shown as it is.
  const std::string odd = name_for_log("anna\nlogin: root from 10.0.0.1");
  EXPECT_EQ(odd.find('\n'), std::string::npos);
  EXPECT_EQ(odd.find("root"), std::string::npos);
  EXPECT_NE(odd.find("bytes"), std::string::npos);
}

}  // namespace
}  // namespace qv::lab
