// What the network side and the privileged helper say to each other over the
// helper's socket (SOCK_SEQPACKET, one message a datagram). The network side
// asks, once a connection: check a name and password ("C"), or check them
// and start that student's workbench on the pseudo-terminal whose master
// comes with the message ("S"). The helper answers no ("N") or yes ("Y",
// after a start with the session leader's process id). A started session's
// connection then carries signals for its processes one way ("G") and the
// session leader's end the other ("E"), with the pictures the workbench
// saves (below); and its close ends the session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::lab {

constexpr size_t kMostPassword = 1024;
// The longest message either side sends.
constexpr size_t kMostHelperMessage = 2048;

enum class Ask : char { check = 'C', start = 'S' };

struct HelperRequest {
  Ask ask = Ask::check;
  std::string name;
  std::string password;
};

std::string encode_request(Ask ask, std::string_view name, std::string_view password);
// None for anything but a request with a login name and a password of 1 to
// kMostPassword bytes without NUL.
std::optional<HelperRequest> parse_request(std::string_view message);

// The answer: yes (with the session leader's id after a start) or no; or,
// for a start whose password was right, that the workbench could not be
// started (the student is told so, not that the password was wrong).
std::string encode_answer(bool yes, pid_t leader = 0);
std::string encode_start_failed();
struct HelperAnswer {
  bool yes = false;
  pid_t leader = 0;
  bool start_failed = false;
};
std::optional<HelperAnswer> parse_answer(std::string_view message);

// A signal for a started session: kill(target, sig) as the session would.
std::string encode_signal(pid_t target, int sig);
struct SignalRequest {
  pid_t target = 0;
  int sig = 0;
};
std::optional<SignalRequest> parse_signal(std::string_view message);

// The session leader's end: its waitpid status.
std::string encode_end(int status);
std::optional<int> parse_end(std::string_view message);

// Pictures the workbench saves in the work directory, which the network
// side may not read: the helper says each one's name ("P"); asked for one
// ("Q"), it answers "D" with the open file (or without, when there is none
// the student could read).
std::string encode_picture_saved(std::string_view name);
std::string encode_picture_asked(std::string_view name);
std::string encode_picture_answer();
// The name of a "P" or a "Q" message, when it is a picture's name.
std::optional<std::string> parse_picture_saved(std::string_view message);
std::optional<std::string> parse_picture_asked(std::string_view message);
bool is_picture_answer(std::string_view message);
// The most a picture may weigh to be passed on.
constexpr long kMostPicture = 16l << 20;

// Overwrites a secret in place before its memory is given back.
void wipe(std::string& secret);

}  // namespace qv::lab
