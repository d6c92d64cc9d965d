// The items made by a few threads and taken in order by the caller's.
#include "qvdat/in_order.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::qvdat {

namespace {

constexpr unsigned kMostWorkers = 8;
constexpr size_t kItemsEach = 4;  // a thread's start (some 20 us) pays for itself after a few files
constexpr size_t kAheadEach = 4;  // items made ahead of take, for each thread: the memory stays small

void one_after_another(size_t count, const std::function<void(size_t, Made&)>& make,
                       const std::function<bool(size_t, Made&)>& take) {
  for (size_t i = 0; i < count; ++i) {
    Made made;
    make(i, made);
    if (!take(i, made)) return;
  }
}

}  // namespace

unsigned workers_for(size_t items) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  const size_t wanted = std::min<size_t>(items / kItemsEach, kMostWorkers);
  return static_cast<unsigned>(std::clamp<size_t>(wanted, 1, static_cast<size_t>(std::max(usable, 1))));
}

void in_order(size_t count, unsigned workers, const std::function<void(size_t, Made&)>& make,
              const std::function<bool(size_t, Made&)>& take) {
  if (workers <= 1 || count < 2) return one_after_another(count, make, take);
  std::mutex lock;
  std::condition_variable made_one, took_one;  // for the taker, and for the makers
  std::vector<Made> made(count);
  std::vector<char> done(count, 0);
  size_t next = 0, taken = 0;  // the next item to begin, and how many were taken
  bool stop = false;
  const size_t ahead = kAheadEach * workers;
  auto work = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      took_one.wait(held, [&] { return stop || next >= count || next < taken + ahead; });
      if (stop || next >= count) return;
      const size_t i = next++;
      held.unlock();
      make(i, made[i]);
      held.lock();
      done[i] = 1;
      if (i == taken) made_one.notify_one();  // the taker waits for that one only
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
  std::unique_lock<std::mutex> held(lock);
  while (taken < count && !stop) {
    made_one.wait(held, [&] { return done[taken] != 0; });
    held.unlock();
    const bool go_on = take(taken, made[taken]);
    made[taken] = Made{};
    held.lock();
    ++taken;
    stop = !go_on;
    took_one.notify_all();
  }
  stop = true;
  took_one.notify_all();
  held.unlock();
  for (std::thread& t : threads) t.join();
}

}  // namespace qv::qvdat
