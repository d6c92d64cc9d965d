// The lab's logins: tokens, their end, failures counted and slowed, and the
// client's address behind a proxy.
#include "web/lab/logins.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::lab {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Checks the login rules with times passed in by hand, so that an hour's expiry or a ten minute
// window is tested without waiting. Each test of Logins builds its own object on small limits
// (three failures an account, five an address), which a few calls can reach, so no state passes
// between tests. The others give the free functions for proxy addresses, cookies and form bodies
// fixed strings and compare what comes back.
LoginRules rules() {
  LoginRules r;
  r.lifetime = std::chrono::hours(1);
  r.failures_per_account = 3;
  r.failures_per_address = 5;
  r.window = minutes(10);
  return r;
}

TEST(Logins, ATokenIsItsStudentsAloneUntilItEnds) {
  Logins l(rules());
  const Clock::time_point t0{};
  const std::string anna = l.open("anna", t0), boris = l.open("boris", t0), anna2 = l.open("anna", t0);
  ASSERT_EQ(anna.size(), 64u);
  EXPECT_EQ(l.who(anna, t0), "anna");
  EXPECT_EQ(l.who(boris, t0), "boris");
  EXPECT_NE(anna, anna2);
  // Forged: a digit changed, the id alone, another length, nothing.
  std::string forged = anna;
  // Digit 40 lies past the 16 digits that tokens_ is keyed by, so the id is still a real one and
  // the comparison of the rest must refuse it. The choice changes the digit even where it is 'a'
  // already.
  forged[40] = forged[40] == 'a' ? 'b' : 'a';
  for (const std::string& t : {forged, anna.substr(0, 16) + std::string(48, '0'), anna.substr(0, 63), std::string()})
    EXPECT_FALSE(l.who(t, t0)) << t;
  // Expired.
  EXPECT_FALSE(l.who(anna, t0 + std::chrono::hours(1)));
  // The lifetime is one hour: 59 minutes is still inside it, while exactly 60 is already over.
  EXPECT_EQ(l.who(boris, t0 + minutes(59)), "boris");
  // A logout (or the workbench's end) ends every login of that student only.
  l.end("anna");
  // Asked at t0, when the token has its whole hour left, so it is end() that closed it and not the
  // expiry.
  EXPECT_FALSE(l.who(anna2, t0));
  EXPECT_EQ(l.who(boris, t0), "boris");
}

TEST(Logins, AStudentsNewestLoginsStayTheOldestEnds) {
  Logins l(rules());
  const Clock::time_point t0{};
  const std::string boris = l.open("boris", t0);
  std::vector<std::string> anna;
  // The <= makes 17 logins, one more than the 16 allowed, a second apart so that the first is
  // plainly the oldest.
  for (size_t i = 0; i <= Logins::kMostPerStudent; ++i) anna.push_back(l.open("anna", t0 + seconds(i)));
  EXPECT_FALSE(l.who(anna.front(), t0 + minutes(1)));
  for (size_t i = 1; i < anna.size(); ++i) EXPECT_EQ(l.who(anna[i], t0 + minutes(1)), "anna") << i;
  EXPECT_EQ(l.who(boris, t0 + minutes(1)), "boris");
  EXPECT_EQ(l.open_logins(), Logins::kMostPerStudent + 1);
}

