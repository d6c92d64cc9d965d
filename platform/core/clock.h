// Time as the programs see it: DELAY and a millisecond counter.
#pragma once

#include <cstdint>

namespace qv::platform {

class Keyboard;

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits ms milliseconds.
  virtual void DELAY(unsigned ms) = 0;
  // Milliseconds since some fixed start.
  virtual uint64_t now_ms() = 0;
};

// Real time. While it waits it lets the keyboard's inputs do their housekeeping
// (the window is presented, keys typed meanwhile are kept for later reads).
class SystemClock : public Clock {
 public:
  explicit SystemClock(Keyboard* keys = nullptr) : keys_(keys) {}
  void DELAY(unsigned ms) override;
  uint64_t now_ms() override;

 private:
  Keyboard* keys_;
};

// A clock of the test's own: DELAY only advances the counter.
class VirtualClock : public Clock {
 public:
  void DELAY(unsigned ms) override { now_ += ms; }
  uint64_t now_ms() override { return now_; }

 private:
  uint64_t now_ = 0;
};

}  // namespace qv::platform
