// qv5-web's server: the page's files and one workbench session per user over
// a WebSocket, all on one event loop; children reaped as SIGCHLD arrives.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/server/access.h"
#include "web/server/session.h"
#include "web/server/settings.h"
#include "web/server/spawner.h"

namespace qv::web {

// What a gate sees of a request.
struct Request {
  std::string method;         // "GET", "POST", ...
  std::string target;         // as sent
  std::string cookie;         // the headers of these names, as sent
  std::string origin;
  std::string forwarded_for;  // X-Forwarded-For
  std::string content_type;
  std::string peer;           // the address the connection comes from
  std::string body;           // at most WireLimits::kMostBody bytes
  bool upgrade = false;       // a WebSocket opening
};

// Whom a request is from and what it asks of the page: the path after the
// page's own place ("" for the page itself) and the query.
struct Admitted {
  std::string who;
  std::string rest;
  std::string query;
};

// An answer that a gate gives itself; the server adds its usual headers.
struct Reply {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // such as Set-Cookie
};

// Who a request comes from, or none: it gets nothing. The server's own
// user's gate is its token in the path; a lab's is a login.
class Gate {
 public:
  virtual ~Gate() = default;
  virtual std::optional<Admitted> admit(const Request& request) const = 0;
  // A request the gate answers itself (a login page, a login, a logout):
  // true when it takes it; it then calls `answer` once, at once or later.
  virtual bool answers(const Request& request, const std::function<void(Reply)>& answer) {
    (void)request;
    (void)answer;
    return false;
  }
};

// The one user who holds the secret token.
class TokenGate : public Gate {
 public:
  TokenGate(std::string token, std::string user) : token_(std::move(token)), user_(std::move(user)) {}
  std::optional<Admitted> admit(const Request& request) const override {
    const std::optional<SplitTarget> target = split_target(request.target);
    if (!target || !same_secret(target->token, token_)) return std::nullopt;
    return Admitted{user_, target->rest, target->query};
  }

 private:
  std::string token_;
  std::string user_;
};

// Limits of what a client may send.
struct WireLimits {
  static constexpr size_t kMostHeader = 8192;    // an HTTP request's head
  static constexpr size_t kMostMessage = 65536;  // one WebSocket message from the page
  static constexpr size_t kMostBody = 4096;      // a request's body (a login form)
  static constexpr int kMostConnections = 64;     // requests and WebSockets at once
  static constexpr size_t kMostWebSocketsPerLogin = 4;  // of one user (tabs, reconnects, taken ones)
  static constexpr int kMostPicturesPerLogin = 2;  // sent to one user at once, each whole in memory
};

// A connection the server may close to make room for others.
class Droppable {
 public:
  virtual ~Droppable() = default;
  virtual void drop() = 0;
};

// Connections that may be closed to make room, oldest first. Each one takes
// itself out when it ends or is dropped.
class DropList {
 public:
  using Place = std::list<Droppable*>::iterator;
  Place add(Droppable* d) { return all_.insert(all_.end(), d); }
  void remove(Place p) { all_.erase(p); }
  size_t size() const { return all_.size(); }
  // Closes the oldest; false when there is none.
  bool drop_oldest() {
    if (all_.empty()) return false;
    all_.front()->drop();
    return true;
  }

 private:
  std::list<Droppable*> all_;
};

class Server {
 public:
  Server(boost::asio::io_context& io, const WebSettings& settings, Gate& gate, Spawner& spawner,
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
  Gate& gate() const { return gate_; }
  const std::string& page_dir() const { return page_dir_; }
  void log(const std::string& line) const { log_(line); }
  // The user's session: the running one, or a new one started at that size;
  // null with the reason in why.
  std::shared_ptr<Session> session_for(const std::string& who, const WinSize& size, std::string& why);
  // The user's running session, or null.
  std::shared_ptr<Session> running(const std::string& who) const;
  // A connection begins (+1) or ends (-1).
  void connections(int change) { connections_ += change; }
  // Connections still reading a request (or waiting for the next one on a
  // kept-alive connection): when every place is taken, the oldest of them
  // is closed for a newcomer, so that clients that hold connections open
  // without finishing a request cannot keep everyone else out.
  DropList& reading_requests() { return reading_requests_; }
  // The WebSockets of one user: past kMostWebSocketsPerLogin, the oldest
  // is closed for the newest.
  DropList& websockets_of(const std::string& who) { return websockets_[who]; }
  void websocket_ended(const std::string& who, DropList::Place place);
  // The pictures being sent to the user now, after adding `change` (+1 as
  // one is asked for, -1 once it is sent or its connection has gone).
  int pictures_for(const std::string& who, int change);

 private:
  void accept();
  void reap();
  void ended(Session& s);

  boost::asio::io_context& io_;
  WebSettings settings_;
  std::vector<std::string> origins_;
  Gate& gate_;
  Spawner& spawner_;
  std::string page_dir_;
  std::function<void(const std::string&)> log_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  int connections_ = 0;
  DropList reading_requests_;
  std::map<std::string, DropList> websockets_;
  std::map<std::string, int> pictures_;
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
