// A workbench's session (see session.h).
#include "web/server/session.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv::web {

namespace net = boost::asio;

namespace {

// After the workbench has ended, whatever still holds its terminal (a model
// it left running) does not keep the session open longer than this.
constexpr auto kOutputAfterExit = std::chrono::seconds(2);

// The server's own children: signalled as they are, reaped by the server.
class OwnChildren : public ProcessLink {
 public:
  void signal(pid_t target, int sig) override { kill(target, sig); }
};

}  // namespace

bool is_picture_name(std::string_view name) {
  constexpr std::string_view kHead = "qv5-", kTail = ".png";
  if (name.size() < kHead.size() + 4 + kTail.size() || name.size() > 32) return false;
  if (name.substr(0, kHead.size()) != kHead || name.substr(name.size() - kTail.size()) != kTail) return false;
  for (char c : name.substr(kHead.size(), name.size() - kHead.size() - kTail.size()))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

Session::Session(net::io_context& io, std::string who, Started started, SessionTimes times,
                 std::function<void(Session&)> on_end)
    : who_(std::move(who)),
      pid_(started.pid),
      work_dir_(std::move(started.work_dir)),
      times_(times),
      on_end_(std::move(on_end)),
      link_(started.link ? std::move(started.link) : std::make_shared<OwnChildren>()),
      master_(io, started.master),
      linger_timer_(io),
      end_timer_(io),
      began_(std::chrono::steady_clock::now()),
      pictures_(io) {}

Session::~Session() {
  boost::system::error_code ignored;
  master_.close(ignored);
  pictures_.close(ignored);
}

void Session::begin() {
  std::weak_ptr<Session> self = weak_from_this();
  link_->on_exit([self](int status) {
    if (std::shared_ptr<Session> s = self.lock()) s->child_exited(status);
  });
  link_->on_picture([self](const std::string& name) {
    if (std::shared_ptr<Session> s = self.lock()) s->announce_picture(name);
  });
  read_output();
  linger();
}

void Session::attach(const std::shared_ptr<Viewer>& viewer, const WinSize& size) {
  if (std::shared_ptr<Viewer> before = this->viewer(); before && before != viewer) {
    before->notice("taken");
    before->close();
  }
  viewer_ = viewer;
  linger_timer_.cancel();
  if (finished_) return;
  // The new browser knows nothing of the modes the workbench set; then the
  // size, and the whole screen again.
  viewer->output(modes_.replay());
  resize(size);
  repaint();
  if (paused_) drained();
}

void Session::detach(const Viewer* viewer) {
  std::shared_ptr<Viewer> now = this->viewer();
  if (now.get() != viewer) return;
  viewer_.reset();
  if (paused_) drained();  // nobody reads: the output goes nowhere, the workbench goes on
  linger();
}

void Session::linger() {
  if (viewer() || finished_ || hung_up_) return;
  linger_timer_.expires_after(times_.linger);
  std::weak_ptr<Session> self = weak_from_this();
  linger_timer_.async_wait([self](const boost::system::error_code& e) {
    std::shared_ptr<Session> s = self.lock();
    if (!e && s && !s->viewer()) s->hang_up("no browser came back");
  });
}

void Session::repaint() {
  // The text screen (and, inside the graphics, the picture) is sent whole
  // again on SIGCONT; a full-screen child such as the editor redraws on SIGWINCH.
  const pid_t foreground = tcgetpgrp(master_.native_handle());
  if (foreground > 0 && foreground != pid_) {
    link_->signal(-foreground, SIGWINCH);
  } else {
    link_->signal(-pid_, SIGCONT);
  }
}

void Session::input(std::string_view bytes) {
  if (ending() || in_queue_.size() + bytes.size() > kMostInput) return;
  in_queue_.append(bytes);
  if (in_writing_.empty()) write_input();
}

void Session::write_input() {
  if (in_queue_.empty() || finished_) return;
  in_writing_.swap(in_queue_);
  in_queue_.clear();
  std::shared_ptr<Session> self = shared_from_this();
  net::async_write(master_, net::buffer(in_writing_), [self](const boost::system::error_code& e, size_t) {
    self->in_writing_.clear();
    if (!e) self->write_input();
  });
}

void Session::resize(const WinSize& size) {
  if (finished_) return;
  winsize ws{size.rows, size.cols, size.px_w, size.px_h};
  ioctl(master_.native_handle(), TIOCSWINSZ, &ws);
}

void Session::read_output() {
  if (reading_ || output_done_ || finished_) return;
  if (std::shared_ptr<Viewer> v = viewer(); v && v->backlog() > kMostBacklog) {
    paused_ = true;
    return;
  }
  reading_ = true;
  std::shared_ptr<Session> self = shared_from_this();
  master_.async_read_some(net::buffer(out_buf_), [self](const boost::system::error_code& e, size_t n) {
    self->reading_ = false;
    if (e) {
      // EIO: every process that had the terminal has closed it.
      self->output_done_ = true;
      if (self->exited_) self->finish();
      return;
    }
    const std::string_view bytes(self->out_buf_.data(), n);
    self->modes_.feed(bytes);
    if (std::shared_ptr<Viewer> v = self->viewer()) v->output(bytes);
    self->watch_pictures();
    self->read_output();
  });
}

void Session::drained() {
  paused_ = false;
  read_output();
}

void Session::child_exited(int status) {
  exited_ = true;
  exit_status_ = status;
  linger_timer_.cancel();
  if (output_done_) {
    finish();
    return;
  }
  end_timer_.expires_after(kOutputAfterExit);
  std::weak_ptr<Session> self = weak_from_this();
  end_timer_.async_wait([self](const boost::system::error_code& e) {
    if (std::shared_ptr<Session> s = self.lock(); s && !e) s->finish();
  });
}

void Session::hang_up(const std::string& why) {
  if (hung_up_ || exited_) return;
  hung_up_ = true;
  hang_up_reason_ = why;
  // A full-screen child that has the terminal (the editor) goes first, with
  // the signal that makes ne save an unsaved text aside ("#name"): on a
  // hang-up it would only lose it. Then the workbench, as a hang-up ends it.
  const pid_t foreground = tcgetpgrp(master_.native_handle());
  if (foreground > 0 && foreground != pid_) {
    link_->signal(-foreground, SIGTERM);
    link_->signal(-foreground, SIGCONT);
    wait_for_editor(foreground, std::chrono::steady_clock::now() + times_.hangup_grace / 2);
    return;
  }
  hang_up_leader();
}

void Session::wait_for_editor(pid_t group, std::chrono::steady_clock::time_point until) {
  // Until the group has left the terminal (ended), or its time is up.
  if (exited_ || finished_) return;
  if (tcgetpgrp(master_.native_handle()) != group || std::chrono::steady_clock::now() >= until) {
    hang_up_leader();
    return;
  }
  end_timer_.expires_after(std::chrono::milliseconds(50));
  std::weak_ptr<Session> self = weak_from_this();
  end_timer_.async_wait([self, group, until](const boost::system::error_code& e) {
    std::shared_ptr<Session> s = self.lock();
    if (!s || e) return;
    // ne saves on the first SIGTERM and then reads on, the signal back at
    // its default: a later one ends it once the save is done.
    if (!s->exited_ && !s->finished_ && tcgetpgrp(s->master_.native_handle()) == group) kill(-group, SIGTERM);
    s->wait_for_editor(group, until);
  });
}

void Session::hang_up_leader() {
  link_->signal(pid_, SIGHUP);
  end_timer_.expires_after(times_.hangup_grace);
  std::weak_ptr<Session> self = weak_from_this();
  end_timer_.async_wait([self](const boost::system::error_code& e) {
    std::shared_ptr<Session> s = self.lock();
    if (e || !s || s->exited_) return;
    const pid_t foreground = tcgetpgrp(s->master_.native_handle());
    if (foreground > 0) s->link_->signal(-foreground, SIGKILL);
    s->link_->signal(-s->pid_, SIGKILL);
  });
}

void Session::finish() {
  if (finished_) return;
  finished_ = true;
  linger_timer_.cancel();
  end_timer_.cancel();
  // What is left of the workbench's process group goes with it.
  link_->signal(-pid_, SIGKILL);
  if (std::shared_ptr<Viewer> v = viewer()) {
    v->notice(hung_up_ ? "ended hung up" : "ended " + status_text(exit_status_));
    v->close();
  }
  boost::system::error_code ignored;
  master_.close(ignored);
  pictures_.close(ignored);
  std::shared_ptr<Session> keep = shared_from_this();
  if (on_end_) on_end_(*this);
}

void Session::picture(const std::string& name, const std::function<void(std::optional<std::string>)>& done) {
  if (!is_picture_name(name)) return done(std::nullopt);
  if (work_dir_.empty()) return link_->picture(name, done);
  std::ifstream in(work_dir_ + "/" + name, std::ios::binary);
  if (!in) return done(std::nullopt);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  done(bytes.str());
}

void Session::announce_picture(std::string_view name) {
  std::shared_ptr<Viewer> v = viewer();
  // Not while the page reads nothing: a program that saves a picture's name
  // again and again would fill the server's memory with notices. The page
  // is offered the next one it can take.
  if (v && is_picture_name(name) && v->backlog() <= kMostBacklog) v->notice("picture " + std::string(name));
}

void Session::watch_pictures() {
  if (pictures_.is_open() || work_dir_.empty()) return;
  // The launcher makes the work directory on a first start: tried again now and then.
  const auto now = std::chrono::steady_clock::now();
  if (now - picture_watch_tried_ < std::chrono::seconds(1)) return;
  picture_watch_tried_ = now;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  if (inotify_add_watch(fd, work_dir_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    close(fd);
    return;
  }
  pictures_.assign(fd);
  read_pictures();
}

void Session::read_pictures() {
  std::shared_ptr<Session> self = shared_from_this();
  pictures_.async_read_some(net::buffer(picture_buf_), [self](const boost::system::error_code& e, size_t n) {
    if (e) return;
    for (size_t at = 0; at + sizeof(inotify_event) <= n;) {
      inotify_event ev{};
      std::memcpy(&ev, self->picture_buf_.data() + at, sizeof ev);
      const size_t next = at + sizeof(inotify_event) + ev.len;
      if (next > n) break;
      std::string_view name(self->picture_buf_.data() + at + sizeof(inotify_event), ev.len);
      name = name.substr(0, name.find('\0'));
      self->announce_picture(name);
      at = next;
    }
    self->read_pictures();
  });
}

}  // namespace qv::web
