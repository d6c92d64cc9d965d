// The network side's end of the privileged helper's socket: one connection
// a question (a name and password to check, or to check and start a
// workbench on a pseudo-terminal of ours), answered asynchronously on the
// server's event loop; a started session's connection stays as its link.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "web/lab/helper_protocol.h"
#include "web/server/spawner.h"

namespace qv::lab {

// A started session's processes, reached through the helper's connection.
class HelperLink : public web::ProcessLink, public std::enable_shared_from_this<HelperLink> {
 public:
  explicit HelperLink(boost::asio::posix::stream_descriptor socket) : socket_(std::move(socket)) {}
  ~HelperLink() override;
  void signal(pid_t target, int sig) override;
  // The helper says the leader's status, or its connection ends: then the
  // session has ended (a helper that went away has killed the box).
  void on_exit(std::function<void(int status)> ended) override;
  // Also told when the session ends, before the session itself.
  void also_on_exit(std::function<void()> f) { also_ = std::move(f); }
  // The pictures the workbench saves, said and passed on by the helper.
  void on_picture(std::function<void(const std::string& name)> saved) override;
  void picture(const std::string& name, std::function<void(std::optional<std::string>)> done) override;

 private:
  void read_next();
  void ended(int status);
  boost::asio::posix::stream_descriptor socket_;  // a SOCK_SEQPACKET socket
  std::function<void(int)> ended_;
  std::function<void()> also_;
  std::function<void(const std::string&)> picture_saved_;
  std::deque<std::function<void(std::optional<std::string>)>> asked_;
  std::array<char, 64> buf_{};
  bool reading_ = false, done_ = false;
};

struct HelperReply {
  // None: the helper could not be reached or answered nothing in time.
  std::optional<HelperAnswer> answer;
  // After a start that was answered yes: the session's link.
  std::shared_ptr<HelperLink> link;
};

class HelperClient {
 public:
  // How long an answer may take (PAM may wait on a directory server).
  static constexpr auto kAnswerTime = std::chrono::seconds(30);

  HelperClient(boost::asio::io_context& io, std::string socket_path) : io_(io), path_(std::move(socket_path)) {}
  // Asks; `password` is wiped once sent. For Ask::start, `master` is the
  // pseudo-terminal's master, which the helper receives a copy of.
  void ask(Ask ask, const std::string& name, std::string password, int master,
           std::function<void(HelperReply)> done);

 private:
  boost::asio::io_context& io_;
  std::string path_;
};

// A picture's bytes from the file the helper opened (closed after), or none
// for no file or one past kMostPicture.
std::optional<std::string> read_picture(int fd);

// A new pseudo-terminal for a workbench: its master, non-blocking and closed
// on exec, at 80 x 25; -1 when none can be had.
int new_pseudo_terminal();

}  // namespace qv::lab
