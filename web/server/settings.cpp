// qv5-web's command line (see settings.h).
#include "web/server/settings.h"

#include <charconv>

namespace qv::web {

namespace {

// "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback kept).
bool parse_listen(const std::string& text, WebSettings& s) {
  // The last colon splits host from port, so an IPv6 host keeps its own: "[::1]:0" gives "[::1]"
  // and "0". The brackets then come off, and any bracket, slash or space still left in the host
  // refuses the text.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.find_first_of("[]/ ") != std::string::npos) return false;
  // An empty host, as in ":9000", leaves the one already in the settings. The host is stored
  // before the port is checked, so on false the settings may be half changed; parse_arguments
  // drops them then.
  if (!host.empty()) s.host = host;
  int p = -1;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), p);
  // from_chars stops at the first character that is no digit, so "80x" is caught by the end
  // pointer. It does read a minus sign, which is why -1 needs the range check. Port 0 passes.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || p < 0 || p > 65535) return false;
  s.port = p;
  return true;
}

bool parse_origin(const std::string& text) {
  // The search for a slash or space starts behind the scheme's own "//". A port may follow the
  // host, but a path is refused, even a lone slash at the end.
  const bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  return scheme && text.find_first_of("/ ", text.find("//") + 2) == std::string::npos;
}

}  // namespace

std::optional<std::chrono::seconds> parse_duration(const std::string& text) {
  long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Text without a leading number, such as "m", and a number too large for a long both come back
  // as an error here.
  if (text.empty() || error != std::errc() || n <= 0) return std::nullopt;
  const std::string unit(end, text.data() + text.size());
  long scale = 0;
  if (unit.empty() || unit == "s") scale = 1;
  else if (unit == "m") scale = 60;
  else if (unit == "h") scale = 3600;
  else return std::nullopt;
  // Dividing the limit instead of multiplying n keeps a huge number from overflowing. For hours
  // 86400 / 3600 is 24, so 24h passes and 25h does not.
  if (n > 86400 / scale) return std::nullopt;
  return std::chrono::seconds(n * scale);
}

// Arguments are taken in pairs, name then value. A repeated --origin adds to the list; for the
// other settings the last one given wins. The first mistake ends the parse with one line in error.
std::optional<WebSettings> parse_arguments(const std::vector<std::string>& args, std::string& error) {
  WebSettings s;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A last argument without a partner: "--listen" is told it needs a value, "stray" that it is
    // unknown.
    if (i + 1 >= args.size()) {
      error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a;
      return std::nullopt;
    }
    const std::string& v = args[++i];
    std::optional<std::chrono::seconds> d;
    if (a == "--listen") {
      if (!parse_listen(v, s)) {
        error = "--listen takes HOST:PORT, not " + v;
        return std::nullopt;
      }
    } else if (a == "--origin") {
      if (!parse_origin(v)) {
        error = "--origin takes an origin such as http://lab.example.org:8080, not " + v;
        return std::nullopt;
      }
      s.origins.push_back(v);
    } else if (a == "--linger" || a == "--idle" || a == "--handshake-timeout") {
      // The three times share one parse and one message; the assignment below picks the field by
      // the option's name.
      if (!(d = parse_duration(v))) {
        error = a + " takes a time such as 90s, 10m or 1h (at most a day), not " + v;
        return std::nullopt;
      }
      (a == "--linger" ? s.linger : a == "--idle" ? s.idle : s.handshake) = *d;
    } else {
      error = "unknown argument " + a;
      return std::nullopt;
    }
  }
  return s;
}

// The defaults are written out by hand here and must change together with those in WebSettings.
std::string usage() {
  return "usage: qv5-web [--listen HOST:PORT] [--origin ORIGIN]... [--linger TIME] [--idle TIME]\n"
         "               [--handshake-timeout TIME]\n"
         "       qv5-web --lab [SETTINGS]\n"
         "Serves the QV-5 workbench to a web browser. It prints the address to open, with a\n"
         "secret token in it: whoever has the address has your workbench, so keep it to yourself.\n"
         "  --listen HOST:PORT   where to listen (default 127.0.0.1:8080; port 0: any free one)\n"
         "  --origin ORIGIN      a page address the browser may connect from (default: the\n"
         "                       server's own); may be given more than once\n"
         "  --linger TIME        how long a workbench whose browser went away waits for it\n"
         "                       to come back (default 10m); then an unsaved edit is saved\n"
         "                       aside and the workbench ends\n"
         "  --idle TIME          drop a browser that answers nothing for this long (default 60s)\n"
         "  --handshake-timeout TIME  the time a browser has to open its connection (default 10s)\n"
         "  --lab [SETTINGS]     the network side of a lab server for a class: logins in place\n"
         "                       of the token, each student's workbench in a box of its own,\n"
         "                       as its unit runs it (default settings /etc/qv5/lab.conf;\n"
         "                       see qv5-lab(8))\n"
         "TIME: a number of seconds, or with s, m or h (90s, 10m, 1h).\n";
}

}  // namespace qv::web
