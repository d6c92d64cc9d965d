// qv5-web's server (see server.h).
#include "web/server/server.h"

#include <signal.h>
#include <sys/wait.h>

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <deque>
#include <fstream>
#include <sstream>

namespace qv::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// What the page sends: the first byte of each binary message says what.
constexpr char kInput = 0;   // then the key bytes
constexpr char kResize = 1;  // then cols, rows, width and height in pixels, 16 bits each, high byte first

// The bounds are applied while the value is still a long: 70000 becomes high, where a plain cast
// would wrap it to 4464. Both bounds must fit 16 bits.
uint16_t clamp_to(long v, long low, long high) {
  return static_cast<uint16_t>(v < low ? low : (v > high ? high : v));
}

// The fallback serves a missing name, text that does not begin with a number and a number too big
// for a long. One that is merely out of range is clamped: cols=0 gives 1, not 80. Reading stops at
// the first character that is no digit, so "80x" is 80.
uint16_t number_in(const std::string& query, const char* name, uint16_t fallback, long low, long high) {
  const std::optional<std::string> v = query_value(query, name);
  long n = 0;
  if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ec != std::errc()) return fallback;
  return clamp_to(n, low, high);
}

// What a client sent, fit for a log line: no control characters.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// None when the file cannot be opened; an empty file gives an empty string, which is still sent as
// a page file.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A connection counted while it lives, an HTTP request's or a WebSocket's.
class Slot {
 public:
  explicit Slot(Server& server) : server_(server) { server_.connections(+1); }
  ~Slot() { server_.connections(-1); }
  // A copy would be subtracted when it ends without having been added, and the count would drift
  // below the truth.
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  Server& server_;
};

// ---- One browser tab's WebSocket ----

class WsViewer : public Viewer, public Droppable, public std::enable_shared_from_this<WsViewer> {
 public:
  WsViewer(websocket::stream<beast::tcp_stream> ws, Server& server, std::string who)
      : slot_(server), ws_(std::move(ws)), server_(server), who_(std::move(who)) {
    // One user's oldest make room for the newest: the user's own reconnects
    // are never kept out, and one login cannot fill the server.
    while (server_.websockets_of(who_).size() >= WireLimits::kMostWebSocketsPerLogin &&
           server_.websockets_of(who_).drop_oldest()) {
    }
    // Added after the loop, so the newcomer is not dropped for itself. The loop asks for the list
    // anew each round because websocket_ended, which a drop calls, erases a list that becomes
    // empty.
    place_ = server_.websockets_of(who_).add(this);
  }
  // The list holds a bare pointer, so the place must be given up before the object is gone.
  ~WsViewer() override { leave_list(); }

