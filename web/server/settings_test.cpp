// qv5-web's command line.
#include "web/server/settings.h"

#include <gtest/gtest.h>

namespace qv::web {
namespace {

TEST(Settings, DefaultsAreLoopbackAndTenMinutes) {
  std::string error;
  // No arguments: the loop is skipped and the struct's own initial values come back.
  const std::optional<WebSettings> s = parse_arguments({}, error);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->host, "127.0.0.1");
  EXPECT_EQ(s->port, 8080);
  EXPECT_EQ(s->linger, std::chrono::minutes(10));
  EXPECT_TRUE(s->origins.empty());
}

// Each value here differs from its default, so a setting that was dropped or stored in the wrong
// field shows up. The three times use a different unit each: minutes, none and hours.
TEST(Settings, ReadsEachSetting) {
  std::string error;
  const std::optional<WebSettings> s =
      parse_arguments({"--listen", "[::1]:0", "--origin", "https://lab.example.org", "--origin",
                       "http://127.0.0.1:9", "--linger", "2m", "--idle", "45", "--handshake-timeout", "1h"},
                      error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->host, "::1");
  EXPECT_EQ(s->port, 0);
  EXPECT_EQ(s->origins, (std::vector<std::string>{"https://lab.example.org", "http://127.0.0.1:9"}));
  EXPECT_EQ(s->linger, std::chrono::seconds(120));
  EXPECT_EQ(s->idle, std::chrono::seconds(45));
  EXPECT_EQ(s->handshake, std::chrono::seconds(3600));
  // With only a port given, the host must stay at loopback and not become empty.
  ASSERT_TRUE(parse_arguments({"--listen", ":9000"}, error));
  EXPECT_EQ(parse_arguments({"--listen", ":9000"}, error)->host, "127.0.0.1");
}

TEST(Settings, RefusesWhatItDoesNotUnderstand) {
  // The rows reach different refusals: a missing value, no colon, a port out of range or with a
  // tail, an origin without a scheme or with a path, times that are zero, negative, too long or of
  // an unknown unit, and unknown names with and without a value.
  const std::vector<std::vector<std::string>> bad = {
      {"--listen"},
      {"--listen", "8080"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:-1"},
      {"--listen", "127.0.0.1:80x"},
      {"--origin", "lab.example.org"},
      {"--origin", "http://lab.example.org/page"},
      {"--linger", "0"},
      {"--linger", "10x"},
      {"--linger", "25h"},
      {"--idle", "-5"},
      {"--port", "1"},
      {"stray"},
  };
  for (const auto& args : bad) {
    // A fresh string for each row, so that a message left by the row before cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(parse_arguments(args, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(Settings, Durations) {
  EXPECT_EQ(parse_duration("90s"), std::chrono::seconds(90));
  EXPECT_EQ(parse_duration("90"), std::chrono::seconds(90));
  // A day is the limit and still allowed, in whichever unit it is written; one second more is
  // refused.
  EXPECT_EQ(parse_duration("24h"), std::chrono::seconds(86400));
  EXPECT_EQ(parse_duration("1440m"), std::chrono::seconds(86400));
  EXPECT_FALSE(parse_duration("86401"));
  EXPECT_FALSE(parse_duration("m"));
  EXPECT_FALSE(parse_duration(""));
  EXPECT_FALSE(parse_duration("5 m"));
}

// The help names every way to start the program, the lab's too.
TEST(Settings, UsageNamesEveryOption) {
  const std::string text = usage();
  // The space after the name keeps a longer option that merely begins the same from counting.
  for (const char* option : {"--listen", "--origin", "--linger", "--idle", "--handshake-timeout", "--lab"})
    EXPECT_NE(text.find(std::string(option) + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace qv::web
