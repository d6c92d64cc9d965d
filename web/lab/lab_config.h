// The lab server's settings (/etc/qv5/lab.conf): who may log in and how,
// where the server listens, and what each student's box may use. Both the
// network side and the privileged helper read the same file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::lab {

// What one student's processes may use together (memory, processes, cores)
// and each of their model runs and compiles (processor time); sizes in bytes.
struct Limits {
  uint64_t memory = 1024ull << 20;
  int processes = 128;
  double cores = 1.0;
  std::chrono::seconds cpu_time{60};
  uint64_t file_size = 64ull << 20;
  uint64_t workspace_size = 256ull << 20;  // 0: a plain directory, no bound
  uint64_t tmp_size = 64ull << 20;
};

struct LabConfig {
  enum class Login { pam, file };
  Login login = Login::pam;
  // Through PAM: members of this group (as primary or supplementary group).
  std::string group = "qv5-students";
  std::string pam_service = "qv5";
  // Through the password file of qv5-lab-passwd: its names.
  std::string password_file = "/etc/qv5/passwd";
  // A password-file student's own system user is this prefix and the name.
  std::string student_prefix = "qv5-";

  std::string host = "127.0.0.1";
  int port = 8080;
  // Where a page may come from; empty: the server's own address.
  std::vector<std::string> origins;
  // Proxies whose X-Forwarded-For names the client.
  std::vector<std::string> trusted_proxies;
  std::chrono::seconds linger{std::chrono::minutes(10)};
  std::chrono::seconds login_lifetime{std::chrono::hours(12)};
  std::chrono::seconds idle{60};
  std::chrono::seconds handshake{10};
  // Failed logins within the window, per account and per address, before
  // further tries are refused until the window has passed.
  int failures_per_account = 5;
  int failures_per_address = 300;
  std::chrono::seconds failure_window{std::chrono::minutes(15)};

  std::string helper_socket = "/run/qv5-lab/helper.sock";
  std::string server_user = "qv5-web";
  std::string workspaces = "/var/lib/qv5";
  std::string workbench = "/usr/bin/qv5";
  // Roots of other people's files that no box shows (the workspaces always).
  std::vector<std::string> hidden = {"/home"};
  Limits limits;
};

// The settings from a file's text; none with "line N: what is wrong" in error.
std::optional<LabConfig> parse_lab_config(std::string_view text, std::string& error);
// The same from a file; none with the reason in error.
std::optional<LabConfig> read_lab_config(const std::string& path, std::string& error);

// "512M", "2G", "64K" or a plain number of bytes; none for anything else.
std::optional<uint64_t> parse_size(std::string_view text);

// Whether a login name is one the lab takes: 1 to 32 letters, digits, ".",
// "_" or "-", not starting with "." or "-" (so it is a plain file name too).
bool is_login_name(std::string_view name);

}  // namespace qv::lab
