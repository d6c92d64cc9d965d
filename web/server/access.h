// Who may come in: the server's secret token, the request targets that carry
// it, and the origins a WebSocket may be opened from. Pure functions, so that
// the rules are tested apart from the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::web {

// A new secret of 32 random bytes from the kernel (256 bits) as 64 lower-case
// hex digits; empty when the kernel gives no randomness (the server then does
// not start).
std::string new_token();

// a == b in a time that depends only on their lengths, so that a wrong token
// tells nothing of the right one by how fast it is refused.
bool same_secret(std::string_view a, std::string_view b);

// A request target "/TOKEN/rest?query" taken apart: the token, the rest of the
// path after it ("" for the page itself) and the query without its "?".
struct SplitTarget {
  std::string token;
  std::string rest;
  std::string query;
};
// None for a target that does not start with "/", holds a NUL, a backslash or
// a "%" (no file of the page needs one, and refusing them keeps every path
// as it is read), or has no token part.
std::optional<SplitTarget> split_target(std::string_view target);

// The value of name in a query "a=1&b=2"; none when it is not there.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The origins a page served from host:port has in browsers: the address as
// given, and for a loopback address also the other names of loopback, which
// a browser shows for the same server.
std::vector<std::string> own_origins(std::string_view host, int port);

// Whether an Origin header (exactly as sent) is one of the allowed ones,
// compared without regard to case, as origins are; an empty one never is.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);

}  // namespace qv::web
