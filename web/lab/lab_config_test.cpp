// The lab's settings file.
#include "web/lab/lab_config.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qv::lab {
namespace {

// Checks the settings parser on short texts and on the package's example file, without a running
// server or helper. The settings texts go through parse_lab_config, and the result is held against
// literal values or a default LabConfig. Texts that must be refused are judged by a part of the
// message left in error. The tests share no state, so they can run in any order.
TEST(LabConfig, DefaultsAreSaneAndASettingChangesOnlyItself) {
  std::string error;
  const std::optional<LabConfig> none = parse_lab_config("# nothing\n\n", error);
  ASSERT_TRUE(none) << error;
  EXPECT_EQ(none->login, LabConfig::Login::pam);
  EXPECT_EQ(none->host, "127.0.0.1");
  EXPECT_EQ(none->hidden, std::vector<std::string>{"/home"});
  EXPECT_GT(none->limits.memory, 0u);
  EXPECT_GT(none->limits.workspace_size, 0u);

  // The text mixes in what a hand-edited file may hold: a # comment after a value and a line
  // ending in \r\n. Neither may end up in the value, or the login and port checks below fail.
  const std::optional<LabConfig> c = parse_lab_config(
      "login = file   # the teacher's own file\n"
      "listen = 0.0.0.0:8443\r\n"
      "origin = https://lab.example.org\n"
      "origin = https://lab2.example.org:8443\n"
      "trusted_proxy = 127.0.0.1\n"
      "memory = 512M\n"
      "processes = 64\n"
      "cores = 0.5\n"
      "cpu_time = 2m\n"
      "workspace_size = 0\n"
      "hide = /srv/home\n"
      "hide = /nfs\n"
      "failures_per_account = 3\n",
      error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->login, LabConfig::Login::file);
  EXPECT_EQ(c->host, "0.0.0.0");
  EXPECT_EQ(c->port, 8443);
  // A repeated origin adds to the list, in the order of the file.
  EXPECT_EQ(c->origins, (std::vector<std::string>{"https://lab.example.org", "https://lab2.example.org:8443"}));
  EXPECT_EQ(c->trusted_proxies, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c->limits.memory, 512u << 20);
  EXPECT_EQ(c->limits.processes, 64);
  EXPECT_DOUBLE_EQ(c->limits.cores, 0.5);
  // 2m is two minutes: 2 * 60 = 120 s.
  EXPECT_EQ(c->limits.cpu_time, std::chrono::seconds(120));
  // Zero is accepted here because it has a meaning for the workspace, a plain directory without a
  // bound; memory = 0 is refused further down.
  EXPECT_EQ(c->limits.workspace_size, 0u);
  // The first hide replaces the default list instead of adding to it: /home is gone unless the
  // file names it again.
  EXPECT_EQ(c->hidden, (std::vector<std::string>{"/srv/home", "/nfs"}));
  EXPECT_EQ(c->failures_per_account, 3);
  EXPECT_EQ(c->limits.file_size, LabConfig().limits.file_size);
}

// The settings file of the package shows every setting commented out at its
// default: taken in as it stands, it changes nothing but its examples.
TEST(LabConfig, ThePackagesFileShowsTheDefaults) {
  std::ifstream in(QV_LAB_CONF_EXAMPLE);
  ASSERT_TRUE(in) << QV_LAB_CONF_EXAMPLE;
  std::string text, line;
  int shown = 0;
  while (std::getline(in, line)) {
    // "#name = value" lines are settings; "# words" lines are prose.
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ' && line.find(" = ") != std::string::npos) {
      // Without its "#" the example becomes a live setting; prose lines keep theirs and pass the
      // parser as comments.
      line.erase(0, 1);
      ++shown;
    }
    text += line + "\n";
  }
  // LabConfig has 21 fields beside limits and Limits has 7, 28 together; listen sets both host and
  // port, which leaves 27 settings. A new setting needs a line in the example file, a higher count
  // here and a comparison below.
  EXPECT_EQ(shown, 27) << "a setting the file does not show";
  std::string error;
  const std::optional<LabConfig> c = parse_lab_config(text, error);
  ASSERT_TRUE(c) << error;
  LabConfig d;
  // The examples of a proxy in front.
  EXPECT_EQ(c->origins, std::vector<std::string>{"https://lab.example.org"});
  EXPECT_EQ(c->trusted_proxies, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(c->login, d.login);
  EXPECT_EQ(c->group, d.group);
  EXPECT_EQ(c->pam_service, d.pam_service);
  EXPECT_EQ(c->idle, d.idle);
  EXPECT_EQ(c->handshake, d.handshake);
  EXPECT_EQ(c->password_file, d.password_file);
  EXPECT_EQ(c->student_prefix, d.student_prefix);
  EXPECT_EQ(c->host, d.host);
  EXPECT_EQ(c->port, d.port);
  EXPECT_EQ(c->linger, d.linger);
  EXPECT_EQ(c->login_lifetime, d.login_lifetime);
  EXPECT_EQ(c->failures_per_account, d.failures_per_account);
  EXPECT_EQ(c->failures_per_address, d.failures_per_address);
  EXPECT_EQ(c->failure_window, d.failure_window);
  EXPECT_EQ(c->limits.memory, d.limits.memory);
  EXPECT_EQ(c->limits.processes, d.limits.processes);
  EXPECT_DOUBLE_EQ(c->limits.cores, d.limits.cores);
  EXPECT_EQ(c->limits.cpu_time, d.limits.cpu_time);
  EXPECT_EQ(c->limits.file_size, d.limits.file_size);
  EXPECT_EQ(c->limits.workspace_size, d.limits.workspace_size);
  EXPECT_EQ(c->limits.tmp_size, d.limits.tmp_size);
  EXPECT_EQ(c->workspaces, d.workspaces);
  EXPECT_EQ(c->hidden, d.hidden);
  EXPECT_EQ(c->helper_socket, d.helper_socket);
  EXPECT_EQ(c->server_user, d.server_user);
  EXPECT_EQ(c->workbench, d.workbench);
}

TEST(LabConfig, RefusesWhatItDoesNotUnderstandWithTheLine) {
  struct Case {
    const char* text;
    // Only a part of the message, so a row can pin the line number or leave it out.
    const char* says;
  };
  const Case cases[] = {
      {"login = ldap\n", "line 1: login is pam or file"},
      {"\nmemory = lots\n", "line 2: not a size"},
      {"memory = 0\n", "line 1: not a size"},
      {"workspaces = var/lib/qv5\n", "line 1: workspaces takes an absolute path"},
      {"workspaces = /var/../etc\n", "absolute path"},
      {"listen = 8080\n", "--listen takes HOST:PORT"},
      {"origin = lab.example.org\n", "--origin takes an origin"},
      {"trusted_proxy = proxy.example.org\n", "IP address"},
      {"group = students; rm -rf /\n", "not a plain name"},
      {"processes = 2\n", "not a number from 8"},
      {"cores = 1.234\n", "cores takes a number"},
      {"cpu_time = forever\n", "not a time"},
      {"colour = blue\n", "unknown setting colour"},
      {"just words\n", "not a setting"},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, so an earlier message cannot satisfy a later row.
    std::string error;
    EXPECT_FALSE(parse_lab_config(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(LabConfig, SizesAndNames) {
  EXPECT_EQ(parse_size("512"), 512u);
  EXPECT_EQ(parse_size("64K"), 64u << 10);
  EXPECT_EQ(parse_size("2G"), 2ull << 30);
  // The last one would not fit 64 bits even if T were taken as 2^40.
  for (const char* bad : {"", "M", "1.5G", "-1", "12X", "99999999999T"}) EXPECT_FALSE(parse_size(bad)) << bad;
  for (const char* good : {"anna", "a.b-c_d", "Ivanov2", "x"}) EXPECT_TRUE(is_login_name(good)) << good;
  // The last name has 34 characters, two over the limit; the Cyrillic one has letters, but not
  // ASCII ones.
  for (const char* bad : {"", ".", "..", "-rf", ".hidden", "a/b", "a b", "anna\n", "имя",
                          "a234567890123456789012345678901234"})
    EXPECT_FALSE(is_login_name(bad)) << bad;
}

}  // namespace
}  // namespace qv::lab
