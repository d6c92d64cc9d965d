// The network side's end of the helper's socket (see helper_client.h).
#include "web/lab/helper_client.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cstring>
#include <fstream>
#include <sstream>

#include "web/lab/fd_passing.h"

namespace qv::lab {

namespace net = boost::asio;
using Socket = net::posix::stream_descriptor;

namespace {

// A connection to the helper's socket, or -1.
int connect_to(const std::string& path) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  // The path needs room for its closing NUL, so one that fills sun_path exactly is refused rather
  // than cut short into another path.
  if (path.size() >= sizeof at.sun_path) return -1;
  std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One question's state until it is answered.
struct Question : std::enable_shared_from_this<Question> {
  Question(net::io_context& io) : socket(io), timer(io) {}
  Socket socket;
  net::steady_timer timer;
  Ask ask = Ask::check;
  std::function<void(HelperReply)> done;
  std::array<char, kMostHelperMessage> buf{};

  // Both the timer and the socket can end here, and the first one wins: done is moved out before
  // it is called, so the second finds it empty and its reply is dropped.
  void finish(HelperReply r) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    timer.cancel();
    d(std::move(r));
  }

  // Both waits hold the question itself, since nothing else keeps it alive once ask has returned.
  // The socket's wait goes on after a timeout; a yes to a start that comes that late still gets a
  // link, which is dropped with the reply and so closes the connection.
  void await_answer() {
    std::shared_ptr<Question> self = shared_from_this();
    timer.expires_after(HelperClient::kAnswerTime);
    timer.async_wait([self](const boost::system::error_code& e) {
      // Cancelling the timer in finish also runs this handler, with an error; only a timer that
      // truly ran out counts as no answer.
      if (!e) self->finish({});
    });
    socket.async_wait(Socket::wait_read, [self](const boost::system::error_code& e) {
      if (e) return self->finish({});
      const ssize_t n = recv(self->socket.native_handle(), self->buf.data(), self->buf.size(), MSG_DONTWAIT);
      HelperReply r;
      if (n > 0) r.answer = parse_answer(std::string_view(self->buf.data(), static_cast<size_t>(n)));
      if (r.answer && r.answer->yes && self->ask == Ask::start) {
        // A bare "Y" parses as yes with leader 0, which is right for a check but useless after a
        // start, so it is treated as no answer. Otherwise the link takes the socket over and the
        // connection outlives the question.
        if (r.answer->leader <= 0) r.answer.reset();
        else r.link = std::make_shared<HelperLink>(std::move(self->socket));
      }
      self->finish(std::move(r));
    });
  }
};

}  // namespace

// Owns fd from here on: it is closed on every way out but the first, where there is none to close.
std::optional<std::string> read_picture(int fd) {
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The size is tested before the bytes are added, so at most kMostPicture of them are ever
    // kept. A file of exactly 16 MiB passes, as its next read gives 0; one byte more leaves n
    // above 0 here, which is told apart from the end of the file below.
    if (n <= 0 || bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kMostPicture)) {
      close(fd);
      if (n < 0 || n > 0) return std::nullopt;
      return bytes;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

int new_pseudo_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  winsize ws{25, 80, 0, 0};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &ws) != 0) {
    close(master);
    return -1;
  }
  // The flags are read first and added to, so that setting O_NONBLOCK leaves the others as they
  // were.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

void HelperClient::ask(Ask ask, const std::string& name, std::string password, int master,
                       std::function<void(HelperReply)> done) {
  auto q = std::make_shared<Question>(io_);
  q->ask = ask;
  q->done = std::move(done);
  const int fd = connect_to(path_);
  // The question owns the descriptor from here, so no path below has to close it, also when
  // sending fails.
  if (fd >= 0) q->socket.assign(fd);
  std::string message = encode_request(ask, name, password);
  // The message holds the password too, so each of the two is wiped as soon as it has served,
  // whether or not the sending worked.
  wipe(password);
  const bool sent = fd >= 0 && send_message(fd, message, ask == Ask::start ? master : -1);
  wipe(message);
  if (!sent) {
    // Answered on the loop, as every other answer is.
    net::post(io_, [q] { q->finish({}); });
    return;
  }
  q->await_answer();
}

HelperLink::~HelperLink() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void HelperLink::signal(pid_t target, int sig) {
  if (done_) return;
  send_message(socket_.native_handle(), encode_signal(target, sig), -1);
}

// Reading starts only here or with the first picture asked for, so an end that came earlier waits
// in the socket until then.
void HelperLink::on_exit(std::function<void(int)> ended) {
  ended_ = std::move(ended);
  read_next();
}

void HelperLink::on_picture(std::function<void(const std::string&)> saved) { picture_saved_ = std::move(saved); }

void HelperLink::picture(const std::string& name, std::function<void(std::optional<std::string>)> done) {
  // Once the session has ended, or when the request cannot be sent, done is called at once, before
  // this returns; otherwise it is called later from the loop.
  if (done_ || !send_message(socket_.native_handle(), encode_picture_asked(name))) return done(std::nullopt);
  // A "D" answer carries no name, so answers are matched to requests by order alone: the first
  // asked is the first answered.
  asked_.push_back(std::move(done));
  read_next();
}

void HelperLink::read_next() {
  // One wait at a time: on_exit, picture and the handler below all call this, and a second wait
  // would have two handlers after the same message.
  if (reading_ || done_) return;
  reading_ = true;
  // Held weakly, so that a pending wait does not keep a dropped link, and with it the session's
  // connection, open.
  std::weak_ptr<HelperLink> weak = weak_from_this();
  socket_.async_wait(Socket::wait_read, [weak](const boost::system::error_code& e) {
    std::shared_ptr<HelperLink> self = weak.lock();
    if (!self) return;
    self->reading_ = false;
    if (e) return self->ended(W_EXITCODE(0, SIGKILL));
    int fd = -1;
    const ssize_t n = receive_message(self->socket_.native_handle(), self->buf_.data(), self->buf_.size(), fd,
                                      MSG_DONTWAIT);
    // Readiness can turn out to be false; that is no end of the session, so the wait starts again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return self->read_next();
    const std::string_view m(self->buf_.data(), n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0 && is_picture_answer(m) && !self->asked_.empty()) {
      // Taken off the queue before it is called, since done may ask for another picture and change
      // the queue. An answer without a file leaves fd at -1, which read_picture turns into none.
      auto done = std::move(self->asked_.front());
      self->asked_.pop_front();
      done(read_picture(fd));
      return self->read_next();
    }
    // No other message has a use for a descriptor, so one that came along is closed here rather
    // than leaked.
    if (fd >= 0) close(fd);
    if (const std::optional<std::string> name = parse_picture_saved(m)) {
      if (self->picture_saved_) self->picture_saved_(*name);
      return self->read_next();
    }
    const std::optional<int> status = n > 0 ? parse_end(m) : std::nullopt;
    // A helper that closes without a word, or says something else, has ended the box.
    self->ended(status ? *status : W_EXITCODE(0, SIGKILL));
  });
}

void HelperLink::ended(int status) {
  if (done_) return;
  // Set before any callback runs: one that asks for another picture is then refused at once,
  // instead of adding to asked_ while the loop below walks it.
  done_ = true;
  for (auto& done : asked_) done(std::nullopt);
  asked_.clear();
  if (also_) also_();
  if (ended_) ended_(status);
}

}  // namespace qv::lab
