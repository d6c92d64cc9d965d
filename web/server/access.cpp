// The token, the request targets and the origins (see access.h).
#include "web/server/access.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace qv::web {

// Makes secret tokens, compares secrets, takes request targets apart and decides which origins are
// the server's own. split_target cuts "/abc/x/y?q=1" into token "abc", rest "x/y" and query "q=1",
// a form that query_value can search. own_origins builds a list of the kind origin_allowed checks
// against. The functions share no state, and new_token reports failure by an empty string, which
// its caller must check for.
std::string new_token() {
  uint8_t bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Different lengths return at once; the loop below hides only where two secrets of equal length
  // differ.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<SplitTarget> split_target(std::string_view target) {
  if (target.empty() || target[0] != '/') return std::nullopt;
  // Nothing is percent-decoded here: a % anywhere refuses the target, the query included, so
  // "/abc?q=a%20b" gives none.
  if (target.find_first_of(std::string_view("\0\\%", 3)) != std::string_view::npos) return std::nullopt;
  SplitTarget split;
  const size_t question = target.find('?');
  if (question != std::string_view::npos) {
    split.query = std::string(target.substr(question + 1));
    target = target.substr(0, question);
  }
  target.remove_prefix(1);
  const size_t slash = target.find('/');
  split.token = std::string(target.substr(0, slash));
  if (split.token.empty()) return std::nullopt;
  if (slash != std::string_view::npos) split.rest = std::string(target.substr(slash + 1));
  return split;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    // The first match wins. In "a=1&b", b gives an empty value, while c gives none.
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::vector<std::string> own_origins(std::string_view host, int port) {
  const std::string tail = ":" + std::to_string(port);
  const bool v6 = host.find(':') != std::string_view::npos;
  const std::string given = v6 ? "[" + std::string(host) + "]" : std::string(host);
  std::vector<std::string> origins{"http://" + given + tail};
  // A browser on the same machine may use any of the three loopback names, so all are listed; the
  // given one is not repeated.
  const bool loopback = host == "localhost" || host == "::1" || host.substr(0, 4) == "127.";
  if (loopback) {
    for (const char* other : {"localhost", "127.0.0.1", "[::1]"}) {
      const std::string o = std::string("http://") + other + tail;
      if (o != origins[0]) origins.push_back(o);
    }
  }
  return origins;
}

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  // An empty origin is refused even if the list holds an empty entry.
  if (origin.empty()) return false;
  for (const std::string& a : allowed) {
    if (a.size() != origin.size()) continue;
    bool same = true;
    for (size_t i = 0; i < a.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(a[i])) == std::tolower(static_cast<unsigned char>(origin[i]));
    if (same) return true;
  }
  return false;
}

}  // namespace qv::web