  // Made room for a newer WebSocket of the same user.
  void drop() override {
    // Leaving the list comes first, as drop_oldest relies on it: otherwise the loop in the
    // constructor would meet the same viewer again. Closing the socket makes the pending read
    // fail, and its handler detaches this viewer from the session through gone().
    leave_list();
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void start(http::request<http::string_body> req, WinSize size) {
    size_ = size;
    // The last value turns on keep-alive pings, so a quiet tab that still answers is kept and one
    // that has vanished ends after the idle time.
    ws_.set_option(websocket::stream_base::timeout{server_.settings().handshake, server_.settings().idle, true});
    ws_.read_message_max(WireLimits::kMostMessage);
    ws_.auto_fragment(false);
    ws_.binary(true);
    // The pointer held by each handler keeps the viewer alive while an operation is pending, so
    // start must be called on an object already owned by a shared_ptr, not from the constructor.
    std::shared_ptr<WsViewer> self = shared_from_this();
    ws_.async_accept(req, [self](const beast::error_code& e) {
      if (!e) self->opened();
    });
  }

  void output(std::string_view bytes) override {
    if (closing_ || bytes.empty()) return;
    // Bytes join the last waiting message, so many small outputs become one. A text message is
    // left alone, and so is the one being written, because append could move the bytes that
    // async_write is reading. With writing_ set, a queue of one holds just that message; in a
    // queue of two the last is still free.
    if (!queue_.empty() && !queue_.back().text && !(writing_ && queue_.size() == 1)) queue_.back().bytes.append(bytes);
    else queue_.push_back({std::string(bytes), false});
    // Counts every byte not yet written, those of the message in flight included; the write
    // handler takes them off.
    backlog_ += bytes.size();
    write_next();
  }

  // A notice is a text message, which sets it apart from the binary terminal output. It takes its
  // turn in the same queue, so the page gets it after the output that came before it.
  void notice(const std::string& line) override {
    if (closing_) return;
    queue_.push_back({line, true});
    backlog_ += line.size();
    write_next();
  }

  size_t backlog() const override { return backlog_; }

  // Does not cut off what is queued: write_next begins the closing handshake once the queue is
  // empty, so a notice given just before still reaches the page.
  void close() override {
    close_after_ = true;
    write_next();
  }

 private:
  struct Message {
    std::string bytes;
    bool text;
  };

  void opened() {
    std::string why;
    // Asked for only once the WebSocket is open, so that a failure can be told to the page in a
    // notice.
    session_ = server_.session_for(who_, size_, why);
    if (!session_) {
      server_.log("no workbench for " + who_ + ": " + why);
      notice("ended " + why);
      close();
      return;
    }
    session_->attach(shared_from_this(), size_);
    read_next();
  }

  void read_next() {
    std::shared_ptr<WsViewer> self = shared_from_this();
    ws_.async_read(in_, [self](const beast::error_code& e, size_t) {
      if (e) {
        self->gone();
        return;
      }
      self->take(beast::buffers_to_string(self->in_.data()));
      // The buffer must be emptied before the next read, which would otherwise add its message
      // behind the old bytes. The next read starts only here, so one runs at a time.
      self->in_.consume(self->in_.size());
      self->read_next();
    });
  }

  // Text messages, empty ones, unknown first bytes and a resize of any other length than 9 (the
  // type and four 16-bit numbers) are passed over without closing the connection.
  void take(const std::string& m) {
    if (!session_ || !ws_.got_binary() || m.empty()) return;
    if (m[0] == kInput) {
      session_->input(std::string_view(m).substr(1));
    } else if (m[0] == kResize && m.size() == 9) {
      // The casts to unsigned keep a byte of 0x80 or more from becoming negative. With m[1] = 1
      // and m[2] = 44, at(1) is 1 * 256 + 44 = 300 columns.
      auto at = [&m](size_t i) {
        return static_cast<long>(static_cast<uint8_t>(m[i]) << 8 | static_cast<uint8_t>(m[i + 1]));
      };
      // Columns and rows are at least 1, while a pixel size may be 0, the value size_from_query
      // also gives when the page names none.
      WinSize s{clamp_to(at(1), 1, 1000), clamp_to(at(3), 1, 1000), clamp_to(at(5), 0, 32767),
                clamp_to(at(7), 0, 32767)};
      session_->resize(s);
    }
  }

  // Writes start only here, and writing_ keeps them to one at a time, as Beast requires of a
  // stream. The handler calls back in until the queue is empty; then a close that was asked for
  // begins, and closing_ lets it begin once.
  void write_next() {
    if (writing_) return;
    if (queue_.empty()) {
      if (close_after_ && !closing_) {
        closing_ = true;
        std::shared_ptr<WsViewer> self = shared_from_this();
        ws_.async_close(websocket::close_code::normal, [self](const beast::error_code&) { self->gone(); });
      }
      return;
    }
    writing_ = true;
    ws_.text(queue_.front().text);
    std::shared_ptr<WsViewer> self = shared_from_this();
    // The buffer only points at the message's bytes, so the message stays at the front until the
    // handler removes it. Adding to the end of a deque leaves the references to its other elements
    // valid.
    ws_.async_write(net::buffer(queue_.front().bytes), [self](const beast::error_code& e, size_t) {
      self->writing_ = false;
      self->backlog_ -= self->queue_.front().bytes.size();
      self->queue_.pop_front();
      if (e) {
        self->queue_.clear();
        self->backlog_ = 0;
        self->gone();
        return;
      }
      // The session hears of it when less than a quarter of its own bound is left unsent, which
      // leaves a wide gap below the full mark. While the backlog stays that low, this is called
      // after each write.
      if (self->session_ && self->backlog_ < Session::kMostBacklog / 4) self->session_->drained();
      self->write_next();
    });
  }

  // A failed read, a failed write and the end of a close all lead here, so this can run more than
  // once for one viewer and detach is then called again.
  void gone() {
    closing_ = true;
    if (session_) session_->detach(this);
  }

  // Clearing place_ makes a second call do nothing, as when the destructor follows a drop; a list
  // iterator must not be erased twice.
  void leave_list() {
    if (place_) server_.websocket_ended(who_, *place_);
    place_.reset();
  }

  // Declared first and so destroyed last: the connection is counted until its socket is gone.
  Slot slot_;
  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  std::string who_;
  WinSize size_;
  std::shared_ptr<Session> session_;
  beast::flat_buffer in_;
  std::deque<Message> queue_;
  size_t backlog_ = 0;
  // close_after_ asks for a close when the queue is empty; closing_ says that it has begun or that
  // the connection is lost, and from then on output and notice discard what they are given.
  bool writing_ = false, close_after_ = false, closing_ = false;
  std::optional<DropList::Place> place_;
};

// ---- One HTTP connection: page files, pictures, the WebSocket's opening ----

class Connection : public Droppable, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server& server) : slot_(server), stream_(std::move(socket)), server_(server) {}
  // Gives back what a connection that ended midway still holds: its place among the reading ones
  // and its count of a picture.
  ~Connection() override {
    stop_reading();
    picture_sent();
  }

  // One round of a kept-alive connection; send comes back here once a reply is written, which is
  // when the picture's count is returned. The parser is made anew since one parser reads one
  // message, but buffer_ is kept, as it may already hold the start of the next request.
  void read_request() {
    picture_sent();
    parser_.emplace();
    parser_->header_limit(WireLimits::kMostHeader);
    parser_->body_limit(WireLimits::kMostBody);
    // The same time covers the wait for a next request on a kept-alive connection, so an idle one
    // is closed too.
    stream_.expires_after(server_.settings().handshake);
    reading_ = server_.reading_requests().add(this);
    std::shared_ptr<Connection> self = shared_from_this();
    // On an error nothing more is started: the handler's pointer was the last one, and the
    // connection closes as it goes.
    http::async_read(stream_, buffer_, *parser_, [self](const beast::error_code& e, size_t) {
      self->stop_reading();
      if (!e) self->answer(self->parser_->release());
    });
  }

  // Made room for a newcomer while still reading its request.
  void drop() override {
    // Out of the list before the close, as drop_oldest expects. The pending read then fails, and
    // its handler finds reading_ already empty.
    stop_reading();
    stream_.close();
  }

 private:
  void stop_reading() {
    if (reading_) server_.reading_requests().remove(*reading_);
    reading_.reset();
  }

  // Resetting picture_for_ makes sure that one picture is taken off the count once, whether the
  // next request or the destructor comes first.
  void picture_sent() {
    if (picture_for_) server_.pictures_for(*picture_for_, -1);
    picture_for_.reset();
  }

  // What the gate sees of the request.
  Request seen(const http::request<http::string_body>& req) {
    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.cookie = std::string(req[http::field::cookie]);
    r.origin = std::string(req[http::field::origin]);
    r.forwarded_for = std::string(req["X-Forwarded-For"]);
    r.content_type = std::string(req[http::field::content_type]);
    r.body = req.body();
    r.upgrade = websocket::is_upgrade(req);
    beast::error_code e;
    // A client that has already gone has no address to ask for; peer then stays empty instead of
    // an exception being thrown.
    const tcp::endpoint peer = stream_.socket().remote_endpoint(e);
    if (!e) r.peer = peer.address().to_string();
    return r;
  }

  void answer(http::request<http::string_body> req) {
    // Must come before the move into held, which leaves req without its contents.
    const Request request = seen(req);
    auto held = std::make_shared<http::request<http::string_body>>(std::move(req));
    std::shared_ptr<Connection> self = shared_from_this();
    // The gate goes first because a login page is for those whom admit would refuse. It may reply
    // later, so the handler keeps both the connection and the request alive.
    if (server_.gate().answers(request, [self, held](Reply r) { self->send_reply(*held, std::move(r)); })) return;
    const std::optional<Admitted> admitted = server_.gate().admit(request);
    if (!admitted) {
      // The same status as for a missing file, so the reply does not say that the token or login
      // was at fault.
      refuse(*held, http::status::not_found, "nothing here\n");
      return;
    }
    if (request.upgrade) {
      open_websocket(std::move(*held), *admitted);
      return;
    }
    if (held->method() != http::verb::get && held->method() != http::verb::head) {
      refuse(*held, http::status::method_not_allowed, "only GET\n");
      return;
    }
    const std::string rest = admitted->rest.empty() ? "index.html" : admitted->rest;
    constexpr std::string_view kPictures = "pictures/";
    // Looked at before the page files, whose names may not hold a slash: "pictures/a.png" asks the
    // session for "a.png" and does not touch the page folder.
    if (rest.compare(0, kPictures.size(), kPictures) == 0) {
      send_picture(*held, admitted->who, rest.substr(kPictures.size()));
      return;
    }
    std::optional<std::string> body;
    // Only a plain name is joined to the folder; "../etc/passwd" has slashes and starts with a
    // dot, so it is answered as no such file without a read.
    if (is_page_file_name(rest)) body = read_file(server_.page_dir() + "/" + rest);
    if (!body) {
      refuse(*held, http::status::not_found, "no such file\n");
      return;
    }
    send(*held, http::status::ok, content_type(rest), std::move(*body), "");
  }

  void open_websocket(http::request<http::string_body> req, const Admitted& admitted) {
    const std::string origin(req[http::field::origin]);
    if (admitted.rest != "session") {
      server_.log("refused a WebSocket to no session");
      refuse(req, http::status::forbidden, "no such place\n");
      return;
    }
    // Browsers let a page of any site open a WebSocket to any host, but send that page's origin
    // along; this test keeps other sites' pages from a user's session.
    if (!origin_allowed(origin, server_.origins())) {
      // The text comes from the client, so it is cut to 200 bytes and stripped of control
      // characters, which could otherwise break the log into false lines.
      server_.log("refused a WebSocket from origin '" + printable(origin.substr(0, 200)) + "'");
      refuse(req, http::status::forbidden, "not from this page\n");
      return;
    }
    // The WebSocket stream keeps its own timeouts, and the timer of the stream beneath it has to
    // be off or it would cut the session short.
    stream_.expires_never();
    // The socket leaves this connection, which must not use stream_ afterwards. The viewer takes a
    // slot of its own, so for a moment both are counted.
    websocket::stream<beast::tcp_stream> ws(std::move(stream_));
    std::make_shared<WsViewer>(std::move(ws), server_, admitted.who)->start(std::move(req), size_from_query(admitted.query));
  }

  void send_picture(const http::request<http::string_body>& req, const std::string& who, const std::string& name) {
    // Only a running session is asked: a request for a picture does not start a workbench.
    std::shared_ptr<Session> s = server_.running(who);
    if (!s) {
      refuse(req, http::status::not_found, "no such picture\n");
      return;
    }
    // A picture is sent from memory (a lab's up to 16 MB): a client that asks for one
    // again and again and reads none would otherwise hold that much each time.
    if (server_.pictures_for(who, +1) > WireLimits::kMostPicturesPerLogin) {
      // The count is raised before it is compared: a third picture at once makes 3, above the
      // bound of 2, and is taken off again here. picture_for_ is not yet set, so picture_sent will
      // not take it off a second time.
      server_.pictures_for(who, -1);
      refuse(req, http::status::too_many_requests, "one picture at a time\n");
      return;
    }
    // From here on the count belongs to this connection, and picture_sent returns it.
    picture_for_ = who;
    auto held = std::make_shared<http::request<http::string_body>>(req);
    std::shared_ptr<Connection> self = shared_from_this();
    s->picture(name, [self, held, name](std::optional<std::string> body) {
      if (!body) return self->refuse(*held, http::status::not_found, "no such picture\n");
      self->send(*held, http::status::ok, "image/png", std::move(*body), "attachment; filename=\"" + name + "\"");
    });
  }

  void refuse(const http::request<http::string_body>& req, http::status status, std::string text) {
    send(req, status, "text/plain; charset=utf-8", std::move(text), "");
  }

  void send_reply(const http::request<http::string_body>& req, Reply r) {
    send(req, static_cast<http::status>(r.status), r.type, std::move(r.body), "", r.headers);
  }

  void send(const http::request<http::string_body>& req, http::status status, const std::string& type,
            std::string body, const std::string& disposition,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "qv5-web");
    res->set(http::field::content_type, type);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Referrer-Policy", "no-referrer");
    res->set("X-Frame-Options", "DENY");
    // The page's own files and its own server only; the sixel decoder is WebAssembly.
    res->set("Content-Security-Policy",
             "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
             "img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'");
    // insert adds a header beside others of its name where set would replace them, so a gate can
    // send two Set-Cookie headers.
    for (const auto& [name, value] : extra) res->insert(name, value);
    if (!disposition.empty()) res->set(http::field::content_disposition, disposition);
    const bool head = req.method() == http::verb::head;
    res->body() = std::move(body);
    res->prepare_payload();
    // Cleared only after prepare_payload has set Content-Length from the full body, so a HEAD
    // reply gives the length that a GET would have.
    if (head) res->body().clear();
    // A reply other than 200 ends the connection even if the client asked to keep it, and so do a
    // gate's replies with another status.
    res->keep_alive(req.keep_alive() && status == http::status::ok);
    std::shared_ptr<Connection> self = shared_from_this();
    // async_write only refers to the response, so the handler holds res until the write is done.
    http::async_write(stream_, *res, [self, res](const beast::error_code& e, size_t) {
      if (e || !res->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read_request();
    });
  }

  Slot slot_;
  beast::tcp_stream stream_;
  Server& server_;
  std::optional<DropList::Place> reading_;
  std::optional<std::string> picture_for_;  // whose picture this connection sends
  beast::flat_buffer buffer_{WireLimits::kMostHeader};
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// Goes by what follows the last dot, so "a.min.js" is a script. Case counts: "A.PNG" falls through
// to the general type. The type must be right, since send also tells browsers not to guess it.
std::string content_type(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

bool is_page_file_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

WinSize size_from_query(const std::string& query) {
  WinSize s;
  s.cols = number_in(query, "cols", 80, 1, 1000);
  s.rows = number_in(query, "rows", 25, 1, 1000);
  s.px_w = number_in(query, "w", 0, 0, 32767);
  s.px_h = number_in(query, "h", 0, 0, 32767);
  return s;
}

// The settings are copied, but io, gate and spawner are held by reference and must outlive the
// server. children_ catches SIGCHLD from here on, before any session can start a child.
Server::Server(net::io_context& io, const WebSettings& settings, Gate& gate, Spawner& spawner,
               std::string page_dir, std::function<void(const std::string&)> log)
    : io_(io),
      settings_(settings),
      gate_(gate),
      spawner_(spawner),
      page_dir_(std::move(page_dir)),
      log_(std::move(log)),
      acceptor_(io),
      accept_pause_(io),
      children_(io, SIGCHLD) {}

bool Server::listen(std::string& why) {
  beast::error_code e;
  net::ip::address address = net::ip::make_address(settings_.host, e);
  if (e) {
    // A name such as localhost, looked up once at the start.
    tcp::resolver resolver(io_);
    const auto found = resolver.resolve(settings_.host, "", e);
    if (e || found.empty()) {
      why = "no address for " + settings_.host;
      return false;
    }
    // Only the first address found is used, so a name with several is served on one of them.
    address = found.begin()->endpoint().address();
  }
  const tcp::endpoint at(address, static_cast<unsigned short>(settings_.port));
  acceptor_.open(at.protocol(), e);
  // Each step runs only if those before it succeeded, so e still holds the first error for the
  // message.
  if (!e) acceptor_.set_option(net::socket_base::reuse_address(true), e);
  if (!e) acceptor_.bind(at, e);
  if (!e) acceptor_.listen(net::socket_base::max_listen_connections, e);
  if (e) {
    why = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) + ": " + e.message();
    return false;
  }
  // Read back from the socket, because with port 0 the system picks one; own_origins needs the
  // real number.
  port_ = acceptor_.local_endpoint().port();
  origins_ = settings_.origins.empty() ? own_origins(settings_.host, port_) : settings_.origins;
  reap();
  accept();
  return true;
}

