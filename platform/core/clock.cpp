// The real clock.
#include "platform/core/clock.h"

#include <chrono>
#include <thread>

#include "platform/core/keyboard.h"

namespace qv::platform {

uint64_t SystemClock::now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::DELAY(unsigned ms) {
  uint64_t end = now_ms() + ms;
  if (keys_ == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  for (uint64_t now = now_ms(); now < end; now = now_ms()) {
    // The argument is 10 at most, and less once fewer milliseconds remain, so it never reaches
    // past the deadline.
    keys_->pump(static_cast<int>(std::min<uint64_t>(end - now, 10)));
    // When pump returns within the same millisecond, this sleep keeps the loop from spinning.
    if (now_ms() == now) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qv::platform
