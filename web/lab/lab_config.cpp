// The lab server's settings file (see lab_config.h).
#include "web/lab/lab_config.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "web/server/settings.h"

namespace qv::lab {

namespace {

// The result is a view into the same text, so nothing is copied and it lives only as long as that
// text. A carriage return goes too, so files with CRLF line ends read the same.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<long> parse_count(std::string_view v, long low, long high) {
  long n = 0;
  const auto [end, e] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text has to be the number: from_chars stops at the first other character, so "12x"
  // ends early and is refused, as are a leading space or plus sign.
  if (v.empty() || e != std::errc() || end != v.data() + v.size() || n < low || n > high) return std::nullopt;
  return n;
}

std::optional<double> parse_cores(std::string_view v) {
  // A number of cores with at most two decimals: "1", "0.5", "2.25".
  const size_t dot = v.find('.');
  // Without a dot, substr takes the whole text. With one, digits are needed before it: ".5" has an
  // empty whole part and is refused.
  const std::optional<long> whole = parse_count(v.substr(0, dot), 0, 1024);
  if (!whole) return std::nullopt;
  double cores = static_cast<double>(*whole);
  if (dot != std::string_view::npos) {
    const std::string_view frac = v.substr(dot + 1);
    const std::optional<long> f = parse_count(frac, 0, 99);
    // The length is checked besides the value, since "001" is 1 and within the range but has three
    // decimals. "1." fails as well, its decimals being empty.
    if (!f || frac.size() > 2) return std::nullopt;
    // The number of digits sets the scale: "0.5" adds 5/10, while "0.05" also reads as 5 but adds
    // 5/100, and "2.25" gives 2 + 25/100.
    cores += static_cast<double>(*f) / (frac.size() == 1 ? 10.0 : 100.0);
  }
  // Refuses "0", "0.0" and "0.00", which would leave no processor time at all.
  if (cores < 0.01) return std::nullopt;
  return cores;
}

bool is_absolute_path(std::string_view p) {
  // A ".." is refused as a whole path component, in the middle or at the end; a name such as
  // /srv/a..b passes. The set to search for has its length given because it begins with a NUL,
  // where a plain literal would end.
  return !p.empty() && p[0] == '/' && p.find("/../") == std::string_view::npos &&
         p.find_first_of(std::string_view("\0\n", 2)) == std::string_view::npos &&
         (p.size() < 3 || p.substr(p.size() - 3) != "/..");
}

// One "name = value" line into the settings; false with the reason in why.
bool take(LabConfig& c, std::string_view name, std::string_view value, std::string& why) {
  const std::string v(value);
  // These helpers share one pattern: check v, and only then write the setting. The comma in their
  // returns fills why and yields false, so a refused value leaves the setting as it was.
  auto path = [&](std::string& into) {
    if (!is_absolute_path(v)) return why = std::string(name) + " takes an absolute path", false;
    into = v;
    return true;
  };
  // Zero is refused unless the setting allows it; of the sizes below, workspace_size alone does.
  auto size = [&](uint64_t& into, bool zero_ok) {
    const std::optional<uint64_t> s = parse_size(v);
    if (!s || (!zero_ok && *s == 0)) return why = "not a size such as 512M or 2G: " + v, false;
    into = *s;
    return true;
  };
  auto duration = [&](std::chrono::seconds& into) {
    const std::optional<std::chrono::seconds> d = web::parse_duration(v);
    if (!d) return why = "not a time such as 90s, 10m or 12h: " + v, false;
    into = *d;
    return true;
  };
  auto count = [&](int& into, long low, long high) {
    const std::optional<long> n = parse_count(v, low, high);
    if (!n) return why = "not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + v, false;
    // The cast loses nothing, as the largest limit passed below is 1000000.
    into = static_cast<int>(*n);
    return true;
  };
  auto word = [&](std::string& into) {
    if (!is_login_name(v)) return why = "not a plain name: " + v, false;
    into = v;
    return true;
  };
  if (name == "login") {
    if (v == "pam") c.login = LabConfig::Login::pam;
    else if (v == "file") c.login = LabConfig::Login::file;
    else return why = "login is pam or file, not " + v, false;
    return true;
  }
  if (name == "group") return word(c.group);
  if (name == "pam_service") return word(c.pam_service);
  if (name == "password_file") return path(c.password_file);
  if (name == "student_prefix") {
    // A prefix is judged as the start of a name, by adding a letter to it: an empty one becomes
    // "x" and passes, while one that starts with a dot or a dash fails.
    if (v.size() > 8 || !is_login_name(v + "x")) return why = "student_prefix is a short plain name part: " + v, false;
    c.student_prefix = v;
    return true;
  }
  if (name == "listen") {
    std::string e;
    // Read by the web server's own argument parser, so an address has the same form here as after
    // --listen; only the host and port are taken from the result.
    const std::optional<web::WebSettings> s = web::parse_arguments({"--listen", v}, e);
    if (!s) return why = e, false;
    c.host = s->host;
    c.port = s->port;
    return true;
  }
  // These three may be given more than once, each line adding to its list, where the other
  // settings keep the last value given.
  if (name == "origin" || name == "trusted_proxy" || name == "hide") {
    std::string e;
    // Parsed only to learn whether it is valid; the text itself is what gets stored.
    if (name == "origin" && !web::parse_arguments({"--origin", v}, e)) return why = e, false;
    if (name == "hide" && !is_absolute_path(v)) return why = "hide takes an absolute path", false;
    if (name == "trusted_proxy" && (v.empty() || v.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos))
      return why = "trusted_proxy takes an IP address: " + v, false;
    (name == "origin" ? c.origins : name == "hide" ? c.hidden : c.trusted_proxies).push_back(v);
    return true;
  }
  if (name == "linger") return duration(c.linger);
  if (name == "login_lifetime") return duration(c.login_lifetime);
  if (name == "idle") return duration(c.idle);
  if (name == "handshake_timeout") return duration(c.handshake);
  if (name == "failure_window") return duration(c.failure_window);
  if (name == "failures_per_account") return count(c.failures_per_account, 1, 1000);
  if (name == "failures_per_address") return count(c.failures_per_address, 1, 1000000);
  if (name == "helper_socket") return path(c.helper_socket);
  if (name == "server_user") return word(c.server_user);
  if (name == "workspaces") return path(c.workspaces);
  if (name == "workbench") return path(c.workbench);
  if (name == "memory") return size(c.limits.memory, false);
  if (name == "processes") return count(c.limits.processes, 8, 100000);
  if (name == "cores") {
    const std::optional<double> n = parse_cores(v);
    if (!n) return why = "cores takes a number such as 1 or 0.5: " + v, false;
    c.limits.cores = *n;
    return true;
  }
  if (name == "cpu_time") return duration(c.limits.cpu_time);
  if (name == "file_size") return size(c.limits.file_size, false);
  if (name == "workspace_size") return size(c.limits.workspace_size, true);
  if (name == "tmp_size") return size(c.limits.tmp_size, false);
  // An unknown name is an error, not skipped, so that a misspelt limit does not silently leave its
  // default in force.
  why = "unknown setting " + std::string(name);
  return false;
}

}  // namespace