void Server::accept() {
  acceptor_.async_accept([this](const beast::error_code& e, tcp::socket socket) {
    // Closing the acceptor in shut_down ends the pending accept with an error, which would
    // otherwise be taken for a passing one and retried.
    if (shutting_down_) return;
    if (e) {
      // Out of descriptors, say: trying again at once would only spin.
      accept_pause_.expires_after(std::chrono::milliseconds(100));
      accept_pause_.async_wait([this](const beast::error_code& waited) {
        if (!waited) accept();
      });
      return;
    }
    // Past the bound, the connection that has been reading a request longest
    // makes room; when every place holds a WebSocket or a request being
    // answered, the newcomer is closed and those already in go on.
    if (connections_ < WireLimits::kMostConnections || reading_requests_.drop_oldest())
      std::make_shared<Connection>(std::move(socket), *this)->read_request();
    accept();
  });
}

void Server::reap() {
  children_.async_wait([this](const beast::error_code& e, int) {
    if (e) return;
    // One SIGCHLD may stand for several children.
    int status = 0;
    pid_t pid;
    // Any child of the process is collected, also one that belongs to no session. WNOHANG ends the
    // loop when no further child has exited, instead of blocking every user.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      for (auto& [who, s] : sessions_) {
        if (s->pid() == pid) {
          // child_exited may end the session and erase it from sessions_ through ended(). This
          // pointer keeps it alive during the call, and the break leaves the loop before the
          // iterator is used again.
          std::shared_ptr<Session> keep = s;
          keep->child_exited(status);
          break;
        }
      }
    }
    // A wait serves one signal, so it is set up again each time.
    reap();
  });
}

