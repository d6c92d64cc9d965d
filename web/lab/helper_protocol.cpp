// The helper's messages (see helper_protocol.h).
#include "web/lab/helper_protocol.h"

#include <string.h>

#include "web/lab/lab_config.h"
#include "web/server/session.h"

namespace qv::lab {

namespace {

// Highest byte first, whatever the machine's own order: 123456 is 0x0001e240 and goes out as 00 01
// e2 40.
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// Reads four bytes without looking at the length, so each caller checks the message's size first.
uint32_t get32(std::string_view in) {
  uint32_t v = 0;
  // Through uint8_t, because a plain char may be signed: e2 would widen to ffffffe2 and overwrite
  // the bytes already read.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(in[i]);
  return v;
}

}  // namespace

// One letter, the name, a NUL and the password to the end of the message, as in C anna NUL pw.
// Nothing is checked here; the reading side does that.
std::string encode_request(Ask ask, std::string_view name, std::string_view password) {
  std::string m(1, static_cast<char>(ask));
  m.append(name);
  m += '\0';
  m.append(password);
  return m;
}

std::optional<HelperRequest> parse_request(std::string_view message) {
  // The shortest request has four bytes: the letter, a name of one, the NUL and a password of one.
  if (message.size() < 4 || message.size() > kMostHelperMessage) return std::nullopt;
  if (message[0] != static_cast<char>(Ask::check) && message[0] != static_cast<char>(Ask::start)) return std::nullopt;
  message.remove_prefix(1);
  const size_t nul = message.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  const std::string_view name = message.substr(0, nul), password = message.substr(nul + 1);
  // The name is cut at the first NUL, so any NUL after it belongs to the password and refuses the
  // message.
  if (!is_login_name(name) || password.empty() || password.size() > kMostPassword ||
      password.find('\0') != std::string_view::npos)
    return std::nullopt;
  HelperRequest r;
  // The view was moved on by one byte, so the letter stands just before its start; it was checked
  // to be one of the two above, which makes the cast valid.
  r.ask = static_cast<Ask>(message.data()[-1]);
  r.name = std::string(name);
  r.password = std::string(password);
  return r;
}

std::string encode_answer(bool yes, pid_t leader) {
  std::string m(1, yes ? 'Y' : 'N');
  // A yes without a leader stays one byte long and one with a leader has five; parse_answer tells
  // them apart by that length.
  if (yes && leader > 0) put32(m, static_cast<uint32_t>(leader));
  return m;
}

std::string encode_start_failed() { return "F"; }

std::optional<HelperAnswer> parse_answer(std::string_view message) {
  if (message == "N") return HelperAnswer{false, 0, false};
  if (message == "F") return HelperAnswer{false, 0, true};
  if (message == "Y") return HelperAnswer{true, 0, false};
  if (message.size() == 5 && message[0] == 'Y') {
    const uint32_t pid = get32(message.substr(1));
    // Zero is no process, and the upper bound keeps the number positive once it is a pid_t, so it
    // cannot turn into a group or a "-1" when signalled.
    if (pid == 0 || pid > 0x3fffffff) return std::nullopt;
    return HelperAnswer{true, static_cast<pid_t>(pid), false};
  }
  return std::nullopt;
}

std::string encode_signal(pid_t target, int sig) {
  std::string m(1, 'G');
  // A negative target, a process group, travels as its two's complement: -4242 goes out as ff ff
  // ef 6e and parse_signal's cast to int32_t brings it back.
  put32(m, static_cast<uint32_t>(target));
  m += static_cast<char>(sig);
  return m;
}

std::optional<SignalRequest> parse_signal(std::string_view message) {
  if (message.size() != 6 || message[0] != 'G') return std::nullopt;
  const auto target = static_cast<int32_t>(get32(message.substr(1)));
  const int sig = static_cast<uint8_t>(message[5]);
  // To kill, 0 means the caller's own process group and -1 every process it may signal, so neither
  // may pass. Signal 0 would send nothing, and 64 is the highest number let through.
  if (target == 0 || target == -1 || sig == 0 || sig >= 65) return std::nullopt;
  return SignalRequest{target, sig};
}

std::string encode_end(int status) {
  std::string m(1, 'E');
  put32(m, static_cast<uint32_t>(status));
  return m;
}

std::optional<int> parse_end(std::string_view message) {
  if (message.size() != 5 || message[0] != 'E') return std::nullopt;
  return static_cast<int>(get32(message.substr(1)));
}

namespace {

// Shared by "P" and "Q", which differ only in their letter. The encoders take any name, so this
// check is what keeps paths out.
std::optional<std::string> picture_of(std::string_view message, char kind) {
  if (message.size() < 2 || message[0] != kind) return std::nullopt;
  const std::string_view name = message.substr(1);
  if (!web::is_picture_name(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string encode_picture_saved(std::string_view name) { return "P" + std::string(name); }
std::string encode_picture_asked(std::string_view name) { return "Q" + std::string(name); }
std::string encode_picture_answer() { return "D"; }
std::optional<std::string> parse_picture_saved(std::string_view message) { return picture_of(message, 'P'); }
std::optional<std::string> parse_picture_asked(std::string_view message) { return picture_of(message, 'Q'); }
bool is_picture_answer(std::string_view message) { return message == "D"; }

void wipe(std::string& secret) {
  // explicit_bzero, since a compiler may drop a plain memset on memory that is not read again. It
  // comes before clear, which sets the size to 0 and would leave nothing to overwrite.
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace qv::lab
