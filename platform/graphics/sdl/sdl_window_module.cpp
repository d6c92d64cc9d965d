// The window module's entry: the SDL2 window, made for the program that loads
// this module at its first window.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/graphics/sdl/display_watch.h"
#include "platform/graphics/sdl/sdl_backend.h"
#include "platform/graphics/window_module.h"

// SDL opens its X connections through XOpenDisplay as the libraries of this
// module find it: the programs link no X library, so this module's own comes
// first, and each connection has its exit handler before its first request.
// Xlib's own would end the program when the server goes away while SDL starts
// up, before the window exists for its connection to be watched. The atoms
// that SDL will ask for come along in one round trip.
namespace {

using Open = Display* (*)(const char*);

// How long a server may take to answer a new connection. One that accepts
// it and never answers (an ssh -X forwarding whose far end hangs, a server
// that is stopped) would keep Xlib waiting for good, and the workbench with
// it; a slow link answers within a second or two.
constexpr auto kAnswerWithin = qv::platform::kDisplaySilence;

// One connection being made on a thread of its own, which the caller may
// stop waiting for; a connection made after that is left unused.
struct Opening {
  std::mutex m;
  std::condition_variable done_cv;
  bool done = false;
  Display* display = nullptr;
};
// The opening that did not answer in time: no other starts while it waits,
// so that two threads are never in Xlib at once.
std::shared_ptr<Opening> g_unanswered;
std::mutex g_unanswered_m;

Display* open_within_time(Open real, const char* name) {
  {
    std::lock_guard<std::mutex> l(g_unanswered_m);
    if (g_unanswered) {
      std::lock_guard<std::mutex> w(g_unanswered->m);
      if (!g_unanswered->done) return nullptr;
      g_unanswered.reset();
    }
  }
  auto opening = std::make_shared<Opening>();
  std::optional<std::string> wanted;
  if (name != nullptr) wanted = name;
  try {
    std::thread([opening, real, wanted] {
      // A server that takes the connection and closes it at once (an ssh -X
      // forwarding whose far end refuses it) breaks Xlib's first write: on
      // this thread that is EPIPE and a failed open, not the program's end.
      sigset_t broken_pipe;
      sigemptyset(&broken_pipe);
      sigaddset(&broken_pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
      Display* display = real(wanted ? wanted->c_str() : nullptr);
      std::lock_guard<std::mutex> l(opening->m);
      opening->display = display;
      opening->done = true;
      opening->done_cv.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return real(name);  // no thread to be had: wait as Xlib would
  }
  std::unique_lock<std::mutex> l(opening->m);
  if (opening->done_cv.wait_for(l, kAnswerWithin, [&] { return opening->done; })) return opening->display;
  std::lock_guard<std::mutex> u(g_unanswered_m);
  g_unanswered = opening;
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Display* XOpenDisplay(const char* name) {
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = real != nullptr ? open_within_time(real, name) : nullptr;
  if (display != nullptr) {
    qv::platform::watch_x_connection(display);
    qv::platform::ask_for_sdl_atoms(display);
  }
  return display;
}

// SDL's Wayland video connects through wl_display_connect as this module's
// libraries find it, and then waits for the compositor's first answers with
// no bound: one that takes the connection and never answers (stopped, or
// hung) kept the workbench waiting for good. The connection is tried first
// with a round trip of its own, given up after the same time as an X
// server's; SDL then finds no compositor, and the window is not opened.
struct wl_display;

namespace {

using Connect = wl_display* (*)(const char*);
using OfDisplay = int (*)(wl_display*);
using Disconnect = void (*)(wl_display*);

// The round trip on a thread of its own; the thread is always waited for,
// so that it never outlives the connection.
struct RoundTrip {
  std::mutex m;
  std::condition_variable done_cv;
  bool done = false, answered = false;
};

bool compositor_answers(wl_display* display) {
  static const auto roundtrip = reinterpret_cast<OfDisplay>(dlsym(RTLD_NEXT, "wl_display_roundtrip"));
  static const auto get_fd = reinterpret_cast<OfDisplay>(dlsym(RTLD_NEXT, "wl_display_get_fd"));
  if (roundtrip == nullptr || get_fd == nullptr) return true;
  RoundTrip trip;
  std::thread waiting;
  try {
    waiting = std::thread([&trip, display] {
      const bool answered = roundtrip(display) >= 0;
      std::lock_guard<std::mutex> l(trip.m);
      trip.done = true;
      trip.answered = answered;
      trip.done_cv.notify_one();
    });
  } catch (const std::system_error&) {
    return true;  // no thread to be had: SDL waits as it would
  }
  {
    std::unique_lock<std::mutex> l(trip.m);
    if (!trip.done_cv.wait_for(l, kAnswerWithin, [&] { return trip.done; })) {
      ::shutdown(get_fd(display), SHUT_RD);  // the round trip then fails at once
      trip.done_cv.wait(l, [&] { return trip.done; });
    }
  }
  waiting.join();
  return trip.answered;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) wl_display* wl_display_connect(const char* name) {
  static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "wl_display_connect"));
  static const auto disconnect = reinterpret_cast<Disconnect>(dlsym(RTLD_NEXT, "wl_display_disconnect"));
  wl_display* display = real != nullptr ? real(name) : nullptr;
  if (display != nullptr && disconnect != nullptr && !compositor_answers(display)) {
    disconnect(display);
    return nullptr;
  }
  return display;
}

extern "C" __attribute__((visibility("default"))) qv::platform::Window* qv_make_window(
    qv::platform::Keyboard& keys, const std::string& screenshot_dir) {
  return new qv::platform::SdlBackend(keys, screenshot_dir);
}

// The loader finds the function by this name: a rename here must be one there too.
static_assert(std::string_view(qv::platform::kMakeWindowSymbol) == "qv_make_window");