std::optional<uint64_t> parse_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t scale = 1;
  // Only these capitals count. Any other last character stays in the text, where a digit is part
  // of the number and a letter such as "m" makes the parse fail.
  switch (text.back()) {
    case 'K': scale = 1ull << 10; break;
    case 'M': scale = 1ull << 20; break;
    case 'G': scale = 1ull << 30; break;
    case 'T': scale = 1ull << 40; break;
    default: break;
  }
  // A suffix alone, such as "G", leaves the text empty, which is refused below.
  if (scale != 1) text.remove_suffix(1);
  uint64_t n = 0;
  const auto [end, e] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The limit is divided by the scale instead of multiplying first, so n * scale cannot overflow:
  // "1024T" is exactly 2^50 and passes, "1025T" does not.
  if (text.empty() || e != std::errc() || end != text.data() + text.size() || n > (1ull << 50) / scale) return std::nullopt;
  return n * scale;
}

bool is_login_name(std::string_view name) {
  // A name becomes part of paths, so with no leading dot it cannot be "." or "..", and no slash is
  // allowed below. A leading dash could be read as an option by a command.
  if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-') return false;
  // The ranges are spelled out because isalnum depends on the locale and takes no negative char.
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<LabConfig> parse_lab_config(std::string_view text, std::string& error) {
  // Starts from the defaults, so the file need only name what differs from them.
  LabConfig c;
  // The first hide line empties the default list and the later ones add to it: two hide lines
  // leave exactly those two paths.
  bool hidden_given = false;
  int number = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline leaves nl at npos; the text then becomes empty and the loop
    // ends after this line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so the number in an error is the line's
    // number in the file.
    ++number;
    // A comment starts at any #, also within a value, so no value can contain one.
    const size_t hash = line.find('#');
    line = trimmed(line.substr(0, hash));
    if (line.empty()) continue;
    // Split at the first equals sign; later ones belong to the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = "line " + std::to_string(number) + ": not a setting (name = value)";
      return std::nullopt;
    }
    const std::string_view name = trimmed(line.substr(0, eq));
    // A file that names what to hide says all of it.
    if (name == "hide" && !hidden_given) c.hidden.clear(), hidden_given = true;
    std::string why;
    if (!take(c, name, trimmed(line.substr(eq + 1)), why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
  }
  return c;
}

std::optional<LabConfig> read_lab_config(const std::string& path, std::string& error) {
  // A file that cannot be opened is an error of its own; otherwise it would read as an empty text,
  // which is a valid configuration of defaults.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  std::optional<LabConfig> c = parse_lab_config(s.str(), error);
  if (!c) error = path + ", " + error;
  return c;
}

}  // namespace qv::lab
