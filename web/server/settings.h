// qv5-web's settings from its command line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::web {

struct WebSettings {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port (the URL printed says which)
  // Where a WebSocket may come from; empty: the server's own address.
  std::vector<std::string> origins;
  // How long a session whose browser went away waits for it to come back.
  std::chrono::seconds linger{std::chrono::minutes(10)};
  // A connection whose browser answers nothing for this long (not even the
  // pings sent meanwhile) is dropped; its session lingers.
  std::chrono::seconds idle{60};
  // The time a client has to send its request, or to finish a WebSocket opening.
  std::chrono::seconds handshake{10};
};

// The settings from the arguments after the program's name; none with one
// line in `error` for anything it does not understand.
std::optional<WebSettings> parse_arguments(const std::vector<std::string>& args, std::string& error);

// "10m", "90s", "2h" or a plain number of seconds; none for anything else,
// zero or more than a day.
std::optional<std::chrono::seconds> parse_duration(const std::string& text);

// The usage text.
std::string usage();

}  // namespace qv::web
