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

namespace qv::lab {

namespace net = boost::asio;
using Socket = net::posix::stream_descriptor;

namespace {

// Sends one message, with a descriptor when fd >= 0.
bool send_message(int socket, const std::string& message, int fd) {
  iovec iov{const_cast<char*>(message.data()), message.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(message.size());
}

// A connection to the helper's socket, or -1.
int connect_to(const std::string& path) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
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

  void finish(HelperReply r) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    timer.cancel();
    d(std::move(r));
  }

  void await_answer() {
    std::shared_ptr<Question> self = shared_from_this();
    timer.expires_after(HelperClient::kAnswerTime);
    timer.async_wait([self](const boost::system::error_code& e) {
      if (!e) self->finish({});
    });
    socket.async_wait(Socket::wait_read, [self](const boost::system::error_code& e) {
      if (e) return self->finish({});
      const ssize_t n = recv(self->socket.native_handle(), self->buf.data(), self->buf.size(), MSG_DONTWAIT);
      HelperReply r;
      if (n > 0) r.answer = parse_answer(std::string_view(self->buf.data(), static_cast<size_t>(n)));
      if (r.answer && r.answer->yes && self->ask == Ask::start) {
        if (r.answer->leader <= 0) r.answer.reset();
        else r.link = std::make_shared<HelperLink>(std::move(self->socket));
      }
      self->finish(std::move(r));
    });
  }
};

}  // namespace

int new_pseudo_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  winsize ws{25, 80, 0, 0};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &ws) != 0) {
    close(master);
    return -1;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

void HelperClient::ask(Ask ask, const std::string& name, std::string password, int master,
                       std::function<void(HelperReply)> done) {
  auto q = std::make_shared<Question>(io_);
  q->ask = ask;
  q->done = std::move(done);
  const int fd = connect_to(path_);
  if (fd >= 0) q->socket.assign(fd);
  std::string message = encode_request(ask, name, password);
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

void HelperLink::on_exit(std::function<void(int)> ended) {
  ended_ = std::move(ended);
  read_next();
}

void HelperLink::read_next() {
  if (reading_ || done_) return;
  reading_ = true;
  std::weak_ptr<HelperLink> weak = weak_from_this();
  socket_.async_wait(Socket::wait_read, [weak](const boost::system::error_code& e) {
    std::shared_ptr<HelperLink> self = weak.lock();
    if (!self) return;
    self->reading_ = false;
    if (e) return self->ended(W_EXITCODE(0, SIGKILL));
    const ssize_t n = recv(self->socket_.native_handle(), self->buf_.data(), self->buf_.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return self->read_next();
    const std::optional<int> status =
        n > 0 ? parse_end(std::string_view(self->buf_.data(), static_cast<size_t>(n))) : std::nullopt;
    // A helper that closes without a word, or says something else, has ended the box.
    self->ended(status ? *status : W_EXITCODE(0, SIGKILL));
  });
}

void HelperLink::ended(int status) {
  if (done_) return;
  done_ = true;
  if (also_) also_();
  if (ended_) ended_(status);
}

}  // namespace qv::lab
