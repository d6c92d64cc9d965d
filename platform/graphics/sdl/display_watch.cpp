// The watch over the display's calls: a thread that sleeps while no call is
// under way, and looks at the sockets each tick while one is.
#include "platform/graphics/sdl/display_watch.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

namespace qv::platform {

DisplayWatch::DisplayWatch(std::chrono::milliseconds silence, std::chrono::milliseconds tick)
    : ticks_(std::max<long>(1, static_cast<long>(silence / tick))), tick_(tick), thread_([this] { run(); }) {}

DisplayWatch::~DisplayWatch() {
  {
    std::lock_guard<std::mutex> l(m_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void DisplayWatch::watch(int fd) {
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  std::lock_guard<std::mutex> l(m_);
  // A number closed and reused names a new socket: its old entry goes.
  std::erase_if(sockets_, [&](const Socket& s) { return s.fd == fd; });
  sockets_.push_back({fd, st.st_ino});
}

DisplayWatch::Call::Call(DisplayWatch& watch) : watch_(watch) {
  if (watch_.depth_++ == 0) watch_.begin();
}

DisplayWatch::Call::~Call() {
  if (--watch_.depth_ == 0) watch_.end();
}

DisplayWatch::Wait::Wait(DisplayWatch& watch) : watch_(watch), in_call_(watch.depth_ > 0) {
  if (in_call_) watch_.end();
}

DisplayWatch::Wait::~Wait() {
  if (in_call_) watch_.begin();
}

// The thread is woken only when it sleeps for want of a call: a call that
// begins while it watches is seen at its next tick.
void DisplayWatch::begin() {
  call_.fetch_add(1);
  if (idle_.load()) {
    std::lock_guard<std::mutex> l(m_);
    cv_.notify_one();
  }
}

void DisplayWatch::end() { call_.fetch_add(1); }

void DisplayWatch::run() {
  std::unique_lock<std::mutex> l(m_);
  while (!stopping_) {
    const uint64_t call = call_.load();
    if (call % 2 == 0) {
      idle_.store(true);
      cv_.wait(l, [&] { return stopping_ || call_.load() % 2 == 1; });
      idle_.store(false);
      continue;
    }
    l.unlock();
    watch_call(call);
    l.lock();
  }
}

// Watches one call until it ends, a new one begins, or the display has kept
// silent for the whole of the silence.
void DisplayWatch::watch_call(uint64_t call) {
  std::vector<uint64_t> before = signs_of_life();
  long silent = 0;
  while (call_.load() == call) {
    {
      std::unique_lock<std::mutex> l(m_);
      if (cv_.wait_for(l, tick_, [&] { return stopping_; })) return;
    }
    if (call_.load() != call) return;
    std::vector<uint64_t> now = signs_of_life();
    silent = now == before ? silent + 1 : 0;
    before = std::move(now);
    if (silent >= ticks_) {
      shut_down();
      return;
    }
  }
}

// The bytes waiting in each socket's queues, both ways, and on a TCP
// connection (an ssh -X forwarding) the counts of bytes that have gone and
// come: with the queues full, bytes that leave are replaced by the next at
// once, and only the counts show them moving.
std::vector<uint64_t> DisplayWatch::signs_of_life() {
  std::lock_guard<std::mutex> l(m_);
  std::vector<uint64_t> out;
  for (const Socket& s : sockets_) {
    struct stat st{};
    int unsent = -1, unread = -1;
    tcp_info tcp{};
    socklen_t size = sizeof tcp;
    if (::fstat(s.fd, &st) == 0 && st.st_ino == s.inode) {
      ::ioctl(s.fd, SIOCOUTQ, &unsent);
      ::ioctl(s.fd, SIOCINQ, &unread);
      if (::getsockopt(s.fd, IPPROTO_TCP, TCP_INFO, &tcp, &size) != 0) tcp = {};
    }
    out.insert(out.end(), {static_cast<uint64_t>(unsent), static_cast<uint64_t>(unread), tcp.tcpi_bytes_acked,
                           tcp.tcpi_bytes_received});
  }
  return out;
}

// Only sockets that are still the display's: nothing else of the program's
// is shut down. Only their reading side: the call waits to read wherever it
// waits (Xlib reads while it waits to write), wakes to the connection's end
// and takes it for broken, and never writes on it again; a write on a socket
// shut down for writing would end the program (SIGPIPE). A server that goes
// on after all finds the connection closed at its next answer. Without a
// socket to shut down (the connection not yet made) nothing is given up: the
// connection's own wait has its own bound.
void DisplayWatch::shut_down() {
  std::lock_guard<std::mutex> l(m_);
  std::vector<int> live;
  for (const Socket& s : sockets_) {
    struct stat st{};
    if (::fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == s.inode) live.push_back(s.fd);
  }
  if (live.empty()) return;
  // Said before the call can wake and ask why.
  gave_up_.store(true);
  for (int fd : live) ::shutdown(fd, SHUT_RD);
}

DisplayWatch& display_watch() {
  // Never ended: SDL's video keeps its connections to the end of the process.
  static DisplayWatch* watch = new DisplayWatch();
  return *watch;
}

}  // namespace qv::platform
