// The display watch on socket pairs: the test's end is the program's
// connection, the other end a display that answers, drains slowly, or keeps
// silent.
#include "platform/graphics/sdl/display_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qv::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kSilence{600}, kTick{20};

// A local server's socket, or an ssh -X forwarding's (TCP on the loopback,
// its buffers small, so that a big picture must wait for its bytes to go).
enum class Link { unix_socket, tcp };

struct Pair {
  explicit Pair(Link link = Link::unix_socket) {
    if (link == Link::unix_socket) {
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    } else {
      connect_over_tcp();
    }
  }
  ~Pair() {
    for (int f : fd) if (f >= 0) ::close(f);
  }
  void connect_over_tcp() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    const int small = 32 << 10;
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    fd[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::connect(fd[0], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fd[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_GE(fd[1], 0);
  }
  int fd[2] = {-1, -1};  // [0] the program's, [1] the display's
};

// What a call waiting for the display's reply got, and after how long: a
// byte, or the end of the connection (the watch shut it down), or nothing
// within the test's own bound.
struct Reply {
  std::string got;  // "byte", "end", "nothing"
  milliseconds after;
};

Reply wait_for_reply(DisplayWatch& watch, int fd, milliseconds bound) {
  DisplayWatch::Call call(watch);
  const auto start = Clock::now();
  pollfd p{fd, POLLIN, 0};
  Reply r{"nothing", {}};
  if (::poll(&p, 1, static_cast<int>(bound.count())) == 1) {
    char c = 0;
    r.got = ::read(fd, &c, 1) == 1 ? "byte" : "end";
  }
  r.after = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return r;
}

// A display that answers within a second or two is busy, not gone; one that
// keeps silent is given up after the silence, its call woken by the end of
// the connection, well before the call's own bound.
TEST(DisplayWatch, ASilentDisplayIsGivenUpAndABusyOneIsNot) {
  struct Case {
    const char* what;
    Link link;
    milliseconds answers_after;  // zero: never
    const char* got;
    bool given_up;
  };
  for (const Case& c : {Case{"answers after a quarter of the silence", Link::unix_socket, kSilence / 4, "byte", false},
                        Case{"answers after half the silence", Link::unix_socket, kSilence / 2, "byte", false},
                        Case{"answers after half the silence, over TCP", Link::tcp, kSilence / 2, "byte", false},
                        Case{"never answers", Link::unix_socket, milliseconds(0), "end", true},
                        Case{"never answers, over TCP", Link::tcp, milliseconds(0), "end", true}}) {
    SCOPED_TRACE(c.what);
    DisplayWatch watch(kSilence, kTick);
    Pair pair(c.link);
    watch.watch(pair.fd[0]);
    std::thread display;
    if (c.answers_after.count() > 0) {
      display = std::thread([&] {
        std::this_thread::sleep_for(c.answers_after);
        EXPECT_EQ(::write(pair.fd[1], "x", 1), 1);
      });
    }
    const Reply r = wait_for_reply(watch, pair.fd[0], kSilence * 10);
    if (display.joinable()) display.join();
    EXPECT_EQ(r.got, c.got);
    EXPECT_EQ(watch.gave_up(), c.given_up);
    if (c.given_up) {
      EXPECT_GE(r.after, kSilence);
      EXPECT_LT(r.after, kSilence * 8);
    }
  }
}

// Sends a picture as Xlib does: without blocking, waiting for room to write
// and reading what comes meanwhile. "sent", "end" (the connection ended
// under it) or "nothing" (the test's own bound passed).
std::string send_as_xlib_does(DisplayWatch& watch, int fd, size_t total, milliseconds bound) {
  DisplayWatch::Call call(watch);
  EXPECT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  const std::vector<char> picture(total, 'p');
  const auto until = Clock::now() + bound;
  for (size_t sent = 0; sent < total;) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return "nothing";
    if (p.revents & POLLIN) {
      char c = 0;
      if (::read(fd, &c, 1) == 0) return "end";
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = ::write(fd, picture.data() + sent, total - sent);
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }
  return "sent";
}

// A big picture over a slow link takes many silences to go out: while its
// bytes leave, the display answers, however slowly. One that the display
// never takes is given up, its call woken by the connection's end.
TEST(DisplayWatch, APictureThatGoesOutSlowlyIsSentOneNeverTakenIsGivenUp) {
  struct Case {
    const char* what;
    Link link;
    bool display_reads;
    const char* got;
  };
  for (const Case& c : {Case{"a slow link", Link::tcp, true, "sent"},
                        Case{"a forwarding whose far end froze", Link::tcp, false, "end"},
                        Case{"a local server that stopped", Link::unix_socket, false, "end"}}) {
    SCOPED_TRACE(c.what);
    DisplayWatch watch(kSilence, kTick);
    Pair pair(c.link);
    watch.watch(pair.fd[0]);
    const size_t total = c.display_reads ? 1 << 20 : 16 << 20;
    std::thread display;
    if (c.display_reads) {
      display = std::thread([&] {
        std::vector<char> buf(64 << 10);
        for (size_t taken = 0; taken < total;) {
          std::this_thread::sleep_for(kSilence / 4);
          const ssize_t n = ::read(pair.fd[1], buf.data(), buf.size());
          if (n <= 0) return;
          taken += static_cast<size_t>(n);
        }
      });
    }
    const auto start = Clock::now();
    EXPECT_EQ(send_as_xlib_does(watch, pair.fd[0], total, kSilence * 20), c.got);
    if (display.joinable()) display.join();
    EXPECT_EQ(watch.gave_up(), !c.display_reads);
    if (c.display_reads) {
      EXPECT_GT(Clock::now() - start, kSilence * 3) << "the link was not slow enough to show anything";
    }
  }
}

// The watch gives up only on a call that it sees silent: a wait of the
// program's own within one, a socket number that came to name another
// socket, and a call with no socket to watch are left alone.
TEST(DisplayWatch, WhatIsNoStalledCallIsLeftAlone) {
  {
    SCOPED_TRACE("a wait of the program's own within a call");
    DisplayWatch watch(kSilence, kTick);
    Pair pair;
    watch.watch(pair.fd[0]);
    DisplayWatch::Call call(watch);
    {
      DisplayWatch::Wait wait(watch);
      pollfd p{pair.fd[0], POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, static_cast<int>(kSilence.count() * 3)), 0);
    }
    EXPECT_FALSE(watch.gave_up());
  }
  {
    SCOPED_TRACE("a socket number reused after its connection closed");
    DisplayWatch watch(kSilence, kTick);
    int number = -1;
    {
      Pair first;
      number = first.fd[0];
      watch.watch(number);
    }
    Pair second;
    ASSERT_TRUE(second.fd[0] == number || second.fd[1] == number) << "the number was not reused";
    const int program = second.fd[0] == number ? second.fd[0] : second.fd[1];
    const int other = program == second.fd[0] ? second.fd[1] : second.fd[0];
    std::thread answer([&] {
      std::this_thread::sleep_for(kSilence * 3);
      EXPECT_EQ(::write(other, "x", 1), 1);
    });
    const Reply r = wait_for_reply(watch, program, kSilence * 10);
    answer.join();
    EXPECT_EQ(r.got, "byte") << "another socket under the old number was shut down";
    EXPECT_FALSE(watch.gave_up());
  }
  {
    SCOPED_TRACE("a call before any connection is made");
    DisplayWatch watch(kSilence, kTick);
    DisplayWatch::Call call(watch);
    std::this_thread::sleep_for(kSilence * 2);
    EXPECT_FALSE(watch.gave_up());
  }
}

// A workbench stopped as a whole (Ctrl+Z) in the middle of a call has not
// heard from its display meanwhile: when it goes on, the display's answer
// that comes a moment later is still taken.
TEST(DisplayWatch, AProgramStoppedWholeIsNoSilentDisplay) {
  Pair pair;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DisplayWatch watch(kSilence, kTick);
    watch.watch(pair.fd[0]);
    const Reply r = wait_for_reply(watch, pair.fd[0], kSilence * 20);
    ::_exit(r.got == "byte" && !watch.gave_up() ? 0 : 1);
  }
  std::this_thread::sleep_for(kSilence / 2);
  ::kill(child, SIGSTOP);
  std::this_thread::sleep_for(kSilence * 3);
  ::kill(child, SIGCONT);
  std::this_thread::sleep_for(kSilence / 4);
  ::send(pair.fd[1], "x", 1, MSG_NOSIGNAL);  // fails where the watch gave up
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stop was taken for the display's silence";
}

// Calls within calls are one: the watch sees the outer call silent as a whole.
TEST(DisplayWatch, ANestedCallIsWatchedAsOne) {
  DisplayWatch watch(kSilence, kTick);
  Pair pair;
  watch.watch(pair.fd[0]);
  DisplayWatch::Call outer(watch);
  { DisplayWatch::Call inner(watch); }
  const Reply r = wait_for_reply(watch, pair.fd[0], kSilence * 10);
  EXPECT_EQ(r.got, "end");
  EXPECT_TRUE(watch.gave_up());
}

}  // namespace
}  // namespace qv::platform
