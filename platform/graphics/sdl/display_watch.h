// A watch over the calls that the window makes into its display: one that
// stops answering in the middle of a call (an X server that is stopped, an
// ssh -X forwarding whose far end freezes without closing) would keep Xlib
// waiting for good, and the program with it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::platform {

// How long a display may keep silent before it is taken for one that no
// longer answers: a busy server answers within a second or two.
inline constexpr std::chrono::milliseconds kDisplaySilence{8000};

// While a call into the display is under way, a thread of the watch looks at
// the display's sockets each tick. Bytes that leave or arrive are a display
// that answers, however slowly (a big picture over a slow link); a whole
// silence without either is one that does not, and the watch shuts its
// sockets down. The call then finds the connection broken and returns
// (Xlib goes its way for a server that went away), and gave_up() says why.
// The watch counts its own ticks, not the clock: a program stopped as a whole
// (Ctrl+Z) has been silent for one tick when it goes on.
class DisplayWatch {
 public:
  explicit DisplayWatch(std::chrono::milliseconds silence = kDisplaySilence,
                        std::chrono::milliseconds tick = std::chrono::milliseconds(250));
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // A socket of a connection to the display. A number that comes to name
  // another socket later (the connection closed, its number reused) is left
  // alone.
  void watch(int fd);
  // Whether the watch has shut the display's sockets down.
  bool gave_up() const { return gave_up_.load(); }

  // A call into the display, for its life; calls within calls are one.
  class Call {
   public:
    explicit Call(DisplayWatch& watch);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    DisplayWatch& watch_;
  };
  // A wait of the program's own within a call (for events, bounded by its own
  // timeout): the display's silence then is no stall.
  class Wait {
   public:
    explicit Wait(DisplayWatch& watch);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

   private:
    DisplayWatch& watch_;
    bool in_call_;
  };

 private:
  struct Socket {
    int fd;
    ino_t inode;
  };
  void begin();
  void end();
  void run();
  void watch_call(uint64_t call);
  std::vector<uint64_t> signs_of_life();
  void shut_down();

  const long ticks_;  // of silence before the watch gives up
  const std::chrono::milliseconds tick_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Socket> sockets_;  // under m_
  bool stopping_ = false;        // under m_
  // Odd while a call is under way; each call has a number of its own.
  std::atomic<uint64_t> call_{0};
  std::atomic<bool> idle_{false};  // the thread waits for a call
  std::atomic<bool> gave_up_{false};
  int depth_ = 0;  // the caller's thread only
  std::thread thread_;
};

// The watch over the connections of SDL's video, one for the process.
DisplayWatch& display_watch();

}  // namespace qv::platform
