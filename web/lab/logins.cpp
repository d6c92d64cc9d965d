// The lab's logins (see logins.h).
#include "web/lab/logins.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "web/server/access.h"

namespace qv::lab {

namespace {

// Keeps the lab's failed tries and open logins in memory, and reads the request parts a login
// rests on: client address, cookie and form. Failures are kept as times, per account and per
// address, oldest first; refused_for and delay_after_failure work from what failed has recorded.
// An open login is a token split in two, a first part to find it by and the rest as its secret,
// which open stores and who checks. Times are passed in by the caller, so the rules depend on no
// clock of their own.
constexpr size_t kIdDigits = 16;

// Failures older than the window no longer count.
void drop_before(std::deque<Clock::time_point>& times, Clock::time_point since) {
  while (!times.empty() && times.front() <= since) times.pop_front();
}

// Drops the times that have left the window, then counts. None means a further try is allowed.
std::optional<std::chrono::seconds> wait_for(std::map<std::string, std::deque<Clock::time_point>>& failures,
                                             const std::string& key, int most, std::chrono::seconds window,
                                             Clock::time_point now) {
  auto it = failures.find(key);
  if (it == failures.end()) return std::nullopt;
  drop_before(it->second, now - window);
  if (static_cast<int>(it->second.size()) < most) return std::nullopt;
  // The oldest failure decides: once it leaves the window the count is below the limit again.
  // Rounding up keeps the wait from ending early.
  const auto left = it->second.front() + window - now;
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> url_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Two digits must follow: "%41" passes, and "%4" at the end makes the whole text invalid.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Either limit alone refuses; when both do, the longer wait counts, as a try after the shorter one
// would be refused again.
std::optional<std::chrono::seconds> Logins::refused_for(const std::string& account, const std::string& address,
                                                        Clock::time_point now) {
  const auto a = wait_for(by_account_, account, rules_.failures_per_account, rules_.window, now);
  const auto b = wait_for(by_address_, address, rules_.failures_per_address, rules_.window, now);
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

void Logins::forget_old(std::map<std::string, std::deque<Clock::time_point>>& failures, Clock::time_point now) {
  // The table is walked only when full, so most failures cost no scan. This bounds the memory that
  // made-up names can take.
  if (failures.size() < kMostRemembered) return;
  for (auto it = failures.begin(); it != failures.end();) {
    drop_before(it->second, now - rules_.window);
    it = it->second.empty() ? failures.erase(it) : std::next(it);
  }
  // Still full: the oldest go.
  while (failures.size() >= kMostRemembered) {
    // Oldest by its latest failure. No list is empty here, as the loop above erased those, so
    // back() is valid.
    auto oldest = std::min_element(failures.begin(), failures.end(),
                                   [](const auto& x, const auto& y) { return x.second.back() < y.second.back(); });
    failures.erase(oldest);
  }
}

void Logins::failed(const std::string& account, const std::string& address, Clock::time_point now) {
  for (auto* table : {&by_account_, &by_address_}) {
    forget_old(*table, now);
    const std::string& key = table == &by_account_ ? account : address;
    const int most = table == &by_account_ ? rules_.failures_per_account : rules_.failures_per_address;
    // At most the limit's number of times is kept, which is all wait_for needs to refuse.
    auto& times = (*table)[key];
    times.push_back(now);
    while (static_cast<int>(times.size()) > most) times.pop_front();
  }
}

std::chrono::milliseconds Logins::delay_after_failure(const std::string& account) const {
  auto it = by_account_.find(account);
  const size_t n = it == by_account_.end() ? 1 : std::max<size_t>(it->second.size(), 1);
  // 1, 2, 4, 8 s, then 8 s again.
  return std::chrono::milliseconds(1000L << std::min<size_t>(n - 1, 3));
}

// Returns the whole token for the cookie, or an empty string when none could be made. On its way
// it clears expired logins of all students.
std::string Logins::open(const std::string& who, Clock::time_point now) {
  const std::string token = web::new_token();
  if (token.empty()) return {};
  size_t theirs = 0;
  auto oldest = tokens_.end();
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (it->second.expires <= now) {
      it = tokens_.erase(it);
      continue;
    }
    if (it->second.who == who) {
      ++theirs;
      // All logins get the same lifetime, so the one that expires first is the oldest; it gives
      // way when the student has too many.
      if (oldest == tokens_.end() || it->second.expires < oldest->second.expires) oldest = it;
    }
    ++it;
  }
  if (theirs >= kMostPerStudent) tokens_.erase(oldest);
  // Of the 64 characters that who expects, the first 16 are the key and the other 48 the secret.
  tokens_[token.substr(0, kIdDigits)] = Token{token.substr(kIdDigits), who, now + rules_.lifetime};
  return token;
}

std::optional<std::string> Logins::who(std::string_view token, Clock::time_point now) const {
  // The length is checked first because substr throws when it starts beyond the end.
  if (token.size() != 64) return std::nullopt;
  auto it = tokens_.find(std::string(token.substr(0, kIdDigits)));
  if (it == tokens_.end() || !web::same_secret(token.substr(kIdDigits), it->second.secret)) return std::nullopt;
  if (it->second.expires <= now) return std::nullopt;
  return it->second.who;
}

void Logins::end(const std::string& who) {
  for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second.who == who ? tokens_.erase(it) : std::next(it);
}

// The forwarded header is the client's word unless the peer is a listed proxy, so otherwise the
// peer itself is returned.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted_proxies) {
  boost::system::error_code e;
  const auto peer_address = boost::asio::ip::make_address(peer, e);
  if (e || forwarded_for.empty()) return peer;
  bool trusted = false;
  for (const std::string& t : trusted_proxies) {
    const auto proxy = boost::asio::ip::make_address(t, e);
    if (!e && proxy == peer_address) trusted = true;
  }
  // IPv4 peers may come as IPv4-mapped IPv6 on a dual-stack socket.
  if (!trusted && peer_address.is_v6() && peer_address.to_v6().is_v4_mapped()) {
    const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer_address.to_v6());
    for (const std::string& t : trusted_proxies)
      if (boost::asio::ip::make_address(t, e) == boost::asio::ip::address(v4) && !e) trusted = true;
  }
  if (!trusted) return peer;
  // The last entry is the one the trusted proxy added; those before it came with the request. Of
  // "a, b, c" this takes c.
  std::string_view last = forwarded_for.substr(forwarded_for.rfind(',') == std::string_view::npos
                                                   ? 0
                                                   : forwarded_for.rfind(',') + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  const auto client = boost::asio::ip::make_address(std::string(last), e);
  // Written back from the parsed address, so different spellings of one address share one failure
  // count.
  return e ? peer : client.to_string();
}

// The first cookie of that exact name wins, and its value may itself hold "=". Empty if there is
// none.
std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// An empty token makes the cookie that deletes the old one, as Max-Age=0 expires it at once.
std::string session_cookie(std::string_view token, bool secure) {
  std::string c = "qv5_session=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
  if (token.empty()) c += "; Max-Age=0";
  if (secure) c += "; Secure";
  return c;
}

// "name=anna&password=a%2Bb+c" gives the password "a+b c". An empty body gives no fields, but a
// part without "=" makes the whole form invalid.
std::optional<std::map<std::string, std::string>> form_fields(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::optional<std::string> name = url_decoded(pair.substr(0, eq)), value = url_decoded(pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    // A field given twice keeps its last value.
    fields[*name] = std::move(*value);
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

}  // namespace qv::lab
