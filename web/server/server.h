// qv5-web's server: the page's files and one workbench session per user over
// a WebSocket, all on one event loop; children reaped as SIGCHLD arrives.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "web/server/access.h"
#include "web/server/session.h"
#include "web/server/settings.h"
#include "web/server/spawner.h"

namespace qv::web {

// Who a request comes from, or none: it gets nothing. The server's own
// user's gate is its token in the path; a lab's is a login.
class Gate {
 public:
  virtual ~Gate() = default;
  virtual std::optional<std::string> who(const SplitTarget& target) const = 0;
};

// The one user who holds the secret token.
class TokenGate : public Gate {
 public:
  TokenGate(std::string token, std::string user) : token_(std::move(token)), user_(std::move(user)) {}
  std::optional<std::string> who(const SplitTarget& target) const override {
    if (!same_secret(target.token, token_)) return std::nullopt;
    return user_;
  }

 private:
  std::string token_;
  std::string user_;
};

// Limits of what a client may send.
struct WireLimits {
  static constexpr size_t kMostHeader = 8192;    // an HTTP request's head
  static constexpr size_t kMostMessage = 65536;  // one WebSocket message from the page
  static constexpr int kMostConnections = 64;     // requests and WebSockets at once
};

class Server {
 public:
  Server(boost::asio::io_context& io, const WebSettings& settings, const Gate& gate, Spawner& spawner,
         std::string page_dir, std::function<void(const std::string&)> log);
  // Listens; false with the reason in why. port() says where.
  bool listen(std::string& why);
  int port() const { return port_; }
  // Hangs every session up (saving unsaved edits aside) and stops once all
  // have ended, or after their grace time.
  void shut_down();

  // For the connections.
  const WebSettings& settings() const { return settings_; }
  const std::vector<std::string>& origins() const { return origins_; }
  const Gate& gate() const { return gate_; }
  const std::string& page_dir() const { return page_dir_; }
  void log(const std::string& line) const { log_(line); }
  // The user's session: the running one, or a new one started at that size;
  // null with the reason in why.
  std::shared_ptr<Session> session_for(const std::string& who, const WinSize& size, std::string& why);
  // The user's running session, or null.
  std::shared_ptr<Session> running(const std::string& who) const;
  // A connection begins (+1) or ends (-1).
  void connections(int change) { connections_ += change; }

 private:
  void accept();
  void reap();
  void ended(Session& s);

  boost::asio::io_context& io_;
  WebSettings settings_;
  std::vector<std::string> origins_;
  const Gate& gate_;
  Spawner& spawner_;
  std::string page_dir_;
  std::function<void(const std::string&)> log_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  int connections_ = 0;
  boost::asio::signal_set children_;
  int port_ = 0;
  bool shutting_down_ = false;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

// The content type of a page file by its name.
std::string content_type(const std::string& name);
// A page file's name is one plain name (letters, digits, ".", "-", "_", not
// starting with "."): no path reaches outside the page's folder.
bool is_page_file_name(const std::string& name);
// The terminal size from a WebSocket target's query (cols, rows, w, h),
// each kept within what a terminal may be; 80 x 25 where it is missing.
WinSize size_from_query(const std::string& query);

}  // namespace qv::web