TEST(Logins, FailuresAreLimitedPerAccountAndPerAddressForTheWindow) {
  Logins l(rules());
  const Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(l.refused_for("anna", "10.0.0.1", t0 + seconds(i)));
    l.failed("anna", "10.0.0.1", t0 + seconds(i));
  }
  const std::optional<seconds> wait = l.refused_for("anna", "10.0.0.9", t0 + seconds(3));
  ASSERT_TRUE(wait) << "the account is held whatever the address";
  // The wait runs until the oldest failure, at t0, leaves the window: 600 - 3 = 597 seconds.
  EXPECT_EQ(*wait, minutes(10) - seconds(3));
  EXPECT_FALSE(l.refused_for("boris", "10.0.0.1", t0 + seconds(3))) << "the address is below its own bound";
  // The address's bound holds for every account from there.
  for (int i = 0; i < 2; ++i) l.failed("u" + std::to_string(i), "10.0.0.1", t0 + seconds(4));
  EXPECT_TRUE(l.refused_for("carla", "10.0.0.1", t0 + seconds(5)));
  EXPECT_FALSE(l.refused_for("carla", "10.0.0.2", t0 + seconds(5)));
  // At 601 seconds the failure of second 0 is out of the window, which leaves fewer than three.
  EXPECT_FALSE(l.refused_for("anna", "10.0.0.2", t0 + minutes(10) + seconds(1))) << "the window has passed";
}

TEST(Logins, OneTryAtATimeForAnAccountAndEachFailureWaitsLonger) {
  Logins l(rules());
  l.begin_try("anna");
  EXPECT_TRUE(l.trying("anna"));
  EXPECT_FALSE(l.trying("boris"));
  l.end_try("anna");
  EXPECT_FALSE(l.trying("anna"));
  std::chrono::milliseconds before{0};
  for (int i = 0; i < 3; ++i) {
    l.failed("anna", "a", Clock::time_point{} + seconds(i));
    const auto d = l.delay_after_failure("anna");
    EXPECT_GT(d, before);
    EXPECT_LE(d, seconds(8));
    before = d;
  }
}

TEST(ClientAddress, TheProxysHeaderCountsOnlyFromTheProxy) {
  struct Case {
    const char* peer;
    const char* forwarded;
    const char* is;
  };
  const std::vector<std::string> proxies = {"127.0.0.1"};
  const Case cases[] = {
      {"127.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"127.0.0.1", "1.2.3.4, 203.0.113.5", "203.0.113.5"},  // the client's own say comes first
      {"198.51.100.7", "203.0.113.5", "198.51.100.7"},      // not from the proxy
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "not an address", "127.0.0.1"},
      {"::ffff:127.0.0.1", "203.0.113.5", "203.0.113.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(client_address(c.peer, c.forwarded, proxies), c.is) << c.peer << " " << c.forwarded;
  // With no trusted proxies the header is ignored, even from loopback.
  EXPECT_EQ(client_address("127.0.0.1", "203.0.113.5", {}), "127.0.0.1");
}

TEST(Cookies, TheSessionCookieIsHttpOnlyStrictAndSecureBehindTls) {
  EXPECT_EQ(cookie_value("a=1; qv5_session=abc; b=2", "qv5_session"), "abc");
  EXPECT_EQ(cookie_value("xqv5_session=abc", "qv5_session"), "");
  EXPECT_EQ(cookie_value("", "qv5_session"), "");
  const std::string c = session_cookie("tok", false);
  EXPECT_NE(c.find("qv5_session=tok;"), std::string::npos);
  EXPECT_NE(c.find("HttpOnly"), std::string::npos);
  EXPECT_NE(c.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(c.find("Secure"), std::string::npos);
  EXPECT_NE(session_cookie("tok", true).find("; Secure"), std::string::npos);
  EXPECT_NE(session_cookie("", false).find("Max-Age=0"), std::string::npos);
}

TEST(Forms, FieldsAreDecoded) {
  // The & that %26 stands for must not split the field, so the body is split before it is decoded.
  const auto f = form_fields("name=anna&password=p%40ss+word%26");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->at("name"), "anna");
  EXPECT_EQ(f->at("password"), "p@ss word&");
  // A field without =, an escape cut short and one that is not hex each refuse the whole body.
  for (const char* bad : {"name", "name=%4", "name=%zz"}) EXPECT_FALSE(form_fields(bad)) << bad;
  EXPECT_TRUE(form_fields("")->empty());
}

}  // namespace
}  // namespace qv::lab
