// One workbench on its pseudo-terminal and the browser that shows it: output
// to the browser, keys and sizes from it, a browser that goes away and comes
// back (or a second one that takes over), and the workbench's end, on its own
// or when no browser came back in time.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/server/spawner.h"
#include "web/server/terminal_modes.h"

namespace qv::web {

// What a session needs of the browser that shows it.
class Viewer {
 public:
  virtual ~Viewer() = default;
  // The terminal's bytes.
  virtual void output(std::string_view bytes) = 0;
  // A line for the page: "taken", "ended ...", "picture NAME".
  virtual void notice(const std::string& line) = 0;
  // Bytes handed over and not yet sent.
  virtual size_t backlog() const = 0;
  // Sends what is queued, then closes.
  virtual void close() = 0;
};

struct SessionTimes {
  std::chrono::seconds linger{600};
  // After the hang-up: how long the workbench has to save and end before it is killed.
  std::chrono::seconds hangup_grace{10};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // Output held for a slow browser before the terminal is read no further
  // (the workbench then waits in its write, as on a slow line).
  static constexpr size_t kMostBacklog = 1 << 20;
  // Keys held for the workbench; past this they are dropped, as a full
  // terminal input queue would.
  static constexpr size_t kMostInput = 1 << 20;

  Session(boost::asio::io_context& io, std::string who, Started started, SessionTimes times,
          std::function<void(Session&)> on_end);
  ~Session();
  // Starts reading the workbench's output; no viewer yet: it lingers.
  void begin();

  // A browser comes: it takes the session over from the one before, which is
  // told so; the terminal gets its size and the workbench repaints whole.
  void attach(const std::shared_ptr<Viewer>& viewer, const WinSize& size);
  // The browser has gone: the session waits for one to come back.
  void detach(const Viewer* viewer);
  void input(std::string_view bytes);
  void resize(const WinSize& size);
  // The viewer's backlog has drained: reading may go on.
  void drained();
  // A picture the workbench saved (a name is_picture_name takes), read from
  // the work directory or through the link; none when it is not there.
  void picture(const std::string& name, const std::function<void(std::optional<std::string>)>& done);

  // The session leader has been reaped (status as waitpid gives it).
  void child_exited(int status);
  // Ends the workbench as a hang-up does (an unsaved edit saved aside), and
  // kills whatever is left after the grace time; why: for the log.
  void hang_up(const std::string& why);

  const std::string& who() const { return who_; }
  pid_t pid() const { return pid_; }
  const std::string& work_dir() const { return work_dir_; }
  bool ending() const { return hung_up_ || exited_; }
  int exit_status() const { return exit_status_; }
  // Why the workbench was hung up, or empty.
  const std::string& hang_up_reason() const { return hang_up_reason_; }
  std::chrono::steady_clock::duration age() const { return std::chrono::steady_clock::now() - began_; }

 private:
  void read_output();
  void wait_for_editor(pid_t group, std::chrono::steady_clock::time_point until);
  void hang_up_leader();
  void write_input();
  void linger();
  void repaint();
  void finish();
  void watch_pictures();
  void read_pictures();
  void announce_picture(std::string_view name);
  std::shared_ptr<Viewer> viewer() const { return viewer_.lock(); }

  std::string who_;
  pid_t pid_;
  std::string work_dir_;
  SessionTimes times_;
  std::function<void(Session&)> on_end_;
  std::shared_ptr<ProcessLink> link_;
  boost::asio::posix::stream_descriptor master_;
  boost::asio::steady_timer linger_timer_;
  boost::asio::steady_timer end_timer_;
  std::weak_ptr<Viewer> viewer_;
  std::array<char, 16384> out_buf_{};
  std::string in_queue_, in_writing_;
  bool reading_ = false, paused_ = false, output_done_ = false;
  bool exited_ = false, hung_up_ = false, finished_ = false;
  int exit_status_ = 0;
  std::string hang_up_reason_;
  TerminalModes modes_;
  std::chrono::steady_clock::time_point began_;
  // Pictures saved with F12 in the work directory, offered to the page.
  boost::asio::posix::stream_descriptor pictures_;
  std::array<char, 4096> picture_buf_{};
  std::chrono::steady_clock::time_point picture_watch_tried_{};
};

// Whether a file name is one that F12 gives its pictures (qv5-NNNN.png).
bool is_picture_name(std::string_view name);

// How a waitpid status reads in the log: "exit 0", "signal 9".
std::string status_text(int status);

}  // namespace qv::web