void Server::websocket_ended(const std::string& who, DropList::Place place) {
  auto it = websockets_.find(who);
  if (it == websockets_.end()) return;
  it->second.remove(place);
  // An emptied list goes, so the map does not grow with every user who was ever here.
  if (it->second.size() == 0) websockets_.erase(it);
}

int Server::pictures_for(const std::string& who, int change) {
  // A user not yet in the map starts from 0. The result is copied out first, as the entry may be
  // erased on the next line.
  const int now = pictures_[who] += change;
  if (now <= 0) pictures_.erase(who);
  return now;
}

std::shared_ptr<Session> Server::running(const std::string& who) const {
  auto it = sessions_.find(who);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> Server::session_for(const std::string& who, const WinSize& size, std::string& why) {
  // A second tab joins the running session, even while the server stops; size matters only for a
  // new one, and the viewer passes its own to attach.
  if (std::shared_ptr<Session> s = running(who)) return s;
  if (shutting_down_) {
    why = "the server is stopping";
    return nullptr;
  }
  std::optional<Started> started = spawner_.start(who, size, why);
  if (!started) return nullptr;
  SessionTimes times;
  times.linger = settings_.linger;
  auto s = std::make_shared<Session>(io_, who, std::move(*started), times, [this](Session& done) { ended(done); });
  // Entered in the map before begin(), so that ended() and reap() can find the session however
  // soon it finishes.
  sessions_[who] = s;
  log("session start: " + who + ", process " + std::to_string(s->pid()));
  s->begin();
  return s;
}

void Server::ended(Session& s) {
  const long minutes = std::chrono::duration_cast<std::chrono::minutes>(s.age()).count();
  // The rest after whole minutes: an age of 125 s is logged as 2 min 5 s.
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(s.age()).count() % 60;
  log("session end: " + s.who() + ", process " + std::to_string(s.pid()) + ", " +
      (s.hang_up_reason().empty() ? status_text(s.exit_status()) : "hung up: " + s.hang_up_reason()) + ", after " +
      std::to_string(minutes) + " min " + std::to_string(seconds) + " s");
  auto it = sessions_.find(s.who());
  // Erased only if the entry is this very session, not another under the same name. The map may
  // hold the last pointer, so s is not used after this.
  if (it != sessions_.end() && it->second.get() == &s) sessions_.erase(it);
  // During a shutdown the last session to end stops the loop, and main returns.
  if (shutting_down_ && sessions_.empty()) io_.stop();
}

void Server::shut_down() {
  shutting_down_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  if (sessions_.empty()) {
    io_.stop();
    return;
  }
  // The loop below runs over a copy, because hang_up may end a session at once and ended() would
  // then change sessions_ under it.
  std::vector<std::shared_ptr<Session>> all;
  for (auto& [who, s] : sessions_) all.push_back(s);
  for (auto& s : all) s->hang_up("the server stopped");
}

}  // namespace qv::web
