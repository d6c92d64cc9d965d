// The lab's logins, apart from the network: the session tokens that browsers
// hold in a cookie, their expiry, the failed tries counted per account and
// per address, and the address a request really comes from behind a proxy.
// Time comes in from the caller, so that tests need no clock.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::lab {

using Clock = std::chrono::steady_clock;

struct LoginRules {
  std::chrono::seconds lifetime{std::chrono::hours(12)};
  int failures_per_account = 5;
  int failures_per_address = 300;
  std::chrono::seconds window{std::chrono::minutes(15)};
};

class Logins {
 public:
  // Accounts and addresses remembered for their failures, at most; past it
  // the oldest are forgotten (a flood of made-up names must not grow the
  // table for ever).
  static constexpr size_t kMostRemembered = 100000;
  // Logins of one student at once; a newer one ends the oldest (a student
  // logging in again and again must not grow the table, nor the time each
  // login takes, for the login's whole lifetime).
  static constexpr size_t kMostPerStudent = 16;

  explicit Logins(LoginRules rules) : rules_(rules) {}

  // None when a try for that account from that address may go on now; else
  // how long until one may (too many failures).
  std::optional<std::chrono::seconds> refused_for(const std::string& account, const std::string& address,
                                                  Clock::time_point now);
  // A try for the account begins or ends: one at a time for each account.
  void begin_try(const std::string& account) { trying_.insert(account); }
  void end_try(const std::string& account) { trying_.erase(account); }
  bool trying(const std::string& account) const { return trying_.count(account) != 0; }
  void failed(const std::string& account, const std::string& address, Clock::time_point now);
  // How long the answer to a failed try waits: longer with each failure of
  // the account, so that guessing is slow even below the limit.
  std::chrono::milliseconds delay_after_failure(const std::string& account) const;

  // A new login of `who`: its token (64 hex digits, 256 random bits), or
  // empty when the system gives no randomness. Past kMostPerStudent, the
  // student's oldest login ends.
  std::string open(const std::string& who, Clock::time_point now);
  // Whose login a token is; none for a token that was never given, has
  // expired or was closed.
  std::optional<std::string> who(std::string_view token, Clock::time_point now) const;
  // Every login of that student ends (a logout, the workbench's end).
  void end(const std::string& who);
  size_t open_logins() const { return tokens_.size(); }

 private:
  struct Token {
    std::string secret;
    std::string who;
    Clock::time_point expires;
  };
  void forget_old(std::map<std::string, std::deque<Clock::time_point>>& failures, Clock::time_point now);

  LoginRules rules_;
  // By the token's first 16 digits; the rest is compared in constant time.
  std::map<std::string, Token> tokens_;
  std::map<std::string, std::deque<Clock::time_point>> by_account_, by_address_;
  std::set<std::string> trying_;
};

// The client's address: the peer's, or where the peer is one of the trusted
// proxies and names one, the last address of its X-Forwarded-For (the one
// the proxy itself added; those before it are the client's own say).
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted_proxies);

// The value of a cookie in a Cookie header, or empty.
std::string cookie_value(std::string_view header, std::string_view name);

// The Set-Cookie value that gives a browser its login token (HttpOnly,
// SameSite=Strict, Secure behind TLS), or with an empty token takes it away.
std::string session_cookie(std::string_view token, bool secure);

// The fields of a form body (application/x-www-form-urlencoded); none for a
// body that is not one.
std::optional<std::map<std::string, std::string>> form_fields(std::string_view body);

}  // namespace qv::lab
