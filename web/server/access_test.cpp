// The token, the request targets and the origins.
#include "web/server/access.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::web {
namespace {

// Each token goes into a set, so a generator that gives a value twice leaves fewer than 20 entries
// at the end.
TEST(Token, IsSixtyFourHexDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = new_token();
    // An empty token would pass the digit check below, as find_first_not_of finds nothing in an
    // empty string; so a wrong length stops the test first.
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
}

// The unequal pairs differ at the last byte, in length and at the first byte, so a comparison that
// looks at a prefix or at one end alone fails here.
TEST(Token, SameSecretComparesWholeStrings) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_FALSE(same_secret("", "a"));
  EXPECT_FALSE(same_secret("xbc", "abc"));
}

TEST(Target, SplitsTokenRestAndQuery) {
  struct Case {
    const char* target;
    bool ok;
    const char* token;
    const char* rest;
    const char* query;
  };
  const Case cases[] = {
      {"/T/", true, "T", "", ""},
      {"/T", true, "T", "", ""},
      {"/T/xterm.js", true, "T", "xterm.js", ""},
      {"/T/session?cols=80&rows=25", true, "T", "session", "cols=80&rows=25"},
      {"/T/pictures/qv5-0001.png", true, "T", "pictures/qv5-0001.png", ""},
      {"/T/../etc/passwd", true, "T", "../etc/passwd", ""},  // refused later as no page file
      {"/", false, "", "", ""},
      {"//xterm.js", false, "", "", ""},
      {"/?token=T", false, "", "", ""},
      {"T/", false, "", "", ""},
      {"", false, "", "", ""},
      {"/T/%2e%2e/x", false, "", "", ""},
      {"/T/a\\b", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<SplitTarget> s = split_target(c.target);
    // The verdict is settled before the fields are read, since a refused target has none; its
    // three strings in the table go unused.
    ASSERT_EQ(s.has_value(), c.ok) << c.target;
    if (!s) continue;
    EXPECT_EQ(s->token, c.token) << c.target;
    EXPECT_EQ(s->rest, c.rest) << c.target;
    EXPECT_EQ(s->query, c.query) << c.target;
  }
  // The length is given by hand: a string_view made from the bare literal would end at the NUL and
  // be "/T", which the table accepts.
  EXPECT_FALSE(split_target(std::string_view("/T\0/", 4)));
}

TEST(Target, QueryValues) {
  EXPECT_EQ(query_value("cols=80&rows=25", "rows"), "25");
  EXPECT_EQ(query_value("cols=80&rows=25", "cols"), "80");
  // A name without "=" is there with an empty value, just as "b=" is; none is kept for a name that
  // is missing.
  EXPECT_EQ(query_value("a&b=", "a"), "");
  EXPECT_EQ(query_value("a&b=", "b"), "");
  // The whole name has to match: "cols" is only the beginning of "colsx".
  EXPECT_FALSE(query_value("colsx=1", "cols"));
  EXPECT_FALSE(query_value("", "cols"));
}

TEST(Origin, OwnOriginsOfLoopbackNameEveryLoopbackName) {
  EXPECT_EQ(own_origins("127.0.0.1", 8080),
            (std::vector<std::string>{"http://127.0.0.1:8080", "http://localhost:8080", "http://[::1]:8080"}));
  // The address given comes first, then the other loopback names; an IPv6 address stands in
  // brackets.
  EXPECT_EQ(own_origins("::1", 9), (std::vector<std::string>{"http://[::1]:9", "http://localhost:9", "http://127.0.0.1:9"}));
  EXPECT_EQ(own_origins("192.0.2.7", 80), (std::vector<std::string>{"http://192.0.2.7:80"}));
}

TEST(Origin, OnlyAnAllowedOneExactlyPasses) {
  const std::vector<std::string> allowed = own_origins("127.0.0.1", 8080);
  struct Case {
    const char* origin;
    bool ok;
  };
  // The near misses change one part each: the port, the scheme, a slash at the end. 80800 begins
  // with 8080, so a prefix match would let it through.
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://LOCALHOST:8080", true},
      {"http://127.0.0.1:8081", false},
      {"https://127.0.0.1:8080", false},
      {"http://127.0.0.1:8080/", false},
      {"http://127.0.0.1:80800", false},
      {"http://evil.example", false},
      {"null", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_allowed(c.origin, allowed), c.ok) << c.origin;
}

}  // namespace
}  // namespace qv::web
